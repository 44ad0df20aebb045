// Little-endian access to byte images of cross-program records.
#pragma once
#include <cstdint>
#include <cstring>

// Moves values byte by byte with shifts, so host byte order and alignment of p don't matter;
// callers guarantee the bounds.
inline uint16_t loadU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t loadU32(const uint8_t* p) {
  // Widened before shifting, as 0x80 << 24 does not fit a signed int.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void storeU16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void storeU32(uint8_t* p, uint32_t v) {
  // 0x11223344 is stored as 44 33 22 11.
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
