// The global optimizer: improves a procedure's trees before code is generated for them.
#pragma once
#include <cstdint>

struct BasicBlock;

// Stores the level (0 to 3) in optLevel.
void setOptimizationLevel(uint8_t level);
// Optimizes the procedure whose first block is given; returns the first block of the
// result, which may differ or be null.
BasicBlock* optimizeProcedure(BasicBlock* blocks);
// The last pass: every node that names a local (storage class 1) and uses its home adds
// one to the local's use count, which decides whether the level-3 frame layout gives the
// local a slot.
void optimizerPostPass(BasicBlock* blocks);

// Test tools watch the passes: once set, the observer is called after every pass of
// optimizeProcedure with the pass's name and the procedure's blocks as they stand.
using PassObserver = void (*)(const char* passName, BasicBlock* blocks);
void setPassObserver(PassObserver observer);
