// Loop-invariant code motion: what a loop computes or stores the same way on every
// iteration moves into the loop's preheader. An expression is computed once there into a
// compiler temporary, and its place in the loop loads the temporary; a store of an
// invariant value to a variable that the loop does not read before it moves as it is.
// The pass scans the loop again until a scan moves nothing, so an expression whose
// operands became temporaries moves in the next scan.
#pragma once

#include <functional>

struct BasicBlock;
struct LoopRecord;

// Works on the loop's blocks; the preheader is asked for the first time something moves.
void hoistInvariants(LoopRecord* loop);

// The same over the blocks from header to latch along the next links (the header starts
// with the label that the latch's back jump names); preheader gives the block that runs
// once before the loop and is called at most once.
void hoistLoopInvariants(BasicBlock* header, BasicBlock* latch, const std::function<BasicBlock*()>& preheader);
