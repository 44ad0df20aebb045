#include "optimizer/flag_threading.h"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "folding/fold_support.h"
#include "model/compilation_state.h"
#include "model/operator_table.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "optimizer/dead_stores.h"
#include "optimizer/label_references.h"
#include "optimizer/optimizer_utilities.h"
#include "optimizer/tree_walk.h"
#include "reader/statement_trees.h"
#include "wcode_format.h"

namespace {

// The label kind of a label the optimizer makes when it splits a block.
constexpr int32_t splitLabelKind = LABEL_STATEMENT | LABEL_EXIT;

// The blocks that start with a label, for finding a label that the walk has not reached.
struct FlagThreadingState {
  std::unordered_map<const SymbolEntry*, BasicBlock*> labelHeads;
};
FlagThreadingState threading;

bool isConditionalJump(const WcodeNode* node) { return node->op == OP_FJP || node->op == OP_TJP; }
bool isTransfer(const WcodeNode* node) { return isConditionalJump(node) || node->op == OP_UJP; }
uint8_t reversedJump(uint8_t op) { return op == OP_FJP ? OP_TJP : OP_FJP; }
bool isFloating(const WcodeNode* node) { return node->type == WDT_FLOATING; }
bool isComparison(const WcodeNode* node) {
  return (operatorTable[node->op].flags & OPF_COMPARISON) && node->operandCount == 2;
}
int labelKind(const SymbolEntry* label) { return (label->attribute1 >> 16) & 0xFF; }

SymbolEntry* leadingLabel(const BasicBlock* block) {
  return block && block->first && block->first->op == OP_LAB ? block->first->symbol : nullptr;
}

const void* variableOf(const WcodeNode* access) {
  return access->aux ? access->aux : static_cast<const void*>(access->symbol);
}

// The block that starts with the label when the walk has not reached it yet.
BasicBlock* blockToCome(const SymbolEntry* label) {
  if (!label || labelBlock(label)) return nullptr;
  auto found = threading.labelHeads.find(label);
  if (found == threading.labelHeads.end() || leadingLabel(found->second) != label) return nullptr;
  return found->second;
}

// The jump goes to the label.
void aimAt(WcodeNode* jump, SymbolEntry* label) {
  jump->symbol = label;
  jump->aux = label;
  jump->value1 = label->number;
  jump->value2 = labelKind(label);
}

WcodeNode* newStatement(uint8_t op, uint8_t type, int32_t size, WcodeNode* operand, uint16_t line) {
  WcodeNode* statement = newFoldNode(op, type, size, operand, nullptr);
  statement->line = line;
  statement->stamp = passStamp;
  return statement;
}

// A conversion that does not narrow an integer changes nothing that a test sees.
WcodeNode* withoutWidening(WcodeNode* node) {
  while (node->op == OP_CONV && node->operandCount == 1 && !isFloating(node->operand(0)) &&
         node->size >= node->operand(0)->size)
    node = node->operand(0);
  return node;
}

// The storage kind of the store of a stack entry's copy, which later statements may
// read more than once: never a flag.
constexpr uint8_t copyStoreKind = 6;

// STR t = LDC 0 or 1 to a killed temporary: its value in *value.
bool isFlagStore(WcodeNode* store, int* value) {
  if (!store || store->op != OP_STR || store->operandCount != 1 || !store->symbol) return false;
  if (store->storageKind == copyStoreKind) return false;
  if (!(store->symbol->symbolFlags & SYM_TEMPORARY) || isVolatile(store->symbol)) return false;
  if (store->type != WDT_SIGNED && store->type != WDT_UNSIGNED) return false;
  const WcodeNode* stored = store->operand(0);
  if (stored->op != OP_LDC) return false;
  int32_t v = constantValue(stored);
  if (v != 0 && v != 1) return false;
  *value = v;
  return true;
}

// The load of the flag that the test reads.
WcodeNode* testedLoad(WcodeNode* test) {
  WcodeNode* condition = withoutWidening(test->operand(0));
  if (test->op == OP_FJP) {
    if (condition->op != OP_NOT || condition->operandCount != 1) return nullptr;
    condition = withoutWidening(condition->operand(0));
  }
  return condition->op == OP_LOD ? condition : nullptr;
}

// The block's first executable statement when it tests the flag that the store sets:
// FJP (NOT (LOD t)) X (TJP (LOD t) X once walked), which goes to X exactly when t is
// not zero.
WcodeNode* flagTest(BasicBlock* block, const WcodeNode* store) {
  WcodeNode* test = block->first ? firstExecutable(block->first) : nullptr;
  if (!test || !isConditionalJump(test) || test->operandCount != 1 || !test->symbol) return nullptr;
  const WcodeNode* load = testedLoad(test);
  if (!load || variableOf(load) != variableOf(store) || load->size != store->size ||
      load->value1 != store->value1 || load->value2 != store->value2 || isFloating(load))
    return nullptr;
  return test;
}

// The label of the code right after the test: that of the next block when the test ends
// its block, else a new label splitting the block after the test; null when the block
// may not be split there.
SymbolEntry* labelAfterTest(BasicBlock* block, WcodeNode* test) {
  if (!nextExecutable(test))
    if (SymbolEntry* next = leadingLabel(block->next)) return next;
  if (sharesValuesAcross(test->next, block)) return nullptr;
  return splitBlockAfter(block, test);
}

// Where control goes from a store of value into the flag that the block tests.
SymbolEntry* pastTest(BasicBlock* block, WcodeNode* test, int value) {
  return value ? test->symbol : labelAfterTest(block, test);
}

// The block that tests the flag that the store sets: the one its UJP goes to, or the
// next one when the store ends its block.
BasicBlock* testingBlock(WcodeNode* store, BasicBlock* block) {
  WcodeNode* next = nextExecutable(store);
  if (!next) return block->next;
  return next->op == OP_UJP ? blockToCome(next->symbol) : nullptr;
}

// The jumps to the label that the walk has counted (before the jump in its block and in
// the blocks before) go to the new label instead.
void moveCountedJumps(SymbolEntry* from, SymbolEntry* to, BasicBlock* block, WcodeNode* jump) {
  for (BasicBlock* b = block;; b = b->prev) {
    WcodeNode* s = b == block ? (jump == b->first ? nullptr : jump->prev) : b->first ? b->first->prev : nullptr;
    for (; s && labelRefCount(from) > 0; s = s == b->first ? nullptr : s->prev) {
      if (!isTransfer(s) || s->symbol != from) continue;
      uncountLabelRef(from, 0);
      aimAt(s, to);
      countLabelRef(to, nullptr, 1, 0);
    }
    if (b == walkState.firstBlock || labelRefCount(from) <= 0) return;
  }
}

void collectShared(WcodeNode* node, std::unordered_set<const WcodeNode*>& shared) {
  for (int i = 0; i < node->operandCount; ++i) {
    WcodeNode* operand = node->operand(i);
    if (!operand) continue;
    if (operand->useCount >= 2 && !shared.insert(operand).second) continue;
    collectShared(operand, shared);
  }
}

bool holdsShared(WcodeNode* node, const std::unordered_set<const WcodeNode*>& shared,
                 std::unordered_set<const WcodeNode*>& seen) {
  if (shared.count(node)) return true;
  if (node->useCount >= 2 && !seen.insert(node).second) return false;
  for (int i = 0; i < node->operandCount; ++i)
    if (WcodeNode* operand = node->operand(i); operand && holdsShared(operand, shared, seen)) return true;
  return false;
}

// ---- The merged conditional store -------------------------------------------------------

// STR or RSTR of an integer LDC, one to four bytes wide.
bool isConstantStore(WcodeNode* s) {
  if (!s || (s->op != OP_STR && s->op != OP_RSTR) || s->operandCount != 1) return false;
  if (s->type != WDT_SIGNED && s->type != WDT_UNSIGNED) return false;
  if (s->size != 1 && s->size != 2 && s->size != 4) return false;
  return s->operand(0)->op == OP_LDC;
}

bool sameDestination(const WcodeNode* a, const WcodeNode* b) {
  return a->op == b->op && a->symbol == b->symbol && a->aux == b->aux && a->value1 == b->value1 &&
         a->value2 == b->value2 && a->value3 == b->value3 && a->type == b->type && a->size == b->size;
}

// Whether every statement from first on (up to the end of its chain) is one of the
// given two or a line record.
bool onlyLinesBesides(WcodeNode* first, const WcodeNode* a, const WcodeNode* b) {
  for (WcodeNode* s = first; s; s = s->next)
    if (s != a && s != b && s->op != OP_LOC) return false;
  return true;
}

// The jump's condition becomes its negation: a NOT of an integer goes, an integer
// comparison held once is inverted, anything else gets a NOT (a floating comparison too:
// with an unordered operand neither it nor its inverse holds).
void negateCondition(WcodeNode* jump) {
  WcodeNode* d = jump->operand(0);
  if (d->op == OP_NOT && d->operandCount == 1 && !isFloating(d->operand(0))) {
    replaceOperandByItsOperand(jump, 0);
  } else if (isComparison(d) && d->useCount == 1 && !isFloating(d->operand(0)) && !isFloating(d->operand(1))) {
    d->op = invertedComparison(d->op);
  } else {
    jump->operands()[0] = newFoldNode(OP_NOT, WDT_SIGNED, 1, d, nullptr);
  }
}

// The jump's condition as exactly 0 or 1: a comparison or NOT is one already, another
// integer is tested against zero, a floating value is negated twice.
void makeTruthValue(WcodeNode* jump) {
  WcodeNode* d = jump->operand(0);
  if (isComparison(d) || d->op == OP_NOT) return;
  if (isFloating(d)) {
    jump->operands()[0] = newFoldNode(OP_NOT, WDT_SIGNED, 1, newFoldNode(OP_NOT, WDT_SIGNED, 1, d, nullptr), nullptr);
    return;
  }
  if (d->size != 4) d = newFoldNode(OP_CONV, d->type == WDT_UNSIGNED ? WDT_UNSIGNED : WDT_SIGNED, 4, d, nullptr);
  WcodeNode* zero = newFoldNode(OP_LDC, WDT_SIGNED, 4, nullptr, nullptr);
  jump->operands()[0] = newFoldNode(OP_NEQ, WDT_SIGNED, 1, zero, d);
}

WcodeNode* converted(WcodeNode* value, uint8_t type, int32_t size) {
  return value->size == size ? value : newFoldNode(OP_CONV, type, size, value, nullptr);
}

// The value of the merged store: the condition's 0 or 1 (negated when asked) plus base,
// computed in four bytes and converted to the store's size.
WcodeNode* conditionValue(WcodeNode* jump, bool negate, int32_t base, const WcodeNode* store) {
  if (negate) negateCondition(jump);
  makeTruthValue(jump);
  uint8_t type = store->type;
  WcodeNode* value = converted(jump->operand(0), type, 4);
  if (base == 1 || base == -1) {
    value = newFoldNode(OP_INC, type, 4, value, nullptr);
    value->value1 = base;
  } else if (base != 0) {
    WcodeNode* constant = newFoldNode(OP_LDC, type, 4, nullptr, nullptr);
    constant->value1 = base;
    value = newFoldNode(OP_ADD, type, 4, constant, value);
  }
  return converted(value, type, store->size);
}

// The statements of the block are released (none of them counted yet) and the block
// leaves the list.
void dropUnwalkedBlock(BasicBlock* block) {
  if (SymbolEntry* label = leadingLabel(block)) threading.labelHeads.erase(label);
  while (block->first) removeStatementTree(block->first->prev, true, true);
  walkState.firstBlock = unlinkBlock(walkState.firstBlock, block);
  freeBlock(block);
}

// A block of nothing but an unconditional jump (and line records) behind a block that
// ends with one is never reached.
bool isUnreachedJumpBlock(const BasicBlock* block) {
  if (!block || !block->first || block->first->op != OP_UJP) return false;
  for (const WcodeNode* s = block->first; s; s = s->next)
    if (s->op != OP_UJP && s->op != OP_LOC) return false;
  return true;
}

}  // namespace

void startFlagThreading(BasicBlock* blocks) {
  threading = FlagThreadingState{};
  for (BasicBlock* block = blocks; block; block = block->next)
    if (SymbolEntry* label = leadingLabel(block)) threading.labelHeads[label] = block;
}

SymbolEntry* splitBlockAfter(BasicBlock* block, WcodeNode* statement) {
  SymbolEntry* label = newLabel(0, splitLabelKind);
  WcodeNode* lab = newStatement(OP_LAB, WDT_POINTER, 4, nullptr, statement->line);
  lab->formatClass = FmtLabelDef;
  aimAt(lab, label);
  BasicBlock* split = allocBlock();
  copyRegisterPart(split, block);
  split->callCount = block->callCount;
  appendStatement(split, lab);
  if (WcodeNode* moved = statement->next) {
    WcodeNode* last = block->first->prev;
    statement->next = nullptr;
    block->first->prev = statement;
    appendStatements(split, moved, last);
  }
  split->next = block->next;
  split->prev = block;
  if (block->next) block->next->prev = split;
  else walkState.firstBlock->prev = split;
  block->next = split;
  threading.labelHeads[label] = split;
  return label;
}

bool sharesValuesAcross(WcodeNode* statement, BasicBlock* block) {
  if (!statement || !block->first) return false;
  std::unordered_set<const WcodeNode*> shared;
  for (WcodeNode* s = block->first; s && s != statement; s = s->next) collectShared(s, shared);
  if (shared.empty()) return false;
  std::unordered_set<const WcodeNode*> seen;
  for (WcodeNode* s = statement; s; s = s->next)
    if (holdsShared(s, shared, seen)) return true;
  return false;
}

void threadFlagBranch(WcodeNode* jump, BasicBlock* block) {
  SymbolEntry* target = jump->symbol;
  BasicBlock* setting = blockToCome(target);
  if (!setting) return;
  WcodeNode* store = firstExecutable(setting->first);
  int value = 0;
  if (!isFlagStore(store, &value)) return;
  BasicBlock* testing = testingBlock(store, setting);
  WcodeNode* test = testing ? flagTest(testing, store) : nullptr;
  SymbolEntry* to = test ? pastTest(testing, test, value) : nullptr;
  if (!to) return;
  // The jumps right behind it to the same label are not counted yet.
  for (WcodeNode* s = jump; s; s = s->next) {
    if (isDeclarative(s)) continue;
    if (!isTransfer(s) || s->symbol != target) break;
    aimAt(s, to);
  }
  moveCountedJumps(target, to, block, jump);
}

WcodeNode* threadFlagStoreJump(WcodeNode* store, SymbolEntry* flag, int value, WcodeNode* jump, BasicBlock* block) {
  if (store->symbol != flag || !isFlagStore(store, &value)) return store;
  BasicBlock* testing = blockToCome(jump->symbol);
  WcodeNode* test = testing ? flagTest(testing, store) : nullptr;
  SymbolEntry* to = test ? pastTest(testing, test, value) : nullptr;
  if (!to) return store;
  aimAt(jump, to);
  if (!(testedLoad(test)->symbol->symbolFlags & SYM_TEMPORARY)) return store;
  // if (c) goto N; t = v; goto Y; N: becomes if (!c) goto Y; N:.
  WcodeNode* before = previousExecutableOrNull(store);
  SymbolEntry* next = leadingLabel(block->next);
  if (before && isConditionalJump(before) && next && before->symbol == next && !nextExecutable(jump)) {
    SymbolEntry* own = leadingLabel(block);
    before->op = reversedJump(before->op);
    uncountLabelRef(next, 0);
    aimAt(before, to);
    countLabelRef(to, nullptr, 1, to == own ? 1 : 0);
    removeStatementTree(jump, true, true);
    noteJump(before);
  }
  return removeStatementTree(store, true, true);
}

WcodeNode* threadFlagStoreFallThrough(WcodeNode* store, SymbolEntry* flag, int value, BasicBlock* block) {
  if (store->symbol != flag || !isFlagStore(store, &value)) return store;
  BasicBlock* testing = block->next;
  WcodeNode* test = leadingLabel(testing) ? flagTest(testing, store) : nullptr;
  SymbolEntry* to = test ? pastTest(testing, test, value) : nullptr;
  if (!to) return store;
  WcodeNode* jump = newStatement(OP_UJP, WDT_POINTER, 4, nullptr, store->line);
  jump->formatClass = test->formatClass;
  aimAt(jump, to);
  insertStatementAfter(block, jump, store);
  if (!(testedLoad(test)->symbol->symbolFlags & SYM_TEMPORARY)) return store;
  return removeStatementTree(store, true, true);
}

WcodeNode* mergeConditionalStore(WcodeNode* jump) {
  BasicBlock* block = walkState.block;
  if (isUnreachedJumpBlock(block->next)) dropUnwalkedBlock(block->next);
  BasicBlock* other = block->next;
  WcodeNode* s1 = nextExecutable(jump);
  WcodeNode* u = s1 ? nextExecutable(s1) : nullptr;
  if (!other || !isConstantStore(s1) || !u || u->op != OP_UJP || !onlyLinesBesides(s1->next, u, nullptr)) return jump;
  if (leadingLabel(other) != jump->symbol || hasLabelRef(jump->symbol) || leadingLabel(other->next) != u->symbol)
    return jump;
  WcodeNode* s2 = firstExecutable(other->first);
  if (!isConstantStore(s2) || !sameDestination(s1, s2)) return jump;
  WcodeNode* tail = nextExecutable(s2);
  if (tail && (tail->op != OP_UJP || tail->symbol != u->symbol)) return jump;
  if (!onlyLinesBesides(other->first->next, s2, tail)) return jump;
  // a is stored when the jump is not taken, b when it is.
  int64_t a = constantValue(s1->operand(0)), b = constantValue(s2->operand(0));
  int64_t base = a < b ? a : b;
  if (a != b && a - base != 1 && b - base != 1) return jump;
  if (a == b) {
    WcodeNode* condition = jump->operand(0);
    if (hasSideEffects(condition))
      insertStatementBefore(block, newStatement(OP_POP, condition->type, condition->size, condition, jump->line), jump);
    else
      releaseTree(condition, true);
    WcodeNode* constant = s1->operand(0);
    addHold(constant);
    jump->operands()[0] = constant;
  } else {
    bool direct = (jump->op == OP_FJP) == (a > b);
    jump->operands()[0] = conditionValue(jump, !direct, int32_t(base), s1);
  }
  jump->op = s1->op;
  jump->symbol = s1->symbol;
  jump->aux = s1->aux;
  jump->value1 = s1->value1;
  jump->value2 = s1->value2;
  jump->value3 = s1->value3;
  jump->type = s1->type;
  jump->size = s1->size;
  jump->formatClass = s1->formatClass;
  jump->storageKind = s1->storageKind;
  jump->treeFlags = s1->treeFlags;
  recomputeHeight(jump);
  for (WcodeNode* s = s1; s;) {
    WcodeNode* next = s->next;
    removeStatementTree(s, true, true);
    s = next;
  }
  dropUnwalkedBlock(other);
  return jump;
}
