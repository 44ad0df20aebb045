/*
 * Checks the bytes that writeNumberListRecord puts on the header stream for lists of numbers. Each
 * test opens a CapturedStreams, builds lists with addNumber, writes them, and hands the closed
 * stream's bytes to numberRecords, which turns them back into opcodes, numbers and members to
 * compare. In the splitting test the set is written before the class that names it, and the class
 * record is then expected to list the set's extra pieces.
 */
#include "wcodegen/alias_classes.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/front_end_state.h"
#include "byte_access.h"
#include "wcode_format.h"
#include "wcodegen/wcode_lists.h"
#include "wcodegen/wcode_test_support.h"

namespace {

struct NumberRecord {
  uint8_t opcode;
  int32_t number;
  std::vector<int32_t> numbers;
  size_t length;
};

std::vector<NumberRecord> numberRecords(const std::vector<uint8_t>& stream) {
  std::vector<NumberRecord> records;
  // A record starts with 12 bytes: its length at 0, opcode at 2, number at 4 and member count at
  // 8. The members follow from 12, four bytes each.
  for (size_t at = 0; at + 12 <= stream.size();) {
    size_t length = loadU16(&stream[at]);
    NumberRecord r{stream[at + 2], int32_t(loadU32(&stream[at + 4])), {}, length};
    uint32_t count = loadU32(&stream[at + 8]);
    for (uint32_t i = 0; i < count && at + 16 + 4 * i <= stream.size(); ++i)
      r.numbers.push_back(int32_t(loadU32(&stream[at + 12 + 4 * i])));
    records.push_back(r);
    // A length of 0 would never advance the loop, so decoding stops at a length shorter than the
    // header, with that record kept.
    if (length < 12) break;
    at += length;
  }
  return records;
}

class AliasClassesTest : public ::testing::Test {
 protected:
  void SetUp() override { resetFrontEnd(); }
  void TearDown() override { resetFrontEnd(); }
};

TEST_F(AliasClassesTest, ListsAreWrittenInTheReverseOfTheirOrderAndUncounted) {
  CapturedStreams streams;
  uint32_t counted = wcodeLists.recordCounts[HEADER_STREAM];
  // The 0 given with a null list is not a member: a list made this way is expected to have count
  // 0.
  NumberList* list = addNumber(nullptr, 0);
  for (int32_t n : {17, 15, 23}) addNumber(list, n);
  writeNumberListRecord(OP_SYMA, 24, list);
  writeNumberListRecord(OP_SYMB, 15, addNumber(nullptr, 0));
  writeNumberListRecord(OP_SYMB, 16, nullptr);
  std::vector<NumberRecord> records = numberRecords(streams.closeAndRead(HEADER_STREAM));
  ASSERT_EQ(records.size(), 2u) << "no list writes nothing";
  EXPECT_EQ(records[0].opcode, OP_SYMA);
  EXPECT_EQ(records[0].number, 24);
  EXPECT_EQ(records[0].numbers, (std::vector<int32_t>{23, 15, 17}));
  EXPECT_EQ(records[1].number, 15);
  EXPECT_TRUE(records[1].numbers.empty()) << "an empty list is a record of count 0";
  EXPECT_EQ(wcodeLists.recordCounts[HEADER_STREAM], counted);
}

// A set longer than a record holds becomes several sets, and a class that names it
// names them all; no record passes the reader's limit.
TEST_F(AliasClassesTest, ALongSetIsSplitAndItsClassesListEveryPiece) {
  CapturedStreams streams;
  NumberList* set = addNumber(nullptr, 0);
  // Two full records and 5 members over, so three pieces are needed.
  const int32_t members = 2 * numbersPerRecord + 5;
  for (int32_t n = 0; n < members; ++n) addNumber(set, 43 + n);
  writeNumberListRecord(OP_SYMB, 4, set);
  NumberList* aliasClass = addNumber(nullptr, 0);
  for (int32_t n : {3, 4}) addNumber(aliasClass, n);
  writeNumberListRecord(OP_SYMA, 1, aliasClass);
  std::vector<NumberRecord> records = numberRecords(streams.closeAndRead(HEADER_STREAM));
  ASSERT_EQ(records.size(), 4u);
  std::vector<int32_t> all;
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(records[i].opcode, OP_SYMB);
    EXPECT_LE(records[i].length, wcodeMaxRecordSize);
    all.insert(all.end(), records[i].numbers.begin(), records[i].numbers.end());
  }
  EXPECT_EQ(records[0].number, 4);
  EXPECT_EQ(records[1].number, firstAliasSet);
  EXPECT_EQ(records[2].number, firstAliasSet + 1);
  ASSERT_EQ(all.size(), size_t(members));
  EXPECT_EQ(all.front(), 43 + members - 1);
  EXPECT_EQ(all.back(), 43);
  // The class was built as 3, 4 and comes out reversed, with the two extra pieces of set 4 right
  // behind it.
  EXPECT_EQ(records[3].numbers, (std::vector<int32_t>{4, firstAliasSet, firstAliasSet + 1, 3}));
}

}  // namespace
