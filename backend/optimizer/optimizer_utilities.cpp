/*
 * Small tree, block and list operations that rewrite structures in place. Statements, blocks and
 * list cells share one link scheme: the first element's backward link leads to the last one, while
 * the last one's next is null. The searches and edits here both rely on that scheme and restore
 * it. Cells come from one pool and return to it singly or as a whole chain. The alias test goes
 * through two tables of number lists and sorts a set when it is first searched.
 */
#include "optimizer/optimizer_utilities.h"

#include <algorithm>
#include <cstring>

#include "base/arena.h"
#include "model/compilation_state.h"
#include "model/operator_table.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "reader/record_reader.h"
#include "wcode_format.h"

// The operator must be one of the six comparisons, since anything not listed falls into the LEQ
// case and yields GRT.
uint8_t invertedComparison(uint8_t op) {
  switch (op) {
    case OP_EQU: return OP_NEQ;
    case OP_NEQ: return OP_EQU;
    case OP_GEQ: return OP_LES;
    case OP_LES: return OP_GEQ;
    case OP_GRT: return OP_LEQ;
    default: return OP_GRT;  // LEQ
  }
}

bool isDeclarative(const WcodeNode* statement) {
  return operatorTable[statement->op].flags & OPF_DECLARATIVE;
}

namespace {

// The first statement of a block is the one whose previous link (the block's last
// statement) does not lead back to it.
bool isFirstStatement(const WcodeNode* statement) {
  return !statement->prev || statement->prev->next != statement;
}

// Searches back from before, down to the first statement of the block (inclusive).
WcodeNode* executableAtOrBefore(WcodeNode* before) {
  // The test for the first statement ends the walk; following prev from there would wrap to the
  // block's end and never stop.
  for (WcodeNode* s = before; s; s = isFirstStatement(s) ? nullptr : s->prev)
    if (!isDeclarative(s)) return s;
  return nullptr;
}

// The pool class that the reader made at start-up (one of its own outside a run).
PoolClass* cellPool() {
  if (!treeReader.listCellPool) treeReader.listCellPool = poolForSize(sizeof(ListCell));
  return treeReader.listCellPool;
}

ListCell* newCell(void* item) {
  auto* cell = static_cast<ListCell*>(poolAlloc(cellPool()));
  *cell = ListCell{};
  cell->item = item;
  return cell;
}

}  // namespace

// Null comes back as null here, whereas nextExecutable reads its argument at once and needs a real
// statement.
WcodeNode* firstExecutable(WcodeNode* statement) {
  if (!statement || !isDeclarative(statement)) return statement;
  return nextExecutable(statement);
}

WcodeNode* nextExecutable(WcodeNode* statement) {
  for (WcodeNode* s = statement->next; s; s = s->next)
    if (!isDeclarative(s)) return s;
  return nullptr;
}

WcodeNode* previousExecutable(WcodeNode* statement) {
  // From the first statement, its previous link is the block's last statement.
  return executableAtOrBefore(statement->prev);
}

WcodeNode* previousExecutableOrNull(WcodeNode* statement) {
  return isFirstStatement(statement) ? nullptr : executableAtOrBefore(statement->prev);
}

WcodeNode* blockAtDistance(const WcodeNode* statement, BasicBlock* from, int n) {
  // Blocks are matched by the identity of their first statement, so a statement from the middle of
  // a block finds nothing.
  BasicBlock* block = from;
  while (block && block->first != statement) block = block->next;
  for (; block && n > 0; --n) block = block->next;
  for (; block && n < 0; ++n) block = block->prev;
  return block ? block->first : nullptr;
}

BasicBlock* unlinkBlock(BasicBlock* first, BasicBlock* block) {
  BasicBlock* next = block->next;
  if (block == first) {
    // The new first block inherits the link to the last one. With two blocks A and B, A's prev is
    // B, so removing A leaves B pointing to itself, as a list of one must.
    if (next) next->prev = block->prev == block ? next : block->prev;
    return next;
  }
  block->prev->next = next;
  // Without a next block the removed one was the last, so the first block's prev has to move to
  // the new last block.
  if (next) next->prev = block->prev;
  else first->prev = block->prev;
  return first;
}

// The block must be unlinked beforehand, because its next link now chains the free list; a caller
// walking the blocks has to read next before this call.
void freeBlock(BasicBlock* block) {
  freeCellList(static_cast<ListCell*>(block->cells));
  block->cells = nullptr;
  block->next = blockFreeList;
  blockFreeList = block;
}

void copyRegisterPart(BasicBlock* into, const BasicBlock* from) {
  into->commonSubexpressionSkip = from->commonSubexpressionSkip;
  into->flags = from->flags;
  into->flags2 = from->flags2;
  into->inLoop = from->inLoop;
  into->addressValueCount = from->addressValueCount;
  into->registerCount = from->registerCount;
  into->registerUseMask = from->registerUseMask;
  for (int i = 0; i < 6; ++i) into->generalRegisters[i] = from->generalRegisters[i];
  for (int i = 0; i < 8; ++i) into->floatRegisters[i] = from->floatRegisters[i];
}

ListCell* pushCell(void* item, ListCell** list) {
  ListCell* cell = newCell(item);
  // A cell alone in its list is its own previous, which lets appendCell find the last cell without
  // a walk.
  cell->previous = *list ? (*list)->previous : cell;
  cell->next = *list;
  if (*list) (*list)->previous = cell;
  *list = cell;
  return cell;
}

ListCell* appendCell(void* item, ListCell** list) {
  if (!*list) return pushCell(item, list);
  ListCell* cell = newCell(item);
  ListCell* last = (*list)->previous;
  last->next = cell;
  cell->previous = last;
  (*list)->previous = cell;
  return cell;
}

ListCell* findCellByItem(const void* item, ListCell* list) {
  for (ListCell* cell = list; cell; cell = cell->next)
    if (cell->item == item) return cell;
  return nullptr;
}

ListCell* findCellByKey(int32_t key, ListCell* list) {
  for (ListCell* cell = list; cell; cell = cell->next)
    if (cell->key == key) return cell;
  return nullptr;
}

ListCell* findOrAddCell(void* item, ListCell** list, bool add) {
  if (ListCell* cell = findCellByItem(item, *list)) return cell;
  return add ? pushCell(item, list) : nullptr;
}

void removeCell(ListCell* cell, ListCell** list) {
  ListCell* first = *list;
  if (cell == first) {
    *list = cell->next;
    // The new first cell takes over the link to the last; when it is the only one left, that link
    // already points to itself.
    if (cell->next) cell->next->previous = cell->previous;
  } else {
    cell->previous->next = cell->next;
    if (cell->next) cell->next->previous = cell->previous;
    else first->previous = cell->previous;
  }
  poolRelease(cellPool(), cell);
}

void freeCellList(ListCell* list) {
  if (!list) return;
  // The last cell, reached through the first one's previous, is joined to the pool's free list, so
  // the cost does not grow with the length. The argument must be the list's first cell, and the
  // caller's own pointer is left unchanged and must be dropped.
  PoolClass* pool = cellPool();
  list->previous->next = static_cast<ListCell*>(pool->freeList);
  pool->freeList = list;
}

bool escapes(const SymbolEntry* symbol) {
  // A missing symbol counts as escaping, the cautious answer. Parts are searched recursively, so
  // one nested part with its address taken is enough.
  if (!symbol) return true;
  if (symbol->symbolFlags2 & SYM2_ADDRESS_TAKEN) return true;
  for (const SymbolEntry* part = symbol->firstPart; part; part = part->nextPart)
    if (escapes(part)) return true;
  return false;
}

bool computesAlone(const WcodeNode* node) {
  switch (node->op) {
    case OP_ADD: case OP_MPY: case OP_DIV: case OP_MOD:
      return node->type == WDT_SIGNED || node->type == WDT_UNSIGNED || node->type == WDT_FLOATING;
    default: return true;
  }
}

bool isPrivateLocal(const SymbolEntry* symbol) {
  return symbol && (symbol->storageClass == STORAGE_AUTOMATIC || symbol->storageClass == STORAGE_PARAMETER) &&
         !escapes(symbol);
}

namespace {
// The node names the temporary: an access of the type and size, made by this pass now.
void nameTemporary(WcodeNode* node, uint8_t op, SymbolEntry* temporary, uint8_t type, int32_t size) {
  node->op = op;
  node->formatClass = FmtSymRef;
  node->symbol = temporary;
  node->aux = temporary;
  node->type = type;
  node->size = size;
  node->stamp = passStamp;
}
}  // namespace

// The value's own counts stay as they are: the use its former holder had passes to the store.
WcodeNode* temporaryStore(SymbolEntry* temporary, WcodeNode* value) {
  WcodeNode* store = allocTreeNode(standardOperandSlots);
  nameTemporary(store, OP_STR, temporary, value->type, value->size);
  store->line = value->line;
  store->operandCount = 1;
  store->operands()[0] = value;
  store->useCount = store->refCount = 1;
  setHeightAbove(store, value->height);
  return store;
}

WcodeNode* temporaryLoad(SymbolEntry* temporary, uint8_t type, int32_t size) {
  WcodeNode* load = allocTreeNode(standardOperandSlots);
  nameTemporary(load, OP_LOD, temporary, type, size);
  load->height = 1;
  load->useCount = load->refCount = 1;
  return load;
}

// The node is rewritten in place so that its holders need no change. Clearing also wipes its
// statement links and operand pointers, so it must not be a linked statement, and the former
// operands' counts are not lowered here.
void becomeTemporaryLoad(WcodeNode* node, SymbolEntry* temporary) {
  int32_t uses = node->useCount;
  // The slot count must survive the clearing, since it records how many operand pointers lie
  // behind the node.
  uint16_t slots = node->operandSlots, line = node->line;
  uint8_t type = node->type;
  int32_t size = node->size;
  std::memset(static_cast<void*>(node), 0, sizeof(WcodeNode) + slots * sizeof(WcodeNode*));
  nameTemporary(node, OP_LOD, temporary, type, size);
  node->line = line;
  node->operandSlots = slots;
  node->height = 1;
  node->useCount = node->refCount = uses;
}

void sortInts(int32_t* numbers, int32_t count) {
  if (count == 2) {
    if (numbers[1] < numbers[0]) std::swap(numbers[0], numbers[1]);
    return;
  }
  // Insertion sort over shrinking gaps: five numbers are sorted with gap 2, then 1, and the last
  // pass leaves them in order. Counts of 0 and 1 give gap 0 and do nothing.
  for (int32_t gap = count / 2; gap > 0; gap /= 2)
    for (int32_t i = gap; i < count; ++i)
      for (int32_t j = i; j >= gap && numbers[j] < numbers[j - gap]; j -= gap)
        std::swap(numbers[j], numbers[j - gap]);
}

namespace {

// The list of a number, or null when none was defined under it.
NumberList* numberList(NumberLists& lists, int64_t number) {
  if (number <= 0 || number >= lists.capacity || !lists.lists[number].numbers) return nullptr;
  return &lists.lists[number];
}

bool setHolds(NumberList* set, int32_t number) {
  // The set is sorted in place once and marked, as the binary search needs ascending order; code
  // that adds numbers later must clear the mark.
  if (!set->sorted) {
    sortInts(set->numbers, set->count);
    set->sorted = true;
  }
  return std::binary_search(set->numbers, set->numbers + set->count, number);
}

}  // namespace

bool mayAlias(const SymbolEntry* a, const SymbolEntry* b) {
  if (!a || !b) return true;
  if (a->storageValue == 0 || b->storageValue == 0) return false;
  // For example, if b's storageValue is 5 and list 5 of the first table holds 2 and 7, sets 2 and
  // 7 of the second table are searched for a's number. Undefined sets are skipped.
  NumberList* aliasClass = numberList(numberListsA, b->storageValue);
  if (!aliasClass) return false;
  for (int32_t i = 0; i < aliasClass->count; ++i)
    if (NumberList* set = numberList(numberListsB, aliasClass->numbers[i]))
      if (setHolds(set, int32_t(a->number))) return true;
  return false;
}
