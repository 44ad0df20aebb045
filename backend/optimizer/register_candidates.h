// The procedure-wide pass at the start of each level-3 walk: it marks the blocks that a
// backward jump spans as in a loop, forwards a value just stored into a private local to
// the loads of the same bytes that follow in its block, deletes a register store of the
// value its register holds already, removes the stores of a private local that nothing
// loads, gives the loads of a local stored once with a constant that constant, and (in
// the second walk) places the register parameters.
#pragma once

struct BasicBlock;

// registerPass: the walk's pass number; register parameters and the loop marks are
// handled in the second walk (1) only.
void assignRegisterCandidates(BasicBlock* blocks, int registerPass);
