// The tree walk: every statement tree of a procedure, operands before operators, each
// node handed to the handler that operatorTable's optimizer column lists for its
// operator, the handler's result stored back in the parent's operand slot. The walk's
// handlers fold jumps on constant conditions, drop POPs of values without side effects
// and self-assignments, settle the type of constants and pass STO to its folder.
#pragma once
#include <cstdint>

struct BasicBlock;
struct WcodeNode;

// Walks the procedure's blocks in order; returns the first block of the result (blocks
// left empty are dropped).
BasicBlock* walkProcedure(BasicBlock* blocks, bool optimize, int cleanUp, int pass);
// Walks one tree; returns the node that replaces it, null when the statement was deleted.
WcodeNode* walkTree(WcodeNode* node);
// a + (-b) and (-b) + a become a - b over the whole tree.
WcodeNode* rewriteNegatedAdds(WcodeNode* node);
// Whether the ancestors on the parent stack let the node be computed in a narrower size.
bool narrowingAllowed(const WcodeNode* node);
// The ancestor depth levels above the node being handled (0: its parent), null beyond
// the statement root.
WcodeNode* walkAncestor(int depth);

// Enters the walk's handlers in operatorTable's optimizer column.
void registerWalkHandlers();

// The parent stack's capacity, for the tests.
int walkStackCapacity();
