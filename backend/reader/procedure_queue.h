// The procedures of the code stream, handed out one at a time as lists of blocks.
#pragma once

struct BasicBlock;

// The block list of the next procedure, or null when the code stream has no more.
BasicBlock* nextProcedure();
// Gives the procedure's blocks back at its end.
void releaseProcedure(BasicBlock* blocks);
