#include "optimizer/global_optimizer.h"

#include "reader/compilation_state.h"

void setOptimizationLevel(uint8_t level) { optLevel = level; }

// A stand-in until the optimizer exists: the trees stay as they are.
BasicBlock* optimizeProcedure(BasicBlock* blocks) { return blocks; }
