#include "optimizer/jump_cleanup.h"

#include <unordered_set>
#include <vector>

#include "base/messages.h"
#include "folding/fold_support.h"
#include "model/compilation_state.h"
#include "model/operator_table.h"
#include "model/symbol_entry.h"
#include "model/wcode_node.h"
#include "optimizer/dead_stores.h"
#include "optimizer/label_references.h"
#include "optimizer/optimizer_utilities.h"
#include "optimizer/tree_walk.h"
#include "reader/statement_trees.h"
#include "wcode_format.h"

namespace {

// Labels that a node other than a jump names (the handler of a checked index): their
// blocks stay, whatever the label counts say.
std::unordered_set<const SymbolEntry*> heldLabels;

void holdNamedLabels(WcodeNode* node, bool statement) {
  for (int i = 0; i < node->operandCount; ++i)
    if (WcodeNode* operand = node->operand(i)) holdNamedLabels(operand, false);
  bool jumpOrLabel = statement && (operatorTable[node->op].flags & OPF_JUMP || node->op == OP_LAB);
  if (!jumpOrLabel && node->symbol && node->symbol->dataType == WDT_LABEL) heldLabels.insert(node->symbol);
}

bool isHeld(const SymbolEntry* label) { return heldLabels.count(label) != 0; }

bool isConditionalJump(const WcodeNode* node) { return node->op == OP_FJP || node->op == OP_TJP; }
bool isTransfer(const WcodeNode* node) { return isConditionalJump(node) || node->op == OP_UJP; }
uint8_t reversedJump(uint8_t op) { return op == OP_FJP ? OP_TJP : OP_FJP; }

SymbolEntry* leadingLabel(const BasicBlock* block) {
  return block && block->first && block->first->op == OP_LAB ? block->first->symbol : nullptr;
}

WcodeNode* lastExecutable(const BasicBlock* block) {
  return block->first ? previousExecutable(block->first) : nullptr;
}

// Whether control falls into the block from the one before it in the list.
bool isFallenInto(const BasicBlock* block) {
  return block != walkState.firstBlock && fallsIntoNext(block->prev);
}

// The fall-in of a block's label as it stands before an edit of the blocks around it;
// settleFallIn moves the label's count to what the edit left.
struct FallInWatch {
  BasicBlock* block;
  bool fallenInto;
};
FallInWatch watchFallIn(BasicBlock* block) { return {block, block && isFallenInto(block)}; }
void settleFallIn(const FallInWatch& watch) {
  SymbolEntry* label = leadingLabel(watch.block);
  if (!label || !hasLabelRef(label)) return;
  bool now = isFallenInto(watch.block);
  if (now != watch.fallenInto) countLabelRef(label, nullptr, now ? 1 : -1, 0);
}

// Deletes a statement with its label references, the fall-in of the next block's label
// following what the block's new end does.
void deleteFromEnd(BasicBlock* block, WcodeNode* statement) {
  FallInWatch watch = watchFallIn(block->next);
  removeStatementTree(statement, true, false);
  settleFallIn(watch);
}

// The jump leaves its target for the label, the counts of both following.
void retarget(WcodeNode* jump, BasicBlock* block, SymbolEntry* label) {
  SymbolEntry* own = leadingLabel(block);
  uncountLabelRef(jump->symbol, jump->symbol == own ? 1 : 0);
  jump->symbol = label;
  jump->aux = label;
  countLabelRef(label, nullptr, 1, label == own ? 1 : 0);
}

// A block merged into or deleted behind a block without bound registers hands it its
// register part (never its cell list, which stays the block's own).
void takeRegisterPart(BasicBlock* into, const BasicBlock* from) {
  if (!into || into->registerUseMask || !from->registerUseMask) return;
  copyRegisterPart(into, from);
}

// Deletes the block's statements with their label references; END and the scope marks
// that the debug tables are written from stay. Returns whether any went.
bool deleteBlockStatements(BasicBlock* block) {
  bool deleted = false;
  for (WcodeNode* s = block->first ? block->first->prev : nullptr; s;) {
    WcodeNode* before = s == block->first ? nullptr : s->prev;
    if (s->op != OP_END && s->op != OP_BSCP && s->op != OP_ESCP) {
      removeStatementTree(s, true, false);
      deleted = true;
    }
    s = before;
  }
  return deleted;
}

// Takes an empty block (or one holding only END when that moved) out of the list and
// frees it; the next block's fall-in follows.
void dropBlock(BasicBlock* block, FallInWatch watch) {
  walkState.firstBlock = unlinkBlock(walkState.firstBlock, block);
  freeBlock(block);
  settleFallIn(watch);
}

// Deletes the block behind the previous one, which takes its register part; END stays
// in its block. Returns whether anything went.
bool removeBlock(BasicBlock* previous, BasicBlock* block) {
  if (block->first && block->first->op == OP_END && !block->first->next) return false;
  takeRegisterPart(previous, block);
  // The next block's fall-in as the block's end gave it, before its statements go.
  FallInWatch watch = watchFallIn(block->next);
  bool deleted = deleteBlockStatements(block);
  if (!block->first) {
    dropBlock(block, watch);
    return true;
  }
  settleFallIn(watch);
  return deleted;
}

// Appends the block's statements to the previous block and drops it.
void mergeInto(BasicBlock* previous, BasicBlock* block) {
  takeRegisterPart(previous, block);
  FallInWatch watch = watchFallIn(block->next);
  WcodeNode* moved = block->first;
  block->first = nullptr;
  // Its jumps to the label of the block it joins now come from that block.
  if (SymbolEntry* own = leadingLabel(previous))
    for (WcodeNode* s = moved; s; s = s->next)
      if (isTransfer(s) && s->symbol == own) countLabelRef(own, nullptr, 0, 1);
  if (moved) appendStatements(previous, moved, moved->prev);
  walkState.firstBlock = unlinkBlock(walkState.firstBlock, block);
  freeBlock(block);
  settleFallIn(watch);
}

// The register stores of x87 variables' markers at the block's end go before a merge.
void dropTrailingFloatMarkers(BasicBlock* block) {
  while (block->first) {
    WcodeNode* last = block->first->prev;
    if (last->op != OP_KGR || last->value2 < REG_ST0 || last == block->first) return;
    removeStatementTree(last, true, false);
  }
}

bool threadThrough(WcodeNode* jump, BasicBlock* block, int returnArgument, std::vector<SymbolEntry*>& passed);

// Code generation puts a return value where the RET finds it only across a block's
// end: a RET never joins the block of the RSTR before it.
bool followsReturnValue(WcodeNode* statement) {
  const WcodeNode* before = previousExecutableOrNull(statement);
  return before && before->op == OP_RSTR;
}
bool returnsFirst(const BasicBlock* block) {
  const WcodeNode* first = block->first ? firstExecutable(block->first) : nullptr;
  return first && first->op == OP_RET;
}
bool endsWithReturnValue(const BasicBlock* block) {
  const WcodeNode* last = lastExecutable(block);
  return last && last->op == OP_RSTR;
}

// The jump's target block holds no code: the jump goes on to the next labelled block,
// taking the empty block away when the jump was its only way in.
void threadPastEmpty(WcodeNode* jump, BasicBlock* block, BasicBlock* target, std::vector<SymbolEntry*>& passed) {
  while (target && target->next && !firstExecutable(target->first)) {
    SymbolEntry* next = leadingLabel(target->next);
    if (!next) return;
    for (SymbolEntry* seen : passed)
      if (seen == next) return;
    passed.push_back(next);
    BasicBlock* following = target->next;
    int32_t references = 0, self = 0;
    if (!isHeld(jump->symbol) && labelRefCounts(jump->symbol, &references, &self) && references == 1 &&
        target != block) {
      FallInWatch watch = watchFallIn(target->next);
      deleteBlockStatements(target);
      if (!target->first) dropBlock(target, watch);
    }
    retarget(jump, block, next);
    target = following;
  }
}

bool threadThrough(WcodeNode* jump, BasicBlock* block, int returnArgument, std::vector<SymbolEntry*>& passed) {
  for (;;) {
    BasicBlock* target = labelBlock(jump->symbol);
    if (!target || !target->first) return false;
    WcodeNode* first = firstExecutable(target->first);
    if (!first) {
      threadPastEmpty(jump, block, target, passed);
      return false;
    }
    if (first->op == OP_UJP && first != jump && first->symbol && first->symbol != jump->symbol) {
      for (SymbolEntry* seen : passed)
        if (seen == first->symbol) return false;
      passed.push_back(first->symbol);
      retarget(jump, block, first->symbol);
      continue;
    }
    if (first->op == OP_RET && returnArgument && jump->op == OP_UJP && first->operandCount == 0 &&
        !followsReturnValue(jump)) {
      SymbolEntry* own = leadingLabel(block);
      uncountLabelRef(jump->symbol, jump->symbol == own ? 1 : 0);
      jump->op = OP_RET;
      jump->symbol = first->symbol;
      jump->aux = first->aux;
      jump->size = first->size;
      jump->type = first->type;
      jump->formatClass = first->formatClass;
      jump->value1 = first->value1;
      jump->value2 = first->value2;
      jump->value3 = first->value3;
      for (WcodeNode* s = jump->next; s;) {
        WcodeNode* next = s->next;
        if (s->op == OP_KGR) removeStatementTree(s, true, false);
        s = next;
      }
      return true;
    }
    return false;
  }
}

// ---- The block pass ------------------------------------------------------------------------

// A block without a label, entered only from the one before it (or from nowhere).
bool cleanUpUnlabelledBlock(BasicBlock* previous, BasicBlock* block) {
  if (!previous || !sameRegisterState(previous, block)) return false;
  WcodeNode* x = lastExecutable(previous);
  if (!x || x->op == OP_SWE) return false;
  if (fallsIntoNext(previous)) {
    if (endsWithReturnValue(previous) && returnsFirst(block)) return false;
    mergeInto(previous, block);
    return true;
  }
  // Nothing reaches it: only a switch's end, when it has one, stays.
  WcodeNode* last = lastExecutable(block);
  if (last && last->op == OP_SWE) {
    if (block->first == last) return false;
    for (WcodeNode* s = block->first; s != last;) {
      WcodeNode* next = s->next;
      removeStatementTree(s, true, false);
      s = next;
    }
    return true;
  }
  return removeBlock(previous, block);
}

// A block that starts with a jump and that nothing falls into is passed by every jump.
bool cleanUpJumpBlock(BasicBlock* previous, BasicBlock* block) {
  if (previous && fallsIntoNext(previous)) return cleanUpUnlabelledBlock(previous, block);
  WcodeNode* last = lastExecutable(block);
  if (!sameRegisterState(previous, block) || (last && last->op == OP_SWE)) return false;
  return removeBlock(previous, block);
}

bool blockPass() {
  bool changed = false;
  BasicBlock* previous = nullptr;
  for (BasicBlock* block = walkState.firstBlock; block;) {
    // A clean-up frees at most the block and an emptied one before it: the next block
    // stays, and whatever stands before it is the previous block that stays.
    BasicBlock* next = block->next;
    switch (block->first ? block->first->op : uint8_t(OP_LOC)) {
      case OP_UJP: changed = cleanUpJumpBlock(previous, block) || changed; break;
      case OP_LAB: changed = cleanUpLabelBlock(previous, block, block->first) || changed; break;
      case OP_GLAB: case OP_ENDS: case OP_CASE: break;
      default: changed = cleanUpUnlabelledBlock(previous, block) || changed; break;
    }
    previous = next && next != walkState.firstBlock ? next->prev : nullptr;
    block = next;
  }
  return changed;
}

// ---- The jump pass -------------------------------------------------------------------------

// The first block from the given one on that starts with a label and only returns.
BasicBlock* returnBlockFrom(BasicBlock* block) {
  for (; block; block = block->next) {
    if (!leadingLabel(block)) continue;
    WcodeNode* first = firstExecutable(block->first);
    if (first && first->op == OP_RET && first->operandCount == 0) return block;
  }
  return nullptr;
}

// if c goto N; goto M; N: becomes if not c goto M; N: (and the same over a return to a
// block that only returns).
bool reverseOverEnd(BasicBlock* q) {
  WcodeNode* r = lastExecutable(q);
  if (!r || q->first == r) return false;
  WcodeNode* j = previousExecutableOrNull(r);
  SymbolEntry* next = leadingLabel(q->next);
  if (!j || !isConditionalJump(j) || !next || j->symbol != next) return false;
  SymbolEntry* target = nullptr;
  if (r->op == OP_UJP) {
    target = r->symbol;
  } else if (r->op == OP_RET) {
    BasicBlock* returning = returnBlockFrom(q->next);
    if (returning) target = leadingLabel(returning);
  }
  if (!target) return false;
  j->op = reversedJump(j->op);
  retarget(j, q, target);
  deleteFromEnd(q, r);
  return true;
}

// Stores to the procedure's own variables right before its return are never read.
void deleteStoresBeforeReturn(BasicBlock* q) {
  WcodeNode* r = lastExecutable(q);
  if (!r || r->op != OP_RET) return;
  for (WcodeNode* s = previousExecutableOrNull(r); s;) {
    WcodeNode* before = previousExecutableOrNull(s);
    if (s->op != OP_STR || !s->symbol || !isOwnLocal(s->symbol) ||
        (s->treeFlags & TREE_DISCARDED_VALUE) || hasSideEffects(s))
      return;
    removeStatementTree(s, true, false);
    s = before;
  }
}

bool jumpPass() {
  bool changed = false;
  for (BasicBlock* q = walkState.firstBlock; q; q = q->next) {
    changed = reverseOverEnd(q) || changed;
    deleteStoresBeforeReturn(q);
  }
  return changed;
}

void threadingPass(int returnArgument) {
  for (BasicBlock* block = walkState.firstBlock; block;) {
    for (WcodeNode* s = block->first; s; s = s->next)
      if (isTransfer(s) && s->symbol) threadJump(s, block, returnArgument);
    block = block->next;
  }
}

}  // namespace

bool sameRegisterState(const BasicBlock* a, const BasicBlock* b) {
  // A block that binds no register takes the other's bindings; bindings never spread
  // over code that was generated without them (a result returned in a bound register).
  if (!a || !a->registerUseMask) return true;
  if (a->registerUseMask != b->registerUseMask) return false;
  for (int i = 0; i < 6; ++i) {
    const BlockRegisterSlot& x = a->generalRegisters[i];
    const BlockRegisterSlot& y = b->generalRegisters[i];
    if (x.value != y.value || x.variable != y.variable || x.registerCode != y.registerCode) return false;
  }
  return true;
}

WcodeNode* threadJump(WcodeNode* jump, BasicBlock* block, int returnArgument) {
  std::vector<SymbolEntry*> passed{jump->symbol};
  threadThrough(jump, block, returnArgument, passed);
  return jump;
}

bool cleanUpLabelBlock(BasicBlock* previous, BasicBlock*& block, WcodeNode* labelStatement) {
  SymbolEntry* label = labelStatement->symbol;
  bool changed = false;
  if (previous) {
    WcodeNode* x = lastExecutable(previous);
    if (x && isTransfer(x) && x->symbol == label && !hasSideEffects(x)) {
      deleteFromEnd(previous, x);
      changed = true;
      if (!previous->first) {
        BasicBlock* empty = previous;
        previous = previous == walkState.firstBlock ? nullptr : previous->prev;
        dropBlock(empty, watchFallIn(empty->next));
      }
    }
  }
  int32_t references = 0, self = 0;
  if (isHeld(label) || !labelRefCounts(label, &references, &self)) return changed;
  WcodeNode* y = lastExecutable(block);
  if (references == self) {
    if (y && y->op == OP_SWE) return changed;
    if (y && y->op == OP_END) {
      // The procedure's END moves to the block before; without one the block stays.
      if (!previous) return changed;
      WcodeNode* end = y;
      deleteBlockStatements(block);
      if (block->first == end && end->next == nullptr) {
        block->first = nullptr;
        end->prev = end;
        BasicBlock* gone = block;
        takeRegisterPart(previous, gone);
        FallInWatch watch = watchFallIn(gone->next);
        walkState.firstBlock = unlinkBlock(walkState.firstBlock, gone);
        freeBlock(gone);
        settleFallIn(watch);
        WcodeNode* tail = previous->first ? previous->first->prev : nullptr;
        if (tail) {
          tail->next = end;
          end->prev = tail;
          previous->first->prev = end;
        } else {
          previous->first = end;
        }
        block = previous;
        return true;
      }
      return changed;
    }
    return removeBlock(previous, block) || changed;
  }
  if (references - self == 1 && self == 0 && previous && sameRegisterState(previous, block) &&
      fallsIntoNext(previous) && lastExecutable(previous) &&
      !(endsWithReturnValue(previous) && returnsFirst(block))) {
    dropTrailingFloatMarkers(previous);
    WcodeNode* lab = block->first;
    block->first = lab->next;
    if (lab->next) lab->next->prev = lab->prev == lab ? lab->next : lab->prev;
    lab->next = nullptr;
    lab->prev = nullptr;
    releaseTree(lab, false);
    uncountLabelRef(label, 0);
    mergeInto(previous, block);
    block = previous;
    return true;
  }
  return changed;
}

void cleanUpJumps(int returnArgument, int) {
  if (walkState.firstBlock && walkState.firstBlock->first)
    messageContext.currentLine = walkState.firstBlock->first->line;
  walkState.block = nullptr;
  walkState.statement = nullptr;
  heldLabels.clear();
  for (BasicBlock* block = walkState.firstBlock; block; block = block->next)
    for (WcodeNode* s = block->first; s; s = s->next) holdNamedLabels(s, true);
  for (bool changed = true; changed;) {
    threadingPass(returnArgument);
    changed = blockPass();
    if (!changed) changed = jumpPass();
  }
}
