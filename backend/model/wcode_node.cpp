/*
 * Supplies tree nodes and basic blocks from two global free lists, each refilled from the arena
 * when it runs empty. Nodes with more than two operands bypass the lists: they come from the heap,
 * wait on a list of their own once released, and are freed together later. The small helpers here
 * set tree heights, look up a block's register slots and test for volatile access.
 */
#include "model/wcode_node.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "base/arena.h"
#include "base/messages.h"
#include "model/compilation_state.h"
#include "model/symbol_entry.h"

WcodeNode* treeNodeFreeList = nullptr;
BasicBlock* blockFreeList = nullptr;

namespace {

constexpr int nodesPerRefill = 256;

size_t nodeBytes(int slots) { return sizeof(WcodeNode) + size_t(slots) * sizeof(WcodeNode*); }

void refillTreeNodes() {
  const size_t stride = nodeBytes(standardOperandSlots);
  auto* block = static_cast<uint8_t*>(arenaAllocRecord(uint32_t(stride * nodesPerRefill)));
  std::memset(block, 0, stride * nodesPerRefill);
  // Pushing from the last node down leaves the list in address order, so the first node of the
  // batch is handed out first.
  for (int i = nodesPerRefill - 1; i >= 0; --i) {
    auto* node = reinterpret_cast<WcodeNode*>(block + size_t(i) * stride);
    node->next = treeNodeFreeList;
    treeNodeFreeList = node;
  }
}

void refillBlocks() {
  auto* blocks = static_cast<BasicBlock*>(arenaAllocRecord(uint32_t(sizeof(BasicBlock) * nodesPerRefill)));
  // Only the link is set here; allocBlock clears the whole record when it takes a block.
  for (int i = nodesPerRefill - 1; i >= 0; --i) {
    blocks[i].next = blockFreeList;
    blockFreeList = &blocks[i];
  }
}

}  // namespace

void setHeightAbove(WcodeNode* node, int32_t tallest) {
  // A tallest of 1999 still gives height 2000, while 2000 is reported.
  if (tallest >= treeHeightLimit) reportLimitReached(msg::KJT4044, treeHeightLimit, node->line);
  node->height = int16_t(tallest + 1);
}

BlockRegisterSlot* blockRegisterSlot(BasicBlock* block, int32_t registerCode, bool orFree) {
  bool x87 = registerCode >= REG_ST0;
  BlockRegisterSlot* slots = x87 ? block->floatRegisters : block->generalRegisters;
  int count = x87 ? int(std::size(block->floatRegisters)) : int(std::size(block->generalRegisters));
  BlockRegisterSlot* free = nullptr;
  for (int i = 0; i < count; ++i) {
    if (slots[i].registerCode == registerCode) return &slots[i];
    // The scan goes on past a free slot, because a later slot may already bind the code and that
    // match wins.
    if (orFree && !free && !slots[i].variable && slots[i].registerCode == 0) free = &slots[i];
  }
  return free;
}

BasicBlock* allocBlock() {
  if (!blockFreeList) refillBlocks();
  BasicBlock* block = blockFreeList;
  blockFreeList = block->next;
  *block = BasicBlock{};
  return block;
}

WcodeNode* allocTreeNode(int operandCount) {
  if (operandCount > standardOperandSlots) {
    auto* node = static_cast<WcodeNode*>(std::calloc(1, nodeBytes(operandCount)));
    if (!node) reportMessage(MOD_NONE, msg::KJT4004, 0, 0);
    node->operandSlots = uint16_t(operandCount);
    node->stamp = passStamp;
    return node;
  }
  if (!treeNodeFreeList) refillTreeNodes();
  WcodeNode* node = treeNodeFreeList;
  treeNodeFreeList = node->next;
  // The other fields and the operand slots are already zero, since refillTreeNodes and releaseNode
  // clear a node before listing it.
  node->next = nullptr;
  node->operandSlots = standardOperandSlots;
  node->stamp = passStamp;
  return node;
}

namespace {
// Released nodes of more than two operands, freed when the procedure's trees are gone, so
// that a second path to one of them finds it marked released (no slots).
WcodeNode* releasedLargeNodes = nullptr;
}  // namespace

void releaseNode(WcodeNode* node) {
  if (node->operandSlots > standardOperandSlots) {
    node->operandSlots = 0;
    node->next = releasedLargeNodes;
    releasedLargeNodes = node;
    return;
  }
  // This also zeroes operandSlots, which removeTree takes as the sign of a released node.
  std::memset(static_cast<void*>(node), 0, nodeBytes(standardOperandSlots));
  node->next = treeNodeFreeList;
  treeNodeFreeList = node;
}

void freeReleasedLargeNodes() {
  while (WcodeNode* node = releasedLargeNodes) {
    releasedLargeNodes = node->next;
    std::free(node);
  }
}

bool isVolatile(const SymbolEntry* symbol) {
  return symbol && (symbol->symbolFlags & SYM_VOLATILE);
}

bool accessesVolatile(const WcodeNode* node) {
  // The node's aux must hold a symbol or null here, not a label, text or partner node.
  return isVolatile(node->symbol) || isVolatile(static_cast<const SymbolEntry*>(node->aux));
}

void resetTreeNodes() {
  freeReleasedLargeNodes();
  treeNodeFreeList = nullptr;
  blockFreeList = nullptr;
}
