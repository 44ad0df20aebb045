// The calling-convention codes of functions, as the front end's type records, the
// option record's default linkage (/M) and the W-code readers know them.
#pragma once
#include <cstdint>

enum LinkageCode : uint8_t {
  LINKAGE_NONE = 0,
  LINKAGE_BUILTIN = 3,
  LINKAGE_OPTLINK = 7,
  LINKAGE_SYSTEM = 8,
  LINKAGE_VDD = 12,
  // _Far16 alone: a 16-bit linkage (bit 0x20) whose convention is not given yet; where
  // it takes effect (a parameter list, a pointer level, a parameter) it becomes 44.
  LINKAGE_FAR16 = 32,
  LINKAGE_FAR16_CDECL = 44,
  LINKAGE_FAR16_PASCAL = 45,
  LINKAGE_FAR16_FASTCALL = 46,
};
inline constexpr uint8_t linkage16BitFlag = 0x20;
