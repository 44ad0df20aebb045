// Integer multiplication on hand-made trees: REGCMUL for a constant factor, the two-operand
// IMUL otherwise, and the byte forms through AL.
#include <gtest/gtest.h>

#include <vector>

#include "codegen/generator_test_support.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/loads.h"
#include "codegen/multiplication.h"
#include "codegen/operand_descriptors.h"
#include "codegen/virtual_registers.h"
#include "model/compilation_state.h"
#include "model/operator_table.h"
#include "model/symbol_entry.h"
#include "model/wcode_node.h"
#include "wcode_format.h"

namespace {

constexpr uint8_t REGRSZ_BYTE_FLAG = 0x08;

class MultiplicationTest : public GeneratorTest {
 protected:
  void SetUp() override {
    GeneratorTest::SetUp();
    registerLoadGenerators();
    registerMultiplicationGenerators();
    enterProcedure(1);
    for (SymbolEntry* s : {&x, &y}) s->storageClass = STORAGE_PUBLIC;
  }

  WcodeNode* node(uint8_t op, uint8_t type, int32_t size, std::vector<WcodeNode*> operands = {}) {
    return treeNode(op, type, size, operands);
  }
  // A variable's value in memory, or with uses > 0 already loaded into a register.
  WcodeNode* variable(SymbolEntry* s, int32_t size, int16_t inRegisterUses = 0) {
    WcodeNode* n = node(OP_LOD, WDT_SIGNED, size);
    n->symbol = s;
    n->aux = s;
    if (inRegisterUses) {
      genLod(n);
      n->refCount = n->useCount = inRegisterUses;
    }
    return n;
  }
  WcodeNode* constant(int32_t value, int32_t size) {
    WcodeNode* n = node(OP_LDC, WDT_SIGNED, size);
    n->value1 = value;
    return n;
  }
  // left * right (the right operand in the first slot).
  VirtualRegister* multiply(WcodeNode* left, WcodeNode* right, int32_t size) {
    first_ = instructionListTail;
    return static_cast<VirtualRegister*>(genMpy(node(OP_MPY, WDT_SIGNED, size, {right, left})));
  }
  // The instructions the multiplication appended.
  std::vector<const InstructionNode*> appended() const {
    std::vector<const InstructionNode*> list;
    for (const InstructionNode* n = first_ ? first_->next : instructionPieceHead; n; n = n->next)
      list.push_back(n);
    return list;
  }

  SymbolEntry x{}, y{};

 private:
  const InstructionNode* first_ = nullptr;
};

// x * 10: in place when x dies, into a new register with the constant in thirdOperand
// when x is still needed; the constant on either side.
TEST_F(MultiplicationTest, AConstantFactorGivesRegcmul) {
  for (bool constantLeft : {false, true})
    for (int16_t uses : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "constant left " << constantLeft << " uses " << uses);
      WcodeNode* factor = variable(&x, 4, uses);
      VirtualRegister* xr = resultRegister(factor);
      WcodeNode* ten = constant(10, 4);
      VirtualRegister* r = constantLeft ? multiply(ten, factor, 4) : multiply(factor, ten, 4);
      auto list = appended();
      ASSERT_EQ(list.size(), 1u);
      EXPECT_EQ(list[0]->opcode, OPC_REGCMUL);
      if (uses == 1) {
        EXPECT_EQ(r, xr);
        EXPECT_EQ(list[0]->kind2, OPK_IMMEDIATE);
        EXPECT_EQ(list[0]->displacement, 10);
      } else {
        EXPECT_NE(r, xr);
        EXPECT_EQ(list[0]->operand1.reg, r);
        EXPECT_EQ(list[0]->kind2, OPK_REGISTER);
        EXPECT_EQ(list[0]->base, xr);
        EXPECT_EQ(list[0]->thirdOperand, 10);
      }
    }
}

// A constant with a memory operand: MOV r, memory; REGCMUL r, constant.
TEST_F(MultiplicationTest, AConstantTimesMemoryLoadsThenRegcmul) {
  VirtualRegister* r = multiply(variable(&x, 4), constant(7, 4), 4);
  auto list = appended();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->opcode, OPC_MOV);
  EXPECT_EQ(list[0]->symbol, &x);
  EXPECT_EQ(list[1]->opcode, OPC_REGCMUL);
  EXPECT_EQ(list[1]->operand1.reg, r);
  EXPECT_EQ(list[1]->displacement, 7);
}

// x * y for ints: IMUL in place on the register at its last use, or MOV r, x; IMUL r, y.
TEST_F(MultiplicationTest, TwoVariablesGiveImul) {
  WcodeNode* dying = variable(&x, 4, 1);
  VirtualRegister* xr = resultRegister(dying);
  VirtualRegister* r = multiply(dying, variable(&y, 4), 4);
  auto list = appended();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->opcode, OPC_IMUL);
  EXPECT_EQ(r, xr);
  EXPECT_EQ(list[0]->symbol, &y);

  r = multiply(variable(&x, 2), variable(&y, 2), 2);
  list = appended();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->opcode, OPC_MOV);
  EXPECT_EQ(list[1]->opcode, OPC_IMUL);
  EXPECT_EQ(list[1]->operand1.reg, r);
  EXPECT_EQ(r->registerClass, RC_WORD);
}

// c1 * c2 for chars: a byte register bound to EAX, MOV, IMUL of the byte operand (one
// operand, size 1) with the AL register in implicit slot 0.
TEST_F(MultiplicationTest, ByteOperandsMultiplyThroughAl) {
  VirtualRegister* r = multiply(variable(&x, 1), variable(&y, 1), 1);
  auto list = appended();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->opcode, OPC_MOV);
  EXPECT_EQ(list[0]->operand1.reg, r);
  EXPECT_EQ(list[1]->opcode, OPC_IMUL);
  EXPECT_EQ(list[1]->kind1, KIND1_NONE);
  EXPECT_EQ(list[1]->direction, 1);
  EXPECT_EQ(list[1]->operandSize, 1);
  ASSERT_NE(list[1]->implicitOperands, nullptr);
  EXPECT_EQ(list[1]->implicitOperands->slots[0], r);
  EXPECT_EQ(r->registerClass, RC_BYTE);
  EXPECT_EQ(r->requiredRegister, REG_EAX);
}

// Two byte registers: the one at its last use stays in AL; when both die and neither is
// in AL yet, the left one; when neither dies, a copy of the left one.
TEST_F(MultiplicationTest, ByteRegistersChooseTheFactorInAl) {
  struct Case {
    int16_t leftUses, rightUses;
    bool intoLeft, copied;
  };
  for (const Case& c : {Case{1, 1, true, false}, Case{2, 1, false, false},
                        Case{1, 2, true, false}, Case{2, 2, false, true}}) {
    SCOPED_TRACE(testing::Message() << c.leftUses << " " << c.rightUses);
    WcodeNode* left = variable(&x, 1, c.leftUses);
    WcodeNode* right = variable(&y, 1, c.rightUses);
    VirtualRegister* r = multiply(left, right, 1);
    auto list = appended();
    ASSERT_EQ(list.size(), c.copied ? 2u : 1u);
    const InstructionNode* imul = list.back();
    EXPECT_EQ(imul->opcode, OPC_IMUL);
    EXPECT_EQ(r->requiredRegister, REG_EAX);
    EXPECT_EQ(imul->implicitOperands->slots[0], r);
    if (c.copied) {
      EXPECT_EQ(list[0]->base, resultRegister(left));
      EXPECT_EQ(imul->base, resultRegister(right));
    } else {
      EXPECT_EQ(r, resultRegister(c.intoLeft ? left : right));
      EXPECT_EQ(imul->base, resultRegister(c.intoLeft ? right : left));
    }
  }
}

// The one-operand IMUL takes no immediate: a byte constant or symbol address meets a
// memory factor in AL, with the memory as IMUL's operand; it is loaded into a byte register
// of its own when AL already holds a register factor or the other immediate.
TEST_F(MultiplicationTest, ByteImmediatesAreNeverTheOperandOfImul) {
  enum Factor { memory, constantThree, address, dyingRegister };
  struct Case {
    Factor left, right;
    size_t instructions;
    uint8_t intoAl;  // the kind MOV loads into AL; none when the register factor stays there
  } cases[] = {
      {constantThree, memory, 2, OPK_IMMEDIATE},
      {memory, constantThree, 2, OPK_IMMEDIATE},
      {memory, address, 2, OPK_SYMBOL_ADDRESS},
      {address, constantThree, 3, OPK_IMMEDIATE},
      {constantThree, address, 3, OPK_SYMBOL_ADDRESS},
      {dyingRegister, address, 2, OPK_NONE},
      {address, dyingRegister, 2, OPK_NONE},
  };
  auto factor = [&](Factor f) {
    switch (f) {
      case memory: return variable(&x, 1);
      case constantThree: return constant(3, 1);
      case address: {
        WcodeNode* n = node(OP_LDA, WDT_POINTER, 1);
        n->symbol = &y;
        n->aux = &y;
        return n;
      }
      case dyingRegister: break;
    }
    return variable(&x, 1, 1);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << " * " << c.right);
    VirtualRegister* r = multiply(factor(c.left), factor(c.right), 1);
    auto list = appended();
    ASSERT_EQ(list.size(), c.instructions);
    const InstructionNode* imul = list.back();
    EXPECT_EQ(imul->opcode, OPC_IMUL);
    EXPECT_EQ(imul->kind1, KIND1_NONE);
    EXPECT_TRUE(imul->kind2 == OPK_REGISTER || imul->kind2 == OPK_STATIC_MEMORY) << int(imul->kind2);
    if (imul->kind2 == OPK_STATIC_MEMORY) {
      EXPECT_EQ(imul->operandSize, 1);
    } else {
      EXPECT_EQ(imul->base->registerClass, RC_BYTE);
    }
    EXPECT_EQ(imul->implicitOperands->slots[0], r);
    EXPECT_EQ(r->requiredRegister, REG_EAX);
    if (c.intoAl != OPK_NONE) {
      EXPECT_EQ(list[0]->operand1.reg, r);
      EXPECT_EQ(list[0]->kind2, c.intoAl);
    }
  }
}

// A char times 3: the register widened to a word, REGCMUL, the product narrowed to a
// byte; a register still needed goes back to a byte as well.
TEST_F(MultiplicationTest, AByteTimesAConstantIsAWordRegcmul) {
  for (int16_t uses : {1, 2}) {
    SCOPED_TRACE(uses);
    WcodeNode* factor = variable(&x, 1, uses);
    VirtualRegister* xr = resultRegister(factor);
    VirtualRegister* r = multiply(factor, constant(3, 1), 1);
    auto list = appended();
    ASSERT_EQ(list.size(), uses == 1 ? 3u : 4u);
    EXPECT_EQ(list[0]->opcode, OPC_REGRSZ);
    EXPECT_EQ(list[0]->displacement, RC_BYTE);
    EXPECT_EQ(list[1]->opcode, OPC_REGCMUL);
    EXPECT_EQ(list[1]->thirdOperand, uses == 1 ? 0 : 3);
    EXPECT_EQ(list.back()->opcode, OPC_REGRSZ);
    EXPECT_EQ(list.back()->displacement, RC_WORD);
    EXPECT_EQ(r->registerClass, RC_BYTE);
    EXPECT_TRUE(r->registerFlags & REGRSZ_BYTE_FLAG);
    EXPECT_EQ(xr->registerClass, RC_BYTE);
    EXPECT_EQ(r == xr, uses == 1);
  }
}

// Floating multiplication is not made here.
TEST_F(MultiplicationTest, OnlyIntegersAreMultipliedHere) {
  WcodeNode* product = node(OP_MPY, WDT_FLOATING, 8, {variable(&y, 8), variable(&x, 8)});
  EXPECT_EQ(genMpy(product), nullptr);
  EXPECT_EQ(instructionPieceHead, nullptr);
}

}  // namespace
