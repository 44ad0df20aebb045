/*
 * Checks the block's byte layout, the round trip through encoder and decoder, and the refusal of
 * short input, then the cursor and the shared stream header on small arrays of their own. The
 * block tests share sample(), whose values several expectations repeat, so a change there must be
 * carried into them.
 */
#include "driver_block.h"

#include <gtest/gtest.h>

#include "shared_stream_header.h"

namespace {

// Covers the edge cases of the format: absent strings beside an empty one, a macro with an empty
// value and a message without inserts.
DriverBlockContents sample() {
  DriverBlockContents c;
  c.options.set(OPT_Xi);
  // Two different bytes, so that a swapped byte order would show.
  c.options.setU16(OB_ERROR_LIMIT, 0x1234);
  c.explicitOptions.setByte(OPT_J, explicitJAbsent);
  c.setFileName(FN_SOURCE, "prog.c");
  c.setFileName(FN_EXECUTABLE, "prog.exe");
  c.strings[DS_LISTING_TITLE] = "T";
  c.strings[DS_OPTIONS_TEXT] = "";
  c.macros = {{"N", "1", 'D'}, {"M", "", 'U'}};
  c.messages = {{"10 KJT0105", {"a", "bc"}}, {"00 KJT0106", {}}};
  return c;
}

TEST(DriverBlock, LayoutIsPackedLittleEndianAtTheFixedOffsets) {
  std::vector<uint8_t> b = encodeDriverBlock(sample());
  EXPECT_EQ(b[DB_OPTIONS + OPT_Xi], 1);
  EXPECT_EQ(b[DB_OPTIONS + OB_ERROR_LIMIT], 0x34);
  EXPECT_EQ(b[DB_OPTIONS + OB_ERROR_LIMIT + 1], 0x12);
  EXPECT_EQ(b[DB_EXPLICIT_OPTIONS + OPT_J], 0xFF);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[DB_FILE_NAMES])), "prog.c");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[DB_FILE_NAMES + 10 * fileNameSlotSize])),
            "prog.exe");
  // The first string: length 2 (with its NUL), then "T\0"; the second absent: length 0.
  const std::vector<uint8_t> strings = {2, 0, 0, 0, 'T', 0, 0, 0, 0, 0};
  EXPECT_TRUE(std::equal(strings.begin(), strings.end(), b.begin() + DB_STRINGS));
}

TEST(DriverBlock, DecodeReadsBackWhatEncodeWrote) {
  DriverBlockContents in = sample();
  std::vector<uint8_t> b = encodeDriverBlock(in);
  DriverBlockContents out;
  ASSERT_TRUE(decodeDriverBlock(b.data(), b.size(), out));
  EXPECT_EQ(out.options.bytes, in.options.bytes);
  EXPECT_EQ(out.fileNames.slots, in.fileNames.slots);
  EXPECT_EQ(out.strings, in.strings);
  // Asserted rather than expected, because the lines below index into the list.
  ASSERT_EQ(out.macros.size(), 2u);
  EXPECT_EQ(out.macros[1].name, "M");
  EXPECT_EQ(out.macros[1].kind, 'U');
  ASSERT_EQ(out.messages.size(), 2u);
  EXPECT_EQ(out.messages[0].id, "10 KJT0105");
  EXPECT_EQ(out.messages[0].inserts, (std::vector<std::string>{"a", "bc"}));
}

// The sample ends with the u16 insert count of its second message, so even a block one byte short
// fails, on that read.
TEST(DriverBlock, EveryTruncationIsRefused) {
  std::vector<uint8_t> b = encodeDriverBlock(sample());
  for (size_t size = 0; size < b.size(); ++size) {
    DriverBlockContents out;
    EXPECT_FALSE(decodeDriverBlock(b.data(), size, out)) << size;
  }
}

TEST(DriverBlockReader, ReadsPastTheEndFailAndStayFailed) {
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  DriverBlockReader r(bytes, sizeof bytes);
  EXPECT_EQ(r.u32(), 0x04030201u);
  EXPECT_EQ(r.remaining(), 1u);
  // One byte is left and two are needed. The failed read does not consume it, yet the u8 below
  // still gets 0 because the failure sticks.
  EXPECT_EQ(r.u16(), 0);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.u8(), 0) << "a failed reader gives nothing more";
  EXPECT_EQ(r.take(SIZE_MAX), nullptr);
}

TEST(SharedStreamHeader, FieldsAtTheirOffsets) {
  uint8_t block[16] = {};
  SharedStreamHeader h{block};
  h.setEndOffset(0x0102030C);
  h.setSpilled(true);
  // The low byte 0x0C comes first at offset 4 and the high byte 0x01 last at offset 7.
  EXPECT_EQ(block[4], 0x0C);
  EXPECT_EQ(block[7], 0x01);
  EXPECT_EQ(block[8], 1);
  EXPECT_EQ(h.data(), block + 12);
}

}  // namespace
