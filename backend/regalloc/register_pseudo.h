// The register pseudo-instructions as the backward assignment walk meets them: REGASGP
// (values that must stand in registers here), REGASFP (x87, consumed by the x87 pass),
// REGDEP (the values live in registers and their costs), REGCMUL, REGLOOP, REGSPIL (a
// value to place, with its ranked victims) and REGRSZ (a register value changes size).
// Each handler works on the walk's current instruction, inserts its repairs after it,
// and leaves the current instruction where the walk goes on: the instruction above a
// removed pseudo-instruction (none at the piece's head), or a REGRSZ turned into a real
// instruction, which the walk then assigns as any other.
#pragma once
#include <cstdint>

struct InstructionNode;

using PseudoInstructionHandler = void (*)();

// A register pseudo-instruction, REGASGP to REGRSZ.
bool isPseudoInstruction(const InstructionNode* node);

// Indexed by opcode - pseudoHandlerBase (REGASGP 156 .. REGRSZ 162); entry 0 is unused.
inline constexpr uint8_t pseudoHandlerBase = 155;
inline constexpr int pseudoHandlerCount = 8;
extern const PseudoInstructionHandler pseudoInstructionHandlers[pseudoHandlerCount];

// One or more consecutive REGASGP.
void placeRequiredRegisters();
// REGASFP: stepped over.
void passFloatRegisters();
void applyRegisterDependencies();
void noteLoopCandidate();
void spillForPlacement();
// One or more consecutive REGRSZ.
void resizeRegisterValues();
