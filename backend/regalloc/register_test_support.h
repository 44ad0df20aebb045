// What the tests of register assignment share: the procedure being compiled with a clean
// register state around each test, the piece's last instruction, and the check of the
// register state after each step of a walk.
#pragma once
#include <gtest/gtest.h>

#include <map>

#include "codegen/code_generation.h"
#include "codegen/generator_test_support.h"
#include "codegen/instruction_list.h"
#include "codegen/linkage.h"
#include "codegen/procedure_frame.h"
#include "codegen/virtual_registers.h"
#include "reader/reader_test_support.h"
#include "reader/symbol_table.h"
#include "regalloc/register_state.h"

// The general register behind a physical code (AX 9.., AL 17..), 0 for others.
inline uint8_t generalOf(uint8_t code) {
  if (code >= REG_EAX && code <= REG_ESI) return code;
  if (code >= REG_AX && code <= REG_AX + 5) return uint8_t(code - 8);
  if (code >= REG_AL && code <= REG_DL) return uint8_t(code - 16);
  return 0;
}

class RegisterWalkTest : public GeneratorTest {
 protected:
  void SetUp() override {
    resetReaderFloors();
    initSymbolTables();
    GeneratorTest::SetUp();
    initVirtualRegisters(1);
    assignmentRecordPool = nullptr;
    enterProcedure(1);
    procedure.alignment = 4;
    procedure.linkage = LINKAGE_CODE_SYSTEM;
    clearProcedureFrameTables();
    for (auto& entry : registerState) entry = {};
    currentInstruction = nullptr;
  }
  void TearDown() override {
    releaseProcedureRegisters();
    clearProcedureFrameTables();
    GeneratorTest::TearDown();
    instructionListHooks = {};
    resetReaderFloors();
  }

  static InstructionNode* lastInstruction() {
    InstructionNode* last = instructionPieceHead;
    while (last && last->next) last = last->next;
    return last;
  }

  // One holder per register, one register per value, no lock or block left behind.
  static void expectConsistentState() {
    std::map<const VirtualRegister*, int> held;
    for (uint8_t reg = REG_EAX; reg <= REG_ESI; ++reg) {
      const RegisterStateEntry& entry = registerState[reg];
      EXPECT_NE(entry.state, RS_LOCKED) << int(reg);
      EXPECT_NE(entry.state, RS_BLOCKED) << int(reg);
      if (!entry.holder) {
        EXPECT_EQ(entry.state, RS_FREE) << int(reg);
        continue;
      }
      EXPECT_EQ(entry.holder->currentRegister, reg);
      EXPECT_EQ(++held[entry.holder], 1) << "a value in two registers";
    }
  }
};
