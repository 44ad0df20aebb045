// The invariants of the instruction table.
#include "codegen/instruction_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

std::string nameOf(int opcode) {
  const Mnemonic& name = instructionTable[opcode].name;
  // The length is bounded because a 12-character name fills the array and has no NUL.
  return std::string(name.text, strnlen(name.text, sizeof name.text));
}

// The opcodes whose rows carry a bit.
template <class Field>
std::set<int> rowsWith(Field field, unsigned bit) {
  std::set<int> rows;
  for (int op = 0; op < instructionCount; ++op)
    if (field(instructionTable[op]) & bit) rows.insert(op);
  return rows;
}

// Both ends are included. The last argument takes further opcodes or another range, so calls nest
// to describe a set with gaps.
std::set<int> range(int first, int last, std::set<int> more = {}) {
  for (int op = first; op <= last; ++op) more.insert(op);
  return more;
}

TEST(InstructionTable, InverseRowsArePairedAndMarked) {
  for (int op = 0; op < instructionCount; ++op) {
    const InstructionInfo& row = instructionTable[op];
    // An inverse of 0 means none, so opcode 0 can never be named as one.
    EXPECT_EQ(bool(row.operandForms & FORM_HAS_INVERSE), row.inverse != 0) << nameOf(op);
    if (row.inverse) {
      EXPECT_NE(row.inverse, op) << nameOf(op);
      // The relation must hold both ways: JG names JLE, so JLE has to name JG.
      EXPECT_EQ(instructionTable[row.inverse].inverse, op) << nameOf(op);
    }
  }
  EXPECT_EQ(instructionTable[OPC_JG].inverse, OPC_JLE);
  EXPECT_EQ(instructionTable[OPC_FSUBP].inverse, OPC_FSUBRP);
  EXPECT_EQ(instructionTable[OPC_FIDIV].inverse, OPC_FIDIVR);
}

TEST(InstructionTable, FlagBitsSitOnTheRowsTheyName) {
  auto classOf = [](const InstructionInfo& r) { return r.classFlags; };
  auto effectOf = [](const InstructionInfo& r) { return r.effectFlags; };
  auto kindOf = [](const InstructionInfo& r) { return r.kindFlags; };
  // Whole sets are compared, so a row that wrongly gains the bit fails just as one that loses it.
  EXPECT_EQ(rowsWith(classOf, CLASS_SINGLE_OPERAND),
            range(OPC_SETA, OPC_SETS, range(OPC_FLDLG2, OPC_FLD1, {OPC_DEC, OPC_INC, OPC_NEG,
                                                                   OPC_NOT, OPC_POP, OPC_PUSH,
                                                                   OPC_FABS, OPC_FCHS})));
  EXPECT_EQ(rowsWith(effectOf, EFFECT_LOGICAL),
            (std::set<int>{OPC_AND, OPC_OR, OPC_XOR, OPC_NOT, OPC_CMC}));
  EXPECT_EQ(rowsWith(effectOf, EFFECT_CALL_OR_SHIFT),
            (std::set<int>{OPC_CALL, OPC_CALL_FAR, OPC_ROL, OPC_ROR, OPC_SAL, OPC_SAR, OPC_SHR,
                           OPC_SHLD, OPC_SHRD}));
  EXPECT_EQ(rowsWith(kindOf, KIND_IMMEDIATE8),
            (std::set<int>{OPC_ADC, OPC_ADD, OPC_AND, OPC_CMP, OPC_IMUL, OPC_OR, OPC_PUSH, OPC_RCL,
                           OPC_RCR, OPC_ROL, OPC_ROR, OPC_SAL, OPC_SAR, OPC_SHR, OPC_SHLD,
                           OPC_SHRD, OPC_SBB, OPC_SUB, OPC_XOR}));
  EXPECT_EQ(rowsWith(kindOf, KIND_PSEUDO),
            range(OPC_REGASGP, OPC_REGRSZ, {OPC_BADOP, OPC_ALIGN, OPC_BEGEPIL, OPC_DB, OPC_DD,
                                            OPC_DQ, OPC_DT, OPC_DW, OPC_ENDP, OPC_FS, OPC_LAB,
                                            OPC_PLAB, OPC_PROC}));
  for (int op = 0; op < instructionCount; ++op) {
    bool x87 = instructionTable[op].kindFlags & (0x10 | 0x20 | 0x40);
    // The SETcc rows carry KIND_SET_CONDITION, 0x60, in the same bits as the x87 kinds, so they
    // are left out here.
    if (x87 && (op < OPC_SETA || op > OPC_SETS)) {
      EXPECT_EQ(instructionTable[op].fpuWord, FPU_USES_X87) << nameOf(op);
    }
  }
}

TEST(InstructionTable, NamesArePrintedWhole) {
  for (int op = 0; op < instructionCount; ++op)
    EXPECT_EQ(instructionTable[op].nameLength, nameOf(op).size()) << op;
  // Two opcodes share this mnemonic, so a name does not identify a row.
  EXPECT_EQ(nameOf(OPC_FSTSW_MEMORY), "FSTSW");
  EXPECT_EQ(nameOf(OPC_FSTSW_AX), "FSTSW");
  // Exactly 12 characters, the longest name the array holds.
  EXPECT_EQ(nameOf(OPC_CALL_FAR), "CALL FAR PTR");
  EXPECT_EQ(instructionTable[OPC_FLDENV].nameLength, 6);
  EXPECT_EQ(nameOf(OPC_XOR), "XOR");
}

TEST(InstructionTable, RowsFollowTheInstructionsTheyDescribe) {
  // Register code r uses bit 2(r-1) for read and the next for written. EAX is code 1, giving bits
  // 0 and 1; ESI is code 6, giving bits 10 and 11, or 0x0C00.
  constexpr uint16_t readsEax = 0x0001, writesEax = 0x0002, esiBits = 0x0C00;
  for (int op : {OPC_SCASB, OPC_SCASW, OPC_SCASD, OPC_STOSB, OPC_STOSW, OPC_STOSD})
    EXPECT_TRUE(instructionTable[op].registerUseDef & readsEax) << nameOf(op);
  // STOS stores from EAX through EDI and leaves ESI alone.
  for (int op : {OPC_STOSB, OPC_STOSW, OPC_STOSD})
    EXPECT_FALSE(instructionTable[op].registerUseDef & esiBits) << nameOf(op);
  EXPECT_TRUE(instructionTable[OPC_FSTP].effectFlags & EFFECT_POPS);
  EXPECT_TRUE(instructionTable[OPC_FADDP].classFlags & CLASS_COMMUTATIVE);
  // Index 3 is CF, which CMC both reads and writes because it complements it.
  EXPECT_EQ(instructionTable[OPC_CMC].flagEffects[3], 0x03);
  // The AX form of FSTSW writes slot 0 and EAX; the memory form neither.
  EXPECT_EQ(instructionTable[OPC_FSTSW_AX].implicitWriteMask, 1);
  EXPECT_EQ(instructionTable[OPC_FSTSW_AX].registerUseDef, writesEax);
  EXPECT_EQ(instructionTable[OPC_FSTSW_MEMORY].registerUseDef, 0);
  EXPECT_EQ(instructionTable[OPC_LAB].opcodeBytes, -4);
  // SETG and JG test the same condition, so their flag bytes must agree.
  EXPECT_EQ(0, std::memcmp(instructionTable[OPC_SETG].flagEffects, instructionTable[OPC_JG].flagEffects, 4));
  // From the low byte up: 0x34 is commutative, integer unit, two operands; 0x1E is operandForms,
  // without the inverse bit; 0x50 is arithmetic and writes; 0x80 is KIND_IMMEDIATE8.
  EXPECT_EQ(attributeWord(instructionTable[OPC_ADD]), 0x80501E34u);
}

}  // namespace
