// Services that the optimizer's passes share: the executable neighbours of a statement,
// the pool of list cells that the passes build their work lists from, a small sort and
// the alias test between two symbols.
#pragma once
#include <cstdint>

#include "model/list_cell.h"

struct BasicBlock;
struct SymbolEntry;
struct WcodeNode;

// The comparison that holds exactly when the given one does not, for integer operands
// (EQU and NEQ, GEQ and LES, GRT and LEQ).
uint8_t invertedComparison(uint8_t op);

// Whether the statement's operator produces no code (the passes skip it).
bool isDeclarative(const WcodeNode* statement);
// The statement itself when it is executable, else the nearest later executable one of
// its block, or null.
WcodeNode* firstExecutable(WcodeNode* statement);
// The nearest statement after the given one in its block whose operator is not
// declarative, or null.
WcodeNode* nextExecutable(WcodeNode* statement);
// The nearest earlier executable statement of the block; from the block's first
// statement the search starts at the block's last one (the passes rely on that).
WcodeNode* previousExecutable(WcodeNode* statement);
// The same, but null for the block's first statement.
WcodeNode* previousExecutableOrNull(WcodeNode* statement);

// The first statement of the block n blocks after (n < 0: before, the first block's
// previous link leading to the last) the block, from the given one on, that the
// statement starts; null when no block starts with it or a link ends before.
WcodeNode* blockAtDistance(const WcodeNode* statement, BasicBlock* from, int n);

// Takes the block out of the procedure's list that starts with first (whose prev leads
// to the last block); returns the list's first block.
BasicBlock* unlinkBlock(BasicBlock* first, BasicBlock* block);
// Gives the block and its cell list back.
void freeBlock(BasicBlock* block);
// The block takes the other's register part: its bindings and flags, never its cell list,
// which stays the other block's own.
void copyRegisterPart(BasicBlock* into, const BasicBlock* from);

// A new cell for the item linked at the end (front) of the list.
ListCell* appendCell(void* item, ListCell** list);
ListCell* pushCell(void* item, ListCell** list);
// The first cell of the list that holds the item, or null.
ListCell* findCellByItem(const void* item, ListCell* list);
// The first cell of the list with the key, or null.
ListCell* findCellByKey(int32_t key, ListCell* list);
// The item's cell; when it has none and add is set, a new first cell for it, else null.
ListCell* findOrAddCell(void* item, ListCell** list, bool add);
// Unlinks the cell from the list and gives it back to the pool.
void removeCell(ListCell* cell, ListCell** list);
// Gives every cell of the list back to the pool in one step.
void freeCellList(ListCell* list);

// Whether a pointer or any callee may read or write the variable: the address of it or
// of one of its parts was taken (by a load of the address or by static data).
bool escapes(const SymbolEntry* symbol);
// Whether the node's value is code of its own: ADD, MPY, DIV and MOD of other than integer
// and floating types (a scaled index of an address) are code only as part of the address
// that holds them, and have no register of their own to share or keep.
bool computesAlone(const WcodeNode* node);
// A local or parameter that nothing but its own stores changes: no pointer or callee
// reaches it.
bool isPrivateLocal(const SymbolEntry* symbol);

// The loop passes' compiler temporaries: a store of the value to the temporary, held once;
// a new load of it (type and size given); the node becoming a load of it, keeping its
// holders. Each is made now (passStamp).
WcodeNode* temporaryStore(SymbolEntry* temporary, WcodeNode* value);
WcodeNode* temporaryLoad(SymbolEntry* temporary, uint8_t type, int32_t size);
void becomeTemporaryLoad(WcodeNode* node, SymbolEntry* temporary);

// Sorts count numbers ascending in place.
void sortInts(int32_t* numbers, int32_t count);
// Whether a store through b may change a: true when either is missing; false when
// either has no alias class; otherwise whether a's number is in one of the alias sets
// (SYMB) that b's alias class (SYMA) lists. Not symmetric.
bool mayAlias(const SymbolEntry* a, const SymbolEntry* b);
