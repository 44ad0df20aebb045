// The loop passes of one procedure, at level 3 after local common subexpressions when
// the first walk met a loop head and could clean up its jumps.
#pragma once

struct BasicBlock;

// Builds the flow graph and works on each natural loop, inner loops first; messages of
// the loop passes name the line of the loop's header ("in loop starting at line"). A
// procedure with an indirect jump is left as it is. The graph stays built for the pass
// observer; releaseFlowGraph gives it back.
void optimizeLoops(BasicBlock* blocks);
