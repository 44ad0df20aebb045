// Where the x87 register parameters of a procedure live: along the straight-line start of
// the procedure each one that is still only in its register stays there, its loads
// becoming LGR, until its last access, or until a point that its register does not
// survive or that leaves the straight line, where it is stored to memory. x87 KGR
// markers give the register stack's layout at each block's start, at each jump passed on
// the way and at the end of each block that leads on. A parameter that cannot stay (its
// address is taken, or an access reads part of it) is left to the store at entry.
#pragma once

#include <vector>

struct BasicBlock;

// blocks: the procedure's blocks in order, their "in loop" marks set.
void placeX87Parameters(const std::vector<BasicBlock*>& blocks);
