// The CONV generator on hand-made trees: registers resized in place or copied, a bit-field
// cut at its load, a converted value kept for later uses, the 16-bit procedure address
// and the value of a floating comparison left to the x87 compares.
#include <gtest/gtest.h>

#include <vector>

#include "codegen/compares_and_jumps.h"
#include "codegen/conversions.h"
#include "codegen/float_codegen.h"
#include "codegen/generator_test_support.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/loads.h"
#include "codegen/virtual_registers.h"
#include "model/operator_table.h"
#include "model/symbol_entry.h"
#include "model/wcode_node.h"
#include "wcode_format.h"

namespace {

class ConversionTest : public GeneratorTest {
 protected:
  void SetUp() override {
    GeneratorTest::SetUp();
    registerLoadGenerators();
    registerConversionGenerators();
    enterProcedure(1);
    global.storageClass = STORAGE_PUBLIC;
  }

  WcodeNode* load(uint8_t type, int32_t size, SymbolEntry* symbol) {
    WcodeNode* n = treeNode(OP_LOD, type, size);
    n->symbol = symbol;
    n->aux = symbol;
    return n;
  }
  // A variable's value already in a register, with `uses` uses left.
  WcodeNode* inRegister(uint8_t type, int32_t size, int16_t uses) {
    WcodeNode* n = load(type, size, &global);
    generateSubtree(n);
    n->refCount = uses;
    return n;
  }
  WcodeNode* conv(uint8_t type, int32_t size, WcodeNode* x) { return treeNode(OP_CONV, type, size, {x}); }

  SymbolEntry global{};
};

using Opcodes = std::vector<uint8_t>;

TEST_F(ConversionTest, RegisterValuesAreResizedInPlaceAtTheirLastUseAndCopiedOtherwise) {
  struct Case {
    uint8_t type;
    int32_t fromSize, toSize;
    int16_t uses;
    int32_t displacement;  // REGRSZ: the source class and the extension bit
  };
  const Case cases[] = {
      {WDT_SIGNED, 4, 2, 1, RC_DWORD},        // narrowing: no extension
      {WDT_SIGNED, 1, 4, 1, RC_BYTE | 8},     // sign
      {WDT_UNSIGNED, 2, 4, 2, RC_WORD | 4},   // zeros, kept for its other use
      {WDT_POINTER, 4, 1, 2, RC_DWORD},
  };
  for (const Case& c : cases) {
    SetUp();
    WcodeNode* x = inRegister(c.type, c.fromSize, c.uses);
    VirtualRegister* value = resultRegister(x);
    auto* result = static_cast<VirtualRegister*>(genConv(conv(WDT_SIGNED, c.toSize, x)));
    const InstructionNode* resize = instructionListTail;
    ASSERT_EQ(resize->opcode, OPC_REGRSZ) << c.fromSize << " to " << c.toSize;
    EXPECT_EQ(resize->displacement, c.displacement) << c.fromSize << " to " << c.toSize;
    EXPECT_EQ(resize->base, value);
    EXPECT_EQ(result == value, c.uses == 1);
    EXPECT_EQ(result->registerClass, registerClassBySize(uint32_t(c.toSize)));
    EXPECT_EQ(x->refCount, c.uses - 1);
    TearDown();
  }
}

TEST_F(ConversionTest, EqualSizesGiveTheValueItselfOrACopyOfIt) {
  WcodeNode* last = inRegister(WDT_UNSIGNED, 4, 1);
  EXPECT_EQ(genConv(conv(WDT_SIGNED, 4, last)), resultRegister(last));
  WcodeNode* shared = inRegister(WDT_UNSIGNED, 4, 2);
  void* copy = genConv(conv(WDT_SIGNED, 4, shared));
  EXPECT_NE(copy, resultRegister(shared));
  EXPECT_EQ(instructionListTail->opcode, OPC_MOV);
  EXPECT_EQ(instructionListTail->base, resultRegister(shared));
}

// A field at the start of its byte cut to a char loads only the byte it needs.
TEST_F(ConversionTest, AFieldAtBitZeroIsCutAtItsLoad) {
  SymbolEntry member{};
  member.bitWidth = 12;
  WcodeNode* field = load(WDT_UNSIGNED_BITFIELD, 4, &global);
  field->aux = &member;
  auto* result = static_cast<VirtualRegister*>(genConv(conv(WDT_SIGNED, 1, field)));
  EXPECT_EQ(opcodes(), (Opcodes{OPC_MOV, OPC_REGRSZ, OPC_AND, OPC_REGRSZ}));
  EXPECT_EQ(instructions()[2]->displacement, 0xFF);
  EXPECT_EQ(result->registerClass, RC_BYTE);
  EXPECT_TRUE(result->registerFlags & VR_BYTE_ADDRESSABLE);
}

TEST_F(ConversionTest, ALoadWithOtherUsesIsGeneratedThenResized) {
  WcodeNode* x = load(WDT_SIGNED, 1, &global);
  x->refCount = 2;
  genConv(conv(WDT_SIGNED, 4, x));
  EXPECT_EQ(opcodes(), (Opcodes{OPC_MOV, OPC_REGRSZ}));
  EXPECT_EQ(instructionListTail->displacement, RC_BYTE | 8);
  EXPECT_EQ(instructionListTail->base, resultRegister(x));
  EXPECT_NE(instructionListTail->operand1.reg, resultRegister(x)) << "a new register receives it";
}

TEST_F(ConversionTest, TheAddressOfASixteenBitProcedureIsOneMove) {
  SymbolEntry procedure16{};
  procedure16.dataType = WDT_FUNCTION;
  procedure16.linkage = LINKAGE_CODE_FAR16_PASCAL;
  procedure16.storageClass = STORAGE_EXTERNAL_REFERENCE;
  WcodeNode* address = treeNode(OP_LDA, WDT_FUNCTION_POINTER, 4);
  address->symbol = &procedure16;
  address->aux = &procedure16;
  genConv(conv(WDT_FAR_POINTER, 4, address));
  ASSERT_EQ(opcodes(), (Opcodes{OPC_MOV}));
  EXPECT_EQ(instructionListTail->kind2, OPK_SYMBOL_ADDRESS);
  EXPECT_EQ(instructionListTail->symbol, &procedure16);
  EXPECT_EQ(instructionListTail->nodeFlags, NODE_CALL_MARK2);
}

TEST_F(ConversionTest, IntegersToAndFromFarPointersKeepTheirRegister) {
  WcodeNode* integer = inRegister(WDT_UNSIGNED, 4, 1);
  EXPECT_EQ(genConv(conv(WDT_FAR_POINTER, 4, integer)), resultRegister(integer));
  WcodeNode* far = inRegister(WDT_FAR_POINTER, 4, 1);
  EXPECT_EQ(genConv(conv(WDT_SIGNED, 4, far)), resultRegister(far));
  EXPECT_EQ(opcodes(), (Opcodes{OPC_MOV, OPC_MOV}));
}

// The value of a floating comparison under its CONV is the x87 compare's 0 or 1 in a byte,
// widened.
TEST_F(ConversionTest, AFloatingComparisonIsConvertedFromItsValue) {
  registerFloatCodeGenerators();
  registerCompareAndJumpGenerators();
  WcodeNode* comparison = treeNode(OP_GRT, WDT_UNSIGNED, 1, {load(WDT_FLOATING, 8, &global),
                                                            load(WDT_FLOATING, 8, &global)});
  VirtualRegister* value = static_cast<VirtualRegister*>(genConv(conv(WDT_UNSIGNED, 4, comparison)));
  std::vector<uint8_t> list = opcodes();
  EXPECT_EQ(list, (Opcodes{OPC_FLD, OPC_FLD, OPC_FUCOM, OPC_FSTSW_AX, OPC_TEST, OPC_SETE, OPC_REGRSZ}));
  EXPECT_EQ(value->registerClass, RC_DWORD);
}

}  // namespace
