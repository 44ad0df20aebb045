/*
 * Tests the record allocator, the walks over its blocks and the label numbering against the real
 * global state. Each test starts from freshly initialized state and gives its blocks back at the
 * end, so pointers and counters can be compared exactly. The death test covers the step from a
 * null record.
 */
#include "base/internal_error_test_support.h"
#include "model/declarations.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <vector>

#include "vtx.h"

namespace {

// Walks from the newest block backwards, then clears the state so that no pointer to freed records
// remains.
void freeDeclBlocks() {
  for (DeclBlock* b = declarations.currentDeclBlock; b; b = b->previous) vtxFreeMem(b->first);
  declarations = DeclarationState{};
}

class DeclarationTest : public ::testing::Test {
 protected:
  void SetUp() override { initDeclarationRecords(); }
  // Initialization only overwrites the state and frees nothing, so the blocks must be released
  // here or the next test would lose track of them.
  void TearDown() override { freeDeclBlocks(); }
};

std::vector<DeclRecord*> newRecords(size_t count) {
  std::vector<DeclRecord*> records;
  for (size_t i = 0; i < count; ++i) records.push_back(newDeclRecord());
  return records;
}

bool zeroBeyondBlock(const DeclRecord* record) {
  // The scan starts right behind the block pointer, the one field a new record has set, and so
  // relies on that pointer being the first member.
  static_assert(offsetof(DeclRecord, block) == 0);
  const auto* bytes = reinterpret_cast<const unsigned char*>(record);
  for (size_t i = sizeof(DeclBlock*); i < sizeof(DeclRecord); ++i)
    if (bytes[i] != 0) return false;
  return true;
}

// With 293 records the first block is exactly full and the second holds one, so both walks have to
// cross the border between them.
TEST_F(DeclarationTest, The293rdRecordStartsASecondBlock) {
  std::vector<DeclRecord*> r = newRecords(declRecordsPerBlock + 1);
  DeclRecord* r292 = r[declRecordsPerBlock - 1];
  DeclRecord* r293 = r[declRecordsPerBlock];
  DeclBlock* first = r[0]->block;
  DeclBlock* second = r293->block;

  EXPECT_EQ(declarations.firstDeclRecord, r[0]);
  EXPECT_EQ(declarations.lastDeclRecord, r293);
  EXPECT_EQ(declarations.currentDeclBlock, second);
  EXPECT_EQ(declarations.declRecordCount, declRecordsPerBlock + 1);
  EXPECT_EQ(r292->block, first);
  EXPECT_EQ(first->last, r292);
  EXPECT_EQ(second->first, r293);
  EXPECT_EQ(second->last, r293 + (declRecordsPerBlock - 1));
  EXPECT_EQ(first->next, second);
  EXPECT_EQ(second->previous, first);
  EXPECT_EQ(first->previous, nullptr);
  EXPECT_EQ(second->next, nullptr);

  EXPECT_EQ(NEXTDR(r292), r293);
  EXPECT_EQ(previousDeclRecord(r293), r292);
  EXPECT_EQ(NEXTDR(r293), nullptr);
  EXPECT_EQ(previousDeclRecord(r[0]), nullptr);
  for (DeclRecord* record : r) EXPECT_TRUE(zeroBeyondBlock(record));
}

TEST_F(DeclarationTest, WalksVisitEveryRecordInAllocationOrder) {
  // 2 * 292 + 5 = 589 records fill two blocks and begin a third, so the middle block is both
  // entered and left in each direction.
  std::vector<DeclRecord*> r = newRecords(2 * declRecordsPerBlock + 5);
  size_t i = 0;
  for (DeclRecord* d = declarations.firstDeclRecord; d; d = NEXTDR(d), ++i) {
    // Stops a walk that runs too far before r is indexed out of range.
    ASSERT_LT(i, r.size());
    EXPECT_EQ(d, r[i]);
  }
  EXPECT_EQ(i, r.size());
  // The index is left at 589 by the forward walk and counts down to 0 here.
  for (DeclRecord* d = declarations.lastDeclRecord; d; d = previousDeclRecord(d)) {
    ASSERT_GT(i, 0u);
    EXPECT_EQ(d, r[--i]);
  }
  EXPECT_EQ(i, 0u);
}

TEST_F(DeclarationTest, NewestRecordHasNoNext) {
  DeclRecord* only = newDeclRecord();
  EXPECT_EQ(NEXTDR(only), nullptr);
  EXPECT_EQ(previousDeclRecord(only), nullptr);
  DeclRecord* second = newDeclRecord();
  // The same record gains a successor as soon as another one is allocated.
  EXPECT_EQ(NEXTDR(only), second);
  EXPECT_EQ(NEXTDR(declarations.lastDeclRecord), nullptr);
}

TEST_F(DeclarationTest, LabelNumbersStartAt4AndPassToTheMergedDeclaration) {
  DeclRecord* a = newDeclRecord();
  DeclRecord* b = newDeclRecord();
  DeclRecord* numbered = newDeclRecord();
  numbered->labelNumber = 40;
  DeclRecord* c = newDeclRecord();
  c->wcodeSymbol = 77;
  DeclRecord* earlier = newDeclRecord();
  struct Step {
    DeclRecord* record;
    DeclRecord* mergeTarget;
    int32_t expectedLabel;
  };
  // The first two draw 4 and 5, the third keeps its 40 without using up a number, and c draws 6,
  // which leaves the counter at 7. Only the last step has a merge target, so earlier receives 6
  // and 77 from c.
  const Step steps[] = {{a, nullptr, 4}, {b, nullptr, 5}, {numbered, nullptr, 40}, {c, earlier, 6}};
  for (const Step& s : steps) {
    declarations.mergeTarget = s.mergeTarget;
    assignLabelNumber(s.record);
    EXPECT_EQ(s.record->labelNumber, s.expectedLabel);
  }
  EXPECT_EQ(declarations.declLabelCounter, 7);
  EXPECT_EQ(earlier->labelNumber, 6);
  EXPECT_EQ(earlier->wcodeSymbol, 77);
}

class DeclarationDeathTest : public DeclarationTest {
 protected:
  void SetUp() override {
    // The override replaces the base fixture's setup, so it has to be called explicitly.
    DeclarationTest::SetUp();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

TEST_F(DeclarationDeathTest, NextOfNoRecordIsAnInternalError) {
  EXPECT_INTERNAL_ERROR(NEXTDR(nullptr), "NEXTDR");
}

}  // namespace
