// Local common subexpressions. Operands are made canonical before their parent is looked
// up, so a value's key names its operands by node: two trees compute the same value when
// their operators, fields and operand nodes agree. Each entry also knows what memory its
// value reads, so that a store or a call removes exactly the entries it may change:
// a local whose address is never taken is changed only by its own stores; a named
// variable of memory (a global, a static, a local whose address escapes) by its own
// stores, any store through a pointer and any call; what is read through a pointer by
// any of these and by a store to any variable of memory. A built-in expanded in place
// changes only what its written arguments point to. A statement
// that changes memory below its root (a call among its operands) takes no entries for the
// loads and floating values in it, and the entries that read memory go around it.
// A floating value lives on the x87 stack: one made before a call is taken after it only
// while every call since leaves it a register (their x87 registers that the callee keeps,
// one for each value kept across), else it is computed or loaded again there. Option 'Q'
// lifts that limit and lets floating stores be forwarded like the others.
#include "optimizer/local_cse.h"

#include <array>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

#include "base/messages.h"
#include "folding/fold_support.h"
#include "folding/integer_folding.h"
#include "model/compilation_state.h"
#include "model/module_tables.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "optimizer/local_cse_key.h"
#include "optimizer/optimizer_utilities.h"
#include "reader/statement_trees.h"
#include "wcode_format.h"

namespace {

// What an entry's value reads: nothing that a store changes, the variables it names
// (past a few of them, a store to any variable changes it), memory that any store
// through a pointer or any call may change (the named variables other than private
// locals), and memory read through a pointer, which a store to any variable of memory
// may change as well.
struct Reads {
  static constexpr int kept = 4;  // variables named one by one; beyond, manyLocals
  std::array<const SymbolEntry*, kept> locals{};
  int localCount = 0;
  bool anyMemory = false;
  bool manyLocals = false;
  bool throughPointer = false;
  bool readsLocal() const { return localCount > 0 || manyLocals; }
  void addLocal(const SymbolEntry* local) {
    for (int i = 0; i < localCount; ++i)
      if (locals[i] == local) return;
    if (localCount < kept) locals[localCount++] = local;
    else manyLocals = true;
  }
};

struct CseEntry {
  CseKey key;
  WcodeNode* value;
  Reads reads;
  bool live;
  bool forwarded;  // a stored value that later loads of the location take
  size_t callStamp;  // the block's calls before the entry was made
};

// A call of the block: how many floating values it can leave on the x87 stack, and the
// value nodes that are kept across it.
struct CallRecord {
  uint32_t freeSlots;
  std::vector<const WcodeNode*> kept;
  bool keeps(const WcodeNode* value) const {
    for (const WcodeNode* k : kept)
      if (k == value) return true;
    return false;
  }
};

struct CseTables {
  std::deque<CseEntry> entries;
  std::unordered_map<CseKey, CseEntry*, CseKeyHash> byKey;
  std::unordered_map<const WcodeNode*, CseEntry*> byNode;
  std::unordered_map<const SymbolEntry*, std::vector<CseEntry*>> byLocal;
  std::vector<CseEntry*> readingMemory;
  std::vector<CseEntry*> readingThroughPointer;
  std::vector<CseEntry*> readingManyLocals;
  std::vector<CseEntry*> floating;
  std::vector<CallRecord> calls;
  // Set while a statement changes memory below its root: its loads and floating values
  // take no entries, so that nothing depends on where in the tree the change comes.
  bool inStatementWithEffects = false;
};
CseTables tables;

bool isFloatingNode(const WcodeNode* node) { return node->type == WDT_FLOATING; }

bool isCallOperator(uint8_t op) { return op == OP_CUP || op == OP_CFP; }

// Option 'Q': floating values are kept as they are computed, so that the block shares
// and forwards them as it does integers.
bool floatingLikeIntegers() { return optionValues[OPTION_FLOAT_VALUES_KEPT] != 0; }

// A floating value the block does not share across calls, nor forward from a store.
bool isX87Value(const WcodeNode* node) { return isFloatingNode(node) && !floatingLikeIntegers(); }

bool isScalarType(uint8_t type) {
  return !(type >= WDT_SIGNED_BITFIELD && type <= WDT_AGGREGATE10) &&
         !(type >= WDT_STRUCTURE && type <= WDT_UNION);
}

bool isFoldableIntegerType(uint8_t type) { return type == WDT_SIGNED || type == WDT_UNSIGNED; }

bool isPureOperator(uint8_t op) {
  switch (op) {
    case OP_ABS: case OP_NEG: case OP_NOT: case OP_INC: case OP_ADD: case OP_MPY: case OP_SUB:
    case OP_EQU: case OP_GEQ: case OP_GRT: case OP_LEQ: case OP_LES: case OP_NEQ:
    case OP_ANDI: case OP_ORI: case OP_XORI: case OP_SLA: case OP_SRA: case OP_SLL: case OP_SRL:
    case OP_RND: case OP_CONV: case OP_DIV: case OP_MOD:
      return true;
    default: return false;
  }
}

bool isLoad(uint8_t op) {
  return op == OP_LDC || op == OP_LDA || op == OP_LCA || op == OP_LOD || op == OP_IND;
}

// Computes a value without changing memory, but takes no entry.
bool isAddressArithmetic(uint8_t op) {
  return op == OP_LGR || op == OP_IXA || op == OP_ADDA || op == OP_SUBA;
}

bool isJump(uint8_t op) {
  return op == OP_FJP || op == OP_TJP || op == OP_UJP || op == OP_IJMP || op == OP_SWE ||
         op == OP_BRK;
}

bool computesOnly(uint8_t op) { return isPureOperator(op) || isLoad(op) || isAddressArithmetic(op); }

// Whether evaluating the operands of the statement may change memory: anything below
// the root that is neither a pure operator nor a load (with calls, when accepted, only
// calls).
bool changesMemoryBelow(WcodeNode* node, bool (*accepted)(uint8_t) = computesOnly) {
  for (int i = 0; i < node->operandCount; ++i) {
    WcodeNode* operand = node->operand(i);
    if (!operand) continue;
    if (!accepted(operand->op)) return true;
    if (changesMemoryBelow(operand, accepted)) return true;
  }
  return false;
}

bool computesOrCalls(uint8_t op) { return computesOnly(op) || isCallOperator(op); }

bool containsOperator(WcodeNode* node, bool (*test)(uint8_t)) {
  if (test(node->op)) return true;
  for (int i = 0; i < node->operandCount; ++i)
    if (node->operand(i) && containsOperator(node->operand(i), test)) return true;
  return false;
}

bool containsCall(WcodeNode* node) { return containsOperator(node, isCallOperator); }

// The node's symbol is the location itself, not a structure around a member.
bool namesItself(const WcodeNode* node) { return !node->aux || node->aux == node->symbol; }

// A local that only its own stores change: automatic, not a part of another symbol and
// without parts, never addressed, not volatile, and named by the node alone.
bool isPrivateLocal(const WcodeNode* node) {
  const SymbolEntry* s = node->symbol;
  return ::isPrivateLocal(s) && namesItself(node) && !s->isPart && !s->firstPart && !isVolatile(s);
}

Reads readsOfLocation(const WcodeNode* node) {
  Reads r;
  if (isPrivateLocal(node)) {
    r.addLocal(node->symbol);
    return r;
  }
  r.anyMemory = true;
  // A location that another symbol qualifies is not told apart from the others.
  if (!node->symbol || !namesItself(node)) r.throughPointer = true;
  if (node->symbol) r.addLocal(containingVariable(node->symbol));
  return r;
}

Reads merged(Reads a, const Reads& b) {
  a.anyMemory = a.anyMemory || b.anyMemory;
  a.manyLocals = a.manyLocals || b.manyLocals;
  a.throughPointer = a.throughPointer || b.throughPointer;
  for (int i = 0; i < b.localCount; ++i) a.addLocal(b.locals[i]);
  // A value of several locals also ends at a call or a store through a pointer, as
  // memory does: code generation keeps fewer such values alive across them.
  if (a.localCount > 1 || a.manyLocals) a.anyMemory = true;
  return a;
}

// What a node that has no entry reads is not known.
Reads readsOfNode(const WcodeNode* node) {
  auto it = tables.byNode.find(node);
  if (it != tables.byNode.end()) return it->second->reads;
  if (node->op == OP_LDC || node->op == OP_LDA || node->op == OP_LCA) return Reads{};
  Reads unknown;
  unknown.anyMemory = unknown.manyLocals = unknown.throughPointer = true;
  return unknown;
}

CseKey keyOf(const WcodeNode* node, uint8_t op) {
  CseKey k;
  std::memset(&k, 0, sizeof k);
  k.op = op;
  k.type = node->type;
  k.modifier = node->modifier;
  k.size = node->size;
  k.value1 = node->value1;
  k.value2 = node->value2;
  k.value3 = node->value3;
  k.symbol = node->symbol;
  k.aux = namesItself(node) ? nullptr : node->aux;
  auto* n = const_cast<WcodeNode*>(node);
  if (op != OP_LOD && node->operandCount > 0) k.right = n->operand(0);
  if (op != OP_LOD && node->operandCount > 1) k.left = n->operand(1);
  return k;
}

void forget(CseEntry* e) {
  if (!e->live) return;
  e->live = false;
  auto k = tables.byKey.find(e->key);
  if (k != tables.byKey.end() && k->second == e) tables.byKey.erase(k);
  auto n = tables.byNode.find(e->value);
  if (n != tables.byNode.end() && n->second == e) tables.byNode.erase(n);
}

void forgetAll(std::vector<CseEntry*>& list) {
  for (CseEntry* e : list) forget(e);
  list.clear();
}

void killLocal(const SymbolEntry* local) {
  auto it = tables.byLocal.find(local);
  if (it != tables.byLocal.end()) forgetAll(it->second);
  forgetAll(tables.readingManyLocals);
}

// A store to a variable of memory: what names it, and what a pointer may reach.
void killVariable(const SymbolEntry* variable) {
  killLocal(containingVariable(variable));
  forgetAll(tables.readingThroughPointer);
}

// A store through a pointer, to memory that may be addressed, or a call.
void killMemory() { forgetAll(tables.readingMemory); }

void killFloating() { forgetAll(tables.floating); }

void killEverything() {
  killMemory();
  killFloating();
  for (auto& [local, list] : tables.byLocal) forgetAll(list);
  forgetAll(tables.readingManyLocals);
}

// Forgets the entries of the list whose values are not floating; the others stay.
void forgetIntegers(std::vector<CseEntry*>& list) {
  size_t kept = 0;
  for (CseEntry* e : list) {
    if (isFloatingNode(e->value)) list[kept++] = e;
    else forget(e);
  }
  list.resize(kept);
}

CallEffects effectsOf(const WcodeNode* call) {
  return symbolTableHooks.callEffects ? symbolTableHooks.callEffects(call) : CallEffects{};
}

// What a built-in's argument points to: the variable whose address it is, else whatever
// a pointer reaches.
void killThroughArgument(const WcodeNode* argument) {
  if (argument && argument->op == OP_LDA && argument->symbol) killVariable(argument->symbol);
  else killMemory();
}

// A call changes what a pointer may reach, never a private local; a built-in expanded in
// place changes only what its written arguments point to. Floating values stay, each
// within the x87 registers that the calls leave (checkCallBudget); an integer value of one
// private local stays too, as code generation keeps it in a register the call preserves
// or spills it. Integer values that read memory (or several locals) end at an expanded
// built-in as at any call.
void killForCall(const WcodeNode* call) {
  CallEffects effects = effectsOf(call);
  if (!effects.expanded) killMemory();
  for (int k = 0; effects.expanded && k < call->operandCount && k < 32; ++k)
    if (effects.writtenArguments & (1u << k)) killThroughArgument(const_cast<WcodeNode*>(call)->operand(k));
  forgetIntegers(tables.readingMemory);
}

void forEachCall(const WcodeNode* node, void (*use)(const WcodeNode* call)) {
  for (int i = 0; i < node->operandCount; ++i)
    if (const WcodeNode* operand = const_cast<WcodeNode*>(node)->operand(i)) forEachCall(operand, use);
  if (isCallOperator(node->op)) use(node);
}

// Around a statement that changes memory below its root.
void killAround(WcodeNode* statement) {
  if (changesMemoryBelow(statement, computesOrCalls)) killEverything();
  else forEachCall(statement, killForCall);
}

CseEntry* insertEntry(const CseKey& key, WcodeNode* value, Reads reads, bool forwarded) {
  tables.entries.push_back(CseEntry{key, value, reads, true, forwarded, tables.calls.size()});
  CseEntry* e = &tables.entries.back();
  auto [it, inserted] = tables.byKey.emplace(key, e);
  if (!inserted) {
    forget(it->second);
    tables.byKey.emplace(key, e);
  }
  if (!forwarded) tables.byNode[value] = e;
  for (int i = 0; i < reads.localCount; ++i) tables.byLocal[reads.locals[i]].push_back(e);
  if (reads.anyMemory) tables.readingMemory.push_back(e);
  if (reads.manyLocals) tables.readingManyLocals.push_back(e);
  if (reads.throughPointer) tables.readingThroughPointer.push_back(e);
  if (isFloatingNode(value)) tables.floating.push_back(e);
  return e;
}

CseEntry* findEntry(const CseKey& key) {
  auto it = tables.byKey.find(key);
  return it == tables.byKey.end() ? nullptr : it->second;
}

uint32_t callFloatSlots(const WcodeNode* call) { return effectsOf(call).x87Preserved; }

void recordCall(const WcodeNode* call) { tables.calls.push_back(CallRecord{callFloatSlots(call), {}}); }

// Whether the entry's value may be taken here: an x87 value made before calls only when
// each of them has a register left for it, which it then takes.
bool checkCallBudget(const CseEntry* e) {
  if (!isX87Value(e->value)) return true;
  for (size_t i = e->callStamp; i < tables.calls.size(); ++i) {
    const CallRecord& call = tables.calls[i];
    if (!call.keeps(e->value) && call.kept.size() >= call.freeSlots) return false;
  }
  for (size_t i = e->callStamp; i < tables.calls.size(); ++i)
    if (!tables.calls[i].keeps(e->value)) tables.calls[i].kept.push_back(e->value);
  return true;
}

// The entry of the key whose value may be taken here. An x87 value that the calls since
// leave no register for goes: the node asking computes (or loads) it again, and takes its
// place for the uses after it.
CseEntry* findReusable(const CseKey& key) {
  CseEntry* found = findEntry(key);
  if (!found || checkCallBudget(found)) return found;
  forget(found);
  return nullptr;
}

// The entries of the nodes that go when the tree loses one holder.
void forgetReleased(WcodeNode* node) {
  if (!node || node->refCount > 1) return;
  auto it = tables.byNode.find(node);
  if (it != tables.byNode.end()) forget(it->second);
  for (int i = 0; i < node->operandCount; ++i) forgetReleased(node->operand(i));
}

void releaseHeld(WcodeNode* node) {
  forgetReleased(node);
  releaseTree(node, true);
}

// One operand at a time: an operand that appears twice goes only with its last hold.
void releaseOperandsOf(WcodeNode* node) {
  for (int i = 0; i < node->operandCount; ++i) {
    releaseHeld(node->operand(i));
    node->operands()[i] = nullptr;
  }
  node->operandCount = 0;
  node->height = 1;
}

void foldToConstant(WcodeNode* node, int32_t value) {
  releaseOperandsOf(node);
  becomeConstant(node, extendFromSize(value, node->size, node->type == WDT_SIGNED));
}

bool isIntegerConstant(const WcodeNode* node) {
  return node->op == OP_LDC && isFoldableIntegerType(node->type);
}

// Two constant operands: the value by the integer folders' arithmetic; a division by a
// constant zero stays and is reported once.
void foldConstantOperands(WcodeNode* node) {
  WcodeNode* right = node->operand(0);
  WcodeNode* left = node->operand(1);
  if (!isIntegerConstant(right) || !isIntegerConstant(left)) return;
  int32_t r = constantValue(right);
  if ((node->op == OP_DIV || node->op == OP_MOD) && r == 0) {
    reportZeroDivisor(node);
    return;
  }
  int32_t result = 0;
  if (foldIntegerConstants(node->op, constantValue(left), r, node->type == WDT_SIGNED,
                           right->type == WDT_SIGNED, &result))
    foldToConstant(node, result);
}

// x op x: what the operator gives for any value of x; null when it keeps N, else the
// node that takes N's place.
WcodeNode* foldSameOperand(WcodeNode* node) {
  WcodeNode* operand = node->operand(0);
  if (hasSideEffects(operand) || mustBeEvaluated(operand)) return nullptr;
  bool floating = isFloatingNode(operand);
  switch (node->op) {
    case OP_GRT: case OP_LES: foldToConstant(node, 0); return nullptr;
    default: break;
  }
  if (floating) return nullptr;
  switch (node->op) {
    case OP_DIV: case OP_EQU: case OP_GEQ: case OP_LEQ: foldToConstant(node, 1); return nullptr;
    case OP_MOD: case OP_SUB: case OP_NEQ: case OP_XORI: foldToConstant(node, 0); return nullptr;
    case OP_ANDI: case OP_ORI:
      if (node->type == operand->type && node->size == operand->size) return operand;
      return nullptr;
    default: return nullptr;
  }
}

// The remainder of a division by the same operands (or the division of a remainder)
// computed earlier in the block shares that division.
void pairDivMod(WcodeNode* node) {
  if (node->next) return;
  CseEntry* partner = findEntry(keyOf(node, node->op == OP_DIV ? OP_MOD : OP_DIV));
  if (!partner || partner->value->next || partner->value == node) return;
  node->next = partner->value;
  partner->value->next = node;
}

WcodeNode* visit(WcodeNode* node);

// The operand in the slot takes the node that already holds its value.
void visitOperand(WcodeNode* node, int slot) {
  WcodeNode* operand = node->operand(slot);
  if (!operand) return;
  WcodeNode* value = visit(operand);
  // A shared value makes its holders taller; the trees stay well inside the height limit.
  if (value == operand || value->height >= treeHeightLimit / 2) return;
  addHold(value);
  node->operands()[slot] = value;
  releaseHeld(operand);
}

WcodeNode* enterOperator(WcodeNode* node) {
  if (!isScalarType(node->type) || node->operandCount > 2 || !computesAlone(node)) return node;
  if (isX87Value(node) && tables.inStatementWithEffects) return node;
  CseKey key = keyOf(node, node->op);
  if (CseEntry* found = findReusable(key)) return found->value;
  Reads reads;
  reads.anyMemory = reads.throughPointer = node->op == OP_IND;  // a load through a pointer
  for (int i = 0; i < node->operandCount; ++i) reads = merged(reads, readsOfNode(node->operand(i)));
  if (tables.inStatementWithEffects && (reads.readsLocal() || reads.anyMemory)) return node;
  insertEntry(key, node, reads, false);
  if (node->op == OP_DIV || node->op == OP_MOD) pairDivMod(node);
  return node;
}

WcodeNode* enterLoad(WcodeNode* node) {
  if (!isScalarType(node->type) || accessesVolatile(node)) return node;
  if (node->op == OP_IND) return enterOperator(node);
  CseKey key = keyOf(node, node->op);
  if (CseEntry* found = findReusable(key)) return found->value;
  Reads reads = node->op == OP_LOD ? readsOfLocation(node) : Reads{};
  if (tables.inStatementWithEffects && (reads.readsLocal() || reads.anyMemory || isX87Value(node)))
    return node;
  insertEntry(key, node, reads, false);
  return node;
}

// A narrow constant whose word is not its value extended by its type (200 stored in an
// unsigned char as -56): a store keeps only its low bytes, a load of it would read more.
bool isUnextendedConstant(const WcodeNode* node) {
  return node->op == OP_LDC && isFoldableIntegerType(node->type) &&
         extendFromSize(node->value1, node->size, node->type == WDT_SIGNED) != node->value1;
}

// A store to a named location: the entries that read it go, and later loads of the
// location take the stored value when it has the location's type and size.
void enterStore(WcodeNode* store) {
  if (!isScalarType(store->type) || accessesVolatile(store) || !namesItself(store)) {
    killEverything();
    return;
  }
  WcodeNode* value = store->operandCount ? store->operand(0) : nullptr;
  auto valueEntry = value ? tables.byNode.find(value) : tables.byNode.end();
  bool forwards = valueEntry != tables.byNode.end() && value->size == store->size &&
                  value->type == store->type && !isX87Value(value) && !store->copyPartner &&
                  !containsCall(value) && !isUnextendedConstant(value);
  Reads location = readsOfLocation(store);
  Reads forwarded = forwards ? merged(location, valueEntry->second->reads) : Reads{};
  if (!location.anyMemory) {
    killLocal(location.locals[0]);
  } else if (store->symbol) {
    killVariable(store->symbol);
  } else {
    killMemory();
  }
  if (forwards) insertEntry(keyOf(store, OP_LOD), value, forwarded, true);
}

// What the statement's root does to the values the block holds.
void applyEffects(WcodeNode* node) {
  switch (node->op) {
    case OP_STR: enterStore(node); break;
    case OP_STO: killMemory(); break;
    case OP_POP: case OP_RET: case OP_LOC: case OP_LEX: case OP_NOP: case OP_BSCP:
    case OP_ESCP: case OP_PSTR:
      break;
    case OP_CUP: case OP_CFP: killForCall(node); break;
    default:
      if (isJump(node->op)) killFloating();
      else killEverything();
      break;
  }
}

bool isArithmeticType(uint8_t type) {
  return type == WDT_FUNCTION_POINTER || type == WDT_POINTER || isFoldableIntegerType(type) ||
         type == WDT_FLOATING;
}

WcodeNode* simplify(WcodeNode* node) {
  if (node->operandCount == 2 && node->operand(0) == node->operand(1)) {
    if (!isArithmeticType(node->type)) return node;
    if (WcodeNode* kept = foldSameOperand(node)) return kept;
  } else if (node->operandCount == 2 && isFoldableIntegerType(node->type)) {
    foldConstantOperands(node);
  } else if (node->op == OP_INC && isFoldableIntegerType(node->type) &&
             isIntegerConstant(node->operand(0))) {
    foldToConstant(node, int32_t(uint32_t(constantValue(node->operand(0))) + uint32_t(node->value1)));
  }
  return node;
}

// The node that holds N's value once N's operands are canonical: an earlier node of the
// block, N itself, or (for x & x and x | x) its operand.
WcodeNode* visit(WcodeNode* node) {
  if (node->stamp >= passStamp) return node;
  node->stamp = passStamp;
  if (node->operandCount == 2 && node->operand(0) && node->operand(1) &&
      node->operand(1)->height > node->operand(0)->height) {
    visitOperand(node, 1);
    visitOperand(node, 0);
  } else {
    for (int i = 0; i < node->operandCount; ++i) visitOperand(node, i);
  }
  recomputeHeight(node);
  if (isPureOperator(node->op)) {
    WcodeNode* simplified = simplify(node);
    if (simplified != node) return simplified;
    if (node->op == OP_LDC) return enterLoad(node);
    return node->operandCount ? enterOperator(node) : node;
  }
  if (isLoad(node->op)) return enterLoad(node);
  return node;
}

void visitStatement(WcodeNode* statement) {
  // Every call of the statement counts before its values, wherever it stands in the tree.
  forEachCall(statement, recordCall);
  tables.inStatementWithEffects = changesMemoryBelow(statement);
  if (tables.inStatementWithEffects) killAround(statement);
  for (int i = 0; i < statement->operandCount; ++i) visitOperand(statement, i);
  statement->stamp = passStamp;
  recomputeHeight(statement);
  if (tables.inStatementWithEffects) killAround(statement);
  applyEffects(statement);
  tables.inStatementWithEffects = false;
}

void resetCse() {
  tables.byKey.clear();
  tables.byNode.clear();
  tables.byLocal.clear();
  tables.readingMemory.clear();
  tables.readingThroughPointer.clear();
  tables.readingManyLocals.clear();
  tables.floating.clear();
  tables.calls.clear();
  tables.entries.clear();
  tables.inStatementWithEffects = false;
}

}  // namespace

void localCse(WcodeNode* firstStatement) {
  resetCse();
  for (WcodeNode* s = firstStatement; s; s = s->next) {
    if (isDeclarative(s) || s->op == OP_LAB || s->op == OP_GLAB) continue;
    messageContext.currentLine = s->line;
    visitStatement(s);
  }
  resetCse();
}
