// The compare and jump generators on hand-made trees: register operands, which no unit
// gives yet, and the value forms of a register against zero.
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "codegen/compares_and_jumps.h"
#include "codegen/generator_test_support.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/operand_descriptors.h"
#include "codegen/virtual_registers.h"
#include "model/module_tables.h"
#include "model/operator_table.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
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
  // A value already in a register (a generated node).
  WcodeNode* inRegister(uint8_t type, int32_t size, int16_t refCount = 1) {
    WcodeNode* n = node(OP_LOD, type, size);
    n->refCount = n->useCount = refCount;
    setNodeResult(n, newVirtualRegister(registerClassBySize(uint32_t(size))));
    return n;
  }
  WcodeNode* jump(uint8_t op, WcodeNode* condition) { return jumpTo(op, condition, &label); }
  static VirtualRegister* reg(WcodeNode* n) { return resultRegister(n); }


  // A value in static memory.
  WcodeNode* inMemory(uint8_t type, int32_t size) {
    SymbolEntry& variable = variables.emplace_back();
    variable.storageClass = STORAGE_PUBLIC;
    WcodeNode* n = node(OP_LOD, type, size);
    n->symbol = &variable;
    n->aux = &variable;
    return n;
  }
  // The jump instructions' targets, in order.
  static std::vector<const SymbolEntry*> jumpTargets() {
    std::vector<const SymbolEntry*> list;
    for (const InstructionNode* n : instructions())
      if (n->kind2 == OPK_LABEL) list.push_back(n->symbol);
    return list;
  }

  SymbolEntry label{};
  std::deque<SymbolEntry> variables;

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
    auto list = instructions();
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

// A relation is signed only when both operands are: a signed left operand against an
// unsigned right one (or the reverse, or a pointer) compares unsigned, as a branch and as
// a value.
TEST_F(ComparesTest, TheRelationIsSignedWhenBothOperandsAre) {
  struct Case {
    uint8_t left, right;
    uint8_t jumpOpcode, setOpcode;
  } cases[] = {
      {WDT_SIGNED, WDT_SIGNED, OPC_JG, OPC_SETG},
      {WDT_SIGNED, WDT_UNSIGNED, OPC_JA, OPC_SETA},
      {WDT_UNSIGNED, WDT_SIGNED, OPC_JA, OPC_SETA},
      {WDT_POINTER, WDT_SIGNED, OPC_JA, OPC_SETA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.left) + " > " + std::to_string(c.right));
    resetInstructionList();
    genTjp(jump(OP_TJP, compare(OP_GRT, inRegister(c.left, 4), inRegister(c.right, 4))));
    EXPECT_EQ(opcodes(), (Opcodes{OPC_CMP, c.jumpOpcode}));
    resetInstructionList();
    genCompare(compare(OP_GRT, inRegister(c.left, 4), inRegister(c.right, 4), 1));
    EXPECT_EQ(opcodes(), (Opcodes{OPC_CMP, c.setOpcode}));
  }
}

// FJP inverts a comparison it consumes; one whose value is used elsewhere is generated
// as a value and tested.
TEST_F(ComparesTest, FjpInvertsAConsumedComparisonAndTestsAShared) {
  WcodeNode* a = inRegister(WDT_SIGNED, 4);
  WcodeNode* b = inRegister(WDT_SIGNED, 4);
  genFjp(jump(OP_FJP, compare(OP_LES, a, b)));
  EXPECT_EQ(opcodes(), (Opcodes{OPC_CMP, OPC_JGE}));
  EXPECT_EQ(instructions()[0]->operand1.reg, reg(a));
  EXPECT_EQ(instructions()[0]->base, reg(b));

  resetInstructionList();
  WcodeNode* shared = compare(OP_LES, inRegister(WDT_SIGNED, 4), inRegister(WDT_SIGNED, 4));
  shared->refCount = 2;
  genFjp(jump(OP_FJP, shared));
  EXPECT_EQ(opcodes(), (Opcodes{OPC_CMP, OPC_SETL, OPC_REGRSZ, OPC_AND, OPC_OR, OPC_JE}));
  EXPECT_EQ(instructions()[4]->operand1.reg, reg(shared));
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
    for (const InstructionNode* n : instructions())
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
    optionValues[OPTION_PROCESSOR] = option;
    genUjp(jump(OP_UJP, nullptr));
    auto list = instructions();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->opcode, OPC_JMP);
    EXPECT_EQ(list[0]->symbol, &label);
    EXPECT_EQ(list[1]->opcode, OPC_ALIGN);
    EXPECT_EQ(list[1]->operand1.immediate, option == 4 ? 16 : 4);
  }
  optionValues[OPTION_PROCESSOR] = 0;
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
    for (const InstructionNode* n : instructions())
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
// call of the handler procedure, the overflow trap without a handler) when it passes.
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
      {"kind 1 by the trap", 1, nullptr, {OPC_CMP, OPC_JLE, OPC_INT, OPC_LAB}},
      {"kind 3 to a label", 3, &handlerLabel, {OPC_CMP, OPC_JL}},
      {"kind 3 by a call", 3, &handlerProcedure, {OPC_CMP, OPC_JGE, OPC_CALL, OPC_LAB}},
      {"kind 4 to a label", 4, &handlerLabel, {OPC_CMP, OPC_JGE}},
      {"kind 6 by the trap", 6, nullptr, {OPC_CMP, OPC_JL, OPC_INT, OPC_LAB}},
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
    auto list = instructions();
    EXPECT_EQ(list[0]->operand1.reg, reg(left));
    const SymbolEntry* target = list.size() == 4 ? list[3]->symbol : &handlerLabel;
    EXPECT_EQ(list[1]->symbol, target);
    if (c.handler == &handlerProcedure) {
      EXPECT_EQ(list[2]->symbol, &handlerProcedure);
      EXPECT_EQ(list[2]->kind2, OPK_SYMBOL_ADDRESS);  // a direct call
    } else if (!c.handler) {
      EXPECT_EQ(list[2]->displacement, 4);  // INT 4, whatever OF holds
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
  auto list = instructions();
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
  list = instructions();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->kind2, OPK_STATIC_MEMORY);
  EXPECT_EQ(list[0]->symbol, &table);
  EXPECT_EQ(list[0]->operandSize, 4);
}

// Aggregates compare as strings: REPZ CMPSD over the dwords (one CMPSD below 8 bytes),
// then CMPSW/CMPSB over the rest, a difference found early leaving through the exit
// label placed after the final jump, or through the target itself for NEQ.
TEST_F(ComparesTest, AggregateBranchesCompareDwordsThenTheRest) {
  struct Case {
    const char* name;
    uint8_t relation;
    int32_t size;
    Opcodes expected;  // after the two LEAs
  };
  const Case cases[] = {
      {"10-byte ==", OP_EQU, 10,
       {OPC_MOV, OPC_REPZ, OPC_CMPSD, OPC_JNE, OPC_CMPSW, OPC_JE, OPC_LAB}},
      {"10-byte !=", OP_NEQ, 10, {OPC_MOV, OPC_REPZ, OPC_CMPSD, OPC_JNE, OPC_CMPSW, OPC_JNE}},
      {"8-byte <=", OP_LEQ, 8, {OPC_MOV, OPC_REPZ, OPC_CMPSD, OPC_JBE}},
      {"5-byte ==", OP_EQU, 5, {OPC_CMPSD, OPC_JNE, OPC_CMPSB, OPC_JE, OPC_LAB}},
      {"7-byte >", OP_GRT, 7,
       {OPC_CMPSD, OPC_JB, OPC_JA, OPC_CMPSB, OPC_JB, OPC_JA, OPC_CMPSW, OPC_JA, OPC_LAB}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetInstructionList();
    WcodeNode* left = inMemory(WDT_STRUCTURE, c.size);
    WcodeNode* right = inMemory(WDT_STRUCTURE, c.size);
    genTjp(jump(OP_TJP, compare(c.relation, left, right, 4)));
    auto list = instructions();
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(list[0]->opcode, OPC_LEA);
    EXPECT_EQ(list[0]->symbol, left->symbol);
    EXPECT_EQ(list[1]->opcode, OPC_LEA);
    Opcodes all = opcodes();
    EXPECT_EQ(Opcodes(all.begin() + 2, all.end()), c.expected);
    EXPECT_EQ(list[0]->operand1.reg->requiredRegister, REG_ESI);
    EXPECT_EQ(list[1]->operand1.reg->requiredRegister, REG_EDI);
    for (const InstructionNode* n : list)
      if (n->kind2 == OPK_LABEL && n->symbol != &label) {
        EXPECT_EQ(list.back()->opcode, OPC_LAB);
        EXPECT_EQ(n->symbol, list.back()->symbol);
      }
  }
}

// The count and both addresses go with the string instructions: CMPSD names ECX, EDI
// and ESI, the tail compares EDI and ESI.
TEST_F(ComparesTest, StringComparesNameTheirRegisters) {
  WcodeNode* left = inMemory(WDT_ARRAY, 10);
  WcodeNode* right = inMemory(WDT_ARRAY, 10);
  genTjp(jump(OP_TJP, compare(OP_EQU, left, right, 4)));
  auto list = instructions();
  ASSERT_EQ(list.size(), 9u);
  VirtualRegister* count = list[2]->operand1.reg;
  EXPECT_EQ(count->requiredRegister, REG_ECX);
  EXPECT_EQ(list[2]->displacement, 2);
  const InstructionNode* dwords = list[4];
  const InstructionNode* word = list[6];
  ASSERT_TRUE(dwords->implicitOperands && word->implicitOperands);
  EXPECT_EQ(dwords->implicitOperands->slots[0], count);
  EXPECT_EQ(dwords->implicitOperands->slots[1], list[1]->operand1.reg);
  EXPECT_EQ(dwords->implicitOperands->slots[2], list[0]->operand1.reg);
  EXPECT_EQ(word->implicitOperands->slots[0], nullptr);
  EXPECT_EQ(word->implicitOperands->slots[1], list[1]->operand1.reg);
  EXPECT_EQ(list[7]->symbol, &label);
}

// As values, the tail's exit label is placed after the tail compares and names the
// string registers; the carry relations take the carry, the others SETcc.
TEST_F(ComparesTest, AggregateValuesSettleTheFlagsOfTheWholeCompare) {
  const std::pair<uint8_t, Opcodes> cases[] = {
      {OP_GEQ, {OPC_LEA, OPC_LEA, OPC_CMPSD, OPC_JNE, OPC_CMPSW, OPC_LAB, OPC_REGASGP, OPC_MOV,
                OPC_SBB}},
      {OP_NEQ, {OPC_LEA, OPC_LEA, OPC_CMPSD, OPC_JNE, OPC_CMPSW, OPC_LAB, OPC_REGASGP,
                OPC_SETNE, OPC_REGRSZ, OPC_AND}},
  };
  for (const auto& [relation, expected] : cases) {
    SCOPED_TRACE(operatorTable[relation].name);
    resetInstructionList();
    genCompare(compare(relation, inMemory(WDT_UNION, 6), inMemory(WDT_UNION, 6), 4));
    EXPECT_EQ(opcodes(), expected);
  }
  resetInstructionList();
  genCompare(compare(OP_LES, inMemory(WDT_UNION, 12), inMemory(WDT_UNION, 12), 4));
  EXPECT_EQ(opcodes(), (Opcodes{OPC_LEA, OPC_LEA, OPC_MOV, OPC_REPZ, OPC_CMPSD, OPC_MOV, OPC_ADC}));
}

// Three bytes are loaded into dword registers, the third byte shifted above the low
// word, cut to 24 bits and compared left against right; an operand without displacement
// is addressed with one for the third byte.
TEST_F(ComparesTest, ThreeByteComparesLoadBothOperandsIntoDwords) {
  const Opcodes load = {OPC_MOV, OPC_REGRSZ, OPC_SAL, OPC_REGRSZ, OPC_MOV, OPC_REGRSZ};
  WcodeNode* left = node(OP_IND, WDT_UNSIGNED, 3, {inRegister(WDT_POINTER, 4)});
  WcodeNode* right = inMemory(WDT_UNSIGNED, 3);
  genTjp(jump(OP_TJP, compare(OP_LES, left, right, 4)));
  Opcodes expected = load;
  expected.insert(expected.end(), load.begin(), load.end());
  expected.insert(expected.end(), {OPC_AND, OPC_AND, OPC_CMP, OPC_JB});
  EXPECT_EQ(opcodes(), expected);
  auto list = instructions();
  ASSERT_EQ(list.size(), expected.size());
  EXPECT_EQ(list[0]->kind2, OPK_STATIC_MEMORY);  // the right operand, loaded first
  EXPECT_EQ(list[0]->displacement, 2);
  EXPECT_EQ(list[4]->displacement, 0);
  EXPECT_EQ(list[6]->kind2, OPK_BASE_DISP);
  EXPECT_EQ(list[6]->displacement, 2);
  EXPECT_EQ(list[10]->kind2, OPK_BASE_DISP);
  EXPECT_EQ(list[10]->displacement, 0);
  EXPECT_EQ(list[12]->displacement, 0xFFFFFF);
  EXPECT_EQ(list[14]->operand1.reg, list[6]->operand1.reg);
  EXPECT_EQ(list[14]->base, list[0]->operand1.reg);
  for (size_t i : {0u, 6u}) EXPECT_EQ(list[i + 5]->operand1.reg->registerClass, RC_DWORD);

  resetInstructionList();
  genCompare(compare(OP_GRT, inMemory(WDT_UNSIGNED, 3), inMemory(WDT_UNSIGNED, 3), 4));
  Opcodes all = opcodes();
  EXPECT_EQ(Opcodes(all.end() - 4, all.end()), (Opcodes{OPC_CMP, OPC_SETA, OPC_REGRSZ, OPC_AND}));
}

TEST_F(ComparesTest, AThreeByteValueInARegisterIsAnInternalError) {
  for (bool branch : {true, false}) {
    SCOPED_TRACE(branch ? "branch" : "value");
    WcodeNode* c = compare(OP_EQU, inRegister(WDT_UNSIGNED, 3), inMemory(WDT_UNSIGNED, 3), 4);
    EXPECT_EXIT((dup2(2, 1), branch ? genTjp(jump(OP_TJP, c)) : genCompare(c)),
                testing::ExitedWithCode(16), "KJT4005");
  }
}

class ThreeWayCompareTest : public ComparesTest {
 protected:
  void TearDown() override {
    clearSymbolSlots();
    ComparesTest::TearDown();
  }
  WcodeNode* cmp(WcodeNode* left, WcodeNode* right, int32_t less, int32_t equal,
                 int32_t greater) {
    WcodeNode* n = node(OP_CMP, WDT_NONE, 0, {right, left});
    n->height = 2;
    n->value1 = less;
    n->value2 = equal;
    n->value3 = greater;
    return n;
  }
  static const SymbolEntry* labelNumbered(int32_t number) {
    return procedureLabel(number, LABEL_STATEMENT);
  }
};

// The jumps after the compare, fewer where targets coincide; absent targets (0, or
// beyond the label table) take no jump; one target for all is a JMP without compare.
TEST_F(ThreeWayCompareTest, JumpsByWhichTargetsCoincide) {
  struct Case {
    const char* name;
    int32_t less, equal, greater;
    uint8_t type;
    Opcodes expected;
    std::vector<int32_t> targets;
  };
  const Case cases[] = {
      {"all different", 1, 2, 3, WDT_SIGNED, {OPC_CMP, OPC_JL, OPC_JE, OPC_JG}, {1, 2, 3}},
      {"unsigned", 1, 2, 3, WDT_UNSIGNED, {OPC_CMP, OPC_JB, OPC_JE, OPC_JA}, {1, 2, 3}},
      {"less is greater", 1, 2, 1, WDT_SIGNED, {OPC_CMP, OPC_JNE, OPC_JE}, {1, 2}},
      {"less is equal", 1, 1, 2, WDT_SIGNED, {OPC_CMP, OPC_JLE, OPC_JG}, {1, 2}},
      {"equal is greater", 1, 2, 2, WDT_UNSIGNED, {OPC_CMP, OPC_JB, OPC_JAE}, {1, 2}},
      {"equal only", 0, 2, 0, WDT_SIGNED, {OPC_CMP, OPC_JE}, {2}},
      {"greater only, equal beyond the table", 0, 100000, 3, WDT_SIGNED, {OPC_CMP, OPC_JG},
       {3}},
      {"one target", 4, 4, 4, WDT_SIGNED, {OPC_JMP}, {4}},
      {"no target", 0, 0, 0, WDT_SIGNED, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetInstructionList();
    WcodeNode* left = inRegister(c.type, 4);
    WcodeNode* right = inRegister(c.type, 4);
    genCmp(cmp(left, right, c.less, c.equal, c.greater));
    EXPECT_EQ(opcodes(), c.expected);
    std::vector<const SymbolEntry*> expectedTargets;
    for (int32_t number : c.targets) expectedTargets.push_back(labelNumbered(number));
    EXPECT_EQ(jumpTargets(), expectedTargets);
    if (!c.expected.empty() && c.expected[0] == OPC_CMP) {
      EXPECT_EQ(instructions()[0]->operand1.reg, reg(left));
    }
  }
}

// A compare made with the right operand first exchanges the less and greater targets.
TEST_F(ThreeWayCompareTest, AReversedCompareExchangesLessAndGreater) {
  WcodeNode* x = inRegister(WDT_SIGNED, 4);
  genCmp(cmp(constant(5), x, 1, 2, 3));
  EXPECT_EQ(opcodes(), (Opcodes{OPC_CMP, OPC_JL, OPC_JE, OPC_JG}));
  EXPECT_EQ(instructions()[0]->operand1.reg, reg(x));
  EXPECT_EQ(jumpTargets(),
            (std::vector<const SymbolEntry*>{labelNumbered(3), labelNumbered(2), labelNumbered(1)}));
}

// Aggregates: one exit label after the tail compares, then the unsigned jumps.
TEST_F(ThreeWayCompareTest, AggregatesLeaveTheTailThroughOneLabel) {
  genCmp(cmp(inMemory(WDT_STRUCTURE, 11), inMemory(WDT_STRUCTURE, 11), 1, 2, 3));
  EXPECT_EQ(opcodes(), (Opcodes{OPC_LEA, OPC_LEA, OPC_MOV, OPC_REPZ, OPC_CMPSD, OPC_JNE,
                                OPC_CMPSB, OPC_JNE, OPC_CMPSW, OPC_LAB, OPC_JB, OPC_JE, OPC_JA}));
  auto list = instructions();
  EXPECT_EQ(list[5]->symbol, list[9]->symbol);
  EXPECT_EQ(list[7]->symbol, list[9]->symbol);
  EXPECT_EQ(list[12]->symbol, labelNumbered(3));

  resetInstructionList();
  genCmp(cmp(inMemory(WDT_UNSIGNED, 3), inMemory(WDT_UNSIGNED, 3), 1, 1, 2));
  Opcodes all = opcodes();
  EXPECT_EQ(Opcodes(all.end() - 3, all.end()), (Opcodes{OPC_CMP, OPC_JBE, OPC_JA}));
}

TEST_F(ThreeWayCompareTest, RejectedDataTypesAreInternalErrors) {
  for (uint8_t type : {uint8_t(27), uint8_t(91)}) {
    SCOPED_TRACE(int(type));
    WcodeNode* c = cmp(inRegister(type, 4), inRegister(type, 4), 1, 2, 3);
    EXPECT_EXIT((dup2(2, 1), genCmp(c)), testing::ExitedWithCode(16), "KJT4005");
  }
}

}  // namespace
