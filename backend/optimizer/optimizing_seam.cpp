// qwopt's passes of a procedure, in their order.
#include "base/back_end_seam.h"
#include "model/compilation_state.h"
#include "model/wcode_node.h"
#include "optimizer/global_optimizer.h"
#include "optimizer/flow_graph.h"
#include "optimizer/local_cse.h"
#include "optimizer/loop_driver.h"
#include "optimizer/register_candidates.h"
#include "optimizer/tree_walk.h"

namespace {

// Local common subexpressions in every block that does not ask to be left alone.
void runLocalCse(BasicBlock* blocks, const char* passName) {
  startPass(blocks);
  ++passStamp;
  for (BasicBlock* block = blocks; block; block = block->next)
    if (!block->commonSubexpressionSkip && block->first) localCse(block->first);
  afterPass(passName, blocks);
}

// The loop passes; the observer sees the flow graph they leave, which goes after it.
void runLoopPasses(BasicBlock* blocks) {
  startPass(blocks);
  optimizeLoops(blocks);
  afterPass("loops", blocks);
  releaseFlowGraph();
}

}  // namespace

// The first walk optimizes a procedure with ENT from level 1; an 'O' option that it meets
// changes the level that the passes after it see. From level 2 local common
// subexpressions and a second walk follow, then the post-pass (optimizeProcedure). At
// level 3, when the first walk met a loop head and cleaned up its jumps, the loop passes
// and local common subexpressions again come before the second walk, and each walk
// begins with the register candidates pass.
BasicBlock* runProcedurePasses(BasicBlock* blocks, bool isEntry) {
  bool optimize = isEntry && optLevel > 0;
  startPass(blocks);
  if (optimize && optLevel >= 3) assignRegisterCandidates(blocks, 0);
  blocks = walkProcedure(blocks, optimize, 1, 0);
  afterPass("walk", blocks);
  if (optLevel >= 2) runLocalCse(blocks, "cse");
  if (optLevel >= 3 && loopHeadSeen) {
    runLoopPasses(blocks);
    runLocalCse(blocks, "cse2");
  }
  // From level 2 a second walk; its nodes carry a stamp of their own.
  if (optLevel >= 2) {
    startPass(blocks);
    ++passStamp;
    if (optimize && optLevel >= 3) assignRegisterCandidates(blocks, 1);
    blocks = walkProcedure(blocks, optimize, 1, 1);
    afterPass("walk2", blocks);
  }
  return blocks;
}
