// qwplain's passes of a procedure: one walk with the reduced handlers.
#include "base/back_end_seam.h"
#include "optimizer/global_optimizer.h"
#include "optimizer/tree_walk.h"

BasicBlock* runProcedurePasses(BasicBlock* blocks, bool) {
  startPass(blocks);
  blocks = walkProcedure(blocks, false, 1, 0);
  afterPass("walk", blocks);
  return blocks;
}
