// omfdump's decoding of the debug segments: records of each style by their layouts, and
// data that ends inside a record or holds an unknown record type.
#include "debug_tables.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(DebugTables, RecordsAreDecodedByTheirStylesLayouts) {
  const struct {
    std::vector<uint8_t> bytes;
    bool types, cv;
    const char* expected;
  } cases[] = {
      {{0x01, 0x05, 0x00, 0x7A, 0x01, 0x83, 0xA2, 0x00}, true, false, "    512 pointer flags 0x1 target index 0xa2\n"},
      {{0x01, 0x07, 0x00, 0x78, 0x85, 0x40, 0x01, 0x83, 0x82, 0x00}, true, true,
       "    512 array bits 320 element index 0x82\n"},
      {{0x01, 0x01, 0x00, 0x99}, true, false, "    512 unknown record 0x99\n"},
      {{0x01, 0x0A, 0x00, 0x7F, 0x03, 0x82, 0x01, 'A', 0x8A, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x01, 0x00, 0x80},
       true, false, "    512 list kind 0x3 \"A\" -1\n    513 unknown record 0x80\n"},
      {{0x08, 0x04, 0xF8, 0xFF, 0xFF, 0xFF, 0x82, 0x00, 0x00, 0x01, 0x03}, false, false,
       "  000000 automatic frame -8 type 0x82 name \"\"\n  000009 unknown record 0x3\n"},
      {{0x01, 0x82}, false, true, "  000000 end\n"},
      // Cut inside a record, or shorter than its length says.
      {{0x01, 0x05, 0x00, 0x7A, 0x01, 0x83}, true, false, "    512 cut short or no record\n"},
      {{0x05, 0x04, 0xF8, 0xFF, 0xFF, 0xFF}, false, false, "  000000 automatic frame -8 type 0x0 name \"\" (cut short)\n"},
  };
  for (const auto& c : cases) {
    std::string text = c.types ? decodeDebugTypes(c.bytes, c.cv) : decodeDebugSymbols(c.bytes, c.cv);
    EXPECT_EQ(text, c.expected);
  }
}

}  // namespace
