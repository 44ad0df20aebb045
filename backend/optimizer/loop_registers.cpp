// The loop register allocation: the most used integer variables of a loop live in a
// general register for the whole loop. Each is loaded into its register in the preheader
// (an SGR), read and written there by LGR and SGR in the loop, pinned at block ends and
// jumps by KGR markers, written back after the loop (and before the loop's return jumps)
// when the loop changes it, and given up around an inner loop that needs the register.
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/operator_table.h"
#include "model/symbol_entry.h"
#include "model/wcode_node.h"
#include "optimizer/flow_graph.h"
#include "optimizer/loop_facts.h"
#include "optimizer/optimizer_utilities.h"
#include "optimizer/register_parameters.h"
#include "reader/statement_trees.h"
#include "wcode_format.h"

LoopFacts loopFacts;

namespace {

constexpr uint16_t AROUND_INNER_LOOP = TREE_LOOP_CANDIDATE | TREE_LOOP_CANDIDATE_WIDE;
// The most registers one loop keeps, and the most while it has shared address values.
constexpr int mostLoopRegisters = 5, mostWithSharedAddresses = 4;
// The four registers with byte forms; a loop with a switch end must leave one of them.
constexpr uint16_t byteRegisterBits = 0x0F;
constexpr uint16_t generalRegisterBits = 0x3F;
// The count that keeps EAX last for a loop that holds the end of a switch.
constexpr int32_t switchEndDemand = 1000;

struct Preference {
  int32_t count;
  uint16_t bit;
  int32_t registerCode;
};

// One general slot that a block of the loop after its header holds already.
struct Binding {
  SymbolEntry* variable;
  int32_t registerCode;
};

struct Allocation {
  LoopRecord* loop;
  WcodeNode* backJump;
  std::vector<BasicBlock*> blocks;  // header to latch
  SymbolEntry* holders[loopRegisterCount + 1];
  bool holderConflict[loopRegisterCount + 1];
  bool hasSwitchEnd;
  uint16_t used;
  int usedCount;
  std::vector<Binding> bindings;
  Preference preferences[loopRegisterCount];
  // The statement that holds each node of the loop's trees.
  std::unordered_map<const WcodeNode*, WcodeNode*> statementOf;
  std::unordered_map<const WcodeNode*, BasicBlock*> blockOf;  // each statement's block
  std::unordered_map<const WcodeNode*, size_t> ordinals;      // each statement's place, in block order
  std::unordered_map<const SymbolEntry*, int32_t> namings;     // the nodes that name each symbol
  // A checked index jumps to its handler from inside an expression, past every write-back.
  bool checkedIndex;
  // A return from inside the loop: its value goes to the return registers while the
  // markers of the jump behind it still hold the loop's registers.
  bool returnsInside;
};

std::vector<BasicBlock*> blocksOf(const LoopRecord* loop) {
  std::vector<BasicBlock*> blocks;
  if (!loop || !loop->header || !loop->latch) return blocks;
  for (BasicBlock* b = loop->header->block; b; b = b->next) {
    blocks.push_back(b);
    if (b == loop->latch->block) return blocks;
  }
  blocks.clear();  // the latch does not follow the header: no block list to work on
  return blocks;
}

// ENDS is declarative: the block's first statement, or the one after its label.
WcodeNode* blockStatement(BasicBlock* block, const WcodeNode* s) {
  for (WcodeNode* t = block->first; t; t = t->next)
    if (t == s) return t;
  return nullptr;
}

bool startsWithSwitchEnd(const BasicBlock* block) {
  const WcodeNode* first = block->first;
  if (first && first->op == OP_LAB && first->next) first = first->next;
  return first && first->op == OP_ENDS;
}

int bitCount(uint16_t mask) {
  int n = 0;
  for (; mask; mask &= uint16_t(mask - 1)) ++n;
  return n;
}

// ---- The enclosing loop, the used registers and the bindings --------------------------

void fillHolders(Allocation& a) {
  for (int r = 0; r <= loopRegisterCount; ++r) a.holders[r] = nullptr, a.holderConflict[r] = false;
  LoopRecord* outer = a.loop->next;
  if (!outer) return;
  bool holdsThisLoop = false;
  for (BasicBlock* b : blocksOf(outer)) {
    holdsThisLoop |= b == a.blocks.front();
    for (const BlockRegisterSlot& slot : b->generalRegisters) {
      if (!slot.variable || slot.registerCode < REG_EAX || slot.registerCode > REG_ESI) continue;
      SymbolEntry*& holder = a.holders[slot.registerCode];
      if (holder && holder != slot.variable) a.holderConflict[slot.registerCode] = true;
      holder = slot.variable;
    }
  }
  if (!holdsThisLoop)
    for (int r = 0; r <= loopRegisterCount; ++r) a.holders[r] = nullptr, a.holderConflict[r] = false;
}

void collectBindings(Allocation& a, BasicBlock* block) {
  for (const BlockRegisterSlot& slot : block->generalRegisters) {
    if (!slot.variable || slot.registerCode < REG_EAX || slot.registerCode > REG_ESI) continue;
    bool known = false;
    for (const Binding& b : a.bindings) known |= b.variable == slot.variable && b.registerCode == slot.registerCode;
    if (!known) a.bindings.push_back({slot.variable, slot.registerCode});
  }
}

void scanBlocks(Allocation& a) {
  BasicBlock* header = a.blocks.front();
  a.hasSwitchEnd = startsWithSwitchEnd(header);
  a.used = header->registerUseMask & generalRegisterBits;
  for (size_t i = 1; i < a.blocks.size(); ++i) {
    BasicBlock* b = a.blocks[i];
    a.hasSwitchEnd |= startsWithSwitchEnd(b);
    if (loopFacts.sharedAddressCount != 0)
      b->addressValueCount = uint8_t(loopFacts.sharedAddressCount > 255 ? 255 : loopFacts.sharedAddressCount);
    a.used |= b->registerUseMask & generalRegisterBits;
    collectBindings(a, b);
  }
  a.usedCount = bitCount(a.used);
}

void noteStatements(Allocation& a, WcodeNode* node, WcodeNode* statement) {
  if (!node || a.statementOf.count(node)) return;
  a.statementOf[node] = statement;
  if (node->symbol && node->op != OP_KGR) a.namings[node->symbol] += 1;
  if (node->op == OP_IXA && isCheckedIndex(node)) a.checkedIndex = true;
  if (node->op == OP_RSTR) a.returnsInside = true;
  for (int i = 0; i < node->operandCount; ++i) noteStatements(a, node->operand(i), statement);
}

void indexStatements(Allocation& a) {
  for (BasicBlock* b : a.blocks)
    for (WcodeNode* s = b->first; s; s = s->next) {
      a.blockOf[s] = b;
      a.ordinals[s] = a.ordinals.size();
      noteStatements(a, s, s);
    }
}

// ---- The order of the variables and of the registers -----------------------------------

int32_t memoryAccesses(const LoopVariableUse* v) {
  return v->storeCount + v->loadCount - v->registerLoadCount - v->registerStoreCount;
}
int32_t registerAccesses(const LoopVariableUse* v) { return v->registerLoadCount + v->registerStoreCount; }

bool goesBefore(const LoopVariableUse* x, const LoopVariableUse* y) {
  int32_t mx = memoryAccesses(x), my = memoryAccesses(y);
  return mx > my || (mx == my && registerAccesses(x) > registerAccesses(y));
}

// The integer list, most memory accesses first: neighbours swap until nothing moves.
std::vector<LoopVariableUse*> sortedVariables() {
  std::vector<LoopVariableUse*> list;
  for (LoopVariableUse* v = loopFacts.integerList; v; v = v->integerNext) list.push_back(v);
  for (bool moved = true; moved;) {
    moved = false;
    for (size_t i = 1; i < list.size(); ++i)
      if (goesBefore(list[i], list[i - 1])) {
        std::swap(list[i], list[i - 1]);
        moved = true;
      }
  }
  return list;
}

// Fewest demands first; a Shell sort with gaps 3 and 1 that never moves an entry past
// one of equal count.
void sortPreferences(Preference (&table)[loopRegisterCount]) {
  for (int gap : {3, 1})
    for (int i = gap; i < loopRegisterCount; ++i) {
      Preference entry = table[i];
      int j = i;
      for (; j >= gap && table[j - gap].count > entry.count; j -= gap) table[j] = table[j - gap];
      table[j] = entry;
    }
}

void buildPreferences(Allocation& a) {
  static constexpr int32_t order[loopRegisterCount] = {REG_ECX, REG_EDX, REG_EDI, REG_ESI, REG_EBX, REG_EAX};
  for (int i = 0; i < loopRegisterCount; ++i) {
    int32_t code = order[i];
    uint16_t bit = registerMaskBit(code);
    int32_t count = a.loop->registerDemand[code - REG_EAX];
    if (code == REG_EAX && a.hasSwitchEnd) count += switchEndDemand;
    if ((code == REG_EAX || code == REG_EDX || code == REG_ECX) && (entryRegisters.mask & bit)) count += 1;
    a.preferences[i] = {count, bit, code};
  }
  sortPreferences(a.preferences);
}

// ---- Which variables, which register ---------------------------------------------------

WcodeNode* firstAccess(const LoopVariableUse* v) { return v->nodes ? static_cast<WcodeNode*>(v->nodes->item) : nullptr; }

bool isAccess(const WcodeNode* n) { return n->op == OP_LOD || n->op == OP_STR || n->op == OP_LGR || n->op == OP_SGR; }
bool isRegisterAccess(const WcodeNode* n) { return n->op == OP_LGR || n->op == OP_SGR; }

// Every access reads or writes the whole variable in the same way (one size, the same
// offset), so that one register holds all of it; none is marked around an inner loop.
// Every node of the loop's blocks that names the variable is one of its accesses.
bool accessesAlike(const Allocation& a, const LoopVariableUse* v) {
  const WcodeNode* first = firstAccess(v);
  if (!first || (first->size != 1 && first->size != 2 && first->size != 4)) return false;
  auto named = a.namings.find(v->variable);
  int32_t count = 0;
  ListCell* cell = v->nodes;
  do {
    ++count;
    const WcodeNode* n = static_cast<const WcodeNode*>(cell->item);
    if (!n || !isAccess(n) || n->size != first->size || n->symbol != v->variable) return false;
    if (!isRegisterAccess(n) && n->value2 != 0) return false;
    if ((n->op == OP_STR || n->op == OP_SGR) && (n->treeFlags & AROUND_INNER_LOOP)) return false;
    cell = cell->next;
  } while (cell && cell != v->nodes);
  return named != a.namings.end() && named->second == count;
}

// Only a local that no pointer or callee reaches lives in a register: the copy of any
// other variable would go stale at a call or a store through a pointer, and the loop may
// return through a jump to a returning block without the write-back.
bool staysInMemory(const SymbolEntry* variable) { return isVolatile(variable) || !isPrivateLocal(variable); }

bool worthARegister(const Allocation& a, const LoopVariableUse* v) {
  int32_t memory = memoryAccesses(v);
  if (v->hasRegister || v->loadCount == 0) return false;
  if (v->registerLoadCount > 0 && v->loadCount - v->registerLoadCount <= 1) return false;
  if (loopFacts.sharedAddressCount != 0 && memory <= 2) return false;
  if (loopFacts.memoryAccess && memory <= 1 && a.usedCount == 4) return false;
  return accessesAlike(a, v) && !staysInMemory(v->variable);
}

bool fillsByteRegisters(const Allocation& a, uint16_t bit) {
  return a.hasSwitchEnd && ((a.used | bit) & byteRegisterBits) == byteRegisterBits;
}

bool bindsVariable(const BasicBlock* block, const SymbolEntry* variable) {
  for (const BlockRegisterSlot& s : block->generalRegisters)
    if (s.variable == variable) return true;
  return false;
}

// A variable that a block of the loop or its preheader binds to a register already lives
// there outside the loop's control: its memory may be stale, so the preheader load cannot
// read it, and it keeps the binding it has.
bool boundAlready(const Allocation& a, const SymbolEntry* variable) {
  for (const Binding& b : a.bindings)
    if (b.variable == variable) return true;
  if (bindsVariable(a.blocks.front(), variable)) return true;
  return a.loop->preheader && bindsVariable(a.loop->preheader->block, variable);
}

bool hasByteForm(int32_t code) { return code >= REG_EAX && code <= REG_EDX; }

// The registers a loop register may not take: the return registers of a return from inside
// the loop, which the returned value needs at the return jump beside the markers there.
// Other registers its code demands (a division's, a shift's, a call's) come last in the
// preference table; register assignment moves a loop register aside where the code needs it.
uint16_t returnRegisters(const Allocation& a) {
  return a.returnsInside ? uint16_t(registerMaskBit(REG_EAX) | registerMaskBit(REG_EDX)) : uint16_t(0);
}

// The entry of the preference table for a variable of size bytes.
int32_t chooseRegister(const Allocation& a, const SymbolEntry* variable, int32_t size) {
  int32_t fallback = 0;
  for (const Preference& p : a.preferences) {
    if (((a.used | returnRegisters(a)) & p.bit) || (!hasByteForm(p.registerCode) && size != 4)) continue;
    SymbolEntry* holder = a.holders[p.registerCode];
    if (!holder || a.holderConflict[p.registerCode] || holder == variable) return p.registerCode;
    fallback = p.registerCode;
  }
  return fallback;
}

// A register parameter among the first three keeps the register it arrives in.
int32_t parameterRegister(const Allocation& a, const SymbolEntry* variable) {
  for (int i = 0; i < 3; ++i) {
    const RegisterParameterSlot& slot = entryRegisters.general[i];
    if (slot.variable == variable && slot.registerCode >= REG_EAX && slot.registerCode <= REG_ESI)
      return ((a.used | returnRegisters(a)) & registerMaskBit(slot.registerCode)) ? 0 : slot.registerCode;
  }
  return 0;
}

// ---- Statements made here --------------------------------------------------------------

WcodeNode* nodeFor(const WcodeNode* access, uint8_t op, int32_t registerCode) {
  WcodeNode* node = nodeLike(access, op, registerCode);
  node->value1 = isRegisterAccess(access) ? 0 : access->value1;
  return node;
}

WcodeNode* withOperand(WcodeNode* statement, WcodeNode* value) {
  statement->operandCount = 1;
  statement->operands()[0] = value;
  statement->height = 2;
  return statement;
}

// STR V := LGR (V, r).
WcodeNode* writeBack(const WcodeNode* access, int32_t registerCode) {
  WcodeNode* store = nodeFor(access, OP_STR, 0);
  store->value1 = 0;
  return withOperand(store, nodeFor(access, OP_LGR, registerCode));
}

// SGR V := LOD V, the load of the register in the preheader.
WcodeNode* registerLoad(const WcodeNode* access, int32_t registerCode, VirtualRegister* value) {
  WcodeNode* load = nodeFor(access, OP_LOD, isRegisterAccess(access) ? 0 : access->value2);
  WcodeNode* sgr = nodeFor(access, OP_SGR, registerCode);
  sgr->value1 = 1;
  sgr->registerValue = value;
  sgr->treeFlags |= TREE_LOOP_REGISTER_LOAD;
  return withOperand(sgr, load);
}

WcodeNode* copyRegisterLoad(WcodeNode* load) {
  WcodeNode* copy = registerLoad(load, load->value2, load->registerValue);
  copy->operand(0)->value2 = load->operand(0)->value2;
  copy->operand(0)->value1 = load->operand(0)->value1;
  return copy;
}

WcodeNode* marker(const WcodeNode* access, int32_t registerCode, const WcodeNode* at) {
  WcodeNode* kgr = nodeFor(access, OP_KGR, registerCode);
  kgr->type = 0;
  kgr->size = 0;
  kgr->value1 = 0;
  kgr->line = at->line;
  kgr->sequence = at->sequence;
  return kgr;
}

// The register holds the variable from the block's head on: a marker right after the
// label (or switch point) that starts the block, else before its first statement.
WcodeNode* markBlockHead(const WcodeNode* access, int32_t registerCode, BasicBlock* block) {
  WcodeNode* head = block->first;
  WcodeNode* kgr = marker(access, registerCode, head);
  kgr->value3 = 1;
  if (head->op == OP_LAB || head->op == OP_ENDS || head->op == OP_CASE) insertStatementAfter(block, kgr, head);
  else insertStatementBefore(block, kgr, head);
  return kgr;
}

WcodeNode* lastStatement(BasicBlock* block) { return block->first ? block->first->prev : nullptr; }

void bindInBlock(BasicBlock* block, VirtualRegister* value, SymbolEntry* variable, int32_t registerCode) {
  block->flags |= BLOCK_LOOP_REGISTER;
  BlockRegisterSlot* slot = blockRegisterSlot(block, registerCode, true);
  if (slot && slot->variable != variable) slot = nullptr;
  if (!slot)
    for (BlockRegisterSlot& s : block->generalRegisters)
      if (s.variable == variable || (!s.variable && s.registerCode == 0)) {
        slot = &s;
        break;
      }
  if (!slot) return;
  if (!slot->variable) block->registerCount += 1;
  *slot = {value, variable, registerCode};
  block->registerUseMask |= registerMaskBit(registerCode);
}

// A block binds the register to another variable: the loop cannot take it there.
bool bindsOther(const BasicBlock* block, int32_t registerCode, const SymbolEntry* variable) {
  if (!block) return false;
  for (const BlockRegisterSlot& s : block->generalRegisters)
    if (s.registerCode == registerCode && s.variable && s.variable != variable) return true;
  return false;
}

// ---- The rewrite of one variable -------------------------------------------------------

struct Rewrite {
  Allocation& a;
  LoopVariableUse* use;
  SymbolEntry* variable;
  int32_t registerCode;
  VirtualRegister* value;
  bool changed;
  BasicBlock* preheader;
  BasicBlock* exit;
  WcodeNode* load;  // the preheader's SGR
  WcodeNode* lastMarker;
};

// Where the preheader's code ends: before the run of markers and register loads that
// ends it, and before a jump that ends the block (never before a store of the loop's own
// code, which an inner loop's preheader holds).
bool endsPreheader(const WcodeNode* s, const WcodeNode* last) {
  if (s->op == OP_KGR || s->op == OP_NOP) return true;
  if (s->op == OP_SGR) return s->treeFlags & TREE_LOOP_REGISTER_LOAD;
  return s == last && (operatorTable[s->op].flags & OPF_JUMP);
}

void insertAtPreheaderEnd(BasicBlock* block, WcodeNode* statement) {
  WcodeNode* last = lastStatement(block);
  WcodeNode* before = nullptr;
  for (WcodeNode* s = last; s; s = s == block->first ? nullptr : s->prev) {
    if (!endsPreheader(s, last)) break;
    before = s;
  }
  if (before) insertStatementBefore(block, statement, before);
  else appendStatement(block, statement);
}

void loadInPreheader(Rewrite& w) {
  WcodeNode* first = firstAccess(w.use);
  w.load = registerLoad(first, w.registerCode, w.value);
  insertAtPreheaderEnd(w.preheader, w.load);
  WcodeNode* after = nullptr;
  for (WcodeNode* s = w.preheader->first; s; s = s->next)
    if (!(s->treeFlags & AROUND_INNER_LOOP)) after = s;
  insertStatementAfter(w.preheader, marker(first, w.registerCode, after), after);
  bindInBlock(w.preheader, w.value, w.variable, w.registerCode);
}

// The label of the procedure's last block, which a return jump names.
SymbolEntry* returnLabel(const Allocation& a) {
  BasicBlock* last = a.blocks.back();
  while (last->next) last = last->next;
  return last->first && last->first->op == OP_LAB ? last->first->symbol : nullptr;
}

// Every return jump of the loop's blocks (the out-jumps, also those of a block that does
// not lead back to the header) leaves with the variable written back, before the result
// is stored (it may read the variable's memory).
void writeBackBeforeReturns(Rewrite& w) {
  SymbolEntry* label = returnLabel(w.a);
  if (!label) return;
  for (BasicBlock* b : w.a.blocks)
    for (WcodeNode* s = b->first; s; s = s->next)
      if (s->op == OP_UJP && s->symbol == label)
        insertStatementBefore(b, writeBack(firstAccess(w.use), w.registerCode),
                              s != b->first && s->prev->op == OP_RSTR ? s->prev : s);
}

void writeBackAfterLoop(Rewrite& w) {
  WcodeNode* store = writeBack(firstAccess(w.use), w.registerCode);
  writeBackBeforeReturns(w);
  BasicBlock* latch = w.a.blocks.back();
  if (w.exit != latch && w.exit->first) {
    insertStatementAfter(w.exit, store, markBlockHead(firstAccess(w.use), w.registerCode, w.exit));
    bindInBlock(w.exit, w.value, w.variable, w.registerCode);
  } else {
    WcodeNode* after = w.a.backJump;
    while (after->next && after->next->op == OP_KGR) after = after->next;
    insertStatementAfter(latch, store, after);
  }
  if (!w.a.loop->firstWriteBack) w.a.loop->firstWriteBack = store;
}

void anchorPreheaderStores(Rewrite& w) {
  for (WcodeNode* s = w.preheader->first; s; s = s->next)
    if (s->op == OP_STR && s->symbol == w.variable) s->treeFlags |= TREE_STORE_ANCHOR;
}

// ---- A stored value that later statements share ----------------------------------------

// The nodes of a statement's tree and argument areas, each once, not below a node that
// skip names.
template <typename Skip, typename Visit>
void forEachNode(WcodeNode* statement, std::unordered_set<WcodeNode*>& seen, Skip&& skip, Visit&& visit) {
  std::vector<WcodeNode*> stack{statement};
  while (!stack.empty()) {
    WcodeNode* n = stack.back();
    stack.pop_back();
    if (!n || !seen.insert(n).second || skip(n)) continue;
    visit(n);
    for (int i = 0; i < n->operandCount; ++i) stack.push_back(n->operand(i));
    for (WcodeNode* area = n->arguments; area; area = area->next) stack.push_back(area);
  }
}

struct SharedValue {
  Rewrite& w;
  BasicBlock* block;
  WcodeNode* store;  // STR V := X
  WcodeNode* value;  // X
  WcodeNode* reader = nullptr;  // the one LGR that takes X's later uses
  std::unordered_set<WcodeNode*> seen;
};

// X's later uses read the register instead; the LGR that does is made at the first.
void readRegisterFor(SharedValue& v, WcodeNode* n) {
  for (int i = 0; i < n->operandCount; ++i) {
    if (n->operand(i) != v.value) continue;
    if (!v.reader) {
      v.reader = nodeFor(v.store, OP_LGR, v.w.registerCode);
      v.reader->value1 = 0;
      v.reader->useCount = v.reader->refCount = 0;
      v.reader->treeFlags |= TREE_KEEPS_REGISTER;
    }
    n->operands()[i] = v.reader;
    ++v.reader->useCount;
    ++v.reader->refCount;
    --v.value->useCount;
    --v.value->refCount;
  }
}

bool isVariableValue(const Rewrite& w, const WcodeNode* n) {
  if (n->symbol != w.variable || n->aux != w.variable) return false;
  return (n->op == OP_LOD && n->value1 == 0) || (n->op == OP_LGR && n->value2 == w.registerCode);
}

// An SGR that puts the variable back into the register that holds it already.
bool reloadsRegister(const Rewrite& w, WcodeNode* s) {
  if (s->op != OP_SGR || s->symbol != w.variable || s->aux != w.variable || s->value2 != w.registerCode) return false;
  if (s->treeFlags & (AROUND_INNER_LOOP | TREE_LOOP_REGISTER_LOAD)) return false;
  return s->operandCount == 1 && isVariableValue(w, s->operand(0));
}

// The redundant SGR goes; its value leaves the variable's node list when nothing else
// holds it.
void dropReload(SharedValue& v, WcodeNode* s, std::unordered_set<WcodeNode*>& gone) {
  WcodeNode* value = s->operand(0);
  if (value->useCount == 1) {
    if (ListCell* cell = findCellByItem(value, v.w.use->nodes)) removeCell(cell, &v.w.use->nodes);
    gone.insert(value);
    v.w.a.statementOf.erase(value);
  }
  v.w.a.blockOf.erase(s);
  v.w.a.ordinals.erase(s);
  v.w.a.statementOf.erase(s);
  deleteStatement(v.block, s);
}

// A node that a statement before the store holds: X is computed there, before the
// register holds it.
bool heldBefore(const Allocation& a, const WcodeNode* n, const WcodeNode* store) {
  auto holder = a.statementOf.find(n);
  if (holder == a.statementOf.end()) return false;
  auto at = a.ordinals.find(holder->second);
  return at != a.ordinals.end() && at->second < a.ordinals.at(store);
}

// After STR V := X, the statements that follow in the block read X from the register up
// to the next SGR of the register, and reloads of V into it there go. X keeps its uses
// only where the register holds it: the same size and data type as the store.
void shareStoredValue(Rewrite& w, WcodeNode* store, std::unordered_set<WcodeNode*>& gone) {
  WcodeNode* x = store->operandCount == 1 ? store->operand(0) : nullptr;
  auto block = w.a.blockOf.find(store);
  if (!x || x->op == OP_LGR || x->op == OP_LDC || block == w.a.blockOf.end()) return;
  bool shared = x->useCount > 1 && x->size == store->size && x->type == store->type && w.a.ordinals.count(store);
  SharedValue v{w, block->second, store, x, nullptr, {}};
  auto earlier = [&](const WcodeNode* n) { return heldBefore(w.a, n, store); };
  for (WcodeNode* s = store->next; s;) {
    WcodeNode* next = s->next;
    if (reloadsRegister(w, s)) {
      dropReload(v, s, gone);
      s = next;
      continue;
    }
    if (shared) forEachNode(s, v.seen, earlier, [&](WcodeNode* n) { readRegisterFor(v, n); });
    if (s->op == OP_SGR && s->value2 == w.registerCode) break;
    s = next;
  }
}

void rewriteAccesses(Rewrite& w) {
  std::vector<WcodeNode*> nodes;
  ListCell* cell = w.use->nodes;
  do {
    nodes.push_back(static_cast<WcodeNode*>(cell->item));
    cell = cell->next;
  } while (cell && cell != w.use->nodes);
  std::unordered_set<WcodeNode*> gone;  // reload values released on the way
  for (WcodeNode* n : nodes) {
    if (gone.count(n) || (n->treeFlags & AROUND_INNER_LOOP)) continue;
    if (n->op == OP_STR) {
      shareStoredValue(w, n, gone);
      // The value stays with the register: first word 1, so the SGR does not take it.
      n->op = OP_SGR;
      n->value1 = 1;
      n->value2 = w.registerCode;
    } else if (n->op == OP_LOD) {
      // The register holds the variable, not a value its reader may change in place.
      n->op = OP_LGR;
      n->value2 = w.registerCode;
      n->treeFlags |= TREE_KEEPS_REGISTER;
    }
  }
}

// ---- The markers and the inner loops ---------------------------------------------------

bool endsWithoutTransfer(BasicBlock* block) {
  WcodeNode* last = block->first ? previousExecutable(block->first) : nullptr;
  if (!last) return false;
  switch (last->op) {
    case OP_FJP: case OP_TJP: case OP_UJP: case OP_RET: case OP_LAB: case OP_END: case OP_RSTR: case OP_ENDS:
    case OP_CASE:
      return false;
    default: return true;
  }
}

bool isTransfer(const WcodeNode* s) {
  return s->op == OP_FJP || s->op == OP_TJP || s->op == OP_UJP || s->op == OP_RET;
}

WcodeNode* placeMarker(Rewrite& w, BasicBlock* block, WcodeNode* point, bool& firstInBlock) {
  WcodeNode* after = point;
  if (!firstInBlock)
    while (after->next && after->next->op == OP_SGR) after = after->next;
  WcodeNode* kgr = marker(firstAccess(w.use), w.registerCode, point);
  kgr->value3 = firstInBlock ? 1 : 0;
  insertStatementAfter(block, kgr, after);
  firstInBlock = false;
  w.lastMarker = kgr;
  return kgr;
}

bool inList(const ListCell* list, const void* item) {
  const ListCell* cell = list;
  if (!cell) return false;
  do {
    if (cell->item == item) return true;
    cell = cell->next;
  } while (cell && cell != list);
  return false;
}

// The loop inside this one whose header the statement starts, when the register can be
// given up around it.
LoopRecord* innerLoopAt(const Rewrite& w, const WcodeNode* s, const BasicBlock* block) {
  LoopRecord* inner = w.a.loop == loopList ? nullptr : w.a.loop->previous;
  if (!inner || inner == w.a.loop || (s->op != OP_LAB && s->op != OP_ENDS && s->op != OP_CASE)) return nullptr;
  if (!inner->header || inner->header->block != block || block->first != s) return nullptr;
  if (!inner->preheader || !inner->exit || !inner->firstWriteBack || inList(inner->variables, w.variable))
    return nullptr;
  return inner;
}

void removeEndingMarker(Rewrite& w, BasicBlock* block) {
  for (WcodeNode* s = lastStatement(block); s; s = s == block->first ? nullptr : s->prev) {
    if (s->op != OP_KGR) return;
    if (s->symbol == w.variable && s->value2 == w.registerCode) {
      if (w.lastMarker == s) w.lastMarker = nullptr;
      deleteStatement(block, s);
      return;
    }
  }
}

// Write-back at the end of the inner loop's preheader, reload after its write-back; the
// walk goes on behind the reload. Returns the reload, or null when the inner loop's
// write-back is not in this loop's blocks.
WcodeNode* giveUpAround(Rewrite& w, LoopRecord* inner) {
  BasicBlock* innerPreheader = inner->preheader->block;
  auto back = w.a.blockOf.find(inner->firstWriteBack);
  if (back == w.a.blockOf.end() || !w.a.blockOf.count(innerPreheader->first)) return nullptr;
  uint16_t flag = w.changed ? TREE_LOOP_CANDIDATE : TREE_LOOP_CANDIDATE_WIDE;
  uint32_t depth = uint32_t(inner->depth) << 16;
  WcodeNode* store = writeBack(firstAccess(w.use), w.registerCode);
  store->value3 = int32_t(depth | (inner->callClobberMask & 0xFFFF));
  store->treeFlags |= flag;
  insertAtPreheaderEnd(innerPreheader, store);
  removeEndingMarker(w, innerPreheader);
  WcodeNode* reload = copyRegisterLoad(w.load);
  reload->value3 = int32_t(depth);
  reload->treeFlags |= flag;
  reload->operand(0)->treeFlags |= flag;
  insertStatementAfter(back->second, reload, inner->firstWriteBack);
  return reload;
}

// Stores STR V := LGR (V, r) from the inner loop's header to the reload go: the memory
// copy is the one the reload reads.
void dropStoresBefore(Rewrite& w, const std::vector<BasicBlock*>& blocks, size_t from, WcodeNode* reload) {
  for (size_t i = from; i < blocks.size(); ++i)
    for (WcodeNode* s = blocks[i]->first; s;) {
      if (s == reload) return;
      WcodeNode* next = s->next;
      if (s->op == OP_STR && s->symbol == w.variable && s->operand(0)->op == OP_LGR &&
          s->operand(0)->value2 == w.registerCode && !(s->treeFlags & AROUND_INNER_LOOP))
        deleteStatement(blocks[i], s);
      s = next;
    }
}

void placeMarkers(Rewrite& w) {
  const std::vector<BasicBlock*>& blocks = w.a.blocks;
  WcodeNode* end = w.a.loop->firstWriteBack ? w.a.loop->firstWriteBack : w.a.backJump;
  for (size_t i = 0; i < blocks.size(); ++i) {
    BasicBlock* b = blocks[i];
    bool firstInBlock = true;
    WcodeNode* s = b->first;
    if (s && i > 0)
      if (LoopRecord* inner = innerLoopAt(w, s, b))
        if (WcodeNode* reload = giveUpAround(w, inner)) {
          dropStoresBefore(w, blocks, i, reload);
          for (; i < blocks.size() && !blockStatement(blocks[i], reload); ++i) {}
          if (i == blocks.size()) return;
          b = blocks[i];
          s = reload;
          firstInBlock = false;
        }
    if (firstInBlock) markBlockHead(firstAccess(w.use), w.registerCode, b);
    firstInBlock = false;
    for (; s; s = s->next) {
      if (s->op == OP_KGR && s->symbol == w.variable) continue;
      if (isTransfer(s)) s = placeMarker(w, b, s, firstInBlock);
      if (s == end) return;
      if (!s->next && endsWithoutTransfer(b)) {
        placeMarker(w, b, s, firstInBlock);
        break;
      }
    }
  }
}

bool changesVariable(const LoopVariableUse* use) { return use->storeCount + use->registerStoreCount > 0; }

void rewriteLoop(Allocation& a, LoopVariableUse* use, int32_t registerCode, BasicBlock* preheader, BasicBlock* exit) {
  WcodeNode* first = firstAccess(use);
  VirtualRegister* value = registerParameterHooks.newRegisterVariable
                               ? registerParameterHooks.newRegisterVariable(registerCode, uint32_t(first->size))
                               : nullptr;
  Rewrite w{a, use, use->variable, registerCode, value, changesVariable(use), preheader, exit, nullptr, nullptr};
  loadInPreheader(w);
  if (w.changed) {
    writeBackAfterLoop(w);
  } else {
    anchorPreheaderStores(w);
  }
  rewriteAccesses(w);
  placeMarkers(w);
  for (BasicBlock* b : a.blocks) bindInBlock(b, value, w.variable, registerCode);
  if (w.lastMarker && nextExecutable(w.lastMarker)) w.lastMarker->value1 = 1;
}

// ---- One variable ----------------------------------------------------------------------

void allocateVariable(Allocation& a, LoopVariableUse* v) {
  if (!worthARegister(a, v)) return;
  if (boundAlready(a, v->variable)) return;
  int most = loopFacts.sharedAddressCount != 0 ? mostWithSharedAddresses : mostLoopRegisters;
  if (a.usedCount >= most) return;
  int32_t r = parameterRegister(a, v->variable);
  if (!r) r = chooseRegister(a, v->variable, firstAccess(v)->size);
  if (!r || fillsByteRegisters(a, registerMaskBit(r))) return;
  // The blocks before and after the loop take the register too.
  BasicBlock* preheader = getPreheader(a.loop);
  BasicBlock* exit = changesVariable(v) ? getLoopExit(a.loop, a.backJump) : nullptr;
  if (!preheader || bindsOther(preheader, r, v->variable) || bindsOther(exit, r, v->variable)) return;
  // A loop whose back jump is unconditional is left by jumps alone, which the write-back
  // after the back jump would not meet.
  if (exit && exit == a.blocks.back() && a.backJump->op == OP_UJP) return;
  a.used |= registerMaskBit(r);
  a.usedCount += 1;
  v->hasRegister = true;
  rewriteLoop(a, v, r, preheader, exit);
}

}  // namespace

bool loopRegisterAllocationOn = true;

void allocateLoopRegisters(InductionRecord*, WcodeNode* backJump, LoopRecord* loop) {
  if (!loopRegisterAllocationOn || !loop || !backJump || !loopFacts.integerList) return;
  Allocation a{};
  a.loop = loop;
  a.backJump = backJump;
  a.blocks = blocksOf(loop);
  if (a.blocks.empty() || !blockStatement(a.blocks.back(), backJump)) return;
  fillHolders(a);
  scanBlocks(a);
  indexStatements(a);
  if (a.checkedIndex) return;
  buildPreferences(a);
  for (LoopVariableUse* v : sortedVariables()) allocateVariable(a, v);
}
