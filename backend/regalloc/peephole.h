// The peephole pass over one piece of the instruction list, and its switch.
#pragma once
#include <cstdint>

struct InstructionNode;

// The peephole pass runs from level 2 on.
void enablePeephole(uint8_t level);
bool peepholeEnabled();
// Runs the rules over the current piece, last instruction first.
void peepholeOptimize();
// The walk's bookkeeping: an examined instruction gives up its register uses, and the
// pattern variables are cleared before every path.
void consumeInstructionUses(InstructionNode* node);
void resetPeepholeBindings();
