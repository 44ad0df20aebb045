// Services that the optimizer's passes share: the executable neighbours of a statement
// and the pool of list cells that the passes build their work lists from.
#pragma once

struct WcodeNode;

// Whether the statement's operator produces no code (the passes skip it).
bool isDeclarative(const WcodeNode* statement);
// The nearest statement before (after) the given one in its block whose operator is not
// declarative, or null.
WcodeNode* previousExecutable(WcodeNode* statement);
WcodeNode* nextExecutable(WcodeNode* statement);

// One entry of a work list; a list is the address of its first cell.
struct ListCell {
  ListCell* next;
  void* item;
  ListCell* sublist;
  int flags;
};
// Links a new cell for the item at the end (front) of the list.
ListCell* appendCell(void* item, ListCell** list);
ListCell* pushCell(void* item, ListCell** list);
// Gives every cell of the list, and of the lists under its cells, back to the pool.
void freeCellList(ListCell* list);
