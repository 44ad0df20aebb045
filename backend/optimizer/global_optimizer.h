// The global optimizer: improves a procedure's trees before code is generated for them.
#pragma once
#include <cstdint>

struct BasicBlock;

// Stores the level (0 to 3) in optLevel.
void setOptimizationLevel(uint8_t level);
// Optimizes the procedure whose first block is given; returns the first block of the
// result, which may differ or be null.
BasicBlock* optimizeProcedure(BasicBlock* blocks);
