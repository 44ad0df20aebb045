// What every pass of the optimizer keeps true of a procedure's blocks, checked after a
// pass: each node's use and reference counts equal its holders (the parents whose operand
// slots or argument chains point to it, and the statement list for a statement);
// statements of a block and blocks of a procedure are doubly linked, the last one's next
// link null and the first one's previous link pointing to the last; each block's register
// count and mask (and those of the procedure's entry register state) name exactly the
// registers its slots bind; no two blocks hold the same cell list; each label of the
// label reference table counts the jumps to it, one more when its block is fallen into,
// and the jumps from its own block.
#pragma once
#include <string>

struct BasicBlock;

// The first fault of the procedure's blocks as one line of text, empty when there is none.
// Broken links, cycles included, are reported, never followed without end. The label
// table is the procedure's: the driver empties it before the procedure's first pass.
std::string treeInvariantFault(BasicBlock* blocks);
// Checks the blocks after the named pass, and the loop passes' flow graph while one is
// built (flowGraphFault); a fault ends the run with the internal error
// (severity 16), after a line on standard error that names the pass and the fault. Has
// the shape of a pass observer.
void checkTreeInvariants(const char* passName, BasicBlock* blocks);
