// Where the general register parameters of a procedure live: each one that is still only
// in its register either stays there from the entry to the block of its last access (its
// loads and stores become LGR and SGR, KGR markers pin the register at block boundaries
// and jumps, and the blocks bind the register to it), or is stored to memory right after
// its PSTR. Either way it is placed once and no longer waits for the store at entry.
#pragma once

#include <vector>

struct BasicBlock;

// blocks: the procedure's blocks in order, their "in loop" marks set.
void placeRegisterParameters(const std::vector<BasicBlock*>& blocks);
