// The prologue and epilogue tables grow as entries come and keep what they hold.
#include "codegen/procedure_frame.h"

#include <gtest/gtest.h>

#include "codegen/instruction_list.h"

namespace {

TEST(ProcedureFrameTables, EntriesGrowTheTableAndKeepTheirContents) {
  // The tables are global, so entries from earlier tests would upset the counts below.
  clearProcedureFrameTables();
  InstructionNode mark[20]{};
  // Starting without storage, twenty entries force growth at 0, 1, 3, 7 and 15, so early entries
  // must survive several moves.
  for (int i = 0; i < 20; ++i) {
    PrologueEntry* prologue = newPrologueEntry();
    EXPECT_EQ(prologue->pushFrame, nullptr);
    prologue->pushFrame = mark + i;
    newEpilogueEntry()->firstRestore = mark + i;
  }
  ASSERT_EQ(procedureFrame.prologueCount, 20);
  ASSERT_EQ(procedureFrame.epilogueCount, 20);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(procedureFrame.prologues[i].pushFrame, mark + i);
    EXPECT_EQ(procedureFrame.epilogues[i].firstRestore, mark + i);
  }
  clearProcedureFrameTables();
  EXPECT_EQ(procedureFrame.prologueCount, 0);
  EXPECT_EQ(procedureFrame.epilogueCount, 0);
  // The first slot still held mark + 0; null proves that reused entries are zeroed.
  EXPECT_EQ(newPrologueEntry()->pushFrame, nullptr);
  clearProcedureFrameTables();
}

}  // namespace
