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

// Opcodes: rows of instructionTable.
enum Opcode : uint8_t {
  OPC_BADOP = 0, OPC_ADC = 1, OPC_ADD = 2, OPC_ALIGN = 3, OPC_AND = 4, OPC_BEGEPIL = 5,
  OPC_BOUND = 6, OPC_CALL = 7, OPC_CALL_FAR = 8, OPC_CBW = 9, OPC_CDQ = 10, OPC_CLC = 11,
  OPC_CLD = 12, OPC_CLI = 13, OPC_CMC = 14, OPC_CMP = 15, OPC_CMPSB = 16, OPC_CMPSW = 17,
  OPC_CMPSD = 18, OPC_CWD = 19, OPC_DB = 20, OPC_DD = 21, OPC_DEC = 22, OPC_DIV = 23,
  OPC_DQ = 24, OPC_DT = 25, OPC_DW = 26, OPC_ENDP = 27, OPC_ENTER = 28, OPC_FS = 29,
  OPC_FABS = 30, OPC_FADD = 31, OPC_FADDP = 32, OPC_FBLD = 33, OPC_FBSTP = 34, OPC_FCHS = 35,
  OPC_FCLEX = 36, OPC_FCOM = 37, OPC_FCOMP = 38, OPC_FCOMPP = 39, OPC_FCOS = 40, OPC_FDECSTP = 41,
  OPC_FDIV = 42, OPC_FDIVP = 43, OPC_FDIVR = 44, OPC_FDIVRP = 45, OPC_FFREE = 46, OPC_FIADD = 47,
  OPC_FICOM = 48, OPC_FICOMP = 49, OPC_FINCSTP = 50, OPC_FIDIV = 51, OPC_FIDIVR = 52, OPC_FILD = 53,
  OPC_FIMUL = 54, OPC_FINIT = 55, OPC_FIST = 56, OPC_FISTP = 57, OPC_FISUB = 58, OPC_FISUBR = 59,
  OPC_FLD = 60, OPC_FLDCW = 61, OPC_FLDENV = 62, OPC_FLDLG2 = 63, OPC_FLDLN2 = 64, OPC_FLDL2E = 65,
  OPC_FLDL2T = 66, OPC_FLDPI = 67, OPC_FLDZ = 68, OPC_FLD1 = 69, OPC_FMUL = 70, OPC_FMULP = 71,
  OPC_FNOP = 72, OPC_FPATAN = 73, OPC_FPREM = 74, OPC_FPREM1 = 75, OPC_FPTAN = 76, OPC_FRNDINT = 77,
  OPC_FRSTOR = 78, OPC_FSAVE = 79, OPC_FSCALE = 80, OPC_FSIN = 81, OPC_FSINCOS = 82, OPC_FSQRT = 83,
  OPC_FST = 84, OPC_FSTP = 85, OPC_FSTCW = 86, OPC_FSTENV = 87, OPC_FSTSW_MEMORY = 88, OPC_FSTSW_AX = 89,
  OPC_FSUB = 90, OPC_FSUBP = 91, OPC_FSUBR = 92, OPC_FSUBRP = 93, OPC_FTST = 94, OPC_FUCOM = 95,
  OPC_FUCOMP = 96, OPC_FUCOMPP = 97, OPC_FXAM = 98, OPC_FXCH = 99, OPC_FXTRACT = 100, OPC_FYL2X = 101,
  OPC_FYL2XP1 = 102, OPC_F2XM1 = 103, OPC_HLT = 104, OPC_IDIV = 105, OPC_IMUL = 106, OPC_INC = 107,
  OPC_INT = 108, OPC_INTO = 109, OPC_IRET = 110, OPC_JA = 111, OPC_JAE = 112, OPC_JB = 113,
  OPC_JBE = 114, OPC_JE = 115, OPC_JG = 116, OPC_JGE = 117, OPC_JL = 118, OPC_JLE = 119,
  OPC_JNE = 120, OPC_JNO = 121, OPC_JNS = 122, OPC_JO = 123, OPC_JPE = 124, OPC_JPO = 125,
  OPC_JS = 126, OPC_JMP = 127, OPC_LAB = 128, OPC_LEA = 129, OPC_LEAVE = 130, OPC_LODSB = 131,
  OPC_LODSW = 132, OPC_LODSD = 133, OPC_LSS = 134, OPC_MOV = 135, OPC_MOVSB = 136, OPC_MOVSW = 137,
  OPC_MOVSD = 138, OPC_MOVSX = 139, OPC_MOVZX = 140, OPC_MUL = 141, OPC_NEG = 142, OPC_NOP = 143,
  OPC_NOT = 144, OPC_OR = 145, OPC_PLAB = 146, OPC_POP = 147, OPC_POPAD = 148, OPC_POPFD = 149,
  OPC_PROC = 150, OPC_PUSH = 151, OPC_PUSHAD = 152, OPC_PUSHFD = 153, OPC_RCL = 154, OPC_RCR = 155,
  OPC_REGASGP = 156, OPC_REGASFP = 157, OPC_REGDEP = 158, OPC_REGCMUL = 159, OPC_REGLOOP = 160, OPC_REGSPIL = 161,
  OPC_REGRSZ = 162, OPC_REP = 163, OPC_REPNZ = 164, OPC_REPZ = 165, OPC_RET = 166, OPC_RETF = 167,
  OPC_ROL = 168, OPC_ROR = 169, OPC_SAHF = 170, OPC_SAL = 171, OPC_SHLD = 172, OPC_SHRD = 173,
  OPC_SAR = 174, OPC_SBB = 175, OPC_SCASB = 176, OPC_SCASD = 177, OPC_SCASW = 178, OPC_SETA = 179,
  OPC_SETAE = 180, OPC_SETB = 181, OPC_SETBE = 182, OPC_SETE = 183, OPC_SETG = 184, OPC_SETGE = 185,
  OPC_SETL = 186, OPC_SETLE = 187, OPC_SETNE = 188, OPC_SETNO = 189, OPC_SETNS = 190, OPC_SETO = 191,
  OPC_SETPE = 192, OPC_SETPO = 193, OPC_SETS = 194, OPC_SHR = 195, OPC_STC = 196, OPC_STD = 197,
  OPC_STOSB = 198, OPC_STOSW = 199, OPC_STOSD = 200, OPC_SUB = 201, OPC_TEST = 202, OPC_FWAIT = 203,
  OPC_XCHG = 204, OPC_XOR = 205,
};

inline constexpr int instructionCount = 206;
extern const InstructionInfo instructionTable[instructionCount];

// classFlags.
inline constexpr uint8_t CLASS_COMMUTATIVE = 0x10, CLASS_INTEGER_UNIT = 0x20,
                         CLASS_X87_STACK = 0x40, CLASS_SINGLE_OPERAND = 0x80;
// operandForms: the rows that have an inverse.
inline constexpr uint8_t FORM_HAS_INVERSE = 0x40;
// effectFlags.
inline constexpr uint8_t EFFECT_POPS = 0x01, EFFECT_PUSHES = 0x02, EFFECT_IMPLICIT = 0x04,
                         EFFECT_CALL_OR_SHIFT = 0x08, EFFECT_WRITES = 0x10,
                         EFFECT_LOGICAL = 0x20, EFFECT_ARITHMETIC = 0x40, EFFECT_SHIFT = 0x80;
// kindFlags.
inline constexpr uint8_t KIND_STRING = 0x01, KIND_JUMP = 0x02, KIND_CALL = 0x04,
                         KIND_PSEUDO = 0x08, KIND_IMMEDIATE8 = 0x80;
// flagEffects: a flag is written when any of these bits is set.
inline constexpr uint8_t FLAG_WRITTEN_BITS = 0x3E;
inline constexpr uint16_t FPU_USES_X87 = 0x0001;
inline constexpr uint16_t NO_PEEPHOLE_RULE = 0xFFFF;

// The four flag bytes as the peephole matchers test them.
inline uint32_t attributeWord(const InstructionInfo& row) {
  return uint32_t(row.classFlags) | uint32_t(row.operandForms) << 8 |
         uint32_t(row.effectFlags) << 16 | uint32_t(row.kindFlags) << 24;
}
