#include "optimizer/loop_driver.h"

#include <cstdint>

#include "base/messages.h"
#include "model/wcode_node.h"
#include "optimizer/flow_graph.h"
#include "optimizer/induction_variables.h"
#include "optimizer/loop_invariants.h"
#include "optimizer/loop_unrolling.h"

namespace {

// The line of the loop's header with the top bit, which messages print as the line the
// loop starts at.
int32_t loopLine(const LoopRecord* loop) {
  const WcodeNode* first = loop->header->block->first;
  return int32_t(0x80000000u | (first ? first->line : 0u));
}

}  // namespace

void optimizeLoops(BasicBlock* blocks) {
  if (!findLoops(blocks)) return;
  // A pass may remove the loop it works on: the next one is taken first.
  for (LoopRecord* loop = loopList; loop;) {
    LoopRecord* next = loop->next;
    messageContext.currentLine = loopLine(loop);
    // Loop-invariant code motion comes first, then the unrolling; a loop that stays has
    // its induction variables reduced and may get loop registers.
    hoistInvariants(loop);
    if (!unrollLoop(loop)) reduceInductionVariables(loop);
    loop = next;
  }
}
