// The generic code generators: line numbers, options and labels, and the table that
// later floors register their generators in.
#include "codegen/generic_generators.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "codegen/generator_test_support.h"
#include "codegen/instruction_table.h"
#include "model/module_tables.h"
#include "model/wcode_node.h"
#include "reader/reader_test_support.h"

namespace {

WcodeNode* locNode(int line, int file = 1) {
  WcodeNode* node = allocTreeNode(2);
  node->op = OP_LOC;
  node->value1 = 3;
  node->value2 = line;
  node->value3 = line + 100;
  node->aux = reinterpret_cast<void*>(intptr_t(file));
  return node;
}

// Lines 0 and -1 and a LOC without a listing line make no entry.
TEST(GenericGenerators, LocRecordsOfOneLineShareAnEntryUnlessOptionLAsksForEach) {
  for (int optionL : {0, 1}) {
    resetReaderFloors();
    resetCodegenHandlers();
    optionValues[OPTION_EVERY_LINE] = optionL;
    // The two 5s share an entry without the option and get one each with it; 0 and -1 add none, so
    // the last index is 1 or 2.
    for (int line : {5, 5, 0, -1, 6}) codegenHandlers[OP_LOC](locNode(line, 2));
    WcodeNode* unlisted = locNode(7, 2);
    unlisted->value3 = 0;
    codegenHandlers[OP_LOC](unlisted);
    ASSERT_EQ(lineTable.currentLineIndex, optionL ? 2 : 1);
    EXPECT_EQ(lineTable.sourceLineTable[lineTable.currentLineIndex].line, 6);
    EXPECT_EQ(lineTable.sourceLineTable[lineTable.currentLineIndex].fileNumber, 2);
    EXPECT_EQ(lineTable.sourceLineTable[lineTable.currentLineIndex].thirdOperand, 106);
    EXPECT_EQ(lineTable.sourceLineTable[lineTable.currentLineIndex].fourthOperand, 3);
  }
}

TEST(GenericGenerators, TheLineTableGrowsByHalfWhenFull) {
  resetReaderFloors();
  resetCodegenHandlers();
  // The table first holds 999 entries, so the 1000th LOC makes it grow, and 999 / 2 rounds down to
  // 499. Entries 0 and 999 show that the old contents survived and the new entry follows them.
  for (int line = 1; line <= 1000; ++line) genLineNumber(locNode(line));
  EXPECT_EQ(lineTable.currentLineIndex, 999);
  EXPECT_EQ(lineTable.sourceLineCapacity, 999 + 499);
  EXPECT_EQ(lineTable.sourceLineTable[0].line, 1);
  EXPECT_EQ(lineTable.sourceLineTable[999].line, 1000);
}

class GenericGeneratorTest : public GeneratorTest {};

TEST_F(GenericGeneratorTest, LoopHeadsAreAlignedByTheProcessorOption) {
  SymbolEntry label{};
  for (int processor : {4, 3}) {
    resetReaderFloors();
    // Each pass starts from an empty list; otherwise the second would count the instructions of
    // the first as well.
    resetInstructionList();
    WcodeNode* option = allocTreeNode(2);
    option->op = OP_OPTN;
    option->type = OPTION_PROCESSOR;
    option->value1 = processor;
    genOption(option);
    WcodeNode* head = allocTreeNode(2);
    head->op = OP_LAB;
    head->value2 = LABEL_LOOP_HEAD;
    head->symbol = &label;
    genLabel(head);
    // The same node as an ordinary label adds just a LAB, hence three instructions for two labels.
    head->value2 = LABEL_STATEMENT;
    genLabel(head);
    auto list = instructions();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->opcode, OPC_ALIGN);
    EXPECT_EQ(list[0]->operand1.immediate, processor == 4 ? 16 : 4);
    EXPECT_EQ(list[1]->opcode, OPC_LAB);
    EXPECT_EQ(list[1]->symbol, &label);
    EXPECT_EQ(list[2]->opcode, OPC_LAB);
  }
  resetReaderFloors();
}

TEST(GenericGenerators, UnsupportedOperatorsEndTheRunAndLaterFloorsRegisterTheirs) {
  resetReaderFloors();
  resetCodegenHandlers();
  WcodeNode* node = allocTreeNode(2);
  node->op = OP_ADD;
  // EXPECT_EXIT matches against stderr, so dup2 sends what is written to stdout there. The
  // statement runs in a child process, which leaves the stdout of this one as it was.
  EXPECT_EXIT((dup2(2, 1), codegenHandlers[OP_ADD](node)), testing::ExitedWithCode(16), "KJT4005");
  registerCodegenHandler(OP_ADD, genNothing);
  EXPECT_EQ(codegenHandlers[OP_ADD](node), nullptr);
  resetCodegenHandlers();
  EXPECT_EQ(codegenHandlers[OP_ADD], genUnsupported);
  EXPECT_EQ(codegenHandlers[OP_BGN], genDeclaration);
}

}  // namespace
