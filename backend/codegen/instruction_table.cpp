/*
 * Builds instructionTable by expanding each row of instructions.def through INSTRUCTION, which
 * drops the encoding and derives the name length from the text and FORM_HAS_INVERSE from a nonzero
 * inverse.
 */
#include "codegen/instruction_table.h"

#define ROW_NAME(text) text,

#define FLAGS(zf, sf, of, cf) {FLAG_##zf, FLAG_##sf, FLAG_##of, FLAG_##cf}
#define INSTRUCTION(opcode, text, classFlags, forms, effect, kind, fpu, rule, writes, useDef, flags,   \
                    clocks, bytes, inverse, encoding)                                                 \
  {ROW_NAME(text) classFlags, uint8_t((forms) | ((inverse) ? FORM_HAS_INVERSE : 0)), effect, kind, fpu, \
   rule, writes, useDef, flags, clocks, bytes, uint8_t(sizeof text - 1), inverse},

const InstructionInfo instructionTable[instructionCount] = {
#include "codegen/instructions.def"
};
