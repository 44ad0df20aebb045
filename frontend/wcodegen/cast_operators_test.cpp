/*
 * Checks which casts are accepted, what constants they fold into and which W-code records they
 * produce. Small trees are built by hand, checked through the semantic table and, in the walk
 * tests, passed to walkOperand, whose records are then collected and compared as text. The
 * messages, the current context and the options are global state, so every looped case begins with
 * startExpressionTest and builds its nodes after that call. This is why the case tables hold
 * functions that make operands or trees instead of finished nodes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "base/front_end_state.h"
#include "base/options.h"
#include "byte_access.h"
#include "model/declarations.h"
#include "wcode_format.h"
#include "wcodegen/conversions.h"
#include "wcodegen/expression_test_support.h"
#include "wcodegen/expression_walk.h"
#include "wcodegen/symbols.h"
#include "wcodegen/wcode_lists.h"

namespace {

using Messages = std::vector<std::string>;

class CastTest : public ExpressionTest {
 protected:
  // The cast node over the operand, checked as the semantic pass checks it.
  static ExprNode* checkedCast(const TypeDesc& to, ExprNode* operand, int* errors = nullptr) {
    // The handler is reached through semanticTable, so the registration of the cast operator is
    // tested along with its check. The operand must have been checked already, since only the cast
    // node itself is handled.
    ExprNode* node = binaryNode(EOP_CAST, typeNameLeaf(to), operand);
    int found = semanticTable[EOP_CAST](node, node->left, node->right);
    if (errors) *errors = found;
    return node;
  }
};

// The records of a tree as "LDC", "CONV 4 4" (size, data type), "POP".
std::vector<std::string> recordsOf(ExprNode* root) {
  std::vector<std::string> out;
  // A tree that produced no code gives a null list, which becomes an empty vector; a discarded
  // null pointer constant is such a case.
  WcodeListNode* list = collectTreeCode(root);
  if (!list) return out;
  WcodeListNode* n = list;
  // The list is circular, so the loop ends on returning to its first node, and a list of one
  // record is still visited once.
  do {
    std::string text = wcodeOperators[n->record[2]].name;
    // The operator stands in byte 2 of a record. A CONV record also carries the size as four bytes
    // from byte 4 and the data type in byte 8, and these are the two numbers shown in the text.
    if (n->record[2] == OP_CONV)
      text += " " + std::to_string(loadU32(n->record + 4)) + " " + std::to_string(n->record[8]);
    out.push_back(text);
    n = n->next;
  } while (n != list);
  freeWcodeList(list);
  return out;
}

// One constant cast with the node kind and value it must fold into. The value is compared exactly,
// so each expected number has to be representable in the target type.
struct FoldCase {
  const char* name;
  TypeDesc target;
  std::function<ExprNode*()> operand;
  uint8_t op;
  long double value;
};

TEST_F(CastTest, CastsOfConstantsFold) {
  const TypeDesc charPointer = pointerTo(sharedTypes.signedChar);
  const TypeDesc voidPointer = pointerTo(sharedTypes.voidType);
  // Integer targets keep the low bits: 300 is 0x12C, whose low byte 0x2C is 44; 200 reads as 200 -
  // 256 = -56 in a signed char; -32769 ends in 0x7FFF, which is 32767. Floating values are cut
  // toward zero, and 3e9, too large for an int, gives the most negative int instead of wrapped
  // bits. 16777217 is 2^24 + 1, one bit more than a float holds, and rounds to the even neighbour
  // 16777216.
  const std::vector<FoldCase> cases = {
      {"(char)300", sharedTypes.signedChar, [] { return intConstant(300); }, EOP_CONSTANT, 44.0L},
      {"(char)200", sharedTypes.signedChar, [] { return intConstant(200); }, EOP_CONSTANT, -56.0L},
      {"(unsigned char)-1", sharedTypes.unsignedChar, [] { return intConstant(-1); }, EOP_CONSTANT, 255.0L},
      {"(short)-32769", sharedTypes.signedShort, [] { return intConstant(-32769); }, EOP_CONSTANT, 32767.0L},
      {"(int)2.7", sharedTypes.signedInt, [] { return floatConstant(2.7L); }, EOP_CONSTANT, 2.0L},
      {"(int)-2.7", sharedTypes.signedInt, [] { return floatConstant(-2.7L); }, EOP_CONSTANT, -2.0L},
      {"(int)3e9", sharedTypes.signedInt, [] { return floatConstant(3e9L); }, EOP_CONSTANT, -2147483648.0L},
      {"(unsigned)3e9", sharedTypes.unsignedInt, [] { return floatConstant(3e9L); }, EOP_CONSTANT,
       3000000000.0L},
      {"(char)1e10", sharedTypes.signedChar, [] { return floatConstant(1e10L); }, EOP_CONSTANT, 0.0L},
      {"(float)16777217", sharedTypes.floatType, [] { return intConstant(16777217); }, EOP_CONSTANT,
       16777216.0L},
      {"(double)4294967295u", sharedTypes.doubleType, [] { return intConstant(-1, sharedTypes.unsignedInt); },
       EOP_CONSTANT, 4294967295.0L},
      {"(float)1e39", sharedTypes.floatType, [] { return floatConstant(1e39L); }, EOP_CONSTANT, HUGE_VALL},
      {"(void *)0", voidPointer, [] { return intConstant(0); }, EOP_NULL_POINTER, 0.0L},
      {"(char *)0", charPointer, [] { return intConstant(0); }, EOP_POINTER_CONSTANT, 0.0L},
      {"(char *)4", charPointer, [] { return intConstant(4); }, EOP_POINTER_CONSTANT, 4.0L},
      {"(void *)(char *)4", voidPointer,
       [] {
         // The inner cast has already become a pointer constant, so the outer one sees no integral
         // constant and stays a pointer constant although its target is void *.
         ExprNode* inner = checkedCast(pointerTo(sharedTypes.signedChar), intConstant(4));
         return inner;
       },
       EOP_POINTER_CONSTANT, 4.0L},
      {"(int)(char *)4", sharedTypes.signedInt, [] { return checkedCast(pointerTo(sharedTypes.signedChar), intConstant(4)); },
       EOP_CONSTANT, 4.0L},
  };
  for (const FoldCase& c : cases) {
    SCOPED_TRACE(c.name);
    startExpressionTest();
    // Starts at -1 so that a 0 afterwards must have come from the handler.
    int errors = -1;
    ExprNode* node = checkedCast(c.target, c.operand(), &errors);
    EXPECT_EQ(errors, 0);
    EXPECT_TRUE(reportedMessages().empty());
    EXPECT_EQ(node->op, c.op);
    // Without children the node is a true leaf, which later passes can treat like a constant
    // written in the source.
    EXPECT_EQ(node->left, nullptr);
    EXPECT_EQ(node->right, nullptr);
    EXPECT_EQ(node->value.type.code, c.target.code);
    EXPECT_EQ(node->value.type.sizeKind, c.target.sizeKind);
    EXPECT_EQ(constantValue(node), c.value);
  }
}

// One cast that must be refused, with the context it stands in and the messages and message types
// it must leave.
struct RefusedCase {
  const char* name;
  TypeDesc target;
  std::function<ExprNode*()> operand;
  uint8_t context;
  Messages messages;
  std::vector<int16_t> typesShown;  // type codes of the messages; 0 none
};

TEST_F(CastTest, CastsThatAreNotAllowed) {
  const TypeDesc function = functionType();
  // KJT0082 arises in two ways. A void operand is refused by the cast's own operand check, which
  // shows the type; a pointer cast to float, or a double cast to a pointer, gets as far as the
  // conversion matrix, whose message shows none. The undeclared operand reports only its own
  // message and none about the cast.
  const std::vector<RefusedCase> cases = {
      {"(float)pointer", sharedTypes.floatType, [] { return variable("p", pointerTo(sharedTypes.signedInt)); },
       CtxValue, {"30 KJT0082"}, {0}},
      {"(char *)double", pointerTo(sharedTypes.signedChar), [] { return variable("d", sharedTypes.doubleType); },
       CtxValue, {"30 KJT0082"}, {0}},
      {"(struct)int", structType(), [] { return variable("i", sharedTypes.signedInt); }, CtxValue,
       {"30 KJT0080"}, {TC_STRUCT}},
      {"(function)int", function, [] { return variable("i", sharedTypes.signedInt); }, CtxValue,
       {"30 KJT0080"}, {TC_FUNCTION}},
      {"(int)structure", sharedTypes.signedInt, [] { return variable("s", structType()); }, CtxValue,
       {"30 KJT0081"}, {TC_STRUCT}},
      {"(int)void", sharedTypes.signedInt, [] { return variable("v", sharedTypes.voidType); }, CtxValue,
       {"30 KJT0082"}, {TC_VOID}},
      {"(int *)0 in a constant expression", pointerTo(sharedTypes.signedInt), [] { return intConstant(0); },
       CtxConstant, {"30 KJT0083"}, {0}},
      {"(int)undeclared", sharedTypes.signedInt, [] { return undeclared("x"); }, CtxValue, {"30 KJT0041"}, {0}},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    startExpressionTest();
    // castSemantic reads the context while it checks the node, so it has to be set before
    // checkedCast runs.
    expressionState.currentContext = c.context;
    int errors = 0;
    checkedCast(c.target, c.operand(), &errors);
    // Exactly one error with one message: the check stops at the first reason for refusal.
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(reportedMessages(), c.messages);
    EXPECT_EQ(reportedTypeCodes(), c.typesShown);
  }
}

TEST_F(CastTest, ConstantExpressionsAllowPointerCastsInsideSizeofAndAtTheExtendedLevel) {
  for (bool insideSizeof : {false, true}) {
    startExpressionTest();
    expressionState.currentContext = CtxConstant;
    // Each round lifts the restriction in one way alone: first the extended language level outside
    // sizeof, then a sizeof depth of 1 with the language level left as the test start sets it.
    expressionState.sizeofDepth = insideSizeof ? 1 : 0;
    if (!insideSizeof) optionRecord.setByte(OB_LANGUAGE_LEVEL, LANG_EXTENDED);
    int errors = -1;
    checkedCast(pointerTo(sharedTypes.signedInt), intConstant(0), &errors);
    EXPECT_EQ(errors, 0);
    EXPECT_TRUE(reportedMessages().empty());
  }
}

// A cast between pointers is accepted whatever they point to; /Ka warns when the
// pointees differ and neither is void or char.
TEST_F(CastTest, PointerCastsTakeTheirDataType) {
  const TypeDesc function = functionType();
  TypeDesc array;
  array.code = TC_ARRAY;
  array.base = &sharedTypes.signedInt;
  array.count = 9;
  array.wcodeType = WDT_ARRAY;  // the cast's value is a pointer all the same
  TypeDesc farPointer = pointerTo(sharedTypes.signedInt);
  farPointer.qualifiers |= bothNibbles(Q_SEG16);
  TypeDesc fromPointer = pointerTo(sharedTypes.doubleType);
  fromPointer.wcodeType = WDT_FUNCTION_POINTER;  // to see that the cast takes it over
  // One pointer cast. checkout turns /Ka on, dataType is what the cast node must end up with, and
  // rightOp tells whether a conversion node was put above the operand.
  struct Case {
    const char* name;
    TypeDesc target;
    TypeDesc source;
    bool checkout;
    uint8_t dataType;
    Messages messages;
    uint8_t rightOp;
  };
  const TypeDesc intPointer = pointerTo(sharedTypes.signedInt);
  // A near pointer source hands its data type on, here the function pointer type planted above.
  // With /Ka, double against int is reported, while a char target is exempt and an int array
  // agrees with int *. A function cast to void * is reported although void is exempt between
  // object pointers. The last two rows need a conversion node: one turns an integer into a
  // pointer, the other a near pointer into a 16:16 one.
  const std::vector<Case> cases = {
      {"(int *)double pointer", intPointer, fromPointer, false, WDT_FUNCTION_POINTER, {}, EOP_IDENTIFIER},
      {"(int *)double pointer with /Ka", intPointer, fromPointer, true, WDT_FUNCTION_POINTER,
       {"10 KJT0818", "00 KJT0140", "00 KJT0140"}, EOP_IDENTIFIER},
      {"(char *)double pointer with /Ka", pointerTo(sharedTypes.signedChar), fromPointer, true,
       WDT_FUNCTION_POINTER, {}, EOP_IDENTIFIER},
      {"(int *)array", intPointer, array, true, WDT_POINTER, {}, EOP_IDENTIFIER},
      {"(void *)function with /Ka", pointerTo(sharedTypes.voidType), function, true, WDT_SYMBOL_ADDRESS,
       {"10 KJT0818", "00 KJT0140", "00 KJT0140"}, EOP_IDENTIFIER},
      {"(int * _Seg16)int", farPointer, sharedTypes.signedInt, false, WDT_FAR_POINTER, {}, EOP_CONVERSION},
      {"(int * _Seg16)int pointer", farPointer, intPointer, false, WDT_FAR_POINTER, {}, EOP_CONVERSION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startExpressionTest();
    if (c.checkout) enableCheck(OPT_Ka);
    ExprNode* operand = variable("x", c.source);
    int errors = -1;
    ExprNode* node = checkedCast(c.target, operand, &errors);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(reportedMessages(), c.messages);
    EXPECT_EQ(node->op, EOP_CAST);
    EXPECT_EQ(node->value.type.code, TC_POINTER);
    EXPECT_EQ(node->value.type.wcodeType, c.dataType);
    // The variable underneath is an lvalue candidate, but the cast of it must not be.
    EXPECT_FALSE(node->value.type.flags & TF_LVALUE);
    EXPECT_EQ(node->right->op, c.rightOp);
    EXPECT_EQ(operand->value.type.code, c.source.code) << "walked for its address, not decayed in place";
    EXPECT_EQ(node->value.decl, operand->value.decl);
    // Casting an array or a function uses its address, so its declaration must be marked; casting
    // a pointer or an integer reads a value and must leave the mark off.
    bool designator = c.source.code == TC_ARRAY || c.source.code == TC_FUNCTION;
    EXPECT_EQ((operand->value.decl->flags2 & DF2_ADDRESS_TAKEN) != 0, designator);
  }
}

TEST_F(CastTest, APointerToAStructureBuildsTheTagsSubSymbols) {
  TypeDesc s = structType();
  // Cleared first, so that a pointer found there afterwards must have been built by this cast.
  s.tag->pointerSubSymbols[LAYOUT_NATURAL] = nullptr;
  int errors = -1;
  checkedCast(pointerTo(s), variable("p", pointerTo(sharedTypes.signedInt)), &errors);
  EXPECT_EQ(errors, 0);
  EXPECT_NE(s.tag->pointerSubSymbols[LAYOUT_NATURAL], nullptr);
}

TEST_F(CastTest, AnArithmeticCastOfAVariableIsAConversion) {
  ExprNode* operand = variable("i", sharedTypes.signedInt);
  // Set by hand to see that the cast node takes the flag over from its operand, although the rest
  // of its value comes from the type name.
  operand->value.flags |= EF_SIDE_EFFECT;
  int errors = -1;
  ExprNode* node = checkedCast(sharedTypes.doubleType, operand, &errors);
  EXPECT_EQ(errors, 0);
  ASSERT_EQ(node->right->op, EOP_CONVERSION);
  EXPECT_EQ(node->right->left, operand);
  EXPECT_EQ(node->value.type.sizeKind, SK_DOUBLE);
  EXPECT_FALSE(node->value.type.flags & TF_LVALUE);
  EXPECT_TRUE(node->value.flags & EF_SIDE_EFFECT);

  ExprNode* same = checkedCast(sharedTypes.signedInt, variable("j", sharedTypes.signedInt));
  EXPECT_EQ(same->right->op, EOP_IDENTIFIER) << "a cast to the operand's own type converts nothing";
  // A cast to void skips the conversion step, so the double operand stays directly below the cast.
  ExprNode* discarded = checkedCast(sharedTypes.voidType, variable("k", sharedTypes.doubleType));
  EXPECT_EQ(discarded->right->op, EOP_IDENTIFIER);
  EXPECT_EQ(discarded->value.type.code, TC_VOID);
}

TEST_F(CastTest, WalksOfPointerConstantsAndConversions) {
  struct Case {
    const char* name;
    std::function<ExprNode*()> tree;
    uint8_t context;
    std::vector<std::string> records;
  };
  auto nullPointer = [] { return checkedCast(pointerTo(sharedTypes.voidType), intConstant(0)); };
  auto pointerFour = [] { return checkedCast(pointerTo(sharedTypes.signedChar), intConstant(4)); };
  // Builds a conversion node directly, without a cast, so that the data type and size of its
  // record are chosen by the case.
  auto converted = [](ExprNode* operand, uint8_t dataType, int32_t size) {
    TypeDesc t = pointerTo(sharedTypes.signedChar);
    t.wcodeType = dataType;
    t.size = size;
    return newConversionNode(operand, t);
  };
  // A conversion's record follows those of its operand. A symbol address is written as a plain
  // pointer, hence data type 4 in place of the one given. In the discarded conversion the outer
  // CONV is missing and the pointer constant below pops its own value. The member base case
  // expects the same records as the value context.
  const std::vector<Case> cases = {
      {"(void *)0", nullPointer, CtxValue, {"LDC"}},
      {"(void *)0 discarded", nullPointer, CtxDiscard, {}},
      {"(char *)4", pointerFour, CtxValue, {"LDC", "CONV 4 4"}},
      {"(char *)4 discarded", pointerFour, CtxDiscard, {"LDC", "CONV 4 4", "POP"}},
      {"conversion to a 16:16 pointer", [&] { return converted(pointerFour(), WDT_FAR_POINTER, 4); }, CtxValue,
       {"LDC", "CONV 4 4", "CONV 4 25"}},
      {"conversion to a function address", [&] { return converted(nullPointer(), WDT_SYMBOL_ADDRESS, 4); },
       CtxValue, {"LDC", "CONV 4 4"}},
      {"conversion discarded", [&] { return converted(pointerFour(), WDT_FAR_POINTER, 4); }, CtxDiscard,
       {"LDC", "CONV 4 4", "POP"}},
      {"cast as a member base", [&] { return binaryNode(EOP_CAST, typeNameLeaf(sharedTypes.voidType), pointerFour()); },
       CtxMemberBase, {"LDC", "CONV 4 4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startExpressionTest();
    // Built after the restart above, and checked by the factory itself where the tree contains a
    // cast.
    ExprNode* root = c.tree();
    walkOperand(root, c.context);
    EXPECT_EQ(recordsOf(root), c.records);
    EXPECT_TRUE(reportedMessages().empty());
  }
}

TEST_F(CastTest, TheNullPointerConstantIsItsOwnLiteral) {
  ExprNode* root = checkedCast(pointerTo(sharedTypes.voidType), intConstant(0));
  walkOperand(root, CtxValue);
  ASSERT_NE(root->code, nullptr);
  // Bytes 4 to 7 of the load record refer to the literal. The reference is compared, not the
  // value, since both constants are 0 and must still not share one entry.
  int32_t literal = int32_t(loadU32(root->code->record + 4));
  // (char *)0 is a pointer constant, which loads an ordinary int 0 and converts it.
  ExprNode* zero = checkedCast(pointerTo(sharedTypes.signedChar), intConstant(0));
  walkOperand(zero, CtxValue);
  EXPECT_NE(int32_t(loadU32(zero->code->record + 4)), literal) << "data type 24 differs from an int 0";
}

}  // namespace
