// The built-in table's lookup and the linkage area of procedure entry.
#include "codegen/builtin_table.h"

#include <gtest/gtest.h>

#include <cstring>

#include "codegen/generator_test_support.h"
#include "codegen/instruction_table.h"
#include "codegen/procedure_entry.h"
#include "model/symbol_entry.h"

namespace {

// Row 0 is no valid answer, because 0 is what findBuiltin returns for an absent name; the loop
// therefore starts at row 1 and uses row 0 just as a lower bound. The absent names include a
// missing prefix, a changed last letter, the bare prefix and the empty string.
TEST(FindBuiltin, FindsEveryRowAndNothingElse) {
  EXPECT_EQ(findBuiltin("__strcpy"), 20);
  EXPECT_EQ(findBuiltin("__abs"), 1);
  EXPECT_EQ(findBuiltin("__strrchr"), 25);
  for (const char* absent : {"strcpy", "__strcpx", "__", "", "__zzz", "\xff"}) EXPECT_EQ(findBuiltin(absent), 0) << absent;
  for (int row = 1; row < builtinCount; ++row) {
    // A strict less-than also rules out duplicate names, so a row added out of order or twice
    // fails here.
    EXPECT_LT(std::strcmp(builtinTable[row - 1].name, builtinTable[row].name), 0) << row;
    EXPECT_EQ(findBuiltin(builtinTable[row].name), row);
  }
}

TEST(LinkageAreaSize, AddsEachPartOfTheArea) {
  TypeEntry aggregate{};
  aggregate.dataType = 16;
  struct Case {
    TypeEntry* result;
    uint8_t level;
    uint16_t area16;
    int32_t handler;
    // The last case adds up as 8 for the base, 4 for the aggregate result, 8 for the handler, and
    // 8 for level 3 and the 16-bit area together, which makes 28.
    int size;
  } cases[] = {
      {nullptr, 0, 0, 0, 8}, {&aggregate, 0, 0, 0, 12}, {nullptr, 2, 0, 0, 12},
      {nullptr, 1, 6, 0, 12}, {nullptr, 0, 0, 1, 16}, {&aggregate, 3, 2, 1, 28},
  };
  for (const Case& c : cases) {
    SymbolEntry procedure{};
    procedure.typeEntry = c.result;
    procedure.nestingLevel = c.level;
    procedure.argumentArea16 = c.area16;
    procedure.attribute1 = c.handler;
    EXPECT_EQ(linkageAreaSize(&procedure), c.size);
  }
}

class BuiltinExpansionTest : public GeneratorTest {};

// Two constant operands fold as the rotate instruction computes: 32 bits by the count
// modulo 32, 16 bits within the word (the count modulo 32, then 16).
TEST_F(BuiltinExpansionTest, RotatesOfConstantsFold) {
  using Generator = VirtualRegister* (*)(WcodeNode*);
  // Right by 36 is right by 4, so 0x12345678 becomes 0x81234567. A short value is cut to its word
  // first: 0x12345 counts as 0x2345 and gives 0x3452.
  struct Case {
    Generator generator;
    int32_t size, value, count, folded;
  } cases[] = {
      {inlineRotateLeft, 4, int32_t(0x80000001), 1, 3},
      {inlineRotateRight, 4, int32_t(0x80000001), 1, int32_t(0xC0000000)},
      {inlineRotateLeft, 4, 0x12345678, 0, 0x12345678},
      {inlineRotateLeft, 4, 0x12345678, 32, 0x12345678},
      {inlineRotateRight, 4, 0x12345678, 36, int32_t(0x81234567)},
      {inlineShortRotateLeft, 2, 0x8001, 1, 0x0003},
      {inlineShortRotateRight, 2, 0x0001, 1, 0x8000},
      {inlineShortRotateLeft, 2, 0x12345, 4, 0x3452},
      {inlineShortRotateLeft, 2, 0x1234, 16, 0x1234},
      {inlineShortRotateRight, 2, 0x1234, 17, 0x091A},
      {inlineShortRotateLeft, 2, 0x1234, 32, 0x1234},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " by " + std::to_string(c.count));
    // The count comes first because a call's operands stand in reverse order of its arguments.
    WcodeNode* call = treeNode(OP_CUP, WDT_UNSIGNED, c.size, {constant(c.count), constant(c.value, WDT_UNSIGNED, c.size)});
    c.generator(call);
    std::vector<const InstructionNode*> list = instructions();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->opcode, OPC_MOV);
    EXPECT_EQ(list[0]->displacement, c.folded);
    // The next case counts instructions again, so the list has to start empty.
    resetInstructionList();
  }
}

// A constant block of up to 2 dwords needs no count register; from 3 dwords on REP MOVSD.
TEST_F(BuiltinExpansionTest, ConstantMovesUseSingleMovesUpToTwoDwords) {
  // 13 bytes are 3 dwords and 1 byte, hence a count load, REP MOVSD and one MOVSB; 7 bytes are a
  // dword, a word and a byte.
  struct Case {
    int32_t bytes;
    std::vector<uint8_t> opcodes;
  } cases[] = {
      {13, {OPC_MOV, OPC_REP, OPC_MOVSD, OPC_MOVSB}},
      {7, {OPC_MOVSD, OPC_MOVSW, OPC_MOVSB}},
      {8, {OPC_MOVSD, OPC_MOVSD}},
      {2, {OPC_MOVSW}},
      {0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    VirtualRegister* d = bindToRegister(newVirtualRegister(RC_DWORD), REG_EDI);
    VirtualRegister* s = bindToRegister(newVirtualRegister(RC_DWORD), REG_ESI);
    emitConstantMove(c.bytes / 4, c.bytes % 4, d, s);
    EXPECT_EQ(opcodes(), c.opcodes);
    resetInstructionList();
  }
}

}  // namespace
