/*
 * Exercises joining, copying with renumbered labels, and the node pool. The tests work on the
 * global wcodeLists and labelCounter, so each sets the counter or drains the pool itself before it
 * relies on exact numbers. labelsOf and lengthOf go once round a ring to show its order and its
 * links.
 */
#include "wcodegen/wcode_lists.h"

#include <gtest/gtest.h>

#include <vector>

#include "byte_access.h"
#include "model/function_definitions.h"
#include "wcode_format.h"
#include "wcodegen/wcode_records.h"
#include "wcodegen/wcode_test_support.h"

namespace {

// Reads the operand at offset 4, which is the label number in label and jump records and the value
// in POP records. The list must not be null.
std::vector<int32_t> labelsOf(WcodeListNode* list) {
  std::vector<int32_t> labels;
  WcodeListNode* n = list;
  do {
    labels.push_back(int32_t(loadU32(n->record + 4)));
    n = n->next;
  } while (n != list);
  return labels;
}

size_t lengthOf(WcodeListNode* list) {
  if (!list) return 0;
  size_t count = 0;
  WcodeListNode* n = list;
  do {
    ++count;
    EXPECT_EQ(n->next->prev, n) << "links agree in both directions";
    n = n->next;
  } while (n != list);
  return count;
}

TEST(WcodeLists, JoinKeepsOrderAndTheEmptyListIsNeutral) {
  WcodeListNode* a = joinWcodeLists(makeIntRecord(OP_POP, 1), makeIntRecord(OP_POP, 2));
  WcodeListNode* b = joinWcodeLists(makeIntRecord(OP_POP, 3), makeIntRecord(OP_POP, 4));
  EXPECT_EQ(joinWcodeLists(a, nullptr), a);
  EXPECT_EQ(joinWcodeLists(nullptr, b), b);
  EXPECT_EQ(joinWcodeLists(nullptr, nullptr), nullptr);
  WcodeListNode* all = joinWcodeLists(a, b);
  EXPECT_EQ(labelsOf(all), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(lengthOf(all), 4u);
  freeWcodeList(all);
}

TEST(WcodeLists, CopiesRenumberStatementLabelsOnly) {
  labelCounter = 10;
  WcodeListNode* list = makeLabelRecord(5, LABEL_STATEMENT);
  list = joinWcodeLists(list, makeJumpRecord(OP_UJP, 5, LABEL_STATEMENT));
  list = joinWcodeLists(list, makeJumpRecord(OP_FJP, 7, LABEL_STATEMENT));  // jumped to, not defined
  list = joinWcodeLists(list, makeJumpRecord(OP_UJP, 3, LABEL_USER));
  list = joinWcodeLists(list, makeJumpRecord(OP_UJP, 1, LABEL_EXIT));
  // This operand equals a renumbered label and lies at the same offset, yet must stay 5.
  list = joinWcodeLists(list, makeIntRecord(OP_POP, 5));
  WcodeListNode* first = copyWcodeList(list);
  EXPECT_EQ(labelsOf(first), (std::vector<int32_t>{10, 10, 11, 3, 1, 5}));
  // The first copy mapped 5 to 10 and 7 to 11; this one starts afresh with 12 and 13, which leaves
  // the counter at 14.
  WcodeListNode* second = copyWcodeList(list);
  EXPECT_EQ(labelsOf(second), (std::vector<int32_t>{12, 12, 13, 3, 1, 5}));
  EXPECT_EQ(labelCounter, 14);
  EXPECT_EQ(labelsOf(list), (std::vector<int32_t>{5, 5, 7, 3, 1, 5})) << "the source stays";
  EXPECT_EQ(copyWcodeList(nullptr), nullptr);
  freeWcodeList(joinWcodeLists(joinWcodeLists(list, first), second));
}

TEST(WcodeLists, RenumberingTableGrowsPastItsFirstTwenty) {
  labelCounter = 1;
  WcodeListNode* list = nullptr;
  // An empty table passes through capacities 20, 40 and 60 to hold these 45 labels.
  for (int32_t label = 100; label < 145; ++label)
    list = joinWcodeLists(list, makeLabelRecord(label, LABEL_STATEMENT));
  WcodeListNode* copy = copyWcodeList(list);
  std::vector<int32_t> labels = labelsOf(copy);
  for (int32_t i = 0; i < 45; ++i) EXPECT_EQ(labels[size_t(i)], i + 1);
  EXPECT_GE(wcodeLists.renumberCapacity, 45u);
  freeWcodeList(joinWcodeLists(list, copy));
}

TEST(WcodeLists, PoolRefillsFiftyNodesAtATime) {
  WcodeListNode* taken = nullptr;
  while (wcodeLists.freeList) taken = joinWcodeLists(taken, newWcodeNode());  // an empty pool
  uint32_t blocks = wcodeLists.blocksAllocated;
  // The first of these nodes forces a refill and the fiftieth empties the pool again, so the next
  // one needs a second block.
  for (int i = 0; i < 50; ++i) taken = joinWcodeLists(taken, newWcodeNode());
  EXPECT_EQ(wcodeLists.blocksAllocated, blocks + 1);
  taken = joinWcodeLists(taken, newWcodeNode());
  EXPECT_EQ(wcodeLists.blocksAllocated, blocks + 2);
  freeWcodeList(taken);
  WcodeListNode* again = nullptr;
  // At least 100 nodes are free by now: the two blocks taken above.
  for (int i = 0; i < 51; ++i) again = joinWcodeLists(again, newWcodeNode());
  EXPECT_EQ(wcodeLists.blocksAllocated, blocks + 2) << "freed nodes are used again";
  freeWcodeList(again);
}

}  // namespace
