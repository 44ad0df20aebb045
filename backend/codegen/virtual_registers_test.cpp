// Virtual registers: classes, numbering, the two lists, binding, release and snapshots.
#include "codegen/virtual_registers.h"

#include <gtest/gtest.h>

#include "base/arena.h"
#include "codegen/code_generation.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"

namespace {

// Each TEST_F starts from empty lists and restarted numbering, which is why the tests can expect
// absolute numbers such as 11 and -1 whatever ran before them.
class VirtualRegisters : public testing::Test {
 protected:
  void SetUp() override {
    resetArena();
    resetVirtualRegisters();
    resetInstructionList();
    initVirtualRegisters(1);
  }
};

int instructionCount() {
  int count = 0;
  for (const InstructionNode* node = instructionPieceHead; node; node = node->next) ++count;
  return count;
}

TEST(RegisterClasses, BySizeByCodeAndOperandSize) {
  // The index is the size in bytes. Sizes 4 to 7 all expect the dword class, while 3 and 8 have
  // none.
  const uint8_t bySize[] = {RC_NONE, RC_BYTE, RC_WORD, RC_NONE, RC_DWORD, RC_DWORD, RC_DWORD, RC_DWORD, RC_NONE};
  for (uint32_t size = 0; size < 9; ++size) EXPECT_EQ(registerClassBySize(size), bySize[size]) << size;
  EXPECT_EQ(registerClassBySize(0xFFFFFFFF), RC_NONE);
  // Codes 21 and 24 have an empty name and no class. The null name of code 43 makes the loop skip
  // the name lookup, so registerNames is not indexed with it.
  struct Case { uint8_t code; uint8_t registerClass; const char* name; } cases[] = {
      {0, RC_NONE, ""}, {REG_EAX, RC_DWORD, "EAX"}, {REG_ESP, RC_DWORD, "ESP"}, {REG_AX, RC_WORD, "AX"},
      {REG_SP, RC_WORD, "SP"}, {REG_AL, RC_BYTE, "AL"}, {REG_DL, RC_BYTE, "DL"}, {21, RC_NONE, ""},
      {24, RC_NONE, ""}, {REG_AH, RC_BYTE, "AH"}, {REG_DH, RC_BYTE, "DH"}, {REG_ST0, RC_X87, "ST(0)"},
      {REG_ST7, RC_X87, "ST(7)"}, {REG_SS, RC_DWORD, "SS"}, {REG_GS, RC_DWORD, "GS"}, {43, RC_NONE, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classOfRegister(c.code), c.registerClass) << int(c.code);
    if (c.name) {
      EXPECT_STREQ(registerNames[c.code], c.name);
    }
  }
  EXPECT_EQ(operandSizeByClass(RC_DWORD), 4);
  EXPECT_EQ(operandSizeByClass(RC_WORD), 2);
  EXPECT_EQ(operandSizeByClass(RC_BYTE), 1);
  EXPECT_EQ(operandSizeByClass(RC_X87), 10);
  EXPECT_EQ(operandSizeByClass(RC_NONE), 0);
}

TEST_F(VirtualRegisters, FixedNodesAreTheirOwnRegisters) {
  const uint8_t codes[] = {REG_EBP, REG_ESP, REG_AH, REG_BH, REG_CH, REG_DH, REG_CS, REG_SS, REG_DS, REG_ES};
  for (int i = 0; i < fixedRegisterNodeCount; ++i) {
    const VirtualRegister& node = fixedRegisterNodes[i];
    EXPECT_EQ(node.number, i + 1);
    EXPECT_EQ(node.requiredRegister, codes[i]);
    EXPECT_EQ(node.boundRegister, codes[i]);
    EXPECT_EQ(node.currentRegister, codes[i]);
    // Indexes 2 to 5 are AH, BH, CH and DH. Their 0x38 is VR_FIXED 0x20 plus VR_PROCEDURE_WIDE
    // 0x10 plus VR_BYTE_ADDRESSABLE 0x08; the others lack the last, which leaves 0x30.
    EXPECT_EQ(node.registerFlags, i >= 2 && i <= 5 ? 0x38 : 0x30);
    // The segment nodes are word class, although classOfRegister gives dword for REG_SS, so a
    // node's class cannot be derived from its code.
    EXPECT_EQ(node.registerClass, i < 2 ? RC_DWORD : i < 6 ? RC_BYTE : RC_WORD);
  }
  EXPECT_EQ(frameRegisterNode->requiredRegister, REG_EBP);
  EXPECT_EQ(stackPointerNode->requiredRegister, REG_ESP);
  EXPECT_EQ(formatVirtualRegister(frameRegisterNode), "EBP");
}

TEST_F(VirtualRegisters, NumberingFlagsAndListOrder) {
  VirtualRegister* a = newVirtualRegister(RC_DWORD);
  VirtualRegister* b = newVirtualRegister(RC_BYTE);
  VirtualRegister* g = newGlobalVirtualRegister(RC_BYTE);
  VirtualRegister* h = newGlobalVirtualRegister(RC_WORD);
  EXPECT_EQ(a->number, 11);
  EXPECT_EQ(b->number, 12);
  EXPECT_EQ(g->number, -1);
  EXPECT_EQ(h->number, -2);
  EXPECT_EQ(a->registerFlags, 0);
  EXPECT_EQ(b->registerFlags, VR_BYTE_ADDRESSABLE);
  EXPECT_EQ(g->registerFlags, VR_PROCEDURE_WIDE | VR_BYTE_ADDRESSABLE);
  EXPECT_EQ(blockRegisters.head, b);
  EXPECT_EQ(blockRegisters.tail, a);
  EXPECT_EQ(procedureRegisters.head, h);
  EXPECT_EQ(procedureRegisters.tail, g);
  EXPECT_EQ(formatVirtualRegister(b), "v12.byte");
  EXPECT_EQ(formatVirtualRegister(h), "v-2.word");
}

TEST_F(VirtualRegisters, MakingTheTailGlobalMovesTheTailBack) {
  VirtualRegister* first = newVirtualRegister(RC_DWORD);
  VirtualRegister* second = newVirtualRegister(RC_DWORD);
  VirtualRegister* third = newVirtualRegister(RC_DWORD);
  // first is the oldest register and so the list's tail. Taking it out must move the tail back to
  // second and end second's next link, or a splice through the tail would run on into the
  // procedure-wide list.
  EXPECT_EQ(makeVirtualRegisterGlobal(first), first);
  EXPECT_EQ(blockRegisters.head, third);
  EXPECT_EQ(blockRegisters.tail, second);
  EXPECT_EQ(second->next, nullptr);
  EXPECT_EQ(procedureRegisters.head, first);
  EXPECT_EQ(procedureRegisters.tail, first);
  // The number stays 11 after the move, so a positive number does not prove that a register is
  // block-local; the flag tells.
  EXPECT_EQ(first->number, 11);
  EXPECT_TRUE(first->registerFlags & VR_PROCEDURE_WIDE);
  makeVirtualRegisterGlobal(third);
  makeVirtualRegisterGlobal(second);
  EXPECT_EQ(blockRegisters.head, nullptr);
  EXPECT_EQ(blockRegisters.tail, nullptr);
  EXPECT_EQ(procedureRegisters.head, second);
  EXPECT_EQ(procedureRegisters.tail, first);
  EXPECT_EQ(makeVirtualRegisterGlobal(second), second);
}

TEST_F(VirtualRegisters, BindingCopiesOnlyWhenBoundElsewhere) {
  VirtualRegister* reg = newVirtualRegister(RC_DWORD);
  EXPECT_EQ(bindToRegister(reg, REG_EAX), reg);
  EXPECT_EQ(bindToRegister(reg, REG_EAX), reg);
  EXPECT_EQ(instructionCount(), 0);
  EXPECT_EQ(reg->requiredRegister, REG_EAX);
  EXPECT_EQ(reg->boundRegister, REG_EAX);

  // reg keeps EAX, so uses that rely on that binding still hold. The EDX request gets a new
  // register of the same class, number 12 after reg's 11.
  VirtualRegister* copy = bindToRegister(reg, REG_EDX);
  ASSERT_NE(copy, reg);
  EXPECT_EQ(copy->requiredRegister, REG_EDX);
  EXPECT_EQ(copy->boundRegister, REG_EDX);
  EXPECT_EQ(copy->registerClass, RC_DWORD);
  EXPECT_EQ(reg->requiredRegister, REG_EAX);
  ASSERT_EQ(instructionCount(), 1);
  const InstructionNode* move = instructionPieceHead;
  EXPECT_EQ(move->opcode, OPC_MOV);
  EXPECT_EQ(move->direction, 0);
  EXPECT_EQ(move->kind1, KIND1_REGISTER);
  EXPECT_EQ(move->operand1.reg, copy);
  EXPECT_EQ(move->kind2, KIND2_REGISTER);
  EXPECT_EQ(move->base, reg);
  EXPECT_EQ(formatVirtualRegister(copy), "v12.dword=EDX");

  VirtualRegister* x87 = newVirtualRegister(RC_X87);
  bindToRegister(x87, REG_ST0);
  // An x87 value is rebound in place: the same register comes back, its requirement changes from
  // ST(0) to ST(1), and the instruction count stays at 1.
  EXPECT_EQ(bindToRegister(x87, REG_ST0 + 1), x87);
  EXPECT_EQ(x87->requiredRegister, REG_ST0 + 1);
  EXPECT_EQ(instructionCount(), 1);
}

TEST_F(VirtualRegisters, BlockReleaseKeepsProcedureRegistersAndRecyclesTheRest) {
  newVirtualRegister(RC_DWORD);
  VirtualRegister* word = newVirtualRegister(RC_WORD);
  VirtualRegister* global = newGlobalVirtualRegister(RC_DWORD);
  global->useCount = 3;
  global->currentRegister = REG_ESI;
  fixedRegisterNodes[0].useCount = 5;
  releaseBlockRegisters();
  EXPECT_EQ(blockRegisters.head, nullptr);
  EXPECT_EQ(blockRegisters.tail, nullptr);
  EXPECT_EQ(procedureRegisters.head, global);
  EXPECT_EQ(global->useCount, 0);
  EXPECT_EQ(global->currentRegister, REG_NONE);
  EXPECT_EQ(fixedRegisterNodes[0].useCount, 0);
  EXPECT_EQ(registerUseCount(0), 1u);

  // Released records come back cleared, from the list's head; numbering goes on.
  word->useCount = 9;
  // The 9 was written after the release, so the zero count below shows that a record is cleared
  // when it is handed out again, whatever was left in it.
  VirtualRegister* reused = newVirtualRegister(RC_BYTE);
  EXPECT_EQ(reused, word);
  EXPECT_EQ(reused->number, 13);
  EXPECT_EQ(reused->useCount, 0);

  releaseBlockRegisters();
  EXPECT_EQ(registerUseCount(0), 2u);
  registerUseCounters[REG_EBX] = 4;
  releaseProcedureRegisters();
  EXPECT_EQ(procedureRegisters.head, nullptr);
  EXPECT_EQ(registerUseCount(0), 0u);
  EXPECT_EQ(registerUseCount(REG_EBX), 0u);
  // One past the last counter: the accessor must answer 0 here without indexing the array.
  EXPECT_EQ(registerUseCount(registerCodeCount), 0u);
  // -1 went to global, and the end of the procedure does not restart the sequence.
  EXPECT_EQ(newGlobalVirtualRegister(RC_DWORD)->number, -2);
}

TEST_F(VirtualRegisters, SnapshotsCoverBothListsAndTheFixedNodes) {
  VirtualRegister* local = newVirtualRegister(RC_WORD);
  VirtualRegister* global = newGlobalVirtualRegister(RC_BYTE);
  local->useCount = 2;
  global->useCount = 7;
  fixedRegisterNodes[1].useCount = 4;
  // global was not passed to noteRegisterNamed; being created in this block is enough for both
  // snapshots to take it in.
  saveUseCounts();
  // The class changes between the two snapshots, so the saved dword shows that it is read when
  // saveRegisterClasses runs, independent of saveUseCounts.
  local->registerClass = RC_DWORD;
  saveRegisterClasses();
  EXPECT_EQ(local->savedUseCount, 2);
  EXPECT_EQ(global->savedUseCount, 7);
  EXPECT_EQ(fixedRegisterNodes[1].savedUseCount, 4);
  EXPECT_EQ(local->savedClass, RC_DWORD);
  EXPECT_EQ(global->savedClass, RC_BYTE);
}

TEST_F(VirtualRegisters, InstructionsCountTheUsesOfTheirRegisters) {
  VirtualRegister* a = newVirtualRegister(RC_DWORD);
  VirtualRegister* b = newVirtualRegister(RC_DWORD);
  // One use each for the destination a and the source b; the null argument adds none.
  appendRegisterInstruction(OPC_MOV, KIND1_REGISTER, FirstOperand(a), nullptr, b, 0);
  EXPECT_EQ(a->useCount, 1);
  EXPECT_EQ(b->useCount, 1);
}

}  // namespace
