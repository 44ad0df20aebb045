// The optimizer's general list element. The reader makes the cells' pool class at
// start-up; the optimizer's list operations take cells from it.
#pragma once
#include <cstdint>
#include <cstring>

struct BasicBlock;

// A list is the address of its first cell, whose previous link is the list's last cell.
struct ListCell {
  ListCell* next;  // first, so that a chain of free cells is linked through it
  ListCell* previous;
  void* item;
  int32_t key;
  int32_t words[2];  // the using pass's own (flags, sub-lists)
};

static_assert(sizeof(BasicBlock*) <= sizeof(ListCell::words));

// Lists whose cells name a block beside their item keep it in the two words.
inline BasicBlock* cellBlock(const ListCell* cell) {
  BasicBlock* block;
  std::memcpy(&block, cell->words, sizeof block);
  return block;
}
inline void setCellBlock(ListCell* cell, BasicBlock* block) { std::memcpy(cell->words, &block, sizeof block); }
