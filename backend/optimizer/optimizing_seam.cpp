// qwopt's passes of a procedure, in their order.
#include "base/back_end_seam.h"
#include "model/compilation_state.h"
#include "model/wcode_node.h"
#include "optimizer/global_optimizer.h"
#include "optimizer/local_cse.h"
#include "optimizer/tree_walk.h"

namespace {

// Local common subexpressions in every block that does not ask to be left alone.
void runLocalCse(BasicBlock* blocks) {
  startPass(blocks);
  ++passStamp;
  for (BasicBlock* block = blocks; block; block = block->next)
    if (!block->commonSubexpressionSkip && block->first) localCse(block->first);
  afterPass("cse", blocks);
}

}  // namespace

// The first walk optimizes a procedure with ENT from level 1; an 'O' option that it meets
// changes the level that the passes after it see. From level 2 local common
// subexpressions and a second walk follow, then the post-pass (optimizeProcedure).
BasicBlock* runProcedurePasses(BasicBlock* blocks, bool isEntry) {
  bool optimize = isEntry && optLevel > 0;
  startPass(blocks);
  blocks = walkProcedure(blocks, optimize, 1, 0);
  afterPass("walk", blocks);
  if (optLevel >= 2) runLocalCse(blocks);
  // From level 2 a second walk; its nodes carry a stamp of their own.
  if (optLevel >= 2) {
    startPass(blocks);
    ++passStamp;
    blocks = walkProcedure(blocks, optimize, 1, 1);
    afterPass("walk2", blocks);
  }
  return blocks;
}
