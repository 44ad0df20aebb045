// The load and address generators on hand-made trees: what each appends, the register it
// returns and what the register records of memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codegen/generator_test_support.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/loads.h"
#include "codegen/operand_descriptors.h"
#include "codegen/virtual_registers.h"
#include "model/compilation_state.h"
#include "model/operator_table.h"
#include "model/symbol_entry.h"
#include "model/wcode_node.h"
#include "wcode_format.h"

namespace {

constexpr uint8_t LEVEL = 1;

class LoadsTest : public GeneratorTest {
 protected:
  void SetUp() override {
    GeneratorTest::SetUp();
    registerLoadGenerators();
    enterProcedure(LEVEL);
  }

  SymbolEntry* variable(SymbolEntry* s, uint8_t storageClass, int32_t offset, uint8_t level) {
    s->storageClass = storageClass;
    s->offset = offset;
    s->nestingLevel = level;
    s->related = storageClass <= 2 ? &procedure : nullptr;
    return s;
  }

  WcodeNode* node(uint8_t op, uint8_t type, int32_t size, std::vector<WcodeNode*> operands = {}) {
    return treeNode(op, type, size, operands);
  }
  WcodeNode* leaf(uint8_t op, SymbolEntry* s, uint8_t type, int32_t size, int32_t offsetWord = 0) {
    WcodeNode* n = node(op, type, size);
    n->symbol = s;
    n->aux = s;
    n->value2 = offsetWord;
    return n;
  }
  WcodeNode* constant(int32_t value, int32_t size = 4) {
    WcodeNode* n = node(OP_LDC, WDT_SIGNED, size);
    n->value1 = value;
    return n;
  }

  static std::vector<const InstructionNode*> appended() {
    std::vector<const InstructionNode*> list;
    for (const InstructionNode* n = instructionPieceHead; n; n = n->next) list.push_back(n);
    return list;
  }
  static VirtualRegister* generate(void* (*generator)(WcodeNode*), WcodeNode* n) {
    return static_cast<VirtualRegister*>(generator(n));
  }

  SymbolEntry global{}, local{}, parameter{}, outer{}, array{}, autoArray{};

 private:
};

// Loads of globals, locals and parameters of 1, 2 and 4 bytes, signed and unsigned: one
// MOV into a register of the size's class, from the variable's memory operand.
TEST_F(LoadsTest, LodMovesTheVariableIntoARegisterOfItsSizeClass) {
  variable(&global, STORAGE_PUBLIC, 0, 0);
  variable(&local, STORAGE_AUTOMATIC, -8, LEVEL);
  variable(&parameter, 2, 8, LEVEL);
  struct Case {
    SymbolEntry* symbol;
    uint8_t kind;
    VirtualRegister* base;
    int32_t displacement;  // with the offset word 2
  };
  const Case places[] = {
      {&global, OPK_STATIC_MEMORY, nullptr, 2},
      {&local, OPK_BASE_DISP, frameRegisterNode, -6},
      {&parameter, OPK_BASE_DISP, frameRegisterNode, 10},
  };
  for (const Case& c : places)
    for (int32_t size : {1, 2, 4})
      for (uint8_t type : {WDT_SIGNED, WDT_UNSIGNED}) {
        SCOPED_TRACE(std::string(c.symbol == &global ? "global" : c.symbol == &local ? "local" : "parameter") +
                     " size " + std::to_string(size) + " type " + std::to_string(type));
        resetInstructionList();
        WcodeNode* load = leaf(OP_LOD, c.symbol, type, size, 2);
        VirtualRegister* r = generate(genLod, load);
        auto list = appended();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]->opcode, OPC_MOV);
        EXPECT_EQ(list[0]->operand1.reg, r);
        EXPECT_EQ(list[0]->kind2, c.kind);
        EXPECT_EQ(list[0]->base, c.base);
        EXPECT_EQ(list[0]->symbol, c.symbol);
        EXPECT_EQ(list[0]->displacement, c.displacement);
        EXPECT_EQ(r->registerClass, registerClassBySize(uint32_t(size)));
        EXPECT_EQ(resultRegister(load), r);
        EXPECT_NE(load->sequence, 0);
        EXPECT_EQ(r->memorySymbol, c.symbol);
        EXPECT_EQ(r->memoryOffset, 2);
        EXPECT_EQ(r->registerFlags & (VR_MEMORY_VALUE | VR_MEMORY_ADDRESS), VR_MEMORY_VALUE);
      }
}

// A loaded node is not loaded again: its next use takes the register.
TEST_F(LoadsTest, ASecondUseOfALoadTakesItsRegister) {
  variable(&global, STORAGE_PUBLIC, 0, 0);
  WcodeNode* load = leaf(OP_LOD, &global, WDT_SIGNED, 4);
  load->refCount = load->useCount = 2;
  VirtualRegister* r = generate(genLod, load);
  OperandDescriptor again{};
  describeOperand(load, &again);
  EXPECT_EQ(again.operandKind, OPK_REGISTER);
  EXPECT_EQ(again.baseRegister, r);
  EXPECT_EQ(appended().size(), 1u);
}

// A variable of an enclosing procedure, or a load marked as not to be recorded, leaves
// the register without a memory copy.
TEST_F(LoadsTest, LodRecordsNoCopyOfAnEnclosingOrMarkedVariable) {
  procedure.nestingLevel = 3;
  variable(&outer, STORAGE_STATIC, 0, 2);
  WcodeNode* enclosing = leaf(OP_LOD, &outer, WDT_SIGNED, 4);
  EXPECT_EQ(generate(genLod, enclosing)->registerFlags & VR_MEMORY_VALUE, 0);
  variable(&global, STORAGE_PUBLIC, 0, 0);
  WcodeNode* marked = leaf(OP_LOD, &global, WDT_SIGNED, 4);
  marked->treeFlags |= TREE_NO_MEMORY_COPY;
  EXPECT_EQ(generate(genLod, marked)->registerFlags & VR_MEMORY_VALUE, 0);
}

TEST_F(LoadsTest, LdcMovesTheConstantIntoARegisterOfItsSizeClass) {
  for (int32_t size : {1, 2, 4}) {
    resetInstructionList();
    VirtualRegister* r = generate(genLdc, constant(-5, size));
    auto list = appended();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->opcode, OPC_MOV);
    EXPECT_EQ(list[0]->kind2, OPK_IMMEDIATE);
    EXPECT_EQ(list[0]->displacement, -5);
    EXPECT_EQ(r->registerClass, registerClassBySize(uint32_t(size)));
  }
}

// The address of a static is an immediate the register remembers; that of an
// automatic costs a LEA on the frame register and is not remembered.
TEST_F(LoadsTest, LdaOfAStaticMovesItsAddressAndOfAnAutomaticTakesALea) {
  variable(&global, STORAGE_STATIC, 0, 0);
  WcodeNode* staticAddress = leaf(OP_LDA, &global, WDT_POINTER, 4, 4);
  VirtualRegister* s = generate(genLda, staticAddress);
  variable(&local, STORAGE_AUTOMATIC, -12, LEVEL);
  VirtualRegister* a = generate(genLda, leaf(OP_LDA, &local, WDT_POINTER, 4));
  auto list = appended();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->opcode, OPC_MOV);
  EXPECT_EQ(list[0]->kind2, OPK_SYMBOL_ADDRESS);
  EXPECT_EQ(list[0]->symbol, &global);
  EXPECT_EQ(list[0]->displacement, 4);
  EXPECT_EQ(s->registerFlags & 0x0801, 0x0801);
  EXPECT_EQ(s->memorySymbol, &global);
  EXPECT_EQ(s->memoryOffset, 4);
  EXPECT_EQ(list[1]->opcode, OPC_LEA);
  EXPECT_EQ(list[1]->kind2, OPK_BASE_DISP);
  EXPECT_EQ(list[1]->base, frameRegisterNode);
  EXPECT_EQ(list[1]->displacement, -12);
  EXPECT_EQ(a->registerFlags & 0x0801, 0);
  EXPECT_EQ(a->registerClass, RC_DWORD);
}

TEST_F(LoadsTest, LodlTakesTheAddressOfTheNodesSymbol) {
  SymbolEntry label{};
  label.storageClass = 15;
  WcodeNode* n = leaf(OP_LODL, &label, WDT_POINTER, 4, 6);
  VirtualRegister* r = generate(genLodl, n);
  auto list = appended();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->opcode, OPC_LEA);
  EXPECT_EQ(list[0]->kind2, OPK_SYMBOL_ADDRESS);
  EXPECT_EQ(list[0]->symbol, &label);
  EXPECT_EQ(list[0]->displacement, 0);
  EXPECT_EQ(r->registerClass, RC_DWORD);
}

// A[i] with a local int i: the index is loaded, scaled by the element size (REGCMUL for
// a size that is no scale) and the element's address taken with one LEA.
TEST_F(LoadsTest, IxaTakesTheElementsAddressWithOneLea) {
  variable(&array, STORAGE_STATIC, 0, 0);
  variable(&autoArray, STORAGE_AUTOMATIC, -40, LEVEL);
  variable(&local, STORAGE_AUTOMATIC, -4, LEVEL);
  struct Case {
    SymbolEntry* array;
    int32_t elementSize;
    uint8_t kind;   // of the LEA's operand
    uint8_t scale;  // 0: the index is the base
  };
  const Case cases[] = {
      {&array, 1, OPK_BASE_SYMBOL_DISP, 0},      {&array, 2, OPK_SCALED_SYMBOL_DISP, 2},
      {&array, 4, OPK_SCALED_SYMBOL_DISP, 4},    {&array, 8, OPK_SCALED_SYMBOL_DISP, 8},
      {&array, 12, OPK_BASE_SYMBOL_DISP, 0},     {&autoArray, 1, OPK_BASE_INDEX_DISP, 1},
      {&autoArray, 2, OPK_BASE_SCALED_DISP, 2},  {&autoArray, 4, OPK_BASE_SCALED_DISP, 4},
      {&autoArray, 8, OPK_BASE_SCALED_DISP, 8},  {&autoArray, 12, OPK_BASE_INDEX_DISP, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.array == &array ? "static" : "automatic") + " size " +
                 std::to_string(c.elementSize));
    resetInstructionList();
    WcodeNode* index = leaf(OP_LOD, &local, WDT_SIGNED, 4);
    WcodeNode* ixa = node(OP_IXA, WDT_POINTER, 4, {index, leaf(OP_LDA, c.array, WDT_POINTER, 4)});
    ixa->value1 = c.elementSize;
    VirtualRegister* r = generate(genIxa, ixa);
    auto list = appended();
    ASSERT_EQ(list.size(), c.elementSize == 12 ? 3u : 2u);
    VirtualRegister* i = resultRegister(index);
    EXPECT_EQ(list[0]->opcode, OPC_MOV);
    EXPECT_EQ(list[0]->operand1.reg, i);
    EXPECT_EQ(list[1]->opcode, c.elementSize == 12 ? OPC_REGCMUL : OPC_LEA);
    const InstructionNode* lea = list.back();
    EXPECT_EQ(lea->opcode, OPC_LEA);
    EXPECT_EQ(lea->operand1.reg, r);
    EXPECT_EQ(resultRegister(ixa), r);
    EXPECT_EQ(lea->kind2, c.kind);
    if (c.array == &array) {
      EXPECT_EQ(lea->symbol, &array);
      EXPECT_EQ(c.scale ? lea->index : lea->base, i);
      if (c.scale != 0) {
        EXPECT_EQ(lea->scale, c.scale);
      }
    } else {
      EXPECT_EQ(lea->base, frameRegisterNode);
      EXPECT_EQ(lea->displacement, -40);
      EXPECT_EQ(lea->index, i);
      EXPECT_EQ(lea->scale, c.scale);
    }
  }
}

// A narrow index is widened by its own signedness, in IXA and in ADDA alike: zeros for
// an unsigned short, the sign for a (negative) signed char.
TEST_F(LoadsTest, ANarrowIndexIsWidenedByItsOwnSignedness) {
  variable(&array, STORAGE_STATIC, 0, 0);
  variable(&local, STORAGE_AUTOMATIC, -4, LEVEL);
  variable(&parameter, 2, 8, LEVEL);
  struct Case {
    uint8_t op;
    uint8_t type;
    int32_t size;
    int32_t displacement;  // of the REGRSZ: the class | 4 zeros, | 8 the sign
  };
  const Case cases[] = {
      {OP_IXA, WDT_UNSIGNED, 2, RC_WORD | 0x04},
      {OP_IXA, WDT_SIGNED, 1, RC_BYTE | 0x08},
      {OP_ADDA, WDT_UNSIGNED, 2, RC_WORD | 0x04},
      {OP_ADDA, WDT_SIGNED, 1, RC_BYTE | 0x08},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op == OP_IXA ? "IXA" : "ADDA") + " size " + std::to_string(c.size));
    resetInstructionList();
    WcodeNode* index = leaf(OP_LOD, &local, c.type, c.size);
    WcodeNode* address = c.op == OP_IXA ? leaf(OP_LDA, &array, WDT_POINTER, 4)
                                        : leaf(OP_LOD, &parameter, WDT_POINTER, 4);
    WcodeNode* n = node(c.op, WDT_POINTER, 4, {index, address});
    n->value1 = 1;
    (c.op == OP_IXA ? genIxa : genAdda)(n);
    const InstructionNode* resize = nullptr;
    for (const InstructionNode* i : appended())
      if (i->opcode == OPC_REGRSZ) resize = i;
    ASSERT_NE(resize, nullptr);
    EXPECT_EQ(resize->displacement, c.displacement);
    EXPECT_EQ(resultRegister(index)->registerClass, RC_DWORD);
  }
}

// p + i with both in registers at their last use: i is added to p in place.
TEST_F(LoadsTest, AddaAddsInPlaceIntoAPointerWithNoOtherUse) {
  variable(&parameter, 2, 8, LEVEL);
  variable(&local, STORAGE_AUTOMATIC, -4, LEVEL);
  WcodeNode* pointer = leaf(OP_LOD, &parameter, WDT_POINTER, 4);
  WcodeNode* integer = leaf(OP_LOD, &local, WDT_SIGNED, 4);
  WcodeNode* adda = node(OP_ADDA, WDT_POINTER, 4, {integer, pointer});
  VirtualRegister* r = generate(genAdda, adda);
  auto list = appended();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2]->opcode, OPC_ADD);
  EXPECT_EQ(r, resultRegister(pointer));
  EXPECT_EQ(list[2]->operand1.reg, r);
  EXPECT_EQ(list[2]->kind2, OPK_REGISTER);
  EXPECT_EQ(list[2]->base, resultRegister(integer));
  EXPECT_EQ(resultRegister(adda), r);
}

// *p with p in a register and one use of the value: MOV r, [p].
TEST_F(LoadsTest, IndLoadsThroughTheAddressRegister) {
  variable(&parameter, 2, 8, LEVEL);
  WcodeNode* pointer = leaf(OP_LOD, &parameter, WDT_POINTER, 4);
  WcodeNode* ind = node(OP_IND, WDT_SIGNED, 2, {pointer});
  VirtualRegister* r = generate(genInd, ind);
  auto list = appended();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]->opcode, OPC_MOV);
  EXPECT_EQ(list[1]->operand1.reg, r);
  EXPECT_EQ(list[1]->kind2, OPK_BASE);
  EXPECT_EQ(list[1]->base, resultRegister(pointer));
  EXPECT_EQ(r->registerClass, RC_WORD);
  EXPECT_EQ(resultRegister(ind), r);
}

}  // namespace
