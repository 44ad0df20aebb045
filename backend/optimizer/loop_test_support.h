// What the loop passes' tests share: the blocks and the label table of a procedure
// built by hand.
#pragma once
#include <vector>

#include "model/wcode_node.h"
#include "optimizer/label_references.h"
#include "wcode_format.h"

// The block goes at the end of the procedure whose first block is given (null: it starts
// one); returns the first block.
inline BasicBlock* linkTestBlock(BasicBlock* first, BasicBlock* block) {
  if (!first) return block->prev = block;
  block->prev = first->prev;
  first->prev->next = block;
  first->prev = block;
  return first;
}

// Links the blocks in their order into one procedure; returns the first.
inline BasicBlock* linkTestBlocks(const std::vector<BasicBlock*>& blocks) {
  BasicBlock* first = nullptr;
  for (BasicBlock* block : blocks) first = linkTestBlock(first, block);
  return first;
}

// The label table as the walk leaves it: jumps and fall-ins, and the jumps from the
// label's own block.
inline void countTestLabels(BasicBlock* blocks) {
  clearLabelRefs();
  for (BasicBlock* b = blocks; b; b = b->next)
    if (b->first->op == OP_LAB) countLabelRef(b->first->symbol, b, b != blocks && fallsIntoNext(b->prev) ? 1 : 0, 0);
  for (BasicBlock* b = blocks; b; b = b->next)
    for (WcodeNode* s = b->first; s; s = s->next)
      if ((s->op == OP_FJP || s->op == OP_TJP || s->op == OP_UJP) && hasLabelRef(s->symbol))
        countLabelRef(s->symbol, nullptr, 1, b->first->op == OP_LAB && b->first->symbol == s->symbol ? 1 : 0);
}
