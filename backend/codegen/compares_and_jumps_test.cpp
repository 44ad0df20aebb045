// The compare and jump generators on hand-made trees: register operands, which no unit
// gives yet, and the value forms of a register against zero.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "codegen/generator_test_support.h"
#include "codegen/compares_and_jumps.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/operand_descriptors.h"
#include "codegen/virtual_registers.h"
#include "model/symbol_entry.h"
#include "model/wcode_node.h"
#include "reader/module_tables.h"
#include "reader/operator_table.h"
#include "wcode_format.h"

namespace {

class ComparesTest : public GeneratorTest {
 protected:
  void SetUp() override {
    GeneratorTest::SetUp();
    registerCompareAndJumpGenerators();
  }

  WcodeNode* node(uint8_t op, uint8_t type, int32_t size, std::vector<WcodeNode*> operands = {}) {
    WcodeNode* n = treeNode(op, type, size, operands);
    n->height = 1;
    return n;
  }
  WcodeNode* constant(int32_t value, uint8_t type = WDT_SIGNED, int32_t size = 4) {
    WcodeNode* n = node(OP_LDC, type, size);
    n->value1 = value;
    return n;
  }
  // A value already in a register (a generated node).
  WcodeNode* inRegister(uint8_t type, int32_t size, int16_t refCount = 1) {
    WcodeNode* n = node(OP_LOD, type, size);
    n->refCount = n->useCount = refCount;
    setNodeResult(n, newVirtualRegister(registerClassBySize(uint32_t(size))));
    return n;
  }
  // right is the first operand slot.
  WcodeNode* compare(uint8_t op, WcodeNode* left, WcodeNode* right, int32_t size = 4) {
    WcodeNode* n = node(op, WDT_SIGNED, size, {right, left});
    n->height = 2;
    return n;
  }
  WcodeNode* jump(uint8_t op, WcodeNode* condition) {
    WcodeNode* n = node(op, WDT_NONE, 0, {condition});
    n->symbol = &label;
    return n;
  }
  static VirtualRegister* reg(WcodeNode* n) { return resultRegister(n); }

  static std::vector<const InstructionNode*> appended() {
    std::vector<const InstructionNode*> list;
    for (const InstructionNode* n = instructionPieceHead; n; n = n->next) list.push_back(n);
    return list;
  }
  static std::vector<uint8_t> opcodes() {
    std::vector<uint8_t> list;
    for (const InstructionNode* n : appended()) list.push_back(n->opcode);
    return list;
  }

  SymbolEntry label{};

 private:
};

using Opcodes = std::vector<uint8_t>;

// A register compared with a constant is the register's own compare; a constant left
// operand makes the compare reversed and the jump mirrored; 0 is tested by OR. Only a
// signed right operand selects the signed jumps.
TEST_F(ComparesTest, RegisterBranchesCompareTheRegisterAndMirrorAReversedCompare) {
  struct Case {
    const char* name;
    uint8_t relation;
    bool constantLeft;  // else the constant is the right operand
    int32_t value;
    uint8_t type;
    uint8_t compareOpcode;
    uint8_t jumpOpcode;
  };
  const Case cases[] = {
      {"5 < x", OP_LES, true, 5, WDT_SIGNED, OPC_CMP, OPC_JG},
      {"0 < x", OP_LES, true, 0, WDT_SIGNED, OPC_OR, OPC_JG},
      {"x < 0", OP_LES, false, 0, WDT_SIGNED, OPC_OR, OPC_JL},
      {"x <= 9", OP_LEQ, false, 9, WDT_SIGNED, OPC_CMP, OPC_JLE},
      {"unsigned x < 9", OP_LES, false, 9, WDT_UNSIGNED, OPC_CMP, OPC_JB},
      {"unsigned 9 <= x", OP_LEQ, true, 9, WDT_UNSIGNED, OPC_CMP, OPC_JAE},
      {"pointer x > 9", OP_GRT, false, 9, WDT_POINTER, OPC_CMP, OPC_JA},
      {"x == 9", OP_EQU, true, 9, WDT_SIGNED, OPC_CMP, OPC_JE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetInstructionList();
    WcodeNode* x = inRegister(c.type, 4);
    WcodeNode* k = constant(c.value, c.type);
    WcodeNode* condition = c.constantLeft ? compare(c.relation, k, x) : compare(c.relation, x, k);
    genTjp(jump(OP_TJP, condition));
    auto list = appended();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->opcode, c.compareOpcode);
    EXPECT_EQ(list[0]->operand1.reg, reg(x));
    if (c.compareOpcode == OPC_CMP) {
      EXPECT_EQ(list[0]->kind2, OPK_IMMEDIATE);
      EXPECT_EQ(list[0]->displacement, c.value);
    } else {
      EXPECT_EQ(list[0]->base, reg(x));
    }
    EXPECT_EQ(list[1]->opcode, c.jumpOpcode);
    EXPECT_EQ(list[1]->kind2, OPK_LABEL);
    EXPECT_EQ(list[1]->symbol, &label);
  }
}

// FJP inverts a comparison it consumes; one whose value is used elsewhere is generated
// as a value and tested.
TEST_F(ComparesTest, FjpInvertsAConsumedComparisonAndTestsAShared) {
  WcodeNode* a = inRegister(WDT_SIGNED, 4);
  WcodeNode* b = inRegister(WDT_SIGNED, 4);
  genFjp(jump(OP_FJP, compare(OP_LES, a, b)));
  EXPECT_EQ(opcodes(), (Opcodes{OPC_CMP, OPC_JGE}));
  EXPECT_EQ(appended()[0]->operand1.reg, reg(a));
  EXPECT_EQ(appended()[0]->base, reg(b));

  resetInstructionList();
  WcodeNode* shared = compare(OP_LES, inRegister(WDT_SIGNED, 4), inRegister(WDT_SIGNED, 4));
  shared->refCount = 2;
  genFjp(jump(OP_FJP, shared));
  EXPECT_EQ(opcodes(), (Opcodes{OPC_CMP, OPC_SETL, OPC_REGRSZ, OPC_AND, OPC_OR, OPC_JE}));
  EXPECT_EQ(appended()[4]->operand1.reg, reg(shared));
}

// The value of a register against 0 without SETcc, each form sized by the register's own
// value; the general form is SETcc, widened and masked, or the carry's value.
TEST_F(ComparesTest, ComparisonValuesOfARegisterAgainstZeroTakeTheirSpecialForms) {
  struct Case {
    const char* name;
    uint8_t relation;
    uint8_t type;
    int32_t valueSize;
    int16_t uses;
    Opcodes expected;
    int32_t immediate;  // of the first instruction with an immediate, -2 none
  };
  const Case cases[] = {
      {"x >= 0", OP_GEQ, WDT_SIGNED, 4, 1, {OPC_NOT, OPC_SHR}, 31},
      {"x < 0", OP_LES, WDT_SIGNED, 4, 1, {OPC_SHR}, 31},
      {"byte x >= 0", OP_GEQ, WDT_SIGNED, 1, 1, {OPC_NOT, OPC_SHR, OPC_REGRSZ}, 7},
      {"shared x < 0", OP_LES, WDT_SIGNED, 4, 2, {OPC_MOV, OPC_SHR}, 31},
      {"x != 0", OP_NEQ, WDT_SIGNED, 4, 1, {OPC_ADD, OPC_SBB, OPC_NEG}, -1},
      {"x == 0", OP_EQU, WDT_SIGNED, 4, 1, {OPC_ADD, OPC_SBB, OPC_INC}, -1},
      {"word x != 0", OP_NEQ, WDT_SIGNED, 2, 1, {OPC_ADD, OPC_SBB, OPC_NEG}, 0xFFFF},
      {"unsigned x > 0", OP_GRT, WDT_UNSIGNED, 4, 1, {OPC_ADD, OPC_SBB, OPC_NEG}, -1},
      {"unsigned x >= 0", OP_GEQ, WDT_UNSIGNED, 4, 1, {OPC_MOV}, 1},
      {"unsigned x < 0", OP_LES, WDT_UNSIGNED, 4, 1, {OPC_MOV}, 0},
      {"shared x != 0", OP_NEQ, WDT_SIGNED, 4, 2,
       {OPC_OR, OPC_SETNE, OPC_REGRSZ, OPC_AND}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetInstructionList();
    WcodeNode* x = inRegister(c.type, c.valueSize, c.uses);
    WcodeNode* value = compare(c.relation, x, constant(0, c.type, c.valueSize));
    VirtualRegister* result = static_cast<VirtualRegister*>(genCompare(value));
    EXPECT_EQ(opcodes(), c.expected);
    EXPECT_EQ(resultRegister(value), result);
    EXPECT_EQ(result->registerClass, RC_DWORD);
    for (const InstructionNode* n : appended())
      if (n->kind2 == OPK_IMMEDIATE) {
        EXPECT_EQ(n->displacement, c.immediate);
        break;
      }
  }
}

// Two registers: CMP, then SETcc into a byte register widened and masked, or for the
// unsigned carry relations the carry taken into a zeroed register.
TEST_F(ComparesTest, ComparisonValuesOfTwoRegistersSettleTheFlags) {
  const std::pair<uint8_t, Opcodes> cases[] = {
      {OP_EQU, {OPC_CMP, OPC_SETE, OPC_REGRSZ, OPC_AND}},
      {OP_LES, {OPC_CMP, OPC_MOV, OPC_ADC}},
      {OP_GEQ, {OPC_CMP, OPC_MOV, OPC_SBB}},
      {OP_GRT, {OPC_CMP, OPC_SETA, OPC_REGRSZ, OPC_AND}},
  };
  for (const auto& [relation, expected] : cases) {
    SCOPED_TRACE(operatorTable[relation].name);
    resetInstructionList();
    genCompare(compare(relation, inRegister(WDT_UNSIGNED, 4), inRegister(WDT_UNSIGNED, 4)));
    EXPECT_EQ(opcodes(), expected);
  }
  resetInstructionList();
  genCompare(compare(OP_LES, inRegister(WDT_UNSIGNED, 4), inRegister(WDT_UNSIGNED, 4), 1));
  EXPECT_EQ(opcodes(), (Opcodes{OPC_CMP, OPC_SETB}));
}

// An unconditional jump is followed by the default alignment: 16 with option M at 4.
TEST_F(ComparesTest, UjpJumpsAndAligns) {
  for (int option : {0, 4}) {
    resetInstructionList();
    optionValues['M'] = option;
    genUjp(jump(OP_UJP, nullptr));
    auto list = appended();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->opcode, OPC_JMP);
    EXPECT_EQ(list[0]->symbol, &label);
    EXPECT_EQ(list[1]->opcode, OPC_ALIGN);
    EXPECT_EQ(list[1]->operand1.immediate, option == 4 ? 16 : 4);
  }
  optionValues['M'] = 0;
}

// (x & mask) against 0 with x in a register is one TEST, on the byte the mask selects
// when it selects one: the low byte through a size change and back, the second byte by
// the high-byte mark; all ones is the register's own OR.
TEST_F(ComparesTest, MaskTestsOfARegisterNarrowToTheMasksByte) {
  struct Case {
    const char* name;
    int32_t mask;
    Opcodes expected;
    uint8_t testSize;
    bool highByte;
  };
  const Case cases[] = {
      {"x & 0x100", 0x100, {OPC_TEST, OPC_JE}, 4, true},
      {"x & 1", 1, {OPC_REGRSZ, OPC_TEST, OPC_REGRSZ, OPC_JE}, 1, false},
      {"x & 0x101", 0x101, {OPC_TEST, OPC_JE}, 4, false},
      {"x & -1", -1, {OPC_OR, OPC_JE}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetInstructionList();
    WcodeNode* x = inRegister(WDT_SIGNED, 4);
    WcodeNode* conjunction = node(OP_ANDI, WDT_SIGNED, 4, {constant(c.mask), x});
    genTjp(jump(OP_TJP, compare(OP_EQU, conjunction, constant(0))));
    EXPECT_EQ(opcodes(), c.expected);
    for (const InstructionNode* n : appended())
      if (n->opcode == OPC_TEST) {
        EXPECT_EQ(n->displacement, c.mask);
        EXPECT_EQ(n->operandSize, c.testSize);
        EXPECT_EQ((n->nodeFlags & 0x0020) != 0, c.highByte);
      }
    EXPECT_EQ(reg(x)->registerClass, RC_DWORD);
  }
  resetInstructionList();
  WcodeNode* x = inRegister(WDT_SIGNED, 4);
  WcodeNode* conjunction = node(OP_ANDI, WDT_SIGNED, 4, {constant(0x101), x});
  genCompare(compare(OP_NEQ, conjunction, constant(0)));
  EXPECT_EQ(opcodes(), (Opcodes{OPC_TEST, OPC_SETNE, OPC_REGRSZ, OPC_AND}));
}

// A range check jumps to its label handler when it fails, or over the failure code (a
// call of the handler procedure, INTO without a handler) when it passes.
TEST_F(ComparesTest, ChecksBranchToTheirHandlerOrOverTheFailureCode) {
  SymbolEntry handlerLabel{}, handlerProcedure{};
  handlerLabel.dataType = WDT_LABEL;
  handlerProcedure.dataType = WDT_FUNCTION;
  struct Case {
    const char* name;
    int32_t kind;
    SymbolEntry* handler;
    Opcodes expected;
  };
  const Case cases[] = {
      {"kind 1 to a label", 1, &handlerLabel, {OPC_CMP, OPC_JG}},
      {"kind 1 by INTO", 1, nullptr, {OPC_CMP, OPC_JLE, OPC_INTO, OPC_LAB}},
      {"kind 3 to a label", 3, &handlerLabel, {OPC_CMP, OPC_JL}},
      {"kind 3 by a call", 3, &handlerProcedure, {OPC_CMP, OPC_JGE, OPC_CALL, OPC_LAB}},
      {"kind 4 to a label", 4, &handlerLabel, {OPC_CMP, OPC_JGE}},
      {"kind 6 by INTO", 6, nullptr, {OPC_CMP, OPC_JL, OPC_INTO, OPC_LAB}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetInstructionList();
    WcodeNode* left = inRegister(WDT_SIGNED, 4);
    WcodeNode* right = inRegister(WDT_SIGNED, 4);
    WcodeNode* check = c.kind == 4 || c.kind == 6
                           ? node(OP_CHK, WDT_NONE, 0, {compare(OP_LES, left, right)})
                           : node(OP_CHK, WDT_SIGNED, 4, {right, left});
    check->value1 = c.kind;
    check->symbol = c.handler;
    genChk(check);
    EXPECT_EQ(opcodes(), c.expected);
    auto list = appended();
    EXPECT_EQ(list[0]->operand1.reg, reg(left));
    const SymbolEntry* target = list.size() == 4 ? list[3]->symbol : &handlerLabel;
    EXPECT_EQ(list[1]->symbol, target);
    if (c.handler == &handlerProcedure) {
      EXPECT_EQ(list[2]->symbol, &handlerProcedure);
    }
  }
}

TEST_F(ComparesTest, AnUnknownCheckKindIsAnInternalError) {
  WcodeNode* check = node(OP_CHK, WDT_SIGNED, 4, {inRegister(WDT_SIGNED, 4), inRegister(WDT_SIGNED, 4)});
  check->value1 = 7;
  EXPECT_EXIT((dup2(2, 1), genChk(check)), testing::ExitedWithCode(16), "KJT4005");
}

// An indirect jump goes through a register that holds the target, or through the memory
// that does, with the node's size; then the alignment.
TEST_F(ComparesTest, IjmpJumpsThroughARegisterOrTheTargetsMemory) {
  WcodeNode* computed = inRegister(WDT_POINTER, 4);
  WcodeNode* through = jump(OP_IJMP, computed);
  through->size = 4;
  genIjmp(through);
  auto list = appended();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->opcode, OPC_JMP);
  EXPECT_EQ(list[0]->kind2, OPK_REGISTER);
  EXPECT_EQ(list[0]->base, reg(computed));
  EXPECT_EQ(list[1]->opcode, OPC_ALIGN);

  resetInstructionList();
  SymbolEntry table{};
  table.storageClass = STORAGE_PUBLIC;
  WcodeNode* stored = node(OP_LOD, WDT_POINTER, 4);
  stored->symbol = &table;
  stored->aux = &table;
  through = jump(OP_IJMP, stored);
  through->size = 4;
  genIjmp(through);
  list = appended();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->kind2, OPK_STATIC_MEMORY);
  EXPECT_EQ(list[0]->symbol, &table);
  EXPECT_EQ(list[0]->operandSize, 4);
}

}  // namespace
