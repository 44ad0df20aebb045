// Induction variables, strength reduction and the loop facts. Two walks go over the loop's
// statements, from the header's label in block order to the back jump: the first finds
// the basic variables, the second scans every tree, operands before their operator,
// making an expression record of each sum, difference, index or product of an induction
// value with an invariant operand, and noting what the loop register allocation reads:
// each variable's accesses, the registers the code demands, what may change memory and
// the address values used more than once.
#include "optimizer/induction_variables.h"

#include <deque>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "folding/fold_support.h"
#include "model/compilation_state.h"
#include "model/operator_table.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "optimizer/flow_graph.h"
#include "optimizer/label_references.h"
#include "optimizer/loop_facts.h"
#include "optimizer/optimizer_utilities.h"
#include "reader/statement_trees.h"
#include "wcode_format.h"

namespace {

// The demand counts' order: EAX, EBX, ECX, EDX, EDI, ESI (register code - 1).
constexpr int demandEAX = 0, demandECX = 2, demandEDX = 3, demandEDI = 4, demandESI = 5;

struct Pass {
  LoopRecord* loop = nullptr;
  BasicBlock* header = nullptr;
  BasicBlock* latch = nullptr;
  const SymbolEntry* label = nullptr;
  WcodeNode* backJump = nullptr;
  InductionRecord* records = nullptr;
  std::deque<InductionRecord> recordStore;
  std::unordered_map<const SymbolEntry*, InductionRecord*> basics;
  std::unordered_set<const SymbolEntry*> stored;  // by the first walk
  std::unordered_map<const WcodeNode*, InductionRecord*> expressions;
  // Each node scanned, with the statement it was first met in.
  std::unordered_map<const WcodeNode*, const WcodeNode*> scanned;
  std::unordered_set<const WcodeNode*> sharedAddresses;
  std::deque<LoopVariableUse> useStore;
  // The first access of each variable: a variable accessed otherwise too (another part,
  // size or type) is no loop register's.
  std::unordered_map<const SymbolEntry*, const WcodeNode*> firstAccess;
  std::unordered_set<const SymbolEntry*> mixed;
  std::unordered_set<const SymbolEntry*> variables;  // in loopFacts.variables
  std::unordered_map<const SymbolEntry*, ListCell*> outside;  // their cells
  std::unordered_set<const WcodeNode*> invariants;  // the header's cell list
  // The first expression record of each kind that duplicates join.
  std::map<std::tuple<uint8_t, const InductionRecord*, int32_t, uint8_t, const void*, int32_t, const void*>,
           InductionRecord*>
      kinds;
  WcodeNode* statement = nullptr;  // being scanned
  BasicBlock* block = nullptr;
  std::unordered_map<const WcodeNode*, uint32_t> order;  // of the loop's statements
  BasicBlock* preheader = nullptr;
  bool preheaderAsked = false;
};

Pass pass;

bool isScalarType(uint8_t type) {
  return type == WDT_FUNCTION_POINTER || type == WDT_POINTER || type == WDT_SIGNED || type == WDT_UNSIGNED;
}

bool isVariableType(uint8_t type) { return isScalarType(type) || type == WDT_FLOATING; }

// The loop's statements from the header's first one in block order through the back
// jump (or the end of the latch).
template <typename Visit>
void forEachLoopStatement(Visit visit) {
  for (BasicBlock* block = pass.header; block; block = block->next) {
    for (WcodeNode* s = block->first; s;) {
      WcodeNode* next = s->next;
      visit(s, block);
      if (s == pass.backJump) return;
      s = next;
    }
    if (block == pass.latch) return;
  }
}

WcodeNode* findBackJump() {
  if (!pass.latch->first) return nullptr;
  for (WcodeNode* s = pass.latch->first->prev;; s = s->prev) {
    if ((s->op == OP_FJP || s->op == OP_TJP || s->op == OP_UJP) && s->symbol == pass.label) return s;
    if (s == pass.latch->first) return nullptr;
  }
}

// ---- records ----

InductionRecord* newRecord() {
  pass.recordStore.emplace_back();
  return &pass.recordStore.back();
}

void linkRecord(InductionRecord* record, InductionRecord** list) {
  InductionRecord* first = *list;
  record->next = nullptr;
  if (!first) {
    record->previous = record;
    *list = record;
    return;
  }
  InductionRecord* last = first->previous;
  last->next = record;
  record->previous = last;
  first->previous = record;
}

void unlinkRecord(InductionRecord* record, InductionRecord** list) {
  InductionRecord* first = *list;
  if (record == first) {
    *list = record->next;
    if (*list) (*list)->previous = record->previous;
  } else {
    record->previous->next = record->next;
    (record->next ? record->next : first)->previous = record->previous;
  }
  record->next = record->previous = nullptr;
}

// A load or store of the whole variable: its own alias symbol, at offset 0, of its size.
bool isWholeAccess(const WcodeNode* node) {
  const SymbolEntry* v = node->symbol;
  return v && node->aux == v && node->value2 == 0 && node->size == int32_t(v->size);
}

bool sameLocation(const WcodeNode* a, const WcodeNode* b) {
  return a->symbol == b->symbol && a->aux == b->aux && a->value2 == b->value2 && a->size == b->size &&
         a->type == b->type;
}

bool isCandidateVariable(const SymbolEntry* v) { return isPrivateLocal(v) && !isVolatile(v); }

// The first walk: a store of a private local of a scalar type, the first to it in the
// loop, is a basic variable's when it steps the variable's own value by a constant; a
// second store takes the record back. Only 4-byte variables qualify: a byte or word
// counter wraps at its own width, which a 32-bit temporary stepped alongside would not.
void offerBasic(WcodeNode* s, BasicBlock* block) {
  if (s->op != OP_STR || !s->symbol || !isCandidateVariable(s->symbol) || accessesVolatile(s)) return;
  const SymbolEntry* v = s->symbol;
  if (!pass.stored.insert(v).second) {
    auto it = pass.basics.find(v);
    if (it != pass.basics.end()) {
      unlinkRecord(it->second, &pass.records);
      releaseNode(it->second->increment);
      it->second->increment = nullptr;
      pass.basics.erase(it);
    }
    return;
  }
  WcodeNode* value = s->operandCount == 1 ? s->operand(0) : nullptr;
  if (!isScalarType(s->type) || s->size != 4 || !isWholeAccess(s) || !value ||
      (value->op != OP_INC && value->op != OP_DEC) || value->operandCount != 1)
    return;
  WcodeNode* load = value->operand(0);
  if (!load || load->op != OP_LOD || !sameLocation(load, s)) return;
  InductionRecord* record = newRecord();
  record->node = s;
  record->block = block;
  record->statement = s;
  record->op = value->op;
  WcodeNode* step = allocTreeNode(standardOperandSlots);
  step->op = OP_LDC;
  step->type = WDT_SIGNED;
  step->size = 4;
  step->value1 = value->op == OP_INC ? value->value1 : int32_t(0u - uint32_t(value->value1));
  step->useCount = step->refCount = 1;
  step->height = 1;
  step->stamp = passStamp;
  record->increment = step;
  record->useCount = s->useCount;
  linkRecord(record, &pass.records);
  pass.basics[v] = record;
}

// ---- the loop facts ----

LoopVariableUse* variableUse(SymbolEntry* v) {
  LoopVariableUse** chain = &loopFacts.chains[reinterpret_cast<uintptr_t>(v) % loopVariableChainCount];
  for (LoopVariableUse* use = *chain; use; use = use->chainNext)
    if (use->variable == v) return use;
  pass.useStore.emplace_back();
  LoopVariableUse* use = &pass.useStore.back();
  use->variable = v;
  use->chainNext = *chain;
  *chain = use;
  return use;
}

// The integer and the floating list, each through its own pair of links.
struct UseList {
  LoopVariableUse* LoopFacts::*first;
  LoopVariableUse* LoopVariableUse::*next;
  LoopVariableUse* LoopVariableUse::*previous;
};
constexpr UseList integerList{&LoopFacts::integerList, &LoopVariableUse::integerNext, &LoopVariableUse::integerPrevious};
constexpr UseList floatList{&LoopFacts::floatList, &LoopVariableUse::floatNext, &LoopVariableUse::floatPrevious};

void join(const UseList& list, LoopVariableUse* use) {
  LoopVariableUse*& first = loopFacts.*list.first;
  use->*list.next = first;
  if (first) first->*list.previous = use;
  first = use;
}

void leave(const UseList& list, LoopVariableUse* use) {
  LoopVariableUse*& first = loopFacts.*list.first;
  if (!(use->*list.previous) && first != use) return;
  (use->*list.previous ? use->*list.previous->*list.next : first) = use->*list.next;
  if (use->*list.next) use->*list.next->*list.previous = use->*list.previous;
  use->*list.next = use->*list.previous = nullptr;
}

void leaveLists(LoopVariableUse* use) {
  leave(integerList, use);
  leave(floatList, use);
}

// A variable accessed in more than one shape (another part, size or type) stays in memory.
// The register accesses of an inner loop's allocation are the variable itself.
void noteShape(LoopVariableUse* use, const WcodeNode* node) {
  SymbolEntry* v = use->variable;
  if (pass.mixed.count(v)) return;
  bool registerAccess = node->op == OP_LGR || node->op == OP_SGR;
  auto [it, first] = pass.firstAccess.emplace(v, node);
  bool sameShape = registerAccess || (isWholeAccess(node) && (first || it->second->op == OP_LGR ||
                                                               it->second->op == OP_SGR || sameLocation(it->second, node)));
  if (!sameShape) {
    pass.mixed.insert(v);
    leaveLists(use);
  } else if (first) {
    join(node->type == WDT_FLOATING ? floatList : integerList, use);
  }
}

// A load, store, LGR or SGR of a variable of the loop; each node comes here once.
void noteAccess(WcodeNode* node, BasicBlock* block) {
  SymbolEntry* v = node->symbol;
  if (!v || !isVariableType(node->type) || isVolatile(v) || accessesVolatile(node)) return;
  if (pass.variables.insert(v).second) appendCell(v, &loopFacts.variables);
  if (!isPrivateLocal(v)) {
    ListCell*& outside = pass.outside[v];
    if (!outside) outside = appendCell(v, &loopFacts.outsideVariables);
    if (node->op == OP_STR) outside->key = 1;
  }
  LoopVariableUse* use = variableUse(v);
  setCellBlock(pushCell(node, &use->nodes), block);
  switch (node->op) {
    case OP_STR: ++use->storeCount; break;
    case OP_LOD: use->loadCount += node->useCount; break;
    case OP_LGR: ++use->registerLoadCount; break;
    case OP_SGR: ++use->registerStoreCount; break;
    default: break;
  }
  noteShape(use, node);
}

void noteSharedAddress(WcodeNode* node) {
  if (node->useCount <= 1 || !pass.sharedAddresses.insert(node).second) return;
  appendCell(node, &loopFacts.sharedAddresses);
  ++loopFacts.sharedAddressCount;
}

void noteEffect(WcodeNode* node, LoopEffectKind kind) { appendCell(node, &loopFacts.effects)->key = kind; }

void demand(int registerIndex) { ++pass.loop->registerDemand[registerIndex]; }

// A built-in's expansion demands the registers it destroys; any other call also puts
// the registers its linkage does not keep into the loop's call mask.
void noteCall(WcodeNode* call) {
  noteEffect(call, call->op == OP_CUP ? EFFECT_CUP : EFFECT_CFP);
  CallEffects effects = symbolTableHooks.callEffects ? symbolTableHooks.callEffects(call) : CallEffects{};
  for (int r = 0; r < loopRegisterCount; ++r)
    if (effects.generalClobbered >> r & 1) demand(r);
  if (!effects.expanded) pass.loop->callClobberMask |= effects.generalClobbered & 0x3Fu;
}

bool isBlockType(uint8_t type) { return type == WDT_STRUCTURE || type == WDT_ARRAY || type == WDT_UNION; }

// ---- induction values and expression records ----

// Whether the node's value is the same on every iteration.
bool isInvariant(const WcodeNode* node) {
  if (!node) return false;
  return node->op == OP_LDC || node->op == OP_LCA || pass.invariants.count(node);
}

// The record of the induction value that the node is: a load of a basic variable whose
// value is the variable's where this statement reads it (a load shared with an earlier
// statement holds the value of that statement's time, which the variable's update may
// have passed since), or a node that has an expression record.
InductionRecord* inductionOf(const WcodeNode* node) {
  if (!node) return nullptr;
  auto expression = pass.expressions.find(node);
  if (expression != pass.expressions.end()) return expression->second;
  if (node->op != OP_LOD) return nullptr;
  auto basic = pass.basics.find(node->symbol);
  if (basic == pass.basics.end() || !sameLocation(node, basic->second->node)) return nullptr;
  auto seen = pass.scanned.find(node);
  if (seen != pass.scanned.end() && seen->second != pass.statement) {
    auto first = pass.order.find(seen->second), update = pass.order.find(basic->second->node);
    if (first == pass.order.end() || (update != pass.order.end() && first->second < update->second)) return nullptr;
  }
  return basic->second;
}

InductionRecord* basicOf(InductionRecord* record) {
  while (record && record->parent) record = record->parent;
  return record;
}

// An expression record for the node, whose operand in the other slot than invariantIndex
// is the induction value of parent; an equal expression of another block joins the
// duplicate list of the first.
void makeExpression(WcodeNode* node, InductionRecord* parent, int invariantIndex, bool product) {
  InductionRecord* basic = basicOf(parent);
  if (pass.statement->op == OP_STR && pass.statement->symbol == basic->node->symbol) return;
  if (pass.expressions.count(node)) return;
  WcodeNode* invariant = node->operand(invariantIndex == 1 ? 0 : 1);
  InductionRecord* record = newRecord();
  record->parent = parent;
  record->node = node;
  (product ? record->factor : record->increment) = invariant;
  record->block = pass.block;
  record->statement = pass.statement;
  record->invariantIndex = invariantIndex;
  record->useCount = node->useCount;
  record->op = node->op;
  pass.expressions[node] = record;
  auto [kind, first] = pass.kinds.try_emplace(
      {record->op, parent, invariantIndex, invariant->op, invariant->symbol, invariant->value1, invariant->aux}, record);
  if (!first && kind->second->block != record->block) linkRecord(record, &kind->second->duplicates);
  else linkRecord(record, &pass.records);
}

// The types whose sums and products a temporary takes over: 4-byte integers, and
// addresses for ADDA, SUBA and IXA.
bool isReducible(WcodeNode* node) {
  if (node->operandCount != 2 || node->size != 4 || !node->operand(0) || !node->operand(1)) return false;
  switch (node->op) {
    case OP_IXA: return node->type == WDT_POINTER && !isCheckedIndex(node);
    case OP_ADDA: case OP_SUBA: return node->type == WDT_POINTER;
    default: return node->type == WDT_SIGNED || node->type == WDT_UNSIGNED;
  }
}

// ADD, SUB and IXA with the invariant operand on the right; ADDA and SUBA (and the
// others when that fails) with it on the left.
void offerSum(WcodeNode* node) {
  if (!isReducible(node)) return;
  WcodeNode* right = node->operand(0);
  WcodeNode* left = node->operand(1);
  if (node->op != OP_ADDA && node->op != OP_SUBA)
    if (InductionRecord* parent = inductionOf(left); parent && isInvariant(right)) {
      makeExpression(node, parent, 1, false);
      return;
    }
  if (InductionRecord* parent = inductionOf(right); parent && isInvariant(left)) makeExpression(node, parent, 2, false);
}

// A product with an invariant factor, the left operand tried as the factor first; a left
// shift by a constant is the product with its power of two.
void offerProduct(WcodeNode* node) {
  if (!isReducible(node)) return;
  WcodeNode* right = node->operand(0);
  WcodeNode* left = node->operand(1);
  if (node->op != OP_MPY) {
    if (right->op != OP_LDC || uint32_t(constantValue(right)) > 30) return;
    if (InductionRecord* parent = inductionOf(left)) makeExpression(node, parent, 1, true);
    return;
  }
  if (InductionRecord* parent = inductionOf(right); parent && isInvariant(left)) {
    makeExpression(node, parent, 2, true);
    return;
  }
  if (InductionRecord* parent = inductionOf(left); parent && isInvariant(right)) makeExpression(node, parent, 1, true);
}

void noteUses(WcodeNode* node) {
  const SymbolEntry* noted = nullptr;
  for (int i = 0; i < node->operandCount; ++i) {
    WcodeNode* operand = node->operand(i);
    if (!operand || (operand->op != OP_LOD && operand->op != OP_LDA) || operand->symbol == noted) continue;
    auto basic = pass.basics.find(operand->symbol);
    if (basic == pass.basics.end()) continue;
    pushCell(node, &basic->second->uses);
    noted = operand->symbol;
  }
}

void treat(WcodeNode* node) {
  uint8_t op = node->op;
  switch (op) {
    case OP_ABS: case OP_DIV: case OP_MOD: case OP_MODA:
      demand(demandEAX);
      demand(demandEDX);
      break;
    case OP_IND:
      loopFacts.memoryAccess = true;
      noteSharedAddress(node);
      noteEffect(node, EFFECT_IND);
      break;
    case OP_IXA:
      noteSharedAddress(node);
      if (node->value1 != 1) offerSum(node);
      break;
    case OP_ADD: case OP_SUB: case OP_ADDA: case OP_SUBA: offerSum(node); break;
    case OP_MPY:
      if (node->operandCount == 2 && node->operand(1) && node->operand(1)->size == 1) demand(demandEAX);
      offerProduct(node);
      break;
    case OP_SLA: case OP_SLL: offerProduct(node); break;
    case OP_EQU: case OP_GEQ: case OP_GRT: case OP_LEQ: case OP_LES: case OP_NEQ:
      if (node->operandCount == 2 && node->operand(0) && node->operand(0)->type == WDT_FLOATING) demand(demandEAX);
      break;
    case OP_STR: case OP_LOD:
      if (isBlockType(node->type) && node->size > 16) {
        demand(demandESI);
        demand(demandEDI);
        demand(demandECX);
      }
      noteAccess(node, pass.block);
      break;
    case OP_LGR: case OP_SGR: noteAccess(node, pass.block); break;
    case OP_STO:
      loopFacts.memoryAccess = true;
      noteEffect(node, EFFECT_STO);
      break;
    case OP_FILL: noteEffect(node, EFFECT_FILL); break;
    case OP_CUP: case OP_CFP: noteCall(node); break;
    default: break;
  }
  noteUses(node);
}

void scanTree(WcodeNode* node) {
  if (!pass.scanned.emplace(node, pass.statement).second) return;
  for (int i = 0; i < node->operandCount; ++i)
    if (node->operand(i)) scanTree(node->operand(i));
  treat(node);
}

// ---- the reduction ----

// Null when the block does not fall into the loop: what it ran after its last statement
// would never run.
BasicBlock* preheader() {
  if (!pass.preheaderAsked) {
    pass.preheaderAsked = true;
    BasicBlock* block = pass.loop->preheader ? pass.loop->preheader->block : getPreheader(pass.loop);
    pass.preheader = block && fallsIntoNext(block) ? block : nullptr;
  }
  return pass.preheader;
}

bool isSum(uint8_t op) { return op == OP_ADD || op == OP_SUB || op == OP_ADDA || op == OP_SUBA || op == OP_IXA; }

int inductionSlot(const InductionRecord* q) { return q->invariantIndex == 1 ? 1 : 0; }

bool isSelected(const InductionRecord* q) {
  if (!q->parent || q->parent->parent) return false;
  if (q->statement->op == OP_STR) {
    auto basic = pass.basics.find(q->statement->symbol);
    if (basic != pass.basics.end() && basic->second->node == q->statement) return false;
  }
  if (isSum(q->op)) {
    WcodeNode* induction = q->node->operand(inductionSlot(q));
    if (induction->useCount > 2 || pass.loop->body.wordCount != 0 || !q->next || q->next->statement == q->statement)
      return false;
  }
  return !(q->op == OP_IXA && q->invariantIndex == 2);
}

void forgetEffect(const WcodeNode* node, ListCell** list) {
  if (ListCell* cell = findCellByItem(node, *list)) removeCell(cell, list);
}

// The facts forget what the release of the tree frees, and what is left of it loses a
// use; the header's invariants forget the freed nodes.
void forgetTree(WcodeNode* node) {
  bool goes = node->refCount <= 1;
  if (goes)
    for (int i = 0; i < node->operandCount; ++i)
      if (node->operand(i)) forgetTree(node->operand(i));
  bool access = node->op == OP_LOD || node->op == OP_STR || node->op == OP_LGR || node->op == OP_SGR;
  if (access && node->symbol) {
    LoopVariableUse** chain = &loopFacts.chains[reinterpret_cast<uintptr_t>(node->symbol) % loopVariableChainCount];
    for (LoopVariableUse* use = *chain; use; use = use->chainNext) {
      if (use->variable != node->symbol) continue;
      if (node->op == OP_LOD) --use->loadCount;
      if (ListCell* cell = goes ? findCellByItem(node, use->nodes) : nullptr) removeCell(cell, &use->nodes);
    }
  }
  if (!goes) return;
  auto** invariants = reinterpret_cast<ListCell**>(&pass.header->cells);
  if (pass.invariants.erase(node)) forgetEffect(node, invariants);
  if (pass.sharedAddresses.erase(node)) {
    forgetEffect(node, &loopFacts.sharedAddresses);
    --loopFacts.sharedAddressCount;
  }
  forgetEffect(node, &loopFacts.effects);
  pass.scanned.erase(node);
}

void releaseExpressionOperands(WcodeNode* node) {
  for (int i = 0; i < node->operandCount; ++i)
    if (WcodeNode* operand = node->operand(i)) {
      forgetTree(operand);
      releaseTree(operand, true);
    }
  node->operandCount = 0;
}

// The expression's node becomes a load of the temporary, which the loop facts count.
void replaceByTemporary(InductionRecord* record, SymbolEntry* temporary) {
  WcodeNode* node = record->node;
  if (ListCell* use = findCellByItem(node, record->parent->uses)) removeCell(use, &record->parent->uses);
  pass.expressions.erase(node);
  if (pass.sharedAddresses.erase(node)) {
    forgetEffect(node, &loopFacts.sharedAddresses);
    --loopFacts.sharedAddressCount;
  }
  releaseExpressionOperands(node);
  becomeTemporaryLoad(node, temporary);
  noteAccess(node, record->block);
}

WcodeNode* held(WcodeNode* node) {
  WcodeNode* copy = copyTree(node);
  copy->useCount = copy->refCount = 1;
  copy->stamp = passStamp;
  return copy;
}

WcodeNode* constantNode(int32_t value) {
  WcodeNode* constant = newFoldNode(OP_LDC, WDT_SIGNED, 4, nullptr, nullptr);
  constant->value1 = value;
  constant->stamp = passStamp;
  return constant;
}

WcodeNode* made(WcodeNode* node) {
  node->stamp = passStamp;
  return node;
}

// A fresh load of the basic variable, as its store names it.
WcodeNode* loadOfBasic(const InductionRecord* basic) {
  const WcodeNode* store = basic->node;
  WcodeNode* load = temporaryLoad(store->symbol, store->type, store->size);
  load->aux = store->aux;
  load->value2 = store->value2;
  return load;
}

// The preheader stores the value in a new temporary of the value's type.
SymbolEntry* preheaderTemporary(BasicBlock* into, WcodeNode* value) {
  SymbolEntry* temporary = newTemporary(value->type, uint32_t(value->size), currentProcedure);
  appendStatement(into, temporaryStore(temporary, value));
  return temporary;
}

// The temporary's step per iteration: a constant (constant is set), or a node the loop
// may evaluate.
struct Step {
  bool constant = true;
  int32_t value = 0;
  WcodeNode* node = nullptr;
};

Step stepOf(const InductionRecord* q, BasicBlock* into) {
  int32_t s = q->parent->increment->value1;
  Step step;
  if (q->op == OP_SLA || q->op == OP_SLL) {
    step.value = int32_t(uint32_t(s) << constantValue(q->factor));
  } else if (q->op != OP_MPY) {
    step.value = s;
  } else if (q->factor->op == OP_LDC) {
    step.value = int32_t(uint32_t(s) * uint32_t(constantValue(q->factor)));
  } else {
    step.constant = false;
    if (s == 1) {
      step.node = held(q->factor);
    } else {
      WcodeNode* product = made(newFoldNode(OP_MPY, q->node->type, 4, constantNode(s), held(q->factor)));
      SymbolEntry* temporary = preheaderTemporary(into, product);
      step.node = temporaryLoad(temporary, product->type, 4);
      findOrAddCell(step.node, reinterpret_cast<ListCell**>(&pass.header->cells), true);
      pass.invariants.insert(step.node);
    }
  }
  return step;
}

// The temporary's value on entry: the expression with the variable's value for the
// induction value (an index scaled into its own temporary first).
WcodeNode* initialValue(const InductionRecord* q, BasicBlock* into) {
  WcodeNode* node = q->node;
  WcodeNode* operands[2];
  operands[inductionSlot(q)] = loadOfBasic(q->parent);
  WcodeNode* invariant = node->operand(1 - inductionSlot(q));
  uint8_t op = node->op;
  if (op == OP_IXA) {
    WcodeNode* scaled = made(newFoldNode(OP_MPY, WDT_SIGNED, 4, held(invariant), constantNode(node->value1)));
    operands[1 - inductionSlot(q)] = temporaryLoad(preheaderTemporary(into, scaled), WDT_SIGNED, 4);
    op = OP_ADDA;
  } else {
    if (op == OP_MPY && invariant->op == OP_LDC && constantValue(invariant) == 1) return operands[inductionSlot(q)];
    operands[1 - inductionSlot(q)] = held(invariant);
  }
  WcodeNode* value = made(newFoldNode(op, node->type, node->size, operands[0], operands[1]));
  value->line = node->line;
  return value;
}

// Whether the node is evaluated before the basic variable's update, in its block.
bool evaluatedBefore(const InductionRecord* q, const InductionRecord* basic) {
  if (q->block != basic->block) return false;
  auto at = pass.order.find(q->statement), update = pass.order.find(basic->node);
  return at != pass.order.end() && update != pass.order.end() && at->second < update->second;
}

// The loop facts count the accesses of a tree the pass made in the loop.
void noteNewTree(WcodeNode* node, BasicBlock* block) {
  if (!pass.scanned.emplace(node, node).second) return;
  for (int i = 0; i < node->operandCount; ++i)
    if (node->operand(i)) noteNewTree(node->operand(i), block);
  if (node->op == OP_LOD || node->op == OP_STR) noteAccess(node, block);
}

void recomputeHeights(WcodeNode* node, std::unordered_set<const WcodeNode*>& seen) {
  if (!seen.insert(node).second) return;
  for (int i = 0; i < node->operandCount; ++i)
    if (node->operand(i)) recomputeHeights(node->operand(i), seen);
  recomputeHeight(node);
}

void remeasure(WcodeNode* statement) {
  std::unordered_set<const WcodeNode*> seen;
  recomputeHeights(statement, seen);
}

// The expression becomes a temporary: initialised at the end of the preheader, stepped
// right after the basic variable, and loaded where the expression was (and where its
// duplicates were). The update reads the expression's own node only when that node has
// its value before the variable's update; otherwise a fresh load of the temporary.
void reduce(InductionRecord* q) {
  BasicBlock* into = preheader();
  if (!into) return;
  InductionRecord* basic = q->parent;
  WcodeNode* node = q->node;
  bool negated = (q->op == OP_SUB || q->op == OP_SUBA) && q->invariantIndex == 2;
  WcodeNode* init = initialValue(q, into);
  Step step = stepOf(q, into);
  uint8_t type = node->op == OP_IXA ? uint8_t(WDT_POINTER) : node->type;
  SymbolEntry* temporary = newTemporary(type, 4, currentProcedure);
  q->initStatement = temporaryStore(temporary, init);
  appendStatement(into, q->initStatement);
  replaceByTemporary(q, temporary);
  node->type = type;
  WcodeNode* current = node;
  if (evaluatedBefore(q, basic)) addHold(node);
  else current = temporaryLoad(temporary, type, 4);
  WcodeNode* value;
  if (step.constant) {
    value = made(newFoldNode(OP_INC, type, 4, current, nullptr));
    value->value1 = negated ? int32_t(0u - uint32_t(step.value)) : step.value;
  } else {
    value = made(newFoldNode(negated ? OP_SUB : OP_ADD, type, 4, step.node, current));
  }
  WcodeNode* update = temporaryStore(temporary, value);
  update->line = basic->node->line;
  value->line = update->line;
  insertStatementAfter(basic->block, update, basic->node);
  noteNewTree(update, basic->block);
  for (InductionRecord* d = q->duplicates; d; d = d->next) {
    replaceByTemporary(d, temporary);
    d->node->type = type;
    remeasure(d->statement);
  }
  remeasure(q->statement);
  q->node = q->updateStatement = update;
  q->increment = step.constant ? nullptr : step.node;
  q->factor = nullptr;
  q->op = value->op;
}

// ---- the end of the pass ----

// The variable whose address an address computation starts from, or null.
const SymbolEntry* addressBase(WcodeNode* address) {
  while (address && (address->op == OP_IXA || address->op == OP_ADDA || address->op == OP_SUBA) &&
         address->operandCount == 2)
    address = address->operand(1);
  return address && address->op == OP_LDA ? address->symbol : nullptr;
}

bool overlaps(const SymbolEntry* v, const SymbolEntry* named) {
  return v == named || mayAlias(v, named) || mayAlias(named, v);
}

// Whether the effect may change the variable, which lives where a callee or a pointer
// may reach it. A call other than a built-in that writes nothing may change any such
// variable: no alias set says what a callee writes.
bool effectChanges(const ListCell* effect, const SymbolEntry* v, bool stored) {
  auto* node = static_cast<WcodeNode*>(effect->item);
  switch (effect->key) {
    case EFFECT_FILL: case EFFECT_CFP: return true;
    case EFFECT_CUP: {
      CallEffects effects = symbolTableHooks.callEffects ? symbolTableHooks.callEffects(node) : CallEffects{};
      return !effects.expanded || effects.writtenArguments != 0;
    }
    case EFFECT_IND: if (!stored) return false; [[fallthrough]];
    default: {
      WcodeNode* address = node->operandCount > 0 ? node->operand(node->op == OP_STO ? 1 : 0) : nullptr;
      return overlaps(v, node->symbol) || overlaps(v, static_cast<const SymbolEntry*>(node->aux)) ||
             addressBase(address) == v;
    }
  }
}

void dropVariable(SymbolEntry* v) {
  LoopVariableUse** link = &loopFacts.chains[reinterpret_cast<uintptr_t>(v) % loopVariableChainCount];
  for (; *link; link = &(*link)->chainNext) {
    LoopVariableUse* use = *link;
    if (use->variable != v) continue;
    leaveLists(use);
    freeCellList(use->nodes);
    *link = use->chainNext;
    return;
  }
}

void dropChangedOutsideVariables() {
  for (ListCell* outside = loopFacts.outsideVariables; outside; outside = outside->next) {
    auto* v = static_cast<SymbolEntry*>(outside->item);
    for (ListCell* effect = loopFacts.effects; effect; effect = effect->next)
      if (effectChanges(effect, v, outside->key == 1)) {
        dropVariable(v);
        break;
      }
  }
}

void releaseFacts() {
  for (LoopVariableUse*& chain : loopFacts.chains) {
    for (LoopVariableUse* use = chain; use; use = use->chainNext) freeCellList(use->nodes);
    chain = nullptr;
  }
  freeCellList(loopFacts.effects);
  freeCellList(loopFacts.outsideVariables);
  freeCellList(loopFacts.sharedAddresses);
  freeCellList(loopFacts.variables);
  loopFacts = LoopFacts{};
}

void releaseRecords() {
  for (InductionRecord& record : pass.recordStore) {
    freeCellList(record.uses);
    if (!record.parent && record.increment) releaseNode(record.increment);
  }
  pass = Pass{};
}

}  // namespace

void (*loopFactsObserver)(const LoopRecord* loop) = nullptr;

void reduceInductionVariables(LoopRecord* loop) {
  if (!loop || !loop->header || !loop->latch || !loop->header->block->first || !loop->latch->block) return;
  pass = Pass{};
  loopFacts = LoopFacts{};
  pass.loop = loop;
  pass.header = loop->header->block;
  pass.latch = loop->latch->block;
  pass.label = pass.header->first->op == OP_LAB ? pass.header->first->symbol : nullptr;
  pass.backJump = pass.label ? findBackJump() : nullptr;
  for (ListCell* cell = static_cast<ListCell*>(pass.header->cells); cell; cell = cell->next)
    pass.invariants.insert(static_cast<const WcodeNode*>(cell->item));
  for (int32_t& count : loop->registerDemand) count = 0;
  loop->callClobberMask = 0;
  forEachLoopStatement([](WcodeNode* s, BasicBlock* block) { offerBasic(s, block); });
  forEachLoopStatement([](WcodeNode* s, BasicBlock* block) {
    pass.order.emplace(s, uint32_t(pass.order.size()));
    pass.statement = s;
    pass.block = block;
    scanTree(s);
  });
  for (InductionRecord* q = pass.records; q; q = q->next)
    if (isSelected(q)) reduce(q);
  preheader();
  if (pass.backJump && !loopHasOtherExit(loop)) {
    dropChangedOutsideVariables();
    if (loopFactsObserver) loopFactsObserver(loop);
    if (loopFacts.integerList || loopFacts.floatList) allocateLoopRegisters(pass.records, pass.backJump, loop);
  }
  freeCellList(loop->variables);
  loop->variables = loopFacts.variables;
  loopFacts.variables = nullptr;
  releaseFacts();
  releaseRecords();
}
