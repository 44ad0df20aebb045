// The jump clean-up after an optimizing walk: jumps threaded through blocks that only
// jump on or return, blocks that nothing reaches removed, a block merged into its only
// predecessor, a conditional jump over an unconditional one turned into one reversed
// jump, and stores to the procedure's locals right before a return deleted; repeated
// until nothing changes. The label reference table stays in step throughout.
#pragma once

struct BasicBlock;
struct WcodeNode;

// Tidies the walk's block list (walkState.firstBlock, which it may replace); with
// returnArgument set a jump to a block that only returns becomes the return.
void cleanUpJumps(int returnArgument, int pass);
// Sends the jump in the block on through blocks that only jump on or hold no code.
WcodeNode* threadJump(WcodeNode* jump, BasicBlock* block, int returnArgument);
// Whether code may go from block a into block b with the registers as they are bound:
// a is absent, either binds nothing, or both bind the same general registers alike.
bool sameRegisterState(const BasicBlock* a, const BasicBlock* b);
// The clean-up of a block that starts with the label: the jump before it that only goes
// to it, the block when nothing else reaches it, the merge into the block before it
// when that is the only way in. Returns whether anything changed.
bool cleanUpLabelBlock(BasicBlock* previous, BasicBlock*& block, WcodeNode* label);
