// The x87 compares on hand-made trees: floating loads stand in as FLD of their variable,
// so that the order of evaluation and the compared registers can be seen.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <deque>
#include <string>
#include <vector>

#include "codegen/code_generation.h"
#include "codegen/compares_and_jumps.h"
#include "codegen/float_codegen.h"
#include "codegen/generator_test_support.h"
#include "codegen/generic_generators.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/integer_operators.h"
#include "codegen/virtual_registers.h"
#include "model/operator_table.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "wcode_format.h"

namespace {

void* loadForTest(WcodeNode* node) {
  VirtualRegister* r = newVirtualRegister(RC_X87);
  appendInstruction(OPC_FLD, 0, KIND1_REGISTER, FirstOperand(r), OPK_STATIC_MEMORY, node->symbol,
                    nullptr, 0);
  return r;
}

std::string mnemonic(const InstructionNode* n) {
  const char* text = instructionTable[n->opcode].name.text;
  return std::string(text, strnlen(text, sizeof instructionTable[n->opcode].name.text));
}

class FloatComparesTest : public GeneratorTest {
 protected:
  void SetUp() override {
    GeneratorTest::SetUp();
    initVirtualRegisters(1);
    enterProcedure(1);
    registerCompareAndJumpGenerators();
    registerIntegerOperatorGenerators();
    registerFloatCodegenHandler(OP_LOD, loadForTest);
  }

  WcodeNode* variable(const char* name, int16_t height = 1) {
    SymbolEntry& s = symbols.emplace_back();
    s.storageClass = STORAGE_PUBLIC;
    names[&s] = name;
    WcodeNode* n = treeNode(OP_LOD, WDT_FLOATING, 8);
    n->symbol = &s;
    n->height = height;
    return n;
  }
  WcodeNode* jump(uint8_t op, WcodeNode* condition) { return jumpTo(op, condition, &target); }

  // The list as text: mnemonic, the variable or label named, an immediate in hex.
  std::string listed() {
    std::string text;
    for (const InstructionNode* n = instructionPieceHead; n; n = n->next) {
      if (!text.empty()) text += "; ";
      text += mnemonic(n);
      if (n->kind2 == OPK_IMMEDIATE) {
        char hex[16];
        snprintf(hex, sizeof hex, " 0x%X", uint32_t(n->displacement) & 0xFFFF);
        text += hex;
      } else if (n->symbol == &target) {
        text += " target";
      } else if (n->symbol && n->symbol == floatZeroSymbol()) {
        text += " zero";
      } else if (n->symbol && names.count(n->symbol)) {
        text += " " + names[n->symbol];
      } else if (n->symbol) {
        text += " skip";
      }
    }
    return text;
  }
  static InstructionNode* find(uint8_t opcode) {
    for (InstructionNode* n = instructionPieceHead; n; n = n->next)
      if (n->opcode == opcode) return n;
    return nullptr;
  }
  // Operand, base, index and implicit slots that name the register.
  static int namings(const VirtualRegister* reg) {
    int count = 0;
    for (const InstructionNode* n = instructionPieceHead; n; n = n->next) {
      count += n->kind1 == KIND1_REGISTER && n->operand1.reg == reg;
      count += n->base == reg;
      if (n->implicitOperands)
        for (const VirtualRegister* slot : n->implicitOperands->slots) count += slot == reg;
    }
    return count;
  }

  SymbolEntry target{};
  std::deque<SymbolEntry> symbols;
  std::map<const SymbolEntry*, std::string> names;
};

const char* const fstsw = "FUCOM; FSTSW; ";

struct RelationCase {
  uint8_t relation;
  std::string tjp, fjp, value;
};
const RelationCase relationCases[] = {
    {OP_EQU, "AND 0x4500; CMP 0x4000; JE target", "AND 0x4500; CMP 0x4000; JNE target",
     "AND 0x4500; CMP 0x4000; SETE; REGRSZ; AND 0x1"},
    {OP_GEQ, "TEST 0x500; JE target", "TEST 0x500; JNE target", "TEST 0x500; SETE; REGRSZ; AND 0x1"},
    {OP_GRT, "TEST 0x4500; JE target", "TEST 0x4500; JNE target",
     "TEST 0x4500; SETE; REGRSZ; AND 0x1"},
    {OP_LEQ, "SAHF; JPE skip; JBE target; LAB skip", "SAHF; JPE target; JA target",
     "AND 0x4500; NEG; TEST 0x4000; SETNE; REGRSZ; AND 0x1"},
    {OP_LES, "AND 0x4500; CMP 0x100; JE target", "AND 0x4500; CMP 0x100; JNE target",
     "AND 0x4500; CMP 0x100; SETE; REGRSZ; AND 0x1"},
    {OP_NEQ, "AND 0x4500; CMP 0x4000; JNE target", "AND 0x4500; CMP 0x4000; JE target",
     "AND 0x4500; CMP 0x4000; SETNE; REGRSZ; AND 0x1"},
};

// Each relation's test of the status word, for TJP, for FJP and as a value: an unordered
// outcome (C3 C2 C0 all set) satisfies only NEQ.
TEST_F(FloatComparesTest, EachRelationTestsTheStatusWordSoThatUnorderedFails) {
  for (const RelationCase& c : relationCases) {
    SCOPED_TRACE(int(c.relation));
    for (uint8_t op : {OP_TJP, OP_FJP}) {
      resetInstructionList();
      WcodeNode* jumpNode = jump(op, compare(c.relation, variable("x"), variable("y")));
      codegenHandlers[op](jumpNode);
      EXPECT_EQ(listed(), "FLD y; FLD x; " + std::string(fstsw) + (op == OP_TJP ? c.tjp : c.fjp));
    }
    resetInstructionList();
    WcodeNode* comparison = compare(c.relation, variable("x"), variable("y"));
    VirtualRegister* value = generateSubtree(comparison);
    EXPECT_EQ(listed(), "FLD y; FLD x; " + std::string(fstsw) + c.value);
    EXPECT_EQ(value->registerClass, RC_DWORD);
    EXPECT_EQ(resultRegister(comparison), value);
  }
}

// FUCOM left, right keeps the relation; the taller operand is evaluated first, the right
// one on equal heights; FSTSW writes a word register bound to AX.
TEST_F(FloatComparesTest, CompareNamesLeftThenRightAndStoresTheStatusWordInAx) {
  WcodeNode* x = variable("x", 3);
  WcodeNode* y = variable("y", 1);
  WcodeNode* comparison = compare(OP_GEQ, x, y);
  genTjp(jump(OP_TJP, comparison));
  EXPECT_EQ(listed().substr(0, 14), "FLD x; FLD y; ");
  InstructionNode* fucom = find(OPC_FUCOM);
  ASSERT_NE(fucom, nullptr);
  EXPECT_EQ(fucom->operand1.reg, resultRegister(x));
  EXPECT_EQ(fucom->base, resultRegister(y));
  EXPECT_EQ(fucom->displacement, OP_GEQ);
  InstructionNode* store = find(OPC_FSTSW_AX);
  ASSERT_NE(store, nullptr);
  ASSERT_NE(store->implicitOperands, nullptr);
  VirtualRegister* ax = store->implicitOperands->slots[0];
  EXPECT_EQ(ax->registerClass, RC_WORD);
  EXPECT_EQ(ax->requiredRegister, REG_AX);
  EXPECT_EQ(find(OPC_TEST)->operand1.reg, ax);
  EXPECT_EQ(x->refCount, 0);
  EXPECT_EQ(y->refCount, 0);
}

// Conditions that are no comparison to compare in place: NOT of a value and the value
// itself against the floating zero, a comparison whose value is shared by TEST -1, and a
// comparison under a CONV compared in place.
TEST_F(FloatComparesTest, OtherConditionsTestAgainstZeroOrTheComputedValue) {
  struct Case {
    const char* name;
    uint8_t op;
    int form;  // 0 NOT x, 1 x, 2 shared x < y, 3 CONV of x < y
    std::string listing;
  };
  const Case cases[] = {
      {"TJP !x", OP_TJP, 0, "FLD x; FLD zero; FUCOM; FSTSW; AND 0x4500; CMP 0x4000; JE target"},
      {"FJP !x", OP_FJP, 0, "FLD x; FLD zero; FUCOM; FSTSW; AND 0x4500; CMP 0x4000; JNE target"},
      {"TJP x", OP_TJP, 1, "FLD x; FLD zero; FUCOM; FSTSW; AND 0x4500; CMP 0x4000; JNE target"},
      {"FJP x", OP_FJP, 1, "FLD x; FLD zero; FUCOM; FSTSW; AND 0x4500; CMP 0x4000; JE target"},
      {"TJP shared", OP_TJP, 2,
       "FLD y; FLD x; FUCOM; FSTSW; AND 0x4500; CMP 0x100; SETE; REGRSZ; AND 0x1; TEST 0xFFFF; "
       "JNE target"},
      {"FJP shared", OP_FJP, 2,
       "FLD y; FLD x; FUCOM; FSTSW; AND 0x4500; CMP 0x100; SETE; REGRSZ; AND 0x1; TEST 0xFFFF; "
       "JE target"},
      {"FJP CONV", OP_FJP, 3, "FLD y; FLD x; FUCOM; FSTSW; AND 0x4500; CMP 0x100; JNE target"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetInstructionList();
    WcodeNode* x = variable("x");
    WcodeNode* condition = x;
    if (c.form == 0) condition = treeNode(OP_NOT, WDT_SIGNED, 4, {x});
    if (c.form >= 2) condition = compare(OP_LES, x, variable("y"));
    if (c.form == 2) condition->refCount = 2;
    if (c.form == 3) condition = treeNode(OP_CONV, WDT_SIGNED, 4, {condition});
    codegenHandlers[c.op](jump(c.op, condition));
    EXPECT_EQ(listed(), c.listing);
    if (c.form <= 1) {
      InstructionNode* zero = find(OPC_FLD)->next;
      EXPECT_EQ(zero->symbol, floatZeroSymbol());
      EXPECT_EQ(zero->kind2, OPK_STATIC_MEMORY);
      EXPECT_EQ(zero->operandSize, 4);
      EXPECT_EQ(find(OPC_FUCOM)->operand1.reg, zero->operand1.reg);
      EXPECT_EQ(find(OPC_FUCOM)->base, resultRegister(x));
    }
    EXPECT_EQ(x->refCount, 0);
  }
}

// NOT of a floating value as data: equal to the floating zero.
TEST_F(FloatComparesTest, NotOfAFloatingValueIsItsEqualityWithZero) {
  WcodeNode* x = variable("x");
  WcodeNode* notNode = treeNode(OP_NOT, WDT_SIGNED, 4, {x});
  VirtualRegister* value = generateSubtree(notNode);
  EXPECT_EQ(listed(), "FLD x; FLD zero; FUCOM; FSTSW; AND 0x4500; CMP 0x4000; SETE; REGRSZ; AND 0x1");
  EXPECT_EQ(value->registerClass, RC_DWORD);
  EXPECT_EQ(resultRegister(notNode), value);
  EXPECT_EQ(x->refCount, 0);
}

// CMP: SAHF, the unordered outcome to the greater label (else less, else equal), then the
// unsigned three-way jumps.
TEST_F(FloatComparesTest, ThreeWayCompareSendsUnorderedToTheGreaterLabel) {
  struct Case {
    int32_t less, equal, greater;
    std::string jumps;
  };
  const Case cases[] = {
      {1, 2, 3, "JPE L3; JB L1; JE L2; JA L3"},
      {1, 2, 0, "JPE L1; JB L1; JE L2"},
      {0, 2, 0, "JPE L2; JE L2"},
  };
  for (int i = 1; i <= 3; ++i) names[procedureLabel(i, LABEL_STATEMENT)] = "L" + std::to_string(i);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jumps);
    resetInstructionList();
    WcodeNode* cmp = compare(OP_CMP, variable("x"), variable("y"));
    cmp->value1 = c.less;
    cmp->value2 = c.equal;
    cmp->value3 = c.greater;
    genCmp(cmp);
    EXPECT_EQ(listed(), "FLD y; FLD x; FUCOM; FSTSW; SAHF; " + c.jumps);
  }
  clearSymbolSlots();
}

// With the compare's operands exchanged, the rewritten test is the one of the mirrored
// relation, for branches of both senses and for values; AX keeps one use per naming.
TEST_F(FloatComparesTest, ExchangedOperandsGiveTheMirroredRelationsTest) {
  struct Case {
    uint8_t relation, mirrored;
  };
  const Case cases[] = {{OP_GEQ, OP_LEQ}, {OP_LEQ, OP_GEQ}, {OP_GRT, OP_LES},
                        {OP_LES, OP_GRT}, {OP_EQU, OP_EQU}, {OP_NEQ, OP_NEQ}};
  enum Form { TJP_FORM, FJP_FORM, VALUE_FORM };
  auto generate = [&](uint8_t relation, Form form) {
    resetInstructionList();
    WcodeNode* comparison = compare(relation, variable("x"), variable("y"));
    if (form == VALUE_FORM) generateSubtree(comparison);
    else genTjp(jump(form == TJP_FORM ? OP_TJP : OP_FJP, comparison));
  };
  for (const Case& c : cases)
    for (Form form : {TJP_FORM, FJP_FORM, VALUE_FORM}) {
      SCOPED_TRACE(std::to_string(c.relation) + " form " + std::to_string(form));
      if (form == FJP_FORM) {
        resetInstructionList();
        codegenHandlers[OP_FJP](jump(OP_FJP, compare(c.mirrored, variable("x"), variable("y"))));
      } else {
        generate(c.mirrored, form);
      }
      std::string expected = listed();
      if (form == FJP_FORM) {
        resetInstructionList();
        codegenHandlers[OP_FJP](jump(OP_FJP, compare(c.relation, variable("x"), variable("y"))));
      } else {
        generate(c.relation, form);
      }
      InstructionNode* store = find(OPC_FSTSW_AX);
      VirtualRegister* ax = store->implicitOperands->slots[0];
      EXPECT_EQ(ax->useCount, namings(ax));
      EXPECT_EQ(fixFloatCompareSequence(find(OPC_FUCOM)), store);
      EXPECT_EQ(listed(), expected);
      EXPECT_EQ(ax->useCount, namings(ax));
    }
}

// A three-way compare read the other way round exchanges its less and greater jumps.
TEST_F(FloatComparesTest, ExchangedThreeWayCompareMirrorsItsJumps) {
  for (int i = 1; i <= 3; ++i) names[procedureLabel(i, LABEL_STATEMENT)] = "L" + std::to_string(i);
  WcodeNode* cmp = compare(OP_CMP, variable("x"), variable("y"));
  cmp->value1 = 1;
  cmp->value2 = 2;
  cmp->value3 = 3;
  genCmp(cmp);
  fixFloatCompareSequence(find(OPC_FUCOM));
  EXPECT_EQ(listed(), "FLD y; FLD x; FUCOM; FSTSW; SAHF; JPE L3; JA L1; JE L2; JB L3");
  clearSymbolSlots();
}

}  // namespace
