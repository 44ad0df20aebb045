// The tree walk: every statement tree of a procedure, operands before operators, each
// node handed to the handler that operatorTable's optimizer column lists for its
// operator, the handler's result stored back in the parent's operand slot. On every walk
// the handlers fold jumps on constant conditions, drop POPs of values without side
// effects and self-assignments, settle the type of constants and pass STO to its folder;
// qwopt's also drop a NOT or CONV from a condition, settle jumps on a shared condition,
// drop what follows an unconditional transfer and chain __strcat onto the string call
// before it. A walk that optimizes also deletes dead stores, moves post-increments down
// their block, counts the label references, turns __abs, __labs and __fabs into ABS and
// orders runs of register stores.
#pragma once
#include <cstdint>

struct BasicBlock;
struct SymbolEntry;
struct WcodeNode;

// What the handlers of the walk that runs share.
struct WalkState {
  bool optimize = false;
  int pass = 0;                 // 0 the first walk of a procedure, 1 the second
  BasicBlock* block = nullptr;  // the block being walked
  WcodeNode* statement = nullptr;
  BasicBlock* firstBlock = nullptr;
  // The current block's first SGR that another SGR follows directly.
  WcodeNode* firstRegisterStore = nullptr;
  bool cleansUpJumps = false;   // cleared by CMP and IJMP
  SymbolEntry* procedure = nullptr;  // ENT's symbol
  // Set when a handler unlinked the current statement: the walk goes on at resumeAt.
  bool statementUnlinked = false;
  WcodeNode* resumeAt = nullptr;
};
extern WalkState walkState;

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
