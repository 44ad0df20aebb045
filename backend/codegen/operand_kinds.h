// Operand kinds: how an operand of an instruction node is given, with what each kind
// holds (OKF_ bits) and the word the instruction dumps print for it. Operand 2 takes
// every kind; operand 1 the kinds of the KIND1_ constants of instruction_list.h.
#pragma once
#include <cstdint>

// operandKindFlags bits.
inline constexpr uint32_t OKF_SYMBOL = 0x01, OKF_INDEX = 0x02, OKF_BASE = 0x04,
                          OKF_DISPLACEMENT = 0x08, OKF_NO_REGISTER = 0x10, OKF_MEMORY = 0x20,
                          OKF_OFFSET32 = 0x40;

// One line per kind, in kind order: name, dump word, flags.
#define OPERAND_KINDS(X)                                                                            \
  X(NONE, "none", 0)                                                                                \
  X(IMMEDIATE, "immediate", OKF_DISPLACEMENT | OKF_NO_REGISTER | OKF_OFFSET32)                      \
  X(SYMBOL_ADDRESS, "address", OKF_SYMBOL | OKF_NO_REGISTER | OKF_OFFSET32)                         \
  X(STATIC_MEMORY, "[sym+disp]", OKF_SYMBOL | OKF_NO_REGISTER | OKF_MEMORY | OKF_OFFSET32)          \
  X(LABEL, "label", 0)                                                                              \
  X(REGISTER, "register", OKF_BASE)                                                                 \
  X(BASE, "[base]", OKF_BASE | OKF_MEMORY)                                                          \
  X(BASE_DISP, "[base+disp]", OKF_BASE | OKF_DISPLACEMENT | OKF_MEMORY | OKF_OFFSET32)              \
  X(BASE_SYMBOL_DISP, "[base+sym+disp]", OKF_SYMBOL | OKF_BASE | OKF_MEMORY | OKF_OFFSET32)         \
  X(BASE_INDEX, "[base+index]", OKF_INDEX | OKF_BASE | OKF_MEMORY)                                  \
  X(BASE_INDEX_DISP, "[base+index+disp]",                                                           \
    OKF_INDEX | OKF_BASE | OKF_DISPLACEMENT | OKF_MEMORY | OKF_OFFSET32)                            \
  X(BASE_INDEX_SYMBOL_DISP, "[base+index+sym+disp]",                                                \
    OKF_SYMBOL | OKF_INDEX | OKF_BASE | OKF_MEMORY | OKF_OFFSET32)                                  \
  X(BASE_SCALED, "[base+index*scale]", OKF_INDEX | OKF_BASE | OKF_MEMORY)                           \
  X(BASE_SCALED_DISP, "[base+index*scale+disp]",                                                    \
    OKF_INDEX | OKF_BASE | OKF_DISPLACEMENT | OKF_MEMORY | OKF_OFFSET32)                            \
  X(BASE_SCALED_SYMBOL_DISP, "[base+index*scale+sym+disp]",                                         \
    OKF_SYMBOL | OKF_INDEX | OKF_BASE | OKF_MEMORY | OKF_OFFSET32)                                  \
  X(SCALED_DISP, "[index*scale+disp]", OKF_INDEX | OKF_DISPLACEMENT | OKF_MEMORY | OKF_OFFSET32)    \
  X(SCALED_SYMBOL_DISP, "[index*scale+sym+disp]", OKF_SYMBOL | OKF_INDEX | OKF_MEMORY | OKF_OFFSET32)

// Values count up from 0 in row order, so NONE is 0, SYMBOL_ADDRESS 2 and SCALED_SYMBOL_DISP 16. A
// row inserted in the middle renumbers the kinds after it, which matters wherever a kind is
// written as a plain number. The uint8_t base lets a kind go straight into the uint8_t parameters
// below.
enum OperandKind : uint8_t {
// Only the name is used here; the two tables below expand the same rows for the flags and the
// words, so the three cannot get out of step.
#define OPERAND_KIND_ENUM(name, word, flags) OPK_##name,
  OPERAND_KINDS(OPERAND_KIND_ENUM)
#undef OPERAND_KIND_ENUM
};

// Indexed by OperandKind. BASE_DISP, for example, gives 0x04 | 0x08 | 0x20 | 0x40 = 0x6C. A kind
// read from elsewhere should go through kindFlagsOf, which checks the range.
inline constexpr uint32_t operandKindFlags[] = {
#define OPERAND_KIND_FLAGS(name, word, flags) flags,
    OPERAND_KINDS(OPERAND_KIND_FLAGS)
#undef OPERAND_KIND_FLAGS
};
// Taken from the table, so a new row raises it by itself; the 17 rows give 17, one more than the
// last kind.
inline constexpr int operandKindCount = sizeof operandKindFlags / sizeof operandKindFlags[0];

// Indexed by kind without a range check, so the caller must keep the kind below operandKindCount.
inline constexpr const char* operandKindWords[operandKindCount] = {
#define OPERAND_KIND_WORD(name, word, flags) word,
    OPERAND_KINDS(OPERAND_KIND_WORD)
#undef OPERAND_KIND_WORD
};

// The flags of a kind; 0 for a kind out of range.
constexpr uint32_t kindFlagsOf(uint8_t kind) { return kind < operandKindCount ? operandKindFlags[kind] : 0; }
// Nonzero becomes true: BASE has 0x24 and passes, while REGISTER (0x04), SYMBOL_ADDRESS (0x51) and
// a kind out of range (0) do not. It tells the operand's form, not an access: a LEA operand of
// kind BASE_DISP passes too.
constexpr bool isMemoryKind(uint8_t kind) { return kindFlagsOf(kind) & OKF_MEMORY; }
