// The frame finisher: once a procedure has been selected, given registers and improved,
// it settles the frame that the prologues and epilogues were emitted for (frame size,
// saved registers, home area, frame omission, probes) and estimates every instruction's
// size and every code label's offset for the writers.
#pragma once
#include <cstdint>

struct InstructionNode;

// The code-segment offset at which the writers place the procedure being finished.
extern uint32_t codeSegmentOffset;
// The debug-save bits of the registers that the procedure finished last really saves.
extern uint32_t debugRegisterSaveMask;

// Settles the current procedure's frame and the size estimates; the caller has rounded
// tempFrameSize up to 4 and empties the prologue and epilogue tables afterwards.
void finishProcedureFrame();
// What a writer does with a whole procedure before encoding it: tempFrameSize rounded up
// to 4, the frame finished, the prologue and epilogue tables emptied.
void settleProcedureFrame();

// Folds the stack adjustments of the same register next to node (an ADD or SUB of a
// register with an immediate) into it; returns node.
InstructionNode* mergeStackAdjustments(InstructionNode* node);

// Bytes that the operands add to the opcode bytes, by kind1 (0..5) and kind2 (0..16).
extern const int8_t operandBytes[6][17];
// The encoded size that the writers may not exceed for the instruction.
int estimateInstructionSize(const InstructionNode* node);

// The source line of the instruction (0 when the module's line table has none for it).
uint16_t sourceLineOf(const InstructionNode* node);
