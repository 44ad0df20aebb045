// The global optimizer: improves a procedure's trees before code is generated for them.
#pragma once
#include <cstdint>

struct BasicBlock;

// Stores the level (0 to 3) in optLevel.
void setOptimizationLevel(uint8_t level);
// Optimizes the procedure whose first block is given; returns the first block of the
// result, which may differ; null only for null.
BasicBlock* optimizeProcedure(BasicBlock* blocks);
// Set by the walk when it meets a loop-head label, cleared at the start of each procedure
// and by a walk that could not clean up its jumps; the loop passes run only when it is set.
extern bool loopHeadSeen;
// The last pass: every node that names a local (storage class 1) and uses its home adds
// one to the local's use count, which decides whether the level-3 frame layout gives the
// local a slot. In a block that binds registers to variables, the later loads (LGR) of a
// floating register variable that no register store separates from the one before share
// that one's node, and a jump that reads a register variable is followed by a store of it
// that stores nothing, so that its register stays alive past the jump.
void optimizerPostPass(BasicBlock* blocks);

// Test tools watch the passes: once set, the observer is called after every pass of
// optimizeProcedure with the pass's name and the procedure's blocks as they stand.
using PassObserver = void (*)(const char* passName, BasicBlock* blocks);
void setPassObserver(PassObserver observer);
// Before a pass: messages carry the line of the procedure's first statement.
void startPass(BasicBlock* blocks);
// After a pass: the observer, when one is set, sees the blocks.
void afterPass(const char* passName, BasicBlock* blocks);
