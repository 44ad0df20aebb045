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
#include "optimizer/loop_facts.h"
#include "optimizer/optimizer_utilities.h"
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

bool isOutside(const SymbolEntry* v) {
  return (v->storageClass != STORAGE_AUTOMATIC && v->storageClass != STORAGE_PARAMETER) || escapes(v);
}

// A load, store, LGR or SGR of a variable of the loop; each node comes here once.
void noteAccess(WcodeNode* node, BasicBlock* block) {
  SymbolEntry* v = node->symbol;
  if (!v || !isVariableType(node->type) || isVolatile(v) || accessesVolatile(node)) return;
  if (pass.variables.insert(v).second) appendCell(v, &loopFacts.variables);
  if (isOutside(v)) {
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

// The record of the induction value that the node is: a load of a basic variable, read
// where this statement reads it (a load shared with an earlier statement holds the value
// of that statement's time), or a node that has an expression record.
InductionRecord* inductionOf(const WcodeNode* node) {
  if (!node) return nullptr;
  auto expression = pass.expressions.find(node);
  if (expression != pass.expressions.end()) return expression->second;
  if (node->op != OP_LOD) return nullptr;
  auto basic = pass.basics.find(node->symbol);
  if (basic == pass.basics.end() || !sameLocation(node, basic->second->node)) return nullptr;
  auto seen = pass.scanned.find(node);
  if (seen != pass.scanned.end() && seen->second != pass.statement) return nullptr;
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
    pass.statement = s;
    pass.block = block;
    scanTree(s);
  });
  if (!loop->preheader) getPreheader(loop);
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
