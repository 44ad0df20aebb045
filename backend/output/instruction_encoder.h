// The instruction encoder: one InstructionNode with physical registers to i386 and x87
// machine code at the cursor of the open code record (see code_sink.h).
#pragma once
#include <cstdint>

#include "codegen/instruction_table.h"

struct InstructionNode;

// Per instruction row three forms of two bytes: form 0 for immediate, address and target
// operands, form 1 for register operands, form 2 for memory operands. The first byte is
// the opcode, or 0x0F of a two-byte opcode; the second the ModRM template with the /digit
// in its reg field, the second opcode byte after 0x0F, OPCODE_ALONE for a one-byte
// instruction without operand bytes, or OPCODE_OWN_RULE. A form the row lacks is 00 00.
struct OpcodeForms {
  uint8_t form[3][2];
};
inline constexpr uint8_t OPCODE_ALONE = 0xFE, OPCODE_OWN_RULE = 0xFF;
extern const OpcodeForms opcodeFormTable[instructionCount];

// Flag-word bits of an InstructionNode that the encoder reads.
inline constexpr uint16_t NODE_CODE_OFFSET = 0x0002;     // an address without symbol is a code offset
inline constexpr uint16_t NODE_FAR16_REFERENCE = 0x0080;  // 16:16 reference
inline constexpr uint16_t NODE_NO_SIZE_PREFIX = 0x0100;
inline constexpr uint16_t NODE_CODE_SELECTOR = 0x0200;   // an address without symbol is the code selector
inline constexpr uint16_t NODE_FAR32_TARGET = 0x8000;    // 16:32 far target

// Writes the instruction's bytes, its fixups and its pending references. shortJump
// chooses the form of a JMP or Jcc to a label; a short jump to a label not yet placed
// gets the displacement 0, and the caller registers its 8-bit pending reference. An
// instruction the encoder has no bytes for is internal error 6.
void encodeInstruction(InstructionNode* node, bool shortJump);
