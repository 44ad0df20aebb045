// The generic two-operand emitters and the REGRSZ size changes, on hand-made descriptors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codegen/emitters.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/virtual_registers.h"
#include "model/symbol_entry.h"

namespace {

// The emitters append to a global instruction list, so the fixture clears it and the virtual
// registers before and after a test; otherwise instructions from one test would be counted in the
// next.
class EmittersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetInstructionList();
    resetVirtualRegisters();
  }
  void TearDown() override {
    resetInstructionList();
    resetVirtualRegisters();
  }

  // Follows the list from its head, so index 0 is the first instruction emitted and the tests can
  // check order as well as content.
  std::vector<const InstructionNode*> appended() const {
    std::vector<const InstructionNode*> nodes;
    for (const InstructionNode* n = instructionPieceHead; n; n = n->next) nodes.push_back(n);
    return nodes;
  }

  // Stands for a variable in memory; the checks compare its address, not its contents.
  SymbolEntry global{};
};

// The constant travels in operandOffset, which is why expectInstruction finds it in the
// instruction's displacement.
OperandDescriptor immediate(int32_t value) {
  OperandDescriptor d{};
  d.operandKind = OPK_IMMEDIATE;
  d.operandOffset = value;
  return d;
}
OperandDescriptor staticMemory(SymbolEntry* symbol) {
  OperandDescriptor d{};
  d.operandKind = OPK_STATIC_MEMORY;
  d.operandSymbol = symbol;
  return d;
}
OperandDescriptor symbolAddress(SymbolEntry* symbol, int32_t offset) {
  OperandDescriptor d = staticMemory(symbol);
  d.operandKind = OPK_SYMBOL_ADDRESS;
  d.operandOffset = offset;
  return d;
}
// Describes symbol + index * scale. The base register stays null, since this kind addresses
// through the symbol.
OperandDescriptor scaled(SymbolEntry* symbol, VirtualRegister* index, uint8_t scale) {
  OperandDescriptor d = staticMemory(symbol);
  d.operandKind = OPK_SCALED_SYMBOL_DISP;
  d.indexRegister = index;
  d.operandScale = scale;
  return d;
}

// The operation is 4 bytes wide, so new registers come out as RC_DWORD. The choice, hint and line
// stay zero unless a test sets them afterwards.
OperandPair pairOf(uint8_t opcode, const OperandDescriptor& a, int usesA,
                   const OperandDescriptor& b, int usesB) {
  OperandPair pair{};
  pair.pairOpcode = opcode;
  pair.pairSize = 4;
  pair.operandA = a;
  pair.operandB = b;
  pair.usesA = usesA;
  pair.usesB = usesB;
  return pair;
}

// One instruction with a register as operand 1: its opcode, that register and operand 2.
void expectInstruction(const InstructionNode* n, uint8_t opcode, const VirtualRegister* target,
                       const OperandDescriptor& operand) {
  EXPECT_EQ(n->opcode, opcode);
  EXPECT_EQ(n->direction, 0);
  EXPECT_EQ(n->kind1, KIND1_REGISTER);
  EXPECT_EQ(n->operand1.reg, target);
  EXPECT_EQ(n->kind2, operand.operandKind);
  EXPECT_EQ(n->symbol, operand.operandSymbol);
  // A register operand is held in the node's base field; for the other kinds the value or offset
  // is in displacement and a possible index register in index.
  if (operand.operandKind == OPK_REGISTER) {
    EXPECT_EQ(n->base, operand.baseRegister);
  } else {
    EXPECT_EQ(n->displacement, operand.operandOffset);
    EXPECT_EQ(n->index, operand.indexRegister);
  }
}

// Emitters that load one operand into a new register and apply the other to it.
TEST_F(EmittersTest, NeitherOperandInARegisterLoadsOneIntoANewRegister) {
  VirtualRegister* index = newVirtualRegister(RC_DWORD);
  struct Case {
    const char* name;
    PairEmitter emitter;
    OperandDescriptor a, b;
    bool loadsA;  // MOV r, A; op r, B (else MOV r, B; op r, A)
  };
  // B is loaded just in the two rows where A is an immediate and B is memory. For 3 AND global
  // that means MOV r, global; AND r, 3, with the constant as second operand.
  const Case cases[] = {
      {"ImmImm", emitImmImm, immediate(3), immediate(5), true},
      {"ImmMem", emitImmMem, immediate(3), staticMemory(&global), false},
      {"MemImm", emitMemImm, staticMemory(&global), immediate(3), true},
      {"ImmIndexed", emitImmIndexed, immediate(3), scaled(&global, index, 4), false},
      {"IndexedImm", emitIndexedImm, scaled(&global, index, 4), immediate(3), true},
      {"MemMem", emitMemMem, staticMemory(&global), staticMemory(&global), true},
      {"MemIndexed", emitMemIndexed, staticMemory(&global), scaled(&global, index, 2), true},
      {"IndexedMem", emitIndexedMem, scaled(&global, index, 8), staticMemory(&global), true},
      {"IndexedIndexed", emitIndexedIndexed, scaled(&global, index, 2), scaled(&global, index, 4), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the instructions but not the registers, because the descriptors in the table still
    // point to index.
    resetInstructionList();
    OperandPair pair = pairOf(OPC_AND, c.a, 1, c.b, 1);
    VirtualRegister* result = c.emitter(pair);
    auto nodes = appended();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_NE(result, index);
    EXPECT_EQ(result->registerClass, RC_DWORD);
    expectInstruction(nodes[0], OPC_MOV, result, c.loadsA ? c.a : c.b);
    expectInstruction(nodes[1], OPC_AND, result, c.loadsA ? c.b : c.a);
  }
}

TEST_F(EmittersTest, AnIndexedOperandCarriesItsScaleAndCountsItsIndex) {
  VirtualRegister* index = newVirtualRegister(RC_DWORD);
  OperandPair pair = pairOf(OPC_OR, scaled(&global, index, 8), 1, immediate(1), 1);
  emitIndexedImm(pair);
  const InstructionNode* load = appended().at(0);
  EXPECT_EQ(load->index, index);
  EXPECT_EQ(load->scale, 8);
  // The load is the one instruction that names the index, so its use count goes from 0 to 1; the
  // OR with the constant adds nothing.
  EXPECT_EQ(index->useCount, 1);
}

TEST_F(EmittersTest, AConstantAndASymbolLoadTheSymbolsAddress) {
  OperandPair pair = pairOf(OPC_ADD, immediate(7), 1, symbolAddress(&global, 12), 1);
  VirtualRegister* result = emitConstSymbol(pair);
  auto nodes = appended();
  ASSERT_EQ(nodes.size(), 2u);
  // The load is expected with displacement 0, although B was described with offset 12:
  // emitConstSymbol passes on the symbol alone.
  expectInstruction(nodes[0], OPC_MOV, result, symbolAddress(&global, 0));
  expectInstruction(nodes[1], OPC_ADD, result, immediate(7));
}

// A register at its last use takes the result in place; a register still needed is
// left alone and the other operand is loaded into a new one.
TEST_F(EmittersTest, ARegisterAtItsLastUseTakesTheResult) {
  struct Case {
    const char* name;
    PairEmitter emitter;
    bool registerIsA;
    bool memoryOther;
  };
  const Case cases[] = {
      {"RegImm", emitRegImm, true, false},   {"ImmReg", emitImmReg, false, false},
      {"RegMem", emitRegMem, true, true},    {"MemReg", emitMemReg, false, true},
      {"RegIndexed", emitRegIndexed, true, true}, {"IndexedReg", emitIndexedReg, false, true},
  };
  for (const Case& c : cases) {
    // One use lets the emitter overwrite x; two uses mean x is needed again, so the result must go
    // elsewhere.
    for (int uses : {1, 2}) {
      SCOPED_TRACE(std::string(c.name) + " uses " + std::to_string(uses));
      resetInstructionList();
      VirtualRegister* x = newVirtualRegister(RC_DWORD);
      // The indexed rows also get plain static memory here, as their emitters do not look at the
      // kind of the other operand.
      OperandDescriptor other = c.memoryOther ? staticMemory(&global) : immediate(0x7F);
      OperandPair pair = c.registerIsA ? pairOf(OPC_AND, registerDescriptor(x), uses, other, 1)
                                       : pairOf(OPC_AND, other, 1, registerDescriptor(x), uses);
      VirtualRegister* result = c.emitter(pair);
      auto nodes = appended();
      if (uses == 1) {
        ASSERT_EQ(nodes.size(), 1u);
        EXPECT_EQ(result, x);
        expectInstruction(nodes[0], OPC_AND, x, other);
      } else {
        ASSERT_EQ(nodes.size(), 2u);
        EXPECT_NE(result, x);
        expectInstruction(nodes[0], OPC_MOV, result, other);
        expectInstruction(nodes[1], OPC_AND, result, registerDescriptor(x));
      }
    }
  }
}

TEST_F(EmittersTest, TwoRegistersChooseTheOneThatReceivesTheResult) {
  VirtualRegister* a = newVirtualRegister(RC_DWORD);
  VirtualRegister* b = newVirtualRegister(RC_DWORD);
  // Register a keeps no required register, so hint EDX matches b alone and hint REG_NONE matches a
  // alone.
  b->requiredRegister = REG_EDX;
  struct Case {
    const char* name;
    int usesA, usesB, choice;
    uint8_t hint;
    VirtualRegister* target;  // null: a new register
  };
  // The use counts come first: in the fourth row A takes the result although the hint names B,
  // because B is still needed. With both at their last use the hint is compared next: EAX in the
  // second row matches neither, which gives B despite choice 0, and REG_NONE in the third matches
  // A despite choice 1.
  const Case cases[] = {
      {"both dead, hint names B", 1, 1, 0, REG_EDX, b},
      {"both dead, no hint matches A, choice A", 1, 1, 0, REG_EAX, b},
      {"both dead, A matches the hint", 1, 1, 1, REG_NONE, a},
      {"only A dead", 1, 3, 1, REG_EDX, a},
      {"only B dead", 2, 1, 0, REG_NONE, b},
      {"both live", 2, 2, 0, REG_NONE, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetInstructionList();
    OperandPair pair = pairOf(OPC_OR, registerDescriptor(a), c.usesA, registerDescriptor(b), c.usesB);
    pair.choice = c.choice;
    pair.registerHint = c.hint;
    VirtualRegister* result = emitRegReg(pair);
    auto nodes = appended();
    if (c.target) {
      ASSERT_EQ(nodes.size(), 1u);
      EXPECT_EQ(result, c.target);
      expectInstruction(nodes[0], OPC_OR, c.target, registerDescriptor(c.target == a ? b : a));
    } else {
      ASSERT_EQ(nodes.size(), 2u);
      // Both registers have later uses, so A is copied and B applied to the copy, leaving the two
      // originals unchanged.
      expectInstruction(nodes[0], OPC_MOV, result, registerDescriptor(a));
      expectInstruction(nodes[1], OPC_OR, result, registerDescriptor(b));
    }
  }
}

// x ^ x of one shared subtree used exactly twice: one XOR on its register, no copy.
TEST_F(EmittersTest, BothUsesOfOneRegisterOperateOnItInPlace) {
  VirtualRegister* x = newVirtualRegister(RC_DWORD);
  // Both counts are 2 because they describe the same shared subtree, not one use for each operand.
  OperandPair pair = pairOf(OPC_XOR, registerDescriptor(x), 2, registerDescriptor(x), 2);
  EXPECT_EQ(emitRegReg(pair), x);
  auto nodes = appended();
  ASSERT_EQ(nodes.size(), 1u);
  expectInstruction(nodes[0], OPC_XOR, x, registerDescriptor(x));
}

// Calls the emitter directly rather than through a matrix. The exit assertion runs it in a child
// process, so ending the run with code 16 does not stop the other tests.
TEST_F(EmittersTest, ALabelOperandIsAnInternalError) {
  OperandDescriptor label{};
  label.operandKind = OPK_LABEL;
  OperandPair pair = pairOf(OPC_ADD, label, 1, immediate(1), 1);
  pair.pairLine = 12;
  EXPECT_EXIT(emitInvalidPair(pair), ::testing::ExitedWithCode(16), "");
}

// REGRSZ target, source; displacement = the class now | 4 zero or | 8 sign extension.
TEST_F(EmittersTest, ResizingNamesTheOldClassAndTheExtension) {
  struct Case {
    uint8_t from, to, dataType;
    bool copy;
    int32_t displacement;
  };
  // Each displacement is the old class (dword 0, word 1, byte 2) plus the extension bit: an
  // unsigned word gives 1 | 4 = 5, an unsigned byte 2 | 4 = 6 and a signed word 1 | 8 = 9.
  const Case cases[] = {
      {RC_BYTE, RC_WORD, 5, false, 10},  // signed byte to word in place
      {RC_WORD, RC_DWORD, 6, false, 5},  // unsigned word to dword
      {RC_BYTE, RC_DWORD, 6, true, 6},
      {RC_WORD, RC_DWORD, 5, true, 9},
      {RC_DWORD, RC_BYTE, 4, false, 0},  // narrowing: no extension
  };
  for (const Case& c : cases) {
    // The displacements differ from row to row, so the number is enough to identify a failing
    // case.
    SCOPED_TRACE(c.displacement);
    resetInstructionList();
    VirtualRegister* value = newVirtualRegister(c.from);
    VirtualRegister* result = c.copy ? resizeRegisterCopy(c.from, c.to, c.dataType, value)
                                     : resizeRegisterInPlace(c.from, c.to, c.dataType, value);
    auto nodes = appended();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0]->opcode, OPC_REGRSZ);
    EXPECT_EQ(nodes[0]->displacement, c.displacement);
    EXPECT_EQ(nodes[0]->operand1.reg, result);
    EXPECT_EQ(nodes[0]->kind2, KIND2_REGISTER);
    EXPECT_EQ(nodes[0]->base, value);
    EXPECT_EQ(result == value, !c.copy);
    EXPECT_EQ(result->registerClass, c.to);
    // Checks the flag in both directions: it must be gone after byte to word in place and present
    // after dword to byte.
    EXPECT_EQ(bool(result->registerFlags & VR_BYTE_ADDRESSABLE), c.to == RC_BYTE);
    if (c.copy) {
      // A copy must leave the source at its old class, since other uses may still read it at that
      // size.
      EXPECT_EQ(value->registerClass, c.from);
    }
  }
}

}  // namespace
