// The instruction table: per opcode, what the instruction reads, writes, pops and pushes,
// the flags it tests and sets, its cost and its size.
#pragma once
#include <cstddef>
#include <cstdint>

// A mnemonic of up to 12 characters, NUL-padded (a 12-character one has no NUL).
struct Mnemonic {
  char text[12] = {};
  template <size_t N>
  consteval Mnemonic(const char (&literal)[N]) {
    static_assert(N - 1 <= sizeof text, "a mnemonic has at most 12 characters");
    for (size_t i = 0; i + 1 < N; ++i) text[i] = literal[i];
  }
};

struct InstructionInfo {
  Mnemonic name;
  uint8_t classFlags;      // with the next three bytes the little-endian attribute word
  uint8_t operandForms;
  uint8_t effectFlags;
  uint8_t kindFlags;
  uint16_t fpuWord;        // bit 0: uses the x87 unit
  uint16_t peepholeRule;   // 0xFFFF none
  uint16_t implicitWriteMask;
  uint16_t registerUseDef; // register code r: bit 2(r-1) read, bit 2(r-1)+1 written
  uint8_t flagEffects[4];  // ZF SF OF CF
  uint8_t clocks;
  int8_t opcodeBytes;
  uint8_t nameLength;
  uint8_t inverse;         // 0 none
};

// Opcodes: rows of instructionTable, in the order of instructions.def.
enum Opcode : uint8_t {
#define INSTRUCTION(opcode, ...) OPC_##opcode,
#include "codegen/instructions.def"
#undef INSTRUCTION
};

inline constexpr int instructionCount = 0
#define INSTRUCTION(...) +1
#include "codegen/instructions.def"
#undef INSTRUCTION
    ;
extern const InstructionInfo instructionTable[instructionCount];

// classFlags: the operand counts the row accepts in the low nibble, then its class.
inline constexpr uint8_t CLASS_OPERANDS0 = 0x01, CLASS_OPERANDS1 = 0x02, CLASS_OPERANDS2 = 0x04,
                         CLASS_OPERANDS3 = 0x08;
inline constexpr uint8_t CLASS_COMMUTATIVE = 0x10, CLASS_INTEGER_UNIT = 0x20,
                         CLASS_X87_STACK = 0x40, CLASS_SINGLE_OPERAND = 0x80;
// operandForms: the rows that have an inverse.
inline constexpr uint8_t FORM_HAS_INVERSE = 0x40;
// effectFlags.
inline constexpr uint8_t EFFECT_POPS = 0x01, EFFECT_PUSHES = 0x02, EFFECT_IMPLICIT = 0x04,
                         EFFECT_CALL_OR_SHIFT = 0x08, EFFECT_WRITES = 0x10,
                         EFFECT_LOGICAL = 0x20, EFFECT_ARITHMETIC = 0x40, EFFECT_SHIFT = 0x80;
// kindFlags. On the x87 rows bits 4 to 6 tell how the encoder widens the memory form
// and whether the register form reverses; the SETcc rows carry KIND_SET_CONDITION there.
inline constexpr uint8_t KIND_STRING = 0x01, KIND_JUMP = 0x02, KIND_CALL = 0x04,
                         KIND_PSEUDO = 0x08, KIND_X87_SIZED_MEMORY = 0x10,
                         KIND_X87_REVERSIBLE = 0x20, KIND_X87_INTEGER_MEMORY = 0x40,
                         KIND_SET_CONDITION = 0x60, KIND_IMMEDIATE8 = 0x80;
// flagEffects, one byte per flag.
inline constexpr uint8_t FLAG_TESTED = 0x01, FLAG_SET = 0x02, FLAG_TESTED_SET = 0x03,
                         FLAG_CLEARED = 0x04, FLAG_FIXED = 0x08, FLAG_UNDEFINED = 0x10,
                         FLAG_SET_OR_UNDEFINED = 0x12, FLAG_RESTORED = 0x20, FLAG_KEPT = 0x40;
// A flag is written when any of these bits is set.
inline constexpr uint8_t FLAG_WRITTEN_BITS = 0x3E;
inline constexpr uint16_t FPU_USES_X87 = 0x0001;
inline constexpr uint16_t NO_PEEPHOLE_RULE = 0xFFFF;

// The four flag bytes as the peephole matchers test them.
inline uint32_t attributeWord(const InstructionInfo& row) {
  return uint32_t(row.classFlags) | uint32_t(row.operandForms) << 8 |
         uint32_t(row.effectFlags) << 16 | uint32_t(row.kindFlags) << 24;
}
