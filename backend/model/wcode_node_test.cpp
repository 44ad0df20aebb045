/*
 * Checks where nodes and blocks come from and that they arrive cleared, each test starting from
 * empty global lists so that the counts hold.
 */
#include "model/wcode_node.h"

#include <gtest/gtest.h>

namespace {

TEST(TreeNodes, StandardNodesComeClearedFromTheFreeListAndGoBackCleared) {
  resetTreeNodes();
  WcodeNode* node = allocTreeNode(2);
  ASSERT_NE(treeNodeFreeList, nullptr);  // one refill made 256
  int freeCount = 0;
  for (WcodeNode* n = treeNodeFreeList; n; n = n->next) ++freeCount;
  // The refill lists 256 nodes and one of them is in use.
  EXPECT_EQ(freeCount, 255);
  EXPECT_EQ(node->operandSlots, 2);
  node->op = 13;
  node->value1 = 7;
  // The slot lies behind the record, so the later check shows that release clears the operands
  // too.
  node->operands()[1] = node;
  releaseNode(node);
  EXPECT_EQ(treeNodeFreeList, node);
  WcodeNode* again = allocTreeNode(0);
  EXPECT_EQ(again, node);
  EXPECT_EQ(again->op, 0);
  EXPECT_EQ(again->value1, 0);
  EXPECT_EQ(again->operands()[1], nullptr);
  releaseNode(again);
}

TEST(TreeNodes, NodesOfMoreThanTwoOperandsComeFromTheHeapWithTheirSlots) {
  resetTreeNodes();
  WcodeNode* wide = allocTreeNode(5);
  EXPECT_EQ(wide->operandSlots, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(wide->operand(i), nullptr);
  wide->operands()[4] = wide;  // the last slot is its own
  releaseNode(wide);
  EXPECT_EQ(treeNodeFreeList, nullptr);  // not onto the standard list
}

TEST(Blocks, BlocksComeClearedFromTheirFreeList) {
  resetTreeNodes();
  BasicBlock* block = allocBlock();
  int freeCount = 0;
  for (BasicBlock* b = blockFreeList; b; b = b->next) ++freeCount;
  EXPECT_EQ(freeCount, 255);
  block->callCount = 3;
  block->next = blockFreeList;
  // The block goes back by hand with callCount still 3, so the zero seen below must come from
  // allocBlock.
  blockFreeList = block;
  BasicBlock* again = allocBlock();
  EXPECT_EQ(again, block);
  EXPECT_EQ(again->callCount, 0);
  EXPECT_EQ(again->next, nullptr);
}

}  // namespace
