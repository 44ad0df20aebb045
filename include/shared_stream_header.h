// SharedStreamHeader: the first 12 bytes of a W-code stream's shared-memory block.
#pragma once
#include <cstddef>
#include <cstdint>

#include "byte_access.h"

inline constexpr uint32_t sharedStreamHeaderSize = 12;

// Accessors over the block's bytes: offset 0 is cleared by the writer, offset 4 holds
// the capacity when the block is handed over and the end-of-data offset afterwards,
// offset 8 is the spill flag.
struct SharedStreamHeader {
  uint8_t* block;

  uint32_t word0() const { return loadU32(block); }
  void setWord0(uint32_t v) const { storeU32(block, v); }
  uint32_t endOffset() const { return loadU32(block + 4); }
  void setEndOffset(uint32_t v) const { storeU32(block + 4, v); }
  bool spilled() const { return block[8] != 0; }
  void setSpilled(bool v) const { block[8] = v ? 1 : 0; }
  uint8_t* data() const { return block + sharedStreamHeaderSize; }
};
