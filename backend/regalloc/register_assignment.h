// Register assignment and the peephole pass over one piece of the instruction list.
#pragma once
#include <cstdint>

// The peephole pass runs from level 2 on.
void enablePeephole(uint8_t level);
bool peepholeEnabled();
void peepholeOptimize();
void assignRegisters();

// The handlers of the register pseudo-instructions REGASGP..REGRSZ, indexed by opcode
// minus 155 (entry 0 unused). Each works on the walk's current instruction and leaves it
// at the instruction at which the walk goes on.
extern void (*pseudoInstructionHandlers[8])();

// The backward walk over the current piece that gives every virtual register of it a
// physical register; registers start empty and are free again at the piece's end.
void walkPieceRegisters();
// The walk, then the release of the piece's own virtual registers.
void assignPieceRegisters();
