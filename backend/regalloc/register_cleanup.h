// The clean-up of a piece after register assignment at level 3: one forward walk over its
// physical code that numbers register contents and removes or simplifies what the
// assignment made redundant (copies between registers holding the same contents, a copy
// refilled right after it, a clearing XOR before a masked partial load, split stack
// adjustments, an LEA that only steps its register). It reads the register snapshots the
// walk took at its jumps and empties them at the end.
#pragma once
#include <cstdint>

// The clean-up of the current piece, from its first instruction.
void cleanupAssignedPiece();

// The walk's current instruction is MOV t,s between the general registers t and s (1-6).
// When the instruction after it refills s from another register x, the reads of the copy
// that follow are renamed to s and the refill moves behind them: both moves go and one
// MOV s,x stands after the last renamed instruction. Returns whether it did; on failure
// nothing is changed.
bool propagateRegisterCopy(uint8_t t, uint8_t s);
