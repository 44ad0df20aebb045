// The code of the arithmetic, shift and bitwise operators.
#include <gtest/gtest.h>

#include "wcode_format.h"
#include "wcodegen/expression_test_support.h"
#include "wcodegen/expression_walk.h"
#include "wcodegen/wcode_lists.h"

namespace {

using Strings = std::vector<std::string>;

class ArithmeticOperatorsTest : public OperatorTest {};

TEST_F(ArithmeticOperatorsTest, RightShiftChoosesByTheLeftOperandAlone) {
  struct Case {
    const char* what;
    // Held by reference, so the types must outlive the table, as those in sharedTypes do.
    const TypeDesc& left;
    const TypeDesc& count;
    Strings code;
  };
  // In the third row the unsigned count makes the conversions add CONV to i, but the shift is
  // still SRA because i itself is signed.
  const Case cases[] = {
      {"i >> 2", sharedTypes.signedInt, sharedTypes.signedInt, {"LOD", "LDC", "SRA"}},
      {"u >> 2", sharedTypes.unsignedInt, sharedTypes.signedInt, {"LOD", "LDC", "SRL"}},
      {"i >> 2u", sharedTypes.signedInt, sharedTypes.unsignedInt, {"LOD", "CONV", "LDC", "SRA"}},
      {"i << 2", sharedTypes.signedInt, sharedTypes.signedInt, {"LOD", "LDC", "SLL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The label also selects the operator: its third character is '<' in "i << 2" and '>' in the
    // others, so a reworded label can change what is tested.
    uint8_t op = c.what[2] == '<' ? EOP_SHIFT_LEFT : EOP_SHIFT_RIGHT;
    ExprNode* root = operatorNode(op, variable("v", c.left), intConstant(2, c.count));
    EXPECT_EQ(generatedCode(root, CtxValue), c.code);
    // The nodes of this case must not be used after the rewind, which gives their space to the
    // next case.
    rewindExprPool();
  }
}

TEST_F(ArithmeticOperatorsTest, ShiftRecordCarriesTheLeftOperandsDataType) {
  ExprNode* root = operatorNode(EOP_SHIFT_RIGHT, variable("v", sharedTypes.unsignedInt), intConstant(2));
  ParseEntry entry{};
  entry.expr = root;
  ASSERT_EQ(checkAndGenerateExpr(&entry, CtxValue), 0);
  // Read through entry.expr, not root, because the call receives the entry and may put another
  // node there.
  WcodeListNode* code = collectTreeCode(entry.expr);
  // The first node's prev is the last node of the list, and the shift stands last because an
  // operator follows its operands.
  WcodeListNode* last = code->prev;
  // Byte 2 of a record is the opcode, byte 3 the format and byte 4 the data type.
  EXPECT_EQ(last->record[2], OP_SRL);
  EXPECT_EQ(last->record[3], FmtType);
  EXPECT_EQ(last->record[4], WDT_UNSIGNED);
  freeWcodeList(code);
}

TEST_F(ArithmeticOperatorsTest, DiscardedValuesEndWithPop) {
  struct Case {
    uint8_t op;
    Strings code;
  };
  // The last two rows are comparisons, which have no entry in arithmeticHandlers; a discarded
  // result must end with POP for them too.
  const Case cases[] = {
      {EOP_ADD, {"LOD", "LOD", "ADD", "POP"}},   {EOP_SUBTRACT, {"LOD", "LOD", "SUB", "POP"}},
      {EOP_MULTIPLY, {"LOD", "LOD", "MPY", "POP"}}, {EOP_DIVIDE, {"LOD", "LOD", "DIV", "POP"}},
      {EOP_REMAINDER, {"LOD", "LOD", "MOD", "POP"}}, {EOP_AND, {"LOD", "LOD", "ANDI", "POP"}},
      {EOP_OR, {"LOD", "LOD", "ORI", "POP"}},    {EOP_XOR, {"LOD", "LOD", "XORI", "POP"}},
      {EOP_GREATER, {"LOD", "LOD", "GRT", "POP"}}, {EOP_NOT_EQUAL, {"LOD", "LOD", "NEQ", "POP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.op));
    ExprNode* root = operatorNode(c.op, variable("v", sharedTypes.signedInt), variable("v", sharedTypes.signedInt));
    EXPECT_EQ(generatedCode(root, CtxDiscard), c.code);
    rewindExprPool();
  }
}

TEST_F(ArithmeticOperatorsTest, PointerAdditionPutsThePointerFirst) {
  TypeDesc intPointer = pointerTo(sharedTypes.signedInt);
  for (bool pointerLeft : {true, false}) {
    SCOPED_TRACE(pointerLeft ? "p + 3" : "3 + p");
    ExprNode* p = variable("v", intPointer);
    ExprNode* three = intConstant(3);
    ExprNode* root = pointerLeft ? operatorNode(EOP_ADD, p, three) : operatorNode(EOP_ADD, three, p);
    ASSERT_EQ(checkExprTree(root, CtxValue), 0);
    EXPECT_EQ(root->op, EOP_POINTER_ADD);
    // Compares the node itself, so in the case of 3 + p it shows that the operands were exchanged.
    EXPECT_EQ(root->left, p);
    ASSERT_TRUE(isConstantNode(root->right));
    // An int takes 4 bytes here, so the constant 3 becomes 3 * 4 = 12.
    EXPECT_EQ(root->right->value.value.integer, 12) << "scaled by the pointee's size";
    EXPECT_EQ(generatedCode(root, CtxValue), (Strings{"LOD", "LDC", "ADDA"}));
    rewindExprPool();
  }
}

TEST_F(ArithmeticOperatorsTest, SignedOperandsOfBitOperationsWarnUnderKo) {
  // Set before the trees are checked, since the handlers ask for the option while they run.
  enableCheck(OPT_Ko);
  ExprNode* shift = operatorNode(EOP_SHIFT_RIGHT, variable("v", sharedTypes.signedInt), intConstant(1));
  EXPECT_EQ(checkExprTree(shift, CtxValue), 0);
  // Both operands are unsigned, so this tree adds nothing to the messages expected below.
  ExprNode* mask = operatorNode(EOP_AND, variable("v", sharedTypes.unsignedInt), unsignedConstant(1));
  EXPECT_EQ(checkExprTree(mask, CtxValue), 0);
  ExprNode* signedMask = operatorNode(EOP_OR, variable("v", sharedTypes.unsignedInt), intConstant(1));
  EXPECT_EQ(checkExprTree(signedMask, CtxValue), 0);
  // Three trees give two warnings; KJT0140 belongs to the second one, which is reported together
  // with a type.
  EXPECT_EQ(reportedMessages(), (Strings{"10 KJT0820", "10 KJT0819", "00 KJT0140"}));
}

}  // namespace
