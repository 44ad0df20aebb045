#include "optimizer/dead_stores.h"

#include "base/arena.h"
#include "folding/fold_support.h"
#include "model/list_cell.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "optimizer/label_references.h"
#include "optimizer/optimizer_utilities.h"
#include "optimizer/tree_walk.h"
#include "reader/statement_trees.h"
#include "wcode_format.h"

namespace {

struct DeadStoreState {
  PendingStore* blockStores = nullptr;    // of the current block, newest first
  PendingStore* carriedStores = nullptr;  // of the earlier blocks, newest first
  ListCell* deferredIncrements = nullptr;
};
DeadStoreState stores;

PoolClass* itemPool() { return poolForSize(sizeof(PendingStore)); }

WcodeNode* removeTree(BasicBlock* block, WcodeNode* node, bool isStatement, bool keepCounts);

// ---- Locations --------------------------------------------------------------------------

const SymbolEntry* aliasOf(const WcodeNode* access) {
  return access->aux ? static_cast<const SymbolEntry*>(access->aux) : access->symbol;
}

bool sameLocation(const WcodeNode* a, const WcodeNode* b) {
  return a->symbol == b->symbol && a->aux == b->aux && a->value1 == b->value1 && a->value2 == b->value2;
}

// Whether the later store writes every byte the earlier one wrote.
bool covers(const WcodeNode* later, const WcodeNode* earlier) {
  return later->symbol == earlier->symbol && later->aux == earlier->aux && later->value1 == earlier->value1 &&
         later->value2 <= earlier->value2 &&
         int64_t(later->value2) + later->size >= int64_t(earlier->value2) + earlier->size;
}

// Whether the load may read a byte that the store wrote: an address of the object reads
// all of it; a load reads the bytes of its offset and size; a load that may alias the
// store's object reads it.
bool mayRead(const WcodeNode* load, const WcodeNode* store) {
  const SymbolEntry* stored = aliasOf(store);
  if (stored == aliasOf(load) || mayAlias(stored, aliasOf(load))) return true;
  if (load->symbol != store->symbol) return false;
  if (load->op == OP_LDA) return true;
  return int64_t(load->value2) < int64_t(store->value2) + store->size &&
         int64_t(store->value2) < int64_t(load->value2) + load->size;
}

bool isLocal(const SymbolEntry* symbol) {
  return symbol->storageClass == STORAGE_AUTOMATIC || symbol->storageClass == STORAGE_PARAMETER;
}

// A pointer or a callee may read the variable.
bool reachableFromOutside(const SymbolEntry* symbol) { return !isPrivateLocal(symbol); }

// ---- The lists --------------------------------------------------------------------------

void addPendingStore(PendingStore** list, BasicBlock* block, WcodeNode* store) {
  auto* item = static_cast<PendingStore*>(poolAlloc(itemPool()));
  *item = PendingStore{*list, nullptr, block, store, 0, false};
  if (*list) (*list)->previous = item;
  *list = item;
}

void releasePendingStore(PendingStore** list, PendingStore* item) {
  if (item->previous) item->previous->next = item->next;
  else *list = item->next;
  if (item->next) item->next->previous = item->previous;
  *item = PendingStore{};
  poolRelease(itemPool(), item);
}

// Releases every item, or with all clear those whose variable a pointer or a callee may read.
void dropPendingStores(PendingStore** list, bool all) {
  for (PendingStore* item = *list; item;) {
    PendingStore* next = item->next;
    if (all || reachableFromOutside(item->store->symbol)) releasePendingStore(list, item);
    item = next;
  }
}

void dropAllPendingStores() {
  dropPendingStores(&stores.blockStores, true);
  dropPendingStores(&stores.carriedStores, true);
}

// Before a jump to a loop head: a store stays pending only when the loop head's block
// overwrites it before anything reads it.
void dropPendingStoresAtLoopHead(PendingStore** list, const WcodeNode* jump) {
  for (PendingStore* item = *list; item;) {
    PendingStore* next = item->next;
    if (reachableFromOutside(item->store->symbol) || !storedFirstAtLabel(jump->symbol, item->store))
      releasePendingStore(list, item);
    item = next;
  }
}

void markCrossedJump(PendingStore* list) {
  for (PendingStore* item = list; item; item = item->next) item->crossedJump = true;
}

// The stores of the procedure's own variables (statics apart) go on to the later blocks,
// in front of those carried already, in the block list's order.
void carryPendingStores() {
  PendingStore* tail = nullptr;
  while (PendingStore* item = stores.blockStores) {
    const SymbolEntry* symbol = item->store->symbol;
    if (!isOwnLocal(symbol)) {
      releasePendingStore(&stores.blockStores, item);
      continue;
    }
    stores.blockStores = item->next;
    if (item->next) item->next->previous = nullptr;
    PendingStore*& link = tail ? tail->next : stores.carriedStores;
    item->next = link;
    item->previous = tail;
    if (link) link->previous = item;
    link = item;
    tail = item;
  }
}

void releaseItemsOf(PendingStore** list, const WcodeNode* store) {
  for (PendingStore* item = *list; item;) {
    PendingStore* next = item->next;
    if (item->store == store) releasePendingStore(list, item);
    item = next;
  }
}

// ---- Statement links ---------------------------------------------------------------------

bool isFirstStatement(const WcodeNode* statement) {
  return !statement->prev || statement->prev->next != statement;
}

// The block whose first statement the given one is: the current block, else searched
// from the procedure's first block.
BasicBlock* blockStartedBy(const WcodeNode* statement) {
  if (walkState.block && walkState.block->first == statement) return walkState.block;
  for (BasicBlock* block = walkState.firstBlock; block; block = block->next)
    if (block->first == statement) return block;
  return nullptr;
}

// The first statement of the block that holds the (non-first) statement.
WcodeNode* firstStatementOf(WcodeNode* statement) {
  while (!isFirstStatement(statement)) statement = statement->prev;
  return statement;
}

}  // namespace

void unlinkStatement(BasicBlock* block, WcodeNode* statement) {
  WcodeNode* first = block && block->first ? block->first : firstStatementOf(statement);
  WcodeNode* next = statement->next;
  WcodeNode* prev = statement->prev;
  if (statement == first) {
    if (!block) block = blockStartedBy(statement);
    if (block) block->first = next;
    if (next) next->prev = prev == statement ? next : prev;
  } else {
    prev->next = next;
    if (next) next->prev = prev;
    else first->prev = prev;
  }
  statement->next = nullptr;
  statement->prev = statement;
}

namespace {

// ---- Deferred increments -----------------------------------------------------------------

// y = x; x = x + 1: the increment's load is the value the statement before it used.
bool isDeferrableIncrement(WcodeNode* store) {
  if (store->op != OP_STR || store->operandCount != 1 || isVolatile(store->symbol)) return false;
  WcodeNode* increment = store->operand(0);
  if (increment->op != OP_INC || increment->useCount != 1 || increment->operandCount != 1) return false;
  WcodeNode* load = increment->operand(0);
  if (load->op != OP_LOD || load->useCount != 2 || !sameLocation(load, store)) return false;
  if (isFirstStatement(store)) return false;
  const WcodeNode* before = store->prev;
  return before->operandCount > 0 && const_cast<WcodeNode*>(before)->operand(0) == load;
}

bool mustPlace(const WcodeNode* node, const WcodeNode* increment) {
  if (node->op == OP_LOD || node->op == OP_LDA || node->op == OP_STR) {
    if (node->symbol == increment->symbol && (node->op != OP_STR || node != increment)) return true;
  }
  if (node->op == OP_CUP || node->op == OP_CFP) return reachableFromOutside(increment->symbol);
  if (node->op == OP_STO || node->op == OP_IND || node->op == OP_LOD)
    return mayAlias(increment->symbol, node->symbol);
  return false;
}

void forgetDeferred(const WcodeNode* statement) {
  if (ListCell* cell = findCellByItem(statement, stores.deferredIncrements))
    removeCell(cell, &stores.deferredIncrements);
}

}  // namespace

bool isOwnLocal(const SymbolEntry* symbol) {
  return isLocal(symbol) && containingVariable(symbol)->related == walkState.procedure;
}

// ---- The handlers' bookkeeping -------------------------------------------------------------

PendingStore* pendingStores(bool carried) { return carried ? stores.carriedStores : stores.blockStores; }

void placeDeferredIncrements(WcodeNode* node, bool all, bool after) {
  BasicBlock* block = walkState.block;
  WcodeNode* current = walkState.statement;
  for (ListCell* cell = stores.deferredIncrements; cell;) {
    ListCell* next = cell->next;
    auto* increment = static_cast<WcodeNode*>(cell->item);
    if (increment != current && (all || mustPlace(node, increment))) {
      unlinkStatement(block, increment);
      if (after && !current) appendStatement(block, increment);
      else if (after) insertStatementAfter(block, increment, current);
      else insertStatementBefore(block, increment, current);
      removeCell(cell, &stores.deferredIncrements);
    }
    cell = next;
  }
}

void noteLoad(WcodeNode* load) {
  placeDeferredIncrements(load, false, false);
  // A load inside a shared value that a pending store of this block already holds was
  // read when that value was stored.
  bool alreadyStored = false;
  for (int depth = 0; WcodeNode* ancestor = walkAncestor(depth); ++depth) {
    if (ancestor->useCount <= 1) continue;
    for (PendingStore* item = stores.blockStores; item && !alreadyStored; item = item->next)
      alreadyStored = item->store->operandCount && item->store->operand(0) == ancestor;
    if (alreadyStored) break;
  }
  if (!alreadyStored)
    for (PendingStore* item = stores.blockStores; item; item = item->next)
      if (mayRead(load, item->store)) ++item->reads;
  // A carried store that is read stays, and nothing asks for it again: it leaves the
  // list, which would otherwise grow with every block of the procedure.
  for (PendingStore* item = stores.carriedStores; item;) {
    PendingStore* next = item->next;
    if (mayRead(load, item->store)) releasePendingStore(&stores.carriedStores, item);
    item = next;
  }
}

void noteIndirectLoad(WcodeNode* load) {
  placeDeferredIncrements(load, false, false);
  dropPendingStores(&stores.blockStores, false);
  dropPendingStores(&stores.carriedStores, false);
}

void noteStore(WcodeNode* store) {
  if (store->op != OP_STR) {
    dropPendingStores(&stores.blockStores, false);
    dropPendingStores(&stores.carriedStores, false);
    return;
  }
  // A variable that a pointer or a callee may reach is never held back; only a statement
  // is (a store inside a tree goes with its tree).
  if (escapes(store->symbol) || store != walkState.statement) return;
  for (PendingStore* item = stores.blockStores; item;) {
    PendingStore* next = item->next;
    WcodeNode* earlier = item->store;
    if (!covers(store, earlier)) {
      item = next;
      continue;
    }
    // An overwritten store that was read stays, and nothing asks for it again.
    if (item->reads != 0) {
      releasePendingStore(&stores.blockStores, item);
    } else {
      if (item->crossedJump) {
        releasePendingStore(&stores.blockStores, item);
      } else if (!isVolatile(earlier->symbol)) {
        if ((earlier->treeFlags & TREE_STORE_ANCHOR) || hasSideEffects(earlier))
          earlier->treeFlags |= TREE_DISCARDED_VALUE;
        else
          removeTree(walkState.block, earlier, true, false);
      }
    }
    item = next;
  }
  addPendingStore(&stores.blockStores, walkState.block, store);
  if (isDeferrableIncrement(store)) appendCell(store, &stores.deferredIncrements);
}

void noteCall(WcodeNode* call) {
  placeDeferredIncrements(call, false, false);
  // Arguments moved out of the call are not walked: they may read anything.
  bool all = call->arguments != nullptr;
  dropPendingStores(&stores.blockStores, all);
  dropPendingStores(&stores.carriedStores, all);
}

void noteJump(WcodeNode* jump) {
  if (!jump->symbol || (jump->op != OP_FJP && jump->op != OP_TJP && jump->op != OP_UJP)) {
    dropAllPendingStores();
    return;
  }
  int kind = (jump->symbol->attribute1 >> 16) & 0xFF;
  // Jump clean-up may thread a loop's back edge on to a label of another kind: a jump to a
  // label the walk has met already goes back, where the stores may be read again.
  if (kind != LABEL_LOOP_HEAD && labelBlock(jump->symbol)) {
    dropAllPendingStores();
    return;
  }
  switch (kind) {
    case LABEL_LOOP_HEAD:
      dropPendingStores(&stores.carriedStores, true);
      dropPendingStoresAtLoopHead(&stores.blockStores, jump);
      markCrossedJump(stores.blockStores);
      break;
    case LABEL_STATEMENT:
    case LABEL_LOOP_EXIT: markCrossedJump(stores.blockStores); break;
    default: dropAllPendingStores(); break;
  }
}

void noteEnd() {
  for (PendingStore* item = stores.blockStores; item;) {
    PendingStore* next = item->next;
    WcodeNode* store = item->store;
    const SymbolEntry* symbol = store->symbol;
    if (isOwnLocal(symbol) && item->reads == 0 && !item->crossedJump && !hasSideEffects(store))
      removeTree(item->block, store, true, false);
    else
      releasePendingStore(&stores.blockStores, item);
    item = next;
  }
  for (PendingStore* item = stores.carriedStores; item;) {
    PendingStore* next = item->next;
    if (item->reads == 0 && !hasSideEffects(item->store)) removeTree(item->block, item->store, true, false);
    else releasePendingStore(&stores.carriedStores, item);
    item = next;
  }
}

void endBlockStores(BasicBlock* block) {
  walkState.block = block;
  walkState.statement = nullptr;
  placeDeferredIncrements(nullptr, true, true);
  freeCellList(stores.deferredIncrements);
  stores.deferredIncrements = nullptr;
  carryPendingStores();
}

void releasePendingStores() {
  dropAllPendingStores();
  freeCellList(stores.deferredIncrements);
  stores = DeadStoreState{};
}

// ---- Statement deletion --------------------------------------------------------------------

namespace {

bool isTransferTo(const WcodeNode* node) {
  return node->op == OP_FJP || node->op == OP_TJP || node->op == OP_UJP;
}

// Whether the label starts the block whose statement chain holds the statement.
bool startsOwnBlock(const SymbolEntry* label, WcodeNode* statement) {
  const WcodeNode* first = firstStatementOf(statement);
  return first->op == OP_LAB && first->symbol == label;
}

// The holds that releaseTree gives up decide whether the operands go with the node.
bool lastHold(const WcodeNode* node) {
  return node->refCount <= 1 || ((node->treeFlags & TREE_TAIL_CALL) && node->refCount == 2);
}

WcodeNode* removeTree(BasicBlock* block, WcodeNode* node, bool isStatement, bool keepCounts) {
  // A node that an earlier release freed already (a standard node has no slots then).
  if (!node || node->operandSlots == 0) return nullptr;
  if (isStatement && node->op == OP_END) return node;
  if (isStatement && node == walkState.firstRegisterStore)
    walkState.firstRegisterStore = node->next && node->next->op == OP_SGR ? node->next : nullptr;
  if (lastHold(node)) {
    for (int i = 0; i < node->operandCount; ++i) {
      removeTree(block, node->operand(i), false, keepCounts);
      node->operands()[i] = nullptr;
    }
    node->operandCount = 0;
  }
  if (isStatement && !keepCounts && isTransferTo(node) && node->symbol)
    uncountLabelRef(node->symbol, startsOwnBlock(node->symbol, node) ? 1 : 0);
  if (node->op == OP_STR) {
    // No pending item outlives its store.
    releaseItemsOf(&stores.blockStores, node);
    releaseItemsOf(&stores.carriedStores, node);
    forgetDeferred(node);
  }
  if (isStatement) {
    if (node == walkState.statement) {
      walkState.statementUnlinked = true;
      walkState.resumeAt = node->next;
    }
    unlinkStatement(block, node);
    node->next = nullptr;
    node->prev = nullptr;
  }
  releaseTree(node, false);
  return nullptr;
}

}  // namespace

WcodeNode* removeStatementTree(WcodeNode* node, bool isStatement, bool keepCounts) {
  return removeTree(nullptr, node, isStatement, keepCounts);
}

void deleteStatementsFrom(WcodeNode* statement, bool keepCounts) {
  WcodeNode* first = firstStatementOf(statement);
  BasicBlock* block = blockStartedBy(first);
  WcodeNode* last = first->prev;
  for (;;) {
    WcodeNode* before = last == statement ? nullptr : last->prev;
    if (last->op != OP_END) removeTree(block, last, true, keepCounts);
    if (!before) break;
    last = before;
  }
}

// ---- Register stores -------------------------------------------------------------------------

namespace {

const SymbolEntry* variableOf(const WcodeNode* access) { return aliasOf(access); }

// Two neighbouring register stores may change places when they set different variables,
// neither value reads the other's variable and neither value has a side effect.
bool mayExchange(WcodeNode* p, WcodeNode* c) {
  return variableOf(p) != variableOf(c) && !referencesSymbol(variableOf(p), c) &&
         !referencesSymbol(variableOf(c), p) && !hasSideEffects(p) && !hasSideEffects(c);
}

// The next SGR from the statement on that another SGR follows directly, or null.
WcodeNode* nextRunStart(WcodeNode* statement) {
  for (WcodeNode* s = statement; s; s = s->next)
    if (s->op == OP_SGR && s->next && s->next->op == OP_SGR) return s;
  return nullptr;
}

}  // namespace

void orderRegisterStores(WcodeNode* first, BasicBlock* block) {
  WcodeNode* mark = first;
  for (WcodeNode* s = mark ? mark->next : nullptr; s;) {
    if (s->op != OP_SGR) {
      mark = nextRunStart(s);
      s = mark ? mark->next : nullptr;
      continue;
    }
    WcodeNode* next = s->next;
    for (WcodeNode* c = s; c != mark;) {
      WcodeNode* p = c->prev;
      if (p->height >= c->height) break;
      if (!mayExchange(p, c)) {
        c = p;
        continue;
      }
      unlinkStatement(block, c);
      insertStatementBefore(block, c, p);
      if (p == mark) mark = c;
    }
    s = next;
  }
}

bool storedFirstAtLabel(SymbolEntry* label, const WcodeNode* store) {
  BasicBlock* block = labelBlock(label);
  for (BasicBlock* b = walkState.block; !block && b; b = b->next)
    if (b->first && b->first->op == OP_LAB && b->first->symbol == label) block = b;
  if (!block) return false;
  for (WcodeNode* s = block->first; s; s = s->next)
    if (const WcodeNode* named = findSymbolNode(s, store->symbol))
      return named->op == OP_STR && named == s && covers(named, store);
  return false;
}

WcodeNode* findSymbolNode(WcodeNode* tree, const SymbolEntry* symbol) {
  for (int i = 0; i < tree->operandCount; ++i)
    if (WcodeNode* operand = tree->operand(i))
      if (WcodeNode* found = findSymbolNode(operand, symbol)) return found;
  return tree->symbol == symbol ? tree : nullptr;
}

bool referencesSymbol(const SymbolEntry* symbol, WcodeNode* tree) {
  if (aliasOf(tree) == symbol) return true;
  for (int i = 0; i < tree->operandCount; ++i)
    if (WcodeNode* operand = tree->operand(i))
      if (referencesSymbol(symbol, operand)) return true;
  return false;
}
