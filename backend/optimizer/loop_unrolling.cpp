#include "optimizer/loop_unrolling.h"

#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "folding/fold_support.h"
#include "model/compilation_state.h"
#include "model/list_cell.h"
#include "model/operator_table.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "optimizer/dead_stores.h"
#include "optimizer/flow_graph.h"
#include "optimizer/label_references.h"
#include "optimizer/local_cse.h"
#include "optimizer/optimizer_utilities.h"
#include "reader/statement_trees.h"
#include "wcode_format.h"

namespace {

// The most body copies, each counted by its residual nodes (at least one).
constexpr int64_t unrollBudget = 100;

bool isIntegerType(uint8_t type) {
  return type == WDT_FUNCTION_POINTER || type == WDT_POINTER || type == WDT_SIGNED || type == WDT_UNSIGNED;
}
bool isUnsignedType(uint8_t type) { return type == WDT_POINTER || type == WDT_UNSIGNED || type == WDT_FUNCTION_POINTER; }
bool isJump(const WcodeNode* s) { return s->op == OP_FJP || s->op == OP_TJP || s->op == OP_UJP; }
// A comparison orders its operands as signed numbers only when both are signed.
bool comparesUnsigned(WcodeNode* comparison) {
  return comparison->operand(0)->type != WDT_SIGNED || comparison->operand(1)->type != WDT_SIGNED;
}

// How the back jump continues the loop: under the relation between the counter's new
// value and the bound adjusted by adjust.
struct RelationRow {
  uint8_t jump, comparison, relation;
  int8_t adjust;
};
constexpr RelationRow relationRows[] = {
    {OP_TJP, OP_GRT, OP_GEQ, +1}, {OP_TJP, OP_LES, OP_LEQ, -1}, {OP_TJP, OP_EQU, OP_EQU, 0},
    {OP_TJP, OP_GEQ, OP_GEQ, 0},  {OP_TJP, OP_LEQ, OP_LEQ, 0},  {OP_TJP, OP_NEQ, OP_NEQ, 0},
    {OP_FJP, OP_EQU, OP_NEQ, 0},  {OP_FJP, OP_GEQ, OP_LEQ, -1}, {OP_FJP, OP_GRT, OP_LEQ, 0},
    {OP_FJP, OP_LEQ, OP_GEQ, +1}, {OP_FJP, OP_LES, OP_GEQ, 0},  {OP_FJP, OP_NEQ, OP_EQU, 0},
};

// A value the loop's control compares or starts from: a constant, an offset from the
// address of a variable, or an offset from the value of a load.
struct ControlValue {
  int64_t value = 0;
  SymbolEntry* base = nullptr;  // LDA: its variable
  WcodeNode* load = nullptr;    // LOD: the load the value is relative to
};

// What the loop's control is, found afresh for each loop.
struct LoopControl {
  BasicBlock* header = nullptr;
  BasicBlock* preheader = nullptr;
  WcodeNode* backJump = nullptr;
  SymbolEntry* counter = nullptr;  // v
  WcodeNode* step = nullptr;       // the STR that steps v
  bool isUnsigned = false;
  uint8_t relation = 0;
  ControlValue bound, initial;
  // A load bound as the back jump's test reads it: the load, and the constant its
  // comparison adds to it (before the relation's adjustment).
  WcodeNode* testLoad = nullptr;
  int64_t testOffset = 0;
  int64_t boundAdjust = 0;
  // A load bound relative to the load that the bound variable's last store in the
  // preheader is made of: the same node for the initial value and the guard.
  bool throughStore = false;
  ListCell* invariants = nullptr;  // the header's cell list
  int64_t stepValue = 0;
  int64_t trips = 0;
  int32_t residual = 0;
  std::vector<WcodeNode*> body;  // the executable statements before the back jump
};

// The constants of the INC nodes down the first-operand chain, added to sum; the node
// below them.
WcodeNode* belowIncrements(WcodeNode* node, int64_t* sum) {
  while (node && node->op == OP_INC && node->operandCount == 1) {
    *sum += node->value1;
    node = node->operand(0);
  }
  return node;
}

int64_t constantOf(bool isUnsigned, int32_t word) { return isUnsigned ? int64_t(uint32_t(word)) : int64_t(word); }

// Whether the two loads read the same location.
bool sameLocation(const WcodeNode* a, const WcodeNode* b) {
  return a && b && a->op == OP_LOD && b->op == OP_LOD && a->symbol && a->symbol == b->symbol && a->aux == b->aux &&
         a->value1 == b->value1 && a->value2 == b->value2 && a->size == b->size;
}

// A load in the loop's invariant list: the node itself, or a load of its location.
bool isInvariantLoad(const WcodeNode* load, ListCell* invariants) {
  if (!load || load->op != OP_LOD || !invariants) return false;
  ListCell* cell = invariants;
  do {
    if (cell->item == load || sameLocation(static_cast<const WcodeNode*>(cell->item), load)) return true;
    cell = cell->next;
  } while (cell && cell != invariants);
  return false;
}

// Whether the invariant list holds a load of the variable.
bool loadsInvariantly(const SymbolEntry* variable, ListCell* invariants) {
  if (!variable || !invariants) return false;
  ListCell* cell = invariants;
  do {
    const WcodeNode* item = static_cast<const WcodeNode*>(cell->item);
    if (item && item->op == OP_LOD && item->symbol == variable) return true;
    cell = cell->next;
  } while (cell && cell != invariants);
  return false;
}

// A load a bound or first value may be relative to: a 4-byte integer of the counter's
// signedness.
bool isRelativeLoad(const WcodeNode* leaf, bool isUnsigned) {
  return leaf && leaf->op == OP_LOD && leaf->symbol && leaf->size == 4 && isIntegerType(leaf->type) &&
         isUnsignedType(leaf->type) == isUnsigned && !accessesVolatile(leaf);
}

// An LDC or LDA below INC nodes, as a control value; with invariants, a load listed there
// too.
bool readControlValue(WcodeNode* node, int64_t start, bool isUnsigned, ControlValue* out,
                      ListCell* invariants = nullptr) {
  int64_t sum = start;
  WcodeNode* leaf = belowIncrements(node, &sum);
  if (!leaf) return false;
  if (leaf->op == OP_LDC && isIntegerType(leaf->type)) {
    *out = {sum + constantOf(isUnsigned, leaf->value1), nullptr, nullptr};
    return true;
  }
  if (leaf->op == OP_LDA && leaf->symbol) {
    *out = {sum + leaf->value2, leaf->symbol, nullptr};
    return true;
  }
  if (invariants && isRelativeLoad(leaf, isUnsigned) && isInvariantLoad(leaf, invariants)) {
    *out = {sum, nullptr, leaf};
    return true;
  }
  return false;
}

bool isCounterLoad(const WcodeNode* node, const WcodeNode* store) {
  return node && node->op == OP_LOD && node->symbol == store->symbol && node->aux == store->aux &&
         node->value1 == store->value1 && node->value2 == store->value2 && node->size == store->size;
}

// A scalar local or parameter whose address nobody took: only statements that name it
// change it.
bool isPrivateVariable(const SymbolEntry* v) { return isPrivateLocal(v) && !isVolatile(v) && !v->isPart; }

// A counter the loop's statements alone change: a scalar local or parameter of 4 bytes
// whose address nobody took.
bool isPrivateCounter(const WcodeNode* store) {
  return isPrivateVariable(store->symbol) && store->size == 4 && isIntegerType(store->type);
}

bool storesCounter(const WcodeNode* s, const LoopControl& c) {
  return s->op == OP_STR && s->symbol == c.counter;
}

// The STR in the header before the back jump that stores the node, with no later store
// of its variable before the jump.
WcodeNode* storeOf(const LoopControl& c, const WcodeNode* value) {
  WcodeNode* first = c.header->first;
  for (WcodeNode* s = c.backJump->prev; s != first; s = s->prev) {
    if (s->op != OP_STR) continue;
    if (s->operandCount == 1 && s->operand(0) == value) return s;
    for (WcodeNode* later = s->next; later != c.backJump; later = later->next)
      if (later->op == OP_STR && later->symbol == s->symbol) return nullptr;
  }
  return nullptr;
}

// The back jump's comparison: relation, bound and the counter's step statement.
bool readLoopTest(LoopControl& c) {
  WcodeNode* jump = c.backJump;
  if ((jump->op != OP_TJP && jump->op != OP_FJP) || jump->operandCount != 1) return false;
  WcodeNode* comparison = jump->operand(0);
  if (!(operatorTable[comparison->op].flags & OPF_COMPARISON) || comparison->operandCount != 2) return false;
  const RelationRow* row = nullptr;
  for (const RelationRow& r : relationRows)
    if (r.jump == jump->op && r.comparison == comparison->op) row = &r;
  if (!row) return false;
  // Operand 0 is the right-hand one.
  for (int side = 0; side < 2; ++side) {
    WcodeNode* boundSide = comparison->operand(side);
    WcodeNode* counterSide = comparison->operand(1 - side);
    WcodeNode* step = storeOf(c, counterSide);
    if (!step || !isPrivateCounter(step)) continue;
    bool isUnsigned = isUnsignedType(step->type);
    // The comparison orders the counter as its own type does.
    if (comparesUnsigned(comparison) != isUnsigned) continue;
    ControlValue bound;
    int64_t adjust = side == 0 ? row->adjust : -row->adjust;
    if (!readControlValue(boundSide, adjust, isUnsigned, &bound, c.invariants)) continue;
    if (bound.load) {
      c.testLoad = bound.load;
      c.testOffset = bound.value - adjust;
    }
    c.boundAdjust = adjust;
    c.step = step;
    c.counter = step->symbol;
    c.isUnsigned = isUnsigned;
    c.bound = bound;
    c.relation = side == 0 ? row->relation : mirroredComparison(row->relation);
    return true;
  }
  return false;
}

// Whether a statement of the preheader after the given one names the variable.
bool namedAfter(const WcodeNode* statement, const SymbolEntry* variable) {
  for (const WcodeNode* s = statement->next; s; s = s->next)
    if (s->symbol == variable) return true;
  return false;
}

// A private bound variable whose last statement in the preheader is a store of a load
// (below INC nodes): the bound becomes relative to that load.
bool boundThroughStore(LoopControl& c) {
  const SymbolEntry* variable = c.testLoad->symbol;
  WcodeNode* first = c.preheader->first;
  if (!isPrivateVariable(variable)) return false;
  for (WcodeNode* s = first->prev;; s = s->prev) {
    if (s->symbol == variable) {
      if (s->op != OP_STR || s->operandCount != 1 || s->aux != c.testLoad->aux || s->value1 != c.testLoad->value1 ||
          s->value2 != c.testLoad->value2 || s->size != c.testLoad->size)
        return false;
      int64_t sum = 0;
      WcodeNode* leaf = belowIncrements(s->operand(0), &sum);
      if (!isRelativeLoad(leaf, c.isUnsigned)) return false;
      c.bound = {c.bound.value + sum, nullptr, leaf};
      c.throughStore = true;
      return true;
    }
    if (s == first) return false;
  }
}

// The first value against a load bound: a constant (for a loop that only counts), a load
// of the bound's variable that nothing changes before the loop, or the very load that the
// bound variable's last store is made of.
bool readRelativeStart(LoopControl& c, WcodeNode* store) {
  int64_t sum = 0;
  WcodeNode* leaf = belowIncrements(store->operand(0), &sum);
  if (!leaf) return false;
  if (leaf->op == OP_LDC && isIntegerType(leaf->type)) {
    c.initial = {sum + constantOf(c.isUnsigned, leaf->value1), nullptr, nullptr};
    boundThroughStore(c);
    return true;
  }
  if (!isRelativeLoad(leaf, c.isUnsigned)) return false;
  if (sameLocation(leaf, c.testLoad)) {
    if (!isPrivateVariable(leaf->symbol) || namedAfter(store, leaf->symbol)) return false;
    c.initial = {sum, nullptr, leaf};
    return true;
  }
  if (!boundThroughStore(c) || c.bound.load != leaf) return false;
  c.initial = {sum, nullptr, leaf};
  return true;
}

// The counter's last store in the preheader gives its first value.
bool readInitialValue(LoopControl& c) {
  WcodeNode* first = c.preheader->first;
  if (!first) return false;
  for (WcodeNode* s = first->prev;; s = s->prev) {
    // Nothing but a store changes a private counter; a jump to the header would lose it.
    if (s->symbol == c.counter && s->op != OP_STR) return false;
    if (isJump(s) && s->symbol == c.header->first->symbol) return false;
    if (storesCounter(s, c)) {
      if (s->operandCount != 1) return false;
      if (c.testLoad) return readRelativeStart(c, s);
      if (!readControlValue(s->operand(0), 0, c.isUnsigned, &c.initial)) return false;
      return c.initial.base == c.bound.base;
    }
    if (s == first) return false;
  }
}

// Whether a guard operand's load stands for the load a control value is relative to:
// the same node when the bound went through a store, else a load of the same location
// (nothing changes it from the counter's first store on).
bool standsFor(const WcodeNode* leaf, const WcodeNode* load, const LoopControl& c) {
  return leaf == load || (!c.throughStore && sameLocation(leaf, load));
}

// A load bound needs the loop to be entered only under its own test: the back jump ends
// its block, and the preheader ends (after stores to variables that the loop loads
// invariantly, none of them the bound's) with a jump around the loop whose comparison,
// mirrored, is the continuation relation between the first value and the bound.
bool matchGuard(const LoopControl& c) {
  if (c.header->first->prev != c.backJump) return false;
  BasicBlock* after = c.header->next;
  SymbolEntry* exitLabel = after && after->first && after->first->op == OP_LAB ? after->first->symbol : nullptr;
  WcodeNode* first = c.preheader->first;
  if (!exitLabel || !first) return false;
  const SymbolEntry* boundVariable = c.testLoad->symbol;
  WcodeNode* guard = first->prev;
  for (;; guard = guard->prev) {
    bool skipped = isDeclarative(guard);
    if (guard->op == OP_STR && guard->symbol && guard->symbol != c.counter &&
        loadsInvariantly(guard->symbol, c.invariants)) {
      bool touchesBound = guard->symbol == boundVariable || mayAlias(guard->symbol, boundVariable) ||
                          mayAlias(boundVariable, guard->symbol);
      skipped = !touchesBound || c.throughStore;
    }
    if (!skipped) break;
    if (guard == first) return false;
  }
  if ((guard->op != OP_FJP && guard->op != OP_TJP) || guard->symbol != exitLabel || guard->operandCount != 1)
    return false;
  WcodeNode* comparison = guard->operand(0);
  if (!(operatorTable[comparison->op].flags & OPF_COMPARISON) || comparison->operandCount != 2) return false;
  if (comparesUnsigned(comparison) != c.isUnsigned) return false;
  // The guard enters the loop where the back jump would leave it; the first value on its
  // right, or on its left with the comparison mirrored.
  uint8_t rowJump = guard->op == OP_FJP ? OP_TJP : OP_FJP;
  for (int side = 0; side < 2; ++side) {
    uint8_t op = side == 0 ? comparison->op : mirroredComparison(comparison->op);
    const RelationRow* row = nullptr;
    for (const RelationRow& r : relationRows)
      if (r.jump == rowJump && r.comparison == op) row = &r;
    if (!row) return false;
    int64_t rightSum = 0, leftSum = -row->adjust;
    WcodeNode* right = belowIncrements(comparison->operand(side), &rightSum);
    WcodeNode* left = belowIncrements(comparison->operand(1 - side), &leftSum);
    if (!right || !left) return false;
    if (c.initial.load) {
      if (!standsFor(right, c.initial.load, c) || rightSum != c.initial.value) continue;
    } else if (right->op != OP_LDC || !isIntegerType(right->type) ||
               rightSum + constantOf(c.isUnsigned, right->value1) != c.initial.value) {
      continue;
    }
    if (standsFor(left, c.bound.load, c) && leftSum == c.bound.value && mirroredComparison(row->relation) == c.relation)
      return true;
  }
  return false;
}

// Counts the residual nodes of the tree: those that stay computed once the counter is
// known (anything but constants, addresses, loads of the counter and arithmetic of
// them). False at a call.
bool countResidual(WcodeNode* node, LoopControl& c, std::unordered_map<const WcodeNode*, bool>& residual,
                   bool* isResidual) {
  auto known = residual.find(node);
  if (known != residual.end()) {
    *isResidual = known->second;
    return true;
  }
  if (node->op == OP_CUP || node->op == OP_CFP || node->arguments) return false;
  bool operandsResidual = false;
  for (int i = 0; i < node->operandCount; ++i) {
    bool r = false;
    if (node->operand(i) && !countResidual(node->operand(i), c, residual, &r)) return false;
    operandsResidual |= r;
  }
  bool result;
  switch (node->op) {
    case OP_LDC: case OP_LDA: result = false; break;
    case OP_LOD: result = node->symbol != c.counter; break;
    case OP_INC: case OP_ADD: case OP_DIV: case OP_MPY: case OP_SUB: case OP_SLA: case OP_SRA: case OP_SLL:
    case OP_SRL: case OP_ADDA: result = operandsResidual; break;
    case OP_IXA: result = operandsResidual || isCheckedIndex(node); break;
    default: result = true; break;
  }
  residual.emplace(node, result);
  if (result) ++c.residual;
  *isResidual = result;
  return true;
}

// The body: the one store of the counter, other stores that cannot reach it, no jump,
// call or scope; its residual nodes counted.
bool readBody(LoopControl& c) {
  std::unordered_map<const WcodeNode*, bool> residual;
  for (WcodeNode* s = c.header->first->next; s && s != c.backJump; s = s->next) {
    if (s->op == OP_BSCP || s->op == OP_ESCP || s->op == OP_LAB) return false;
    if (isDeclarative(s)) continue;
    if (storesCounter(s, c) && s != c.step) return false;
    switch (s->op) {
      case OP_STR:
        if (s != c.step && (mayAlias(c.counter, s->symbol) || s->symbol->related == c.counter)) return false;
        break;
      case OP_STO: case OP_POP: break;
      default: return false;
    }
    bool r = false;
    if (s != c.step && !countResidual(s, c, residual, &r)) return false;
    c.body.push_back(s);
  }
  // The step: v = INC (LOD v).
  WcodeNode* value = c.step->operand(0);
  if (value->op != OP_INC || value->operandCount != 1 || !isCounterLoad(value->operand(0), c.step)) return false;
  c.stepValue = value->value1;
  return true;
}

// The trip count from the relation, initial value, bound and step, when the counter ends
// within its type: a NEQ test must meet its bound exactly.
bool countTrips(LoopControl& c) {
  int64_t step = c.stepValue, initial = c.initial.value, bound = c.bound.value;
  if (step == 0 || (c.bound.load && !c.initial.load)) return false;
  uint8_t relation = c.relation;
  if (relation == OP_NEQ) {
    int64_t distance = bound - initial;
    if (distance % step != 0) return false;
    relation = step > 0 ? OP_LEQ : OP_GEQ;
    bound += step > 0 ? -1 : 1;
  }
  if (step > 0 && (relation != OP_LEQ || initial > bound)) return false;
  if (step < 0 && (relation != OP_GEQ || initial < bound)) return false;
  c.trips = (bound - initial) / step + 1;
  int64_t last = initial + c.trips * step;
  // Relative to one load, the guard has seen the first value and the compared one in the
  // counter's order: the counter stays within its type when it ends within them.
  if (c.initial.load) return step > 0 ? last <= c.bound.value - c.boundAdjust : last >= c.bound.value - c.boundAdjust;
  int64_t lowest = c.isUnsigned ? 0 : INT32_MIN, highest = c.isUnsigned ? int64_t(UINT32_MAX) : INT32_MAX;
  if (c.initial.base) lowest = INT32_MIN, highest = INT32_MAX;
  return initial >= lowest && initial <= highest && last >= lowest && last <= highest;
}

// ---- Changing the trees ----

WcodeNode* newConstant(int64_t value, uint8_t type, uint16_t line) {
  WcodeNode* node = newFoldNode(OP_LDC, type, 4, nullptr, nullptr);
  node->value1 = int32_t(uint32_t(uint64_t(value)));
  node->line = line;
  node->stamp = passStamp;
  return node;
}

// The counter's store takes the value it has after the last trip. A statement after the
// loop in its block may share the stepped value with the store: it reads the last value
// too, so a shared value becomes that constant in place.
void storeFinalValue(LoopControl& c) {
  WcodeNode* step = c.step;
  WcodeNode* old = step->operand(0);
  int64_t last = c.initial.value + c.trips * c.stepValue;
  if (old->useCount > 1) {
    for (int i = 0; i < old->operandCount; ++i) removeStatementTree(old->operand(i), false, false);
    old->operandCount = 0;
    old->op = OP_LDC;
    old->formatClass = 0;
    old->symbol = nullptr;
    old->aux = nullptr;
    old->value1 = int32_t(uint32_t(uint64_t(last)));
    old->value2 = old->value3 = 0;
    old->height = 1;
  } else {
    step->operands()[0] = newConstant(last, step->type, step->line);
    removeStatementTree(old, false, false);
  }
  recomputeHeight(step);
}

// The built-in that a loop becomes.
SymbolEntry* builtinSymbol(const char* name) {
  return newExternalSymbol(name, std::strlen(name), STORAGE_BUILTIN, LINKAGE_BUILTIN_CODE);
}

// An IXA (LOD v, base) of the element size with a LOD or LDA base that the store cannot
// change; its base.
WcodeNode* elementBase(WcodeNode* address, const LoopControl& c, int32_t elementSize) {
  if (address->op != OP_IXA || address->operandCount != 2 || isCheckedIndex(address) || address->value3 != 0 ||
      address->value1 != elementSize || !isCounterLoad(address->operand(0), c.step))
    return nullptr;
  WcodeNode* base = address->operand(1);
  if (base->op == OP_LDA && base->symbol) return base;
  if (base->op == OP_LOD && base->symbol && isPrivateCounter(base) && base->symbol != c.counter) return base;
  return nullptr;
}

// The address of the first element: the base, moved by the first index's bytes.
WcodeNode* firstElement(WcodeNode* base, int64_t offset) {
  addHold(base);
  if (offset == 0) return base;
  WcodeNode* moved = newFoldNode(OP_INC, WDT_POINTER, 4, base, nullptr);
  moved->value1 = int32_t(offset);
  moved->line = base->line;
  moved->stamp = passStamp;
  return moved;
}

// Whether every byte of the constant's element is the same (the fill repeats one byte).
bool repeatsOneByte(int32_t value, int32_t size) {
  uint32_t v = uint32_t(value), low = v & 0xFF;
  for (int i = 1; i < size; ++i)
    if (((v >> (8 * i)) & 0xFF) != low) return false;
  return true;
}

// A loop that only fills or copies consecutive elements becomes one call of __memset or
// __memcpy; one that only counts, the store of the counter's last value.
bool loopToMemCall(LoopControl& c) {
  if (nextExecutable(c.step) != c.backJump || c.initial.base || c.bound.base || c.initial.load || c.bound.load)
    return false;
  if (c.body.size() == 1) {
    storeFinalValue(c);
    return true;
  }
  if (c.body.size() != 2 || c.body[1] != c.step || c.stepValue != 1) return false;
  WcodeNode* s = c.body[0];
  if (s->op != OP_STO || s->operandCount != 2 || s->value2 != 0 || accessesVolatile(s) || !isIntegerType(s->type))
    return false;
  int32_t e = s->size;
  if (e != 1 && e != 2 && e != 4) return false;
  WcodeNode* destination = elementBase(s->operand(1), c, e);
  if (!destination) return false;
  int64_t bytes = c.trips * e, offset = c.initial.value * e;
  if (bytes > INT32_MAX || offset < INT32_MIN || offset > INT32_MAX) return false;
  WcodeNode* value = s->operand(0);
  WcodeNode* source = nullptr;
  const char* name = "__memset";
  if (value->op == OP_IND && value->operandCount == 1 && value->size == e && !accessesVolatile(value) &&
      isIntegerType(value->type)) {
    source = elementBase(value->operand(0), c, e);
    // Element by element and dword by dword agree only when the two cannot overlap.
    if (!source || source->op != OP_LDA || destination->op != OP_LDA || source->symbol == destination->symbol)
      return false;
    name = "__memcpy";
  } else if (value->op == OP_LOD) {
    // The fill repeats one byte: a variable's value fills only elements of one byte.
    if (e != 1 || value->size != 1 || !isIntegerType(value->type) || accessesVolatile(value) ||
        !isInvariantLoad(value, c.invariants))
      return false;
  } else if (value->op != OP_LDC || value->size != e || !repeatsOneByte(value->value1, e)) {
    return false;
  }
  WcodeNode* call = allocTreeNode(3);
  call->op = OP_CUP;
  call->formatClass = FmtCall;
  call->symbol = builtinSymbol(name);
  call->modifier = LINKAGE_BUILTIN_CODE;
  call->type = WDT_SIGNED;
  call->size = 4;
  call->line = s->line;
  call->stamp = passStamp;
  call->useCount = call->refCount = 1;
  call->treeFlags = TREE_DISCARDED_VALUE | (source ? 0 : TREE_FILL_ELEMENTS);
  call->operandCount = 3;
  call->operands()[0] = newConstant(bytes, WDT_SIGNED, s->line);
  // The expansion takes dword operands; the fill repeats the element's low byte.
  if (source) {
    call->operands()[1] = firstElement(source, offset);
  } else if (value->op == OP_LOD) {
    addHold(value);
    WcodeNode* widened = newFoldNode(OP_CONV, WDT_UNSIGNED, 4, value, nullptr);
    widened->line = s->line;
    widened->stamp = passStamp;
    call->operands()[1] = widened;
  } else {
    call->operands()[1] = newConstant(value->value1, WDT_SIGNED, s->line);
  }
  call->operands()[2] = firstElement(destination, offset);
  recomputeHeight(call);
  insertStatementAfter(c.header, call, s->prev);
  removeStatementTree(s, true, false);
  storeFinalValue(c);
  return true;
}

// A loop that only counts from a constant up or down by one to a load bound, entered
// under its guard, ends with the counter at the compared value: its store takes that.
bool storeBoundValue(LoopControl& c) {
  int64_t step = c.stepValue;
  if (c.body.size() != 1 || nextExecutable(c.step) != c.backJump || (step != 1 && step != -1)) return false;
  bool strict = c.relation == (step > 0 ? OP_LEQ : OP_GEQ) && c.boundAdjust == -step;
  if (!strict && !(c.relation == OP_NEQ && c.boundAdjust == 0)) return false;
  if (c.testOffset < INT32_MIN || c.testOffset > INT32_MAX) return false;
  WcodeNode* load = copyTree(c.testLoad);
  load->useCount = load->refCount = 1;
  load->stamp = passStamp;
  WcodeNode* value = load;
  if (c.testOffset != 0) {
    value = newFoldNode(OP_INC, c.step->type, 4, load, nullptr);
    value->value1 = int32_t(c.testOffset);
    value->line = c.step->line;
    value->stamp = passStamp;
  }
  WcodeNode* old = c.step->operand(0);
  c.step->operands()[0] = value;
  removeStatementTree(old, false, false);
  recomputeHeight(c.step);
  return true;
}

// ---- Unrolling ----

// One copy of the body: a node shared inside the body is shared inside the copy.
class BodyCopy {
 public:
  BodyCopy() { table_.reserve(100); }

  WcodeNode* copy(WcodeNode* node) {
    auto found = table_.find(node);
    if (found != table_.end()) {
      ++found->second->useCount;
      ++found->second->refCount;
      return found->second;
    }
    WcodeNode* copy = allocTreeNode(node->operandSlots);
    std::memcpy(static_cast<void*>(copy), node, sizeof(WcodeNode));
    copy->next = copy->prev = copy->arguments = copy->copyPartner = nullptr;
    copy->result = nullptr;
    copy->useCount = copy->refCount = 1;
    copy->stamp = passStamp;
    for (int i = 0; i < node->operandCount; ++i)
      copy->operands()[i] = node->operand(i) ? this->copy(node->operand(i)) : nullptr;
    table_.emplace(node, copy);
    order_.push_back(node);
    return copy;
  }

  // A DIV or MOD copy pairs with its partner's copy, never with the original.
  void pairDivisions() {
    for (const WcodeNode* node : order_) {
      if ((node->op != OP_DIV && node->op != OP_MOD) || !node->next) continue;
      auto partner = table_.find(node->next);
      table_[node]->next = partner != table_.end() ? partner->second : nullptr;
    }
  }

 private:
  std::unordered_map<const WcodeNode*, WcodeNode*> table_;
  std::vector<const WcodeNode*> order_;
};

// The block holds trips bodies, the copies in front of the body itself.
void unrollBody(LoopControl& c) {
  WcodeNode* after = c.header->first;
  for (int64_t k = 1; k < c.trips; ++k) {
    BodyCopy copies;
    for (WcodeNode* s : c.body) {
      WcodeNode* copy = copies.copy(s);
      if (s == c.body.back() && storesCounter(s, c)) copy->treeFlags &= uint16_t(~TREE_STORE_ANCHOR);
      insertStatementAfter(c.header, copy, after);
      after = copy;
    }
    copies.pairDivisions();
  }
}

// The header's statements go to the end of the preheader, its back jump and label go,
// and its block leaves the blocks and the graph.
void removeLoopBlock(LoopRecord* loop, LoopControl& c) {
  removeStatementTree(c.backJump, true, false);
  WcodeNode* lab = c.header->first;
  WcodeNode* first = lab->next;
  WcodeNode* last = lab->prev;
  if (first) {
    lab->next = nullptr;
    lab->prev = lab;
    // A jump after the back jump to the preheader's label now jumps from its own block.
    SymbolEntry* own = c.preheader->first && c.preheader->first->op == OP_LAB ? c.preheader->first->symbol : nullptr;
    for (WcodeNode* s = first; s; s = s->next)
      if (own && isJump(s) && s->symbol == own) countLabelRef(own, nullptr, 0, 1);
    appendStatements(c.preheader, first, last);
  }
  releaseTree(lab, true);
  c.header->first = nullptr;
  c.preheader->callCount = uint16_t(c.preheader->callCount + c.header->callCount);
  FlowNode* preheader = loop->preheader;
  removeFlowNode(loop->header, preheader);
  unlinkBlock(firstFlowNode()->block, c.header);
  freeBlock(c.header);
  removeLoop(loop);
}

}  // namespace

bool unrollLoop(LoopRecord* loop) {
  LoopControl c;
  c.preheader = getPreheader(loop);
  c.header = loop->header->block;
  if (!c.preheader || loop->header != loop->latch || setMemberCount(loop->header->predecessors) != 2) return false;
  SymbolEntry* label = c.header->first && c.header->first->op == OP_LAB ? c.header->first->symbol : nullptr;
  int backJumps = 0;
  for (WcodeNode* s = c.header->first; s; s = s->next)
    if (isJump(s) && label && s->symbol == label) {
      c.backJump = s;
      ++backJumps;
    }
  if (backJumps != 1) return false;
  if (c.header->cells) {
    ++passStamp;
    localCse(c.preheader->first);
  }
  c.invariants = static_cast<ListCell*>(c.header->cells);
  if (!readLoopTest(c) || !readInitialValue(c) || !readBody(c)) return false;
  if (c.testLoad && !matchGuard(c)) return false;
  if (c.testLoad && !c.initial.load) {
    if (!storeBoundValue(c)) return false;
  } else if (!countTrips(c)) {
    return false;
  } else if (!loopToMemCall(c)) {
    if (c.trips > unrollBudget / (c.residual > 0 ? c.residual : 1)) return false;
    unrollBody(c);
  }
  removeLoopBlock(loop, c);
  ++passStamp;
  localCse(c.preheader->first);
  return true;
}
