// The register codes of the back end: one line per register with its code, its name, its
// class, its i386 number and its bit in a procedure's register-use byte. Codes 21 to 24
// name no register.
#pragma once
#include <array>
#include <cstdint>

// Register classes of values and of register codes.
inline constexpr uint8_t RC_DWORD = 0, RC_WORD = 1, RC_BYTE = 2, RC_X87 = 3, RC_NONE = 4;
// The i386 number of a code that has none.
inline constexpr uint8_t NO_REGISTER_NUMBER = 0xFF;

// X(register, code, name, class, i386 number, register-use bit: the callers may rely on
// the register; 0 for the registers without one).
#define REGISTER_CODES(X)                                                                  \
  X(EAX, 1, "EAX", RC_DWORD, 0, 0x02) X(EBX, 2, "EBX", RC_DWORD, 3, 0x04)                  \
  X(ECX, 3, "ECX", RC_DWORD, 1, 0x08) X(EDX, 4, "EDX", RC_DWORD, 2, 0x10)                  \
  X(EDI, 5, "EDI", RC_DWORD, 7, 0x40) X(ESI, 6, "ESI", RC_DWORD, 6, 0x20)                  \
  X(EBP, 7, "EBP", RC_DWORD, 5, 0) X(ESP, 8, "ESP", RC_DWORD, 4, 0)                        \
  X(AX, 9, "AX", RC_WORD, 0, 0) X(BX, 10, "BX", RC_WORD, 3, 0)                             \
  X(CX, 11, "CX", RC_WORD, 1, 0) X(DX, 12, "DX", RC_WORD, 2, 0)                            \
  X(DI, 13, "DI", RC_WORD, 7, 0) X(SI, 14, "SI", RC_WORD, 6, 0)                            \
  X(BP, 15, "BP", RC_WORD, 5, 0) X(SP, 16, "SP", RC_WORD, 4, 0)                            \
  X(AL, 17, "AL", RC_BYTE, 0, 0) X(BL, 18, "BL", RC_BYTE, 3, 0)                            \
  X(CL, 19, "CL", RC_BYTE, 1, 0) X(DL, 20, "DL", RC_BYTE, 2, 0)                            \
  X(AH, 25, "AH", RC_BYTE, 4, 0) X(BH, 26, "BH", RC_BYTE, 7, 0)                            \
  X(CH, 27, "CH", RC_BYTE, 5, 0) X(DH, 28, "DH", RC_BYTE, 6, 0)                            \
  X(ST0, 29, "ST(0)", RC_X87, 0, 0) X(ST1, 30, "ST(1)", RC_X87, 1, 0)                      \
  X(ST2, 31, "ST(2)", RC_X87, 2, 0) X(ST3, 32, "ST(3)", RC_X87, 3, 0)                      \
  X(ST4, 33, "ST(4)", RC_X87, 4, 0) X(ST5, 34, "ST(5)", RC_X87, 5, 0)                      \
  X(ST6, 35, "ST(6)", RC_X87, 6, 0) X(ST7, 36, "ST(7)", RC_X87, 7, 0)                      \
  X(SS, 37, "SS", RC_DWORD, 2, 0) X(CS, 38, "CS", RC_DWORD, 1, 0)                          \
  X(DS, 39, "DS", RC_DWORD, 3, 0) X(ES, 40, "ES", RC_DWORD, 0, 0)                          \
  X(FS, 41, "FS", RC_DWORD, 4, 0) X(GS, 42, "GS", RC_DWORD, 5, 0)

inline constexpr uint8_t REG_NONE = 0;
#define REGISTER_CODE(reg, code, name, registerClass, number, useBit) \
  inline constexpr uint8_t REG_##reg = code;
REGISTER_CODES(REGISTER_CODE)
#undef REGISTER_CODE
inline constexpr int registerCodeCount = REG_GS + 1;
// The x87 stack registers: ST(0) first.
inline constexpr int x87RegisterCount = REG_ST7 - REG_ST0 + 1;

struct RegisterFacts {
  const char* name = "";  // "" for a code that names no register
  uint8_t registerClass = RC_NONE;
  uint8_t number = NO_REGISTER_NUMBER;
  uint8_t useBit = 0;
};

inline constexpr std::array<RegisterFacts, registerCodeCount> registerFacts = [] {
  std::array<RegisterFacts, registerCodeCount> facts{};
#define REGISTER_FACTS(reg, code, name, registerClass, number, useBit) \
  facts[code] = {name, registerClass, number, useBit};
  REGISTER_CODES(REGISTER_FACTS)
#undef REGISTER_FACTS
  return facts;
}();

// The names by register code.
inline constexpr std::array<const char*, registerCodeCount> registerNames = [] {
  std::array<const char*, registerCodeCount> names{};
  for (int code = 0; code < registerCodeCount; ++code) names[code] = registerFacts[code].name;
  return names;
}();
