#include "optimizer/fill_loops.h"

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "folding/fold_support.h"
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

constexpr int nestingLimit = 1000;

struct FillLoopState {
  int32_t guard = 0;  // later level-0 calls that do nothing
};
FillLoopState fills;

bool isFloating(const WcodeNode* node) { return node->type == WDT_FLOATING; }
int labelKind(const SymbolEntry* label) { return (label->attribute1 >> 16) & 0xFF; }
SymbolEntry* leadingLabel(const BasicBlock* block) {
  return block && block->first && block->first->op == OP_LAB ? block->first->symbol : nullptr;
}
bool startsWithKind(const BasicBlock* block, int kind) {
  const SymbolEntry* label = leadingLabel(block);
  return label && labelKind(label) == kind;
}

// The loop's counter: the variable its increment stores.
struct Counter {
  WcodeNode* store;  // the increment
  bool isSigned;
};

bool isCounterLoad(const WcodeNode* node, const WcodeNode* store) {
  return node->op == OP_LOD && node->symbol == store->symbol && node->aux == store->aux &&
         node->value1 == store->value1 && node->value2 == store->value2 && node->size == store->size;
}

// A value that the loop does not change: constants, addresses and variables that no
// store through a pointer reaches, combined by arithmetic; never the counter, never a
// load through an address.
bool isInvariant(const WcodeNode* node, const WcodeNode* counter) {
  switch (node->op) {
    case OP_LDC: case OP_LDA: return true;
    case OP_LOD:
      return !(node->symbol && node->symbol == counter->symbol) && !escapes(node->symbol) && !isVolatile(node->symbol);
    case OP_ADDA: case OP_IXA: case OP_MPY: case OP_ADD: case OP_INC:
      for (int i = 0; i < node->operandCount; ++i)
        if (!isInvariant(const_cast<WcodeNode*>(node)->operand(i), counter)) return false;
      return node->op != OP_IXA || !isCheckedIndex(node);
    default: return false;
  }
}

// STR v = INC (LOD v) by step, or v = v + step (ADD or ADDA, either operand order).
bool isIncrement(WcodeNode* s, int32_t step) {
  if (!s || s->op != OP_STR || s->operandCount != 1 || !s->symbol || isVolatile(s->symbol) || escapes(s->symbol))
    return false;
  if (s->size != 4 || (s->type != WDT_SIGNED && s->type != WDT_UNSIGNED && s->type != WDT_POINTER)) return false;
  WcodeNode* value = s->operand(0);
  if (value->op == OP_INC) return value->value1 == step && isCounterLoad(value->operand(0), s);
  if ((value->op != OP_ADD && value->op != OP_ADDA) || value->operandCount != 2) return false;
  for (int i = 0; i < 2; ++i) {
    const WcodeNode* constant = value->operand(i);
    if (constant->op == OP_LDC && constantValue(constant) == step && isCounterLoad(value->operand(1 - i), s)) return true;
  }
  return false;
}

// A conversion that does not narrow an integer, or a NOT (which reverses the jump).
WcodeNode* comparisonUnder(WcodeNode* condition, bool* jumpsWhenTrue) {
  for (;;) {
    if (condition->operandCount != 1 || isFloating(condition->operand(0))) return condition;
    if (condition->op == OP_NOT) *jumpsWhenTrue = !*jumpsWhenTrue;
    else if (condition->op != OP_CONV || condition->size < condition->operand(0)->size) return condition;
    condition = condition->operand(0);
  }
}

// What the loop's back jump says: it goes back while counter relation bound, the
// relation one of LEQ, GEQ, NEQ and EQU.
struct Continuation {
  uint8_t relation;
  int64_t bound;
  WcodeNode* boundNode;  // its LDC or LDA
};

int64_t valueOf(const WcodeNode* node, bool isSigned) {
  int32_t v = node->op == OP_LDA ? node->value2 : constantValue(node);
  return isSigned ? int64_t(v) : int64_t(uint32_t(v));
}

// Reads the back jump's comparison between the counter and a constant (or an address
// for a pointer counter) in either operand order.
bool readContinuation(WcodeNode* jump, const Counter& counter, Continuation* out) {
  if (jump->operandCount != 1) return false;
  bool jumpsWhenTrue = jump->op == OP_TJP;
  WcodeNode* comparison = comparisonUnder(jump->operand(0), &jumpsWhenTrue);
  if (!(operatorTable[comparison->op].flags & OPF_COMPARISON) || comparison->operandCount != 2) return false;
  uint8_t op = jumpsWhenTrue ? comparison->op : invertedComparison(comparison->op);
  // Operand 1 is the left-hand one.
  WcodeNode* left = comparison->operand(1);
  WcodeNode* right = comparison->operand(0);
  if (!isCounterLoad(left, counter.store)) {
    std::swap(left, right);
    op = mirroredComparison(op);
    if (!isCounterLoad(left, counter.store)) return false;
  }
  if (right->op != OP_LDC && right->op != OP_LDA) return false;
  if ((right->op == OP_LDA) != (counter.store->type == WDT_POINTER)) return false;
  int64_t bound = valueOf(right, counter.isSigned);
  switch (op) {
    case OP_LES: op = OP_LEQ; --bound; break;
    case OP_GRT: op = OP_GEQ; ++bound; break;
    default: break;
  }
  *out = {op, bound, right};
  return true;
}

// The times the body runs from start on, stepping by step while the continuation holds:
// only for a counter that goes up to its bound (below it, at most to it, or until it
// equals it) without passing the end of its type; 0 when that is not so.
int64_t iterations(const Continuation& c, int64_t start, int32_t step, bool isSigned) {
  int64_t n = 0;
  if (c.relation == OP_LEQ && c.bound >= start) n = (c.bound - start) / step + 1;
  else if (c.relation == OP_NEQ && c.bound > start && (c.bound - start) % step == 0) n = (c.bound - start) / step;
  int64_t last = start + n * step;
  if (last > (isSigned ? int64_t(INT32_MAX) : int64_t(UINT32_MAX))) return 0;
  return n;
}

// One loop of the nest: its blocks, the statements that make it and what they say.
struct FillLoop {
  BasicBlock* head;
  BasicBlock* end;
  int level;
  WcodeNode* body;       // the STO, or the FILL of the inner loops
  Counter counter;
  WcodeNode* pop;        // a POP between increment and test, or null
  WcodeNode* test;
  WcodeNode* initial;    // the store before the loop
  WcodeNode* index;      // the address that the counter selects in (STO of a pointer: null)
  int baseSlot;          // the index's operand that stays as the address
  int32_t elementSize;
  int64_t count;
};

// The executable statements from the head's label up to the end's, across the blocks
// between, skipping loop labels that only their own loops reach (a loop of a lower level
// whose back jump went); false when anything else is met.
bool loopStatements(const FillLoop& loop, std::vector<WcodeNode*>& statements) {
  for (BasicBlock* b = loop.head; b != loop.end; b = b->next) {
    if (!b) return false;
    for (WcodeNode* s = b->first; s; s = s->next) {
      if (s->op == OP_LAB && s != loop.head->first) {
        int kind = labelKind(s->symbol);
        int32_t references = 0, self = 0;
        if ((kind != LABEL_LOOP_HEAD && kind != LABEL_LOOP_EXIT) || s != b->first) return false;
        if (labelRefCounts(s->symbol, &references, &self) && (references != (labelBlock(s->symbol) ? 1 : 0) || self))
          return false;
      }
      if (!isDeclarative(s)) statements.push_back(s);
      if (s->op == OP_BSCP || s->op == OP_ESCP) return false;
    }
  }
  return true;
}

// The address that the body stores to: IXA (LOD counter, base) of element size f, or
// ADDA of MPY (LDC f, LOD counter) and the base in any order; its base stays.
bool readIndex(FillLoop& loop, WcodeNode* address, int32_t* lowerBound) {
  const WcodeNode* counter = loop.counter.store;
  if (address->op == OP_IXA && address->operandCount == 2 && !isCheckedIndex(address) &&
      isCounterLoad(address->operand(0), counter) && isInvariant(address->operand(1), counter)) {
    loop.elementSize = address->value1;
    loop.baseSlot = 1;
    *lowerBound = address->value3;
    return true;
  }
  if (address->op != OP_ADDA || address->operandCount != 2) return false;
  for (int i = 0; i < 2; ++i) {
    WcodeNode* product = address->operand(i);
    if (product->op != OP_MPY || product->operandCount != 2 || !isInvariant(address->operand(1 - i), counter)) continue;
    for (int j = 0; j < 2; ++j) {
      const WcodeNode* scale = product->operand(j);
      if (scale->op == OP_LDC && isCounterLoad(product->operand(1 - j), counter)) {
        loop.elementSize = constantValue(scale);
        loop.baseSlot = 1 - i;
        *lowerBound = 0;
        return true;
      }
    }
  }
  return false;
}

// The body of a loop of level 0: STO of a constant through IXA (LOD counter, base), or
// through the counter itself (a pointer); the constant's bytes must all be alike unless
// the element is one byte.
bool readStoreBody(FillLoop& loop, int32_t* lowerBound, int32_t* step) {
  WcodeNode* s = loop.body;
  if (s->op != OP_STO || s->operandCount != 2 || s->value2 != 0 || accessesVolatile(s)) return false;
  if (s->type != WDT_SIGNED && s->type != WDT_UNSIGNED) return false;
  const WcodeNode* value = s->operand(0);
  if (value->op != OP_LDC) return false;
  int32_t k = constantValue(value);
  WcodeNode* address = s->operand(1);
  if (isCounterLoad(address, loop.counter.store) && address->type == WDT_POINTER) {
    loop.index = nullptr;
    loop.elementSize = s->size;
    *lowerBound = 0;
    *step = s->size;
  } else if (readIndex(loop, address, lowerBound)) {
    loop.index = address;
    *step = 1;
  } else {
    return false;
  }
  if (s->size != loop.elementSize || (s->size != 1 && s->size != 2 && s->size != 4)) return false;
  return k == 0 || k == -1 || s->size == 1;
}

// The shape of the loop and what its statements say; false leaves it alone.
bool readLoop(FillLoop& loop, WcodeNode* innerFill, int32_t outerBytes, const std::vector<WcodeNode*>& innerStarts) {
  std::vector<WcodeNode*> statements;
  if (!loopStatements(loop, statements)) return false;
  size_t at = 0;
  // Below a converted loop: the start stores of the loops inside it, then its FILL.
  while (innerFill && at < statements.size() && statements[at] != innerFill) {
    bool isStart = false;
    for (WcodeNode* start : innerStarts) isStart = isStart || start == statements[at];
    if (!isStart) return false;
    ++at;
  }
  if (at + 3 > statements.size()) return false;
  loop.body = statements[at];
  WcodeNode* increment = statements[at + 1];
  size_t testAt = at + 2;
  loop.pop = nullptr;
  if (statements[testAt]->op == OP_POP && testAt + 1 < statements.size()) {
    loop.pop = statements[testAt];
    if (!loop.pop->operandCount || hasSideEffects(loop.pop->operand(0))) return false;
    ++testAt;
  }
  if (testAt + 1 != statements.size()) return false;
  loop.test = statements[testAt];
  SymbolEntry* headLabel = leadingLabel(loop.head);
  if ((loop.test->op != OP_FJP && loop.test->op != OP_TJP) || loop.test->symbol != headLabel) return false;
  // The head is entered only by falling in and by the back jump (counted once walked).
  int32_t references = 0, self = 0;
  bool walked = loop.level == 0;
  if (!labelRefCounts(headLabel, &references, &self) || references != (walked ? 2 : 1) || self != (walked ? 1 : 0))
    return false;
  loop.counter.store = increment;
  loop.counter.isSigned = increment->type == WDT_SIGNED;
  int32_t lowerBound = 0, step = 1;
  if (innerFill) {
    if (loop.body != innerFill || !readIndex(loop, innerFill->operand(1), &lowerBound)) return false;
    loop.index = innerFill->operand(1);
    if (loop.elementSize != outerBytes || innerFill->value1 != outerBytes) return false;
  } else if (!readStoreBody(loop, &lowerBound, &step)) {
    return false;
  }
  if (!isIncrement(increment, step)) return false;
  Continuation c{};
  if (!readContinuation(loop.test, loop.counter, &c)) return false;
  // The store before the loop: the counter's start.
  if (loop.head == walkState.firstBlock || !loop.head->prev->first) return false;
  loop.initial = previousExecutable(loop.head->prev->first);
  WcodeNode* initial = loop.initial;
  if (!initial || initial->op != OP_STR || initial->symbol != increment->symbol || initial->aux != increment->aux ||
      initial->value1 != increment->value1 || initial->value2 != increment->value2 || initial->operandCount != 1)
    return false;
  WcodeNode* start = initial->operand(0);
  if (start->useCount != 1 || start->op != c.boundNode->op) return false;
  if (start->op == OP_LDA && start->symbol != c.boundNode->symbol) return false;
  int64_t first = valueOf(start, loop.counter.isSigned);
  if (start->op == OP_LDC && first != lowerBound) return false;
  loop.count = iterations(c, first, step, loop.counter.isSigned);
  if (loop.count < 1 || loop.count * loop.elementSize > INT32_MAX) return false;
  return true;
}

// The body becomes (or grows into) the FILL of all the bytes the loop stores; the
// increment, the POP and the test go; the counter starts with its final value.
WcodeNode* convert(FillLoop& loop) {
  WcodeNode* fill = loop.body;
  bool walked = loop.level == 0;
  int32_t bytes = int32_t(loop.count * loop.elementSize);
  WcodeNode* start = loop.initial->operand(0);
  int32_t step = loop.index ? 1 : loop.elementSize;
  if (loop.index) {
    // The address loses its index: IXA's base, or ADDA's operand beside the product.
    WcodeNode* address = loop.index;
    WcodeNode* base = address->operand(loop.baseSlot);
    addHold(base);
    fill->operands()[1] = base;
    releaseTree(address, true);
  } else {
    // A pointer counter: the fill starts where the counter does.
    releaseTree(fill->operand(1), true);
    fill->operands()[1] = heldCopy(start);
  }
  fill->op = OP_FILL;
  fill->value1 = bytes;
  fill->value2 = 0;
  fill->type = WDT_NONE;
  fill->size = 0;
  recomputeHeight(fill);
  if (start->op == OP_LDA) start->value2 = int32_t(int64_t(start->value2) + loop.count * step);
  else start->value1 = int32_t(int64_t(constantValue(start)) + loop.count * step);
  for (WcodeNode* s : {loop.test, loop.pop, loop.counter.store})
    if (s) removeStatementTree(s, true, !walked);
  return fill;
}

// The block after the end's that starts with the end label of an enclosing loop.
BasicBlock* enclosingEnd(BasicBlock* end) {
  BasicBlock* next = end->next;
  if (startsWithKind(next, LABEL_LOOP_EXIT)) return next;
  return next && startsWithKind(next->next, LABEL_LOOP_EXIT) ? next->next : nullptr;
}

}  // namespace

void startFillLoops() { fills = FillLoopState{}; }

void convertFillLoop(WcodeNode* head, WcodeNode* end, int level, int32_t outerCount, int32_t outerSize) {
  if (level == 0 && fills.guard > 0) {
    --fills.guard;
    return;
  }
  if (level > 0) fills.guard = level;
  BasicBlock* endBlock = walkState.block;
  if (!endBlock || endBlock->first != end || endBlock == walkState.firstBlock || endBlock->prev->first != head)
    return;
  FillLoop loop{};
  loop.head = endBlock->prev;
  loop.end = endBlock;
  loop.level = level;
  WcodeNode* fill = nullptr;
  int32_t bytes = int32_t(int64_t(outerCount) * outerSize);
  std::vector<WcodeNode*> starts;
  while (readLoop(loop, fill, bytes, starts)) {
    fill = convert(loop);
    bytes = fill->value1;
    starts.push_back(loop.initial);
    BasicBlock* outerHead = loop.head == walkState.firstBlock ? nullptr : loop.head->prev;
    BasicBlock* outerEnd = enclosingEnd(loop.end);
    if (loop.level + 1 >= nestingLimit || !outerEnd || !startsWithKind(outerHead, LABEL_LOOP_HEAD) ||
        outerHead == walkState.firstBlock)
      return;
    FillLoop outer{};
    outer.head = outerHead;
    outer.end = outerEnd;
    outer.level = loop.level + 1;
    loop = outer;
    fills.guard = loop.level;
  }
}
