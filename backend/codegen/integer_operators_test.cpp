// The integer operator generators on hand-made trees: the instructions each appends for
// values at their last use and values that stay, the byte forms and the shift guard.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codegen/generator_test_support.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/integer_operators.h"
#include "codegen/loads.h"
#include "codegen/operand_descriptors.h"
#include "codegen/virtual_registers.h"
#include "model/compilation_state.h"
#include "model/module_tables.h"
#include "model/operator_table.h"
#include "model/symbol_entry.h"
#include "model/wcode_node.h"
#include "wcode_format.h"

namespace {

class IntegerOperatorsTest : public GeneratorTest {
 protected:
  void SetUp() override {
    GeneratorTest::SetUp();
    registerLoadGenerators();
    registerIntegerOperatorGenerators();
    enterProcedure(1);
    global.storageClass = STORAGE_PUBLIC;
    other.storageClass = STORAGE_PUBLIC;
  }
  void TearDown() override {
    optionValues[OPTION_UNGUARDED_SHIFTS] = 0;
    GeneratorTest::TearDown();
  }

  WcodeNode* node(uint8_t op, int32_t size, std::vector<WcodeNode*> operands, uint8_t type = WDT_SIGNED) {
    return treeNode(op, type, size, operands);
  }
  // A variable's value already in a register, with `uses` uses left.
  WcodeNode* inRegister(int32_t size, int16_t uses, uint8_t type = WDT_SIGNED, SymbolEntry* s = nullptr) {
    WcodeNode* n = node(OP_LOD, size, {}, type);
    n->symbol = s ? s : &global;
    n->aux = n->symbol;
    generateSubtree(n);
    n->refCount = uses;
    return n;
  }
  WcodeNode* constant(int32_t value, int32_t size = 4) {
    WcodeNode* n = node(OP_LDC, size, {});
    n->value1 = value;
    return n;
  }
  // A binary node: left operand x, right operand y (slot 0 holds y).
  WcodeNode* binary(uint8_t op, WcodeNode* x, WcodeNode* y, uint8_t type = WDT_SIGNED) {
    return node(op, x->size, {y, x}, type);
  }

  // The instructions appended after the operands' loads.
  static std::vector<const InstructionNode*> appendedAfterLoads() {
    std::vector<const InstructionNode*> list;
    for (const InstructionNode* n = instructionPieceHead; n; n = n->next)
      if (!(n->opcode == OPC_MOV && n->kind2 == OPK_STATIC_MEMORY)) list.push_back(n);
    return list;
  }
  static std::vector<uint8_t> opcodes() {
    std::vector<uint8_t> list;
    for (const InstructionNode* n : appendedAfterLoads()) list.push_back(n->opcode);
    return list;
  }
  static VirtualRegister* generate(WcodeNode* n) { return generateSubtree(n); }

  SymbolEntry global{}, other{};
};

using Opcodes = std::vector<uint8_t>;

// x + 5: in place when x is dead, LEA when it stays, MOV and ADD for a byte that stays.
TEST_F(IntegerOperatorsTest, AddOfAConstantKeepsAValueThatStays) {
  struct Case {
    int32_t size;
    int16_t uses;
    Opcodes code;
    bool inPlace;
  };
  const Case cases[] = {
      {4, 1, {OPC_ADD}, true},
      {4, 2, {OPC_LEA}, false},
      {2, 2, {OPC_LEA}, false},
      {1, 2, {OPC_MOV, OPC_ADD}, false},
      {1, 1, {OPC_ADD}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size) + " uses " + std::to_string(c.uses));
    resetInstructionArena();
    WcodeNode* x = inRegister(c.size, c.uses);
    VirtualRegister* xr = resultRegister(x);
    VirtualRegister* r = generate(binary(OP_ADD, x, constant(5, c.size)));
    EXPECT_EQ(opcodes(), c.code);
    EXPECT_EQ(r == xr, c.inPlace);
    EXPECT_EQ(r->registerClass, registerClassBySize(uint32_t(c.size)));
    const InstructionNode* last = appendedAfterLoads().back();
    if (last->opcode == OPC_LEA) {
      EXPECT_EQ(last->kind2, OPK_BASE_DISP);
      EXPECT_EQ(last->base, xr);
    }
    EXPECT_EQ(last->displacement, 5);
    EXPECT_EQ(x->refCount, c.uses - 1);
  }
}

// x + x: ADD x, x when these are its last two uses, LEA r, [x * 2] when it stays.
TEST_F(IntegerOperatorsTest, AddOfAValueToItself) {
  WcodeNode* twice = inRegister(4, 2);
  VirtualRegister* xr = resultRegister(twice);
  EXPECT_EQ(generate(binary(OP_ADD, twice, twice)), xr);
  EXPECT_EQ(opcodes(), Opcodes{OPC_ADD});

  resetInstructionArena();
  WcodeNode* thrice = inRegister(4, 3);
  VirtualRegister* r = generate(binary(OP_ADD, thrice, thrice));
  auto list = appendedAfterLoads();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->opcode, OPC_LEA);
  EXPECT_EQ(list[0]->kind2, OPK_SCALED_DISP);
  EXPECT_EQ(list[0]->index, resultRegister(thrice));
  EXPECT_EQ(list[0]->scale, 2);
  EXPECT_NE(r, resultRegister(thrice));
}

// x - y modifies x at its last use and a copy of it otherwise.
TEST_F(IntegerOperatorsTest, SubCopiesALeftOperandThatStays) {
  WcodeNode* x = inRegister(4, 2);
  WcodeNode* y = inRegister(4, 1, WDT_SIGNED, &other);
  VirtualRegister* r = generate(binary(OP_SUB, x, y));
  EXPECT_EQ(opcodes(), (Opcodes{OPC_MOV, OPC_SUB}));
  EXPECT_NE(r, resultRegister(x));
  EXPECT_EQ(appendedAfterLoads().back()->base, resultRegister(y));
}

// AND and OR with a constant that acts on one byte only use byte instructions; the other
// constants go through the matrix.
TEST_F(IntegerOperatorsTest, LogicalOperatorsUseByteFormsForOneByteConstants) {
  struct Case {
    uint8_t op;
    uint32_t c;
    Opcodes code;
    int32_t byte;        // the immediate of the operation (the whole constant on the second
                         // byte: register assignment shifts it when it gives AH..DH)
    uint16_t nodeFlags;  // of the operation
  };
  const Case cases[] = {
      {OP_ORI, 0x8000, {OPC_OR}, 0x8000, 0x0020},
      {OP_ANDI, 0xFFFFFF0F, {OPC_REGRSZ, OPC_AND, OPC_REGRSZ}, 0x0F, 0},
      {OP_ANDI, 0xFFFF00FF, {OPC_AND}, int32_t(0xFFFF00FF), 0x0020},
      {OP_ORI, 0x40, {OPC_REGRSZ, OPC_OR, OPC_REGRSZ}, 0x40, 0},
      {OP_ANDI, 0xFFFFFFFF, {OPC_AND}, -1, 0},
      {OP_ORI, 0x8040, {OPC_OR}, 0x8040, 0},
      {OP_ORI, 0x10000, {OPC_OR}, 0x10000, 0},
      {OP_XORI, 0x80, {OPC_XOR}, 0x80, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("constant " + std::to_string(c.c));
    resetInstructionArena();
    WcodeNode* x = inRegister(4, 1);
    VirtualRegister* xr = resultRegister(x);
    EXPECT_EQ(generate(binary(c.op, x, constant(int32_t(c.c)))), xr);
    EXPECT_EQ(opcodes(), c.code);
    auto list = appendedAfterLoads();
    const InstructionNode* op = list.size() == 3 ? list[1] : list[0];
    bool byteForm = list.size() == 3 || c.nodeFlags;
    EXPECT_EQ(byteForm ? op->operand1.immediate : op->displacement, c.byte);
    EXPECT_EQ(op->operandSize, byteForm ? 1 : 0);
    EXPECT_EQ(op->nodeFlags & 0x0020, c.nodeFlags);
    EXPECT_EQ(xr->registerClass, RC_DWORD);
  }
}

// A constant count: op x, k below 32; from 32 on SAR x, 31 or XOR x, x.
TEST_F(IntegerOperatorsTest, ShiftByAConstantAtOrAbove32) {
  struct Case {
    uint8_t op;
    int32_t k;
    uint8_t opcode;
    int32_t immediate;
  };
  const Case cases[] = {
      {OP_SRA, 40, OPC_SAR, 31}, {OP_SRL, 40, OPC_XOR, 0}, {OP_SLL, 32, OPC_XOR, 0},
      {OP_SRA, 31, OPC_SAR, 31}, {OP_SRL, 5, OPC_SHR, 5},  {OP_SLA, 4, OPC_SAL, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.k));
    resetInstructionArena();
    WcodeNode* x = inRegister(4, 1);
    VirtualRegister* xr = resultRegister(x);
    EXPECT_EQ(generate(binary(c.op, x, constant(c.k))), xr);
    auto list = appendedAfterLoads();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->opcode, c.opcode);
    if (c.opcode == OPC_XOR) {
      EXPECT_EQ(list[0]->base, xr);
    } else {
      EXPECT_EQ(list[0]->displacement, c.immediate);
    }
  }
}

// x << 2 with x staying: LEA r, [x * 4].
TEST_F(IntegerOperatorsTest, ShiftOfAValueThatStaysIsAScaledLea) {
  WcodeNode* x = inRegister(4, 2);
  VirtualRegister* r = generate(binary(OP_SLL, x, constant(2)));
  auto list = appendedAfterLoads();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->opcode, OPC_LEA);
  EXPECT_EQ(list[0]->scale, 4);
  EXPECT_NE(r, resultRegister(x));
}

// x << n: the count in ECX, CMP n, 31; SETG; DEC; AND x, mask before the shift; option
// 'q' leaves only the shift. SAR turns an out-of-range count into all ones.
TEST_F(IntegerOperatorsTest, VariableShiftCountIsGuarded) {
  const Opcodes guarded = {OPC_XOR, OPC_REGRSZ, OPC_CMP, OPC_SETG, OPC_REGRSZ, OPC_DEC, OPC_AND, OPC_SAL};
  WcodeNode* x = inRegister(4, 1);
  WcodeNode* n = inRegister(4, 1, WDT_SIGNED, &other);
  VirtualRegister* r = generate(binary(OP_SLL, x, n));
  EXPECT_EQ(opcodes(), guarded);
  auto list = appendedAfterLoads();
  EXPECT_EQ(list[2]->operand1.reg, resultRegister(n));
  EXPECT_EQ(list[2]->displacement, 31);
  EXPECT_EQ(list[6]->operand1.reg, r);
  EXPECT_EQ(resultRegister(n)->requiredRegister, REG_ECX);
  ASSERT_NE(list.back()->implicitOperands, nullptr);
  EXPECT_EQ(list.back()->implicitOperands->slots[0], resultRegister(n));

  resetInstructionArena();
  WcodeNode* y = inRegister(4, 1);
  WcodeNode* m = inRegister(4, 1, WDT_SIGNED, &other);
  generate(binary(OP_SRA, y, m));
  EXPECT_EQ(opcodes(), (Opcodes{OPC_XOR, OPC_REGRSZ, OPC_CMP, OPC_SETLE, OPC_REGRSZ, OPC_DEC,
                                OPC_OR, OPC_SAR}));
  EXPECT_EQ(appendedAfterLoads()[6]->operand1.reg, resultRegister(m));

  resetInstructionArena();
  optionValues[OPTION_UNGUARDED_SHIFTS] = 1;
  generate(binary(OP_SLL, inRegister(4, 1), inRegister(4, 1, WDT_SIGNED, &other)));
  EXPECT_EQ(opcodes(), Opcodes{OPC_SAL});
}

// Counts that cannot leave 0..31 are not guarded: n & 31, a right shift by 26 or more;
// n & 32, a right shift by 25 and a sum are.
TEST_F(IntegerOperatorsTest, CountsKnownToBeInRangeAreNotGuarded) {
  struct Case {
    uint8_t op;
    int32_t c;
    bool guarded;
  };
  const Case cases[] = {
      {OP_ANDI, 31, false}, {OP_ANDI, 32, true}, {OP_SRA, 26, false},
      {OP_SRL, 31, false},  {OP_SRL, 25, true},  {OP_ADD, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("count operator " + std::to_string(c.op) + " constant " + std::to_string(c.c));
    resetInstructionArena();
    WcodeNode* count = binary(c.op, inRegister(4, 1, WDT_SIGNED, &other), constant(c.c));
    generate(binary(OP_SLL, inRegister(4, 1), count));
    Opcodes code = opcodes();
    EXPECT_EQ(code.back(), OPC_SAL);
    EXPECT_EQ(std::count(code.begin(), code.end(), OPC_CMP), c.guarded ? 1 : 0);
  }
}

// |x| of a dword: CDQ with x in EAX and the sign mask in EDX, then XOR and SUB.
TEST_F(IntegerOperatorsTest, AbsUsesTheSignMask) {
  WcodeNode* x = inRegister(4, 1);
  VirtualRegister* r = generate(node(OP_ABS, 4, {x}));
  EXPECT_EQ(opcodes(), (Opcodes{OPC_CDQ, OPC_XOR, OPC_SUB}));
  const InstructionNode* cdq = appendedAfterLoads()[0];
  ASSERT_NE(cdq->implicitOperands, nullptr);
  EXPECT_EQ(cdq->implicitOperands->slots[0], r);
  EXPECT_EQ(r->requiredRegister, REG_EAX);
  EXPECT_EQ(cdq->implicitOperands->slots[1]->requiredRegister, REG_EDX);

  resetInstructionArena();
  generate(node(OP_ABS, 1, {inRegister(1, 1)}));
  EXPECT_EQ(opcodes(), (Opcodes{OPC_MOV, OPC_SAR, OPC_XOR, OPC_SUB}));
}

// INC by 1, -1, -4 and 4 at the last use; LEA for a value that stays.
TEST_F(IntegerOperatorsTest, IncrementInPlaceOrByLea) {
  struct Case {
    int32_t c;
    int16_t uses;
    Opcodes code;
  };
  const Case cases[] = {
      {1, 1, {OPC_INC}}, {-1, 1, {OPC_DEC}}, {-4, 1, {OPC_SUB}}, {4, 1, {OPC_ADD}},
      {3, 2, {OPC_LEA}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("increment " + std::to_string(c.c));
    resetInstructionArena();
    WcodeNode* inc = node(OP_INC, 4, {inRegister(4, c.uses)});
    inc->value1 = c.c;
    generate(inc);
    EXPECT_EQ(opcodes(), c.code);
    if (c.c == -4) {
      EXPECT_EQ(appendedAfterLoads()[0]->displacement, 4);
    }
  }
}

// A byte division divides AX by the 8-bit divisor: the dividend is widened to a word, the
// division has operand size 1, the quotient is AL (the word narrowed back) and the
// remainder is taken from AH.
TEST_F(IntegerOperatorsTest, ByteDivisionTakesTheRemainderFromAh) {
  for (uint8_t op : {OP_DIV, OP_MOD}) {
    SCOPED_TRACE(op == OP_DIV ? "DIV" : "MOD");
    resetInstructionArena();
    WcodeNode* x = inRegister(1, 1);
    WcodeNode* y = inRegister(1, 2, WDT_SIGNED, &other);
    VirtualRegister* yr = resultRegister(y);
    VirtualRegister* r = generate(binary(op, x, y));
    Opcodes code = {OPC_REGRSZ, OPC_REGRSZ, OPC_IDIV, OPC_REGRSZ};
    // The remainder is moved out of AH; the quotient is narrowed only when it is the result.
    code.push_back(op == OP_MOD ? OPC_MOV : OPC_REGRSZ);
    EXPECT_EQ(opcodes(), code);
    auto list = appendedAfterLoads();
    EXPECT_EQ(list[2]->operandSize, 1);
    EXPECT_EQ(list[2]->base, yr);
    EXPECT_EQ(list[2]->implicitOperands->slots[0], resultRegister(x));
    EXPECT_EQ(resultRegister(x)->requiredRegister, REG_AX);
    EXPECT_EQ(yr->registerClass, RC_BYTE);
    EXPECT_EQ(r->registerClass, RC_BYTE);
    if (op == OP_MOD) {
      EXPECT_EQ(list[4]->base, &fixedRegisterNodes[2]);
      EXPECT_EQ(list[4]->operand1.reg, r);
    } else {
      EXPECT_EQ(r, resultRegister(x));
    }
  }
}

// A DIV and a MOD of the same operands share one IDIV, whichever is generated first: the
// quotient (EAX) goes to the DIV, the remainder (EDX) to the MOD. The pair's two holds
// on the dividend count as one use, so a dividend that only the pair uses is divided in
// place and one used elsewhere too is copied.
TEST_F(IntegerOperatorsTest, DivAndModOfTheSameOperandsShareOneDivision) {
  struct Case {
    uint8_t firstOp;
    int16_t dividendUses;
    Opcodes code;
  } cases[] = {
      {OP_MOD, 2, {OPC_IDIV}},
      {OP_DIV, 2, {OPC_IDIV}},
      {OP_DIV, 3, {OPC_MOV, OPC_IDIV}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.firstOp == OP_DIV ? "DIV" : "MOD") << " first, "
                                    << c.dividendUses << " uses");
    resetInstructionArena();
    WcodeNode* x = inRegister(4, c.dividendUses);
    WcodeNode* y = inRegister(4, 2, WDT_SIGNED, &other);
    WcodeNode* div = binary(OP_DIV, x, y);
    WcodeNode* mod = binary(OP_MOD, x, y);
    div->next = mod;
    mod->next = div;
    WcodeNode* first = c.firstOp == OP_DIV ? div : mod;
    WcodeNode* second = first == div ? mod : div;
    generate(first);
    EXPECT_EQ(opcodes(), c.code);
    const InstructionNode* division = appendedAfterLoads().back();
    EXPECT_EQ(division->base, resultRegister(y));
    EXPECT_EQ(resultRegister(div), division->implicitOperands->slots[0]);
    EXPECT_EQ(resultRegister(mod), division->implicitOperands->slots[1]);
    EXPECT_EQ(resultRegister(div) == resultRegister(x), c.dividendUses == 2);
    EXPECT_GT(second->sequence, first->sequence);
    EXPECT_EQ(x->refCount, c.dividendUses - 2);
    EXPECT_EQ(y->refCount, 0);
    generate(second);
    EXPECT_EQ(opcodes(), c.code);
    div->next = mod->next = nullptr;
  }
}

// MODA by 5: IDIV, then a negative remainder gets |5| added: the divisor's sign mask is
// kept (SAR 31) and |divisor| = (divisor XOR mask) - mask, so -7 MODA 5 is 3, not 13.
TEST_F(IntegerOperatorsTest, ModaAddsTheDivisorsMagnitudeToANegativeRemainder) {
  WcodeNode* x = inRegister(4, 1);
  VirtualRegister* r = generate(binary(OP_MODA, x, constant(5)));
  EXPECT_EQ(opcodes(), (Opcodes{OPC_MOV, OPC_IDIV, OPC_OR, OPC_JGE, OPC_MOV, OPC_SAR, OPC_MOV,
                                OPC_XOR, OPC_SUB, OPC_ADD, OPC_LAB, OPC_REGASGP}));
  auto list = appendedAfterLoads();
  VirtualRegister* divisor = list[0]->operand1.reg;
  VirtualRegister* mask = list[4]->operand1.reg;
  VirtualRegister* magnitude = list[6]->operand1.reg;
  EXPECT_EQ(list[0]->displacement, 5);
  EXPECT_EQ(list[1]->base, divisor);
  EXPECT_EQ(list[1]->implicitOperands->slots[1], r);
  EXPECT_EQ(r->requiredRegister, REG_EDX);
  EXPECT_EQ(list[5]->displacement, 31);
  EXPECT_EQ(list[7]->operand1.reg, magnitude);
  EXPECT_EQ(list[7]->base, mask);
  EXPECT_EQ(list[8]->operand1.reg, magnitude);
  EXPECT_EQ(list[8]->base, mask);
  EXPECT_EQ(list[9]->operand1.reg, r);
  EXPECT_EQ(list[9]->base, magnitude);
  EXPECT_EQ(list[3]->symbol, list[10]->symbol);
  EXPECT_EQ(list[11]->implicitOperands->slots[0], r);

  resetInstructionArena();
  generate(binary(OP_MODA, inRegister(4, 1, WDT_UNSIGNED), inRegister(4, 1, WDT_UNSIGNED, &other),
                  WDT_UNSIGNED));
  EXPECT_EQ(opcodes(), Opcodes{OPC_DIV});
}

// !x: ADD x, -1; SBB x, x; INC x for a dword register at its last use; otherwise the
// operand is compared with zero (OR r, r or CMP memory, 0) and SETE gives a byte,
// zero-extended to the node's size.
TEST_F(IntegerOperatorsTest, NotIsBranchFreeOrACompare) {
  WcodeNode* x = inRegister(4, 1);
  VirtualRegister* xr = resultRegister(x);
  EXPECT_EQ(generate(node(OP_NOT, 4, {x})), xr);
  EXPECT_EQ(opcodes(), (Opcodes{OPC_ADD, OPC_SBB, OPC_INC}));
  EXPECT_EQ(appendedAfterLoads()[0]->displacement, -1);

  resetInstructionArena();
  VirtualRegister* flag = generate(node(OP_NOT, 4, {inRegister(4, 2)}));
  EXPECT_EQ(opcodes(), (Opcodes{OPC_OR, OPC_SETE, OPC_REGRSZ}));
  EXPECT_EQ(appendedAfterLoads()[2]->displacement, 6);
  EXPECT_EQ(flag->registerClass, RC_DWORD);

  resetInstructionArena();
  WcodeNode* byte = node(OP_LOD, 1, {});
  byte->symbol = &global;
  byte->aux = &global;
  generate(node(OP_NOT, 4, {byte}));
  EXPECT_EQ(opcodes(), (Opcodes{OPC_CMP, OPC_SETE, OPC_REGRSZ}));
  const InstructionNode* compare = appendedAfterLoads()[0];
  EXPECT_EQ(compare->operandSize, 1);
  EXPECT_EQ(compare->kind2, OPK_STATIC_MEMORY);
  EXPECT_EQ(compare->kind1, KIND1_IMMEDIATE);
  EXPECT_EQ(compare->operand1.immediate, 0);
}

// An address minus a short: a short register is widened to a dword for the SUB (and
// narrowed back when it stays); a short in memory is loaded with MOVSX or MOVZX.
TEST_F(IntegerOperatorsTest, SubaWidensANarrowInteger) {
  WcodeNode* p = inRegister(4, 1, WDT_POINTER);
  WcodeNode* i = inRegister(2, 2, WDT_SIGNED, &other);
  VirtualRegister* ir = resultRegister(i);
  EXPECT_EQ(generate(node(OP_SUBA, 4, {i, p}, WDT_POINTER)), resultRegister(p));
  EXPECT_EQ(opcodes(), (Opcodes{OPC_REGRSZ, OPC_SUB, OPC_REGRSZ}));
  EXPECT_EQ(appendedAfterLoads()[0]->displacement, RC_WORD | 0x08);
  EXPECT_EQ(ir->registerClass, RC_WORD);

  resetInstructionArena();
  WcodeNode* u = node(OP_LOD, 2, {}, WDT_UNSIGNED);
  u->symbol = &other;
  u->aux = &other;
  generate(node(OP_SUBA, 4, {u, inRegister(4, 1, WDT_POINTER)}, WDT_POINTER));
  auto list = appendedAfterLoads();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->opcode, OPC_MOVZX);
  EXPECT_EQ(list[0]->operandSize, 2);
  EXPECT_EQ(list[1]->opcode, OPC_SUB);
  EXPECT_EQ(list[1]->base, list[0]->operand1.reg);
}

}  // namespace
