/*
 * Drives the operand conversion code over small expression trees and checks what it leaves behind:
 * the node's type and operator, the conversion nodes put over operands, the constants rewritten in
 * place, the messages and the error count. Most tests are tables whose rows hold lambdas, so a
 * row's nodes are built inside the loop, after startExpressionTest has begun the case. From there
 * a row goes through binaryNode into binaryOperands, assignConversion or convertOperand, and the
 * tree is read again through the parent, because those calls may replace its children. Options and
 * the language level have to be set between startExpressionTest and the conversion call.
 */
#include "wcodegen/conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "base/front_end_state.h"
#include "base/options.h"
#include "model/declarations.h"
#include "wcode_format.h"
#include "wcodegen/expression_test_support.h"

namespace {

using Messages = std::vector<std::string>;

using ConversionsTest = ExpressionTest;

// ---- The usual arithmetic conversions and the operand matrices ------------------------

struct ResultType {
  // The three parts of a TypeDesc that the tables compare; flags, qualifiers and wcodeType are
  // checked in tests of their own.
  int16_t code;
  uint8_t sizeKind;
  uint8_t sign;
};
constexpr ResultType intResult{TC_INTEGER, SK_INT, SIGN_SIGNED};
// Pointers carry no sign, so a row that expects this also checks that no sign is left over from an
// integer operand.
constexpr ResultType pointerResult{TC_POINTER, SK_POINTER, SIGN_NONE};

// One binary operator applied to two operands. The operators expected afterwards show how the tree
// was reshaped: EOP_CONVERSION on a side means that operand was wrapped, EOP_MULTIPLY that it was
// scaled for pointer arithmetic, and an unchanged operator that it was left as it stood.
struct PairCase {
  const char* name;
  // A factory rather than a node, so that the operand is created after startExpressionTest and not
  // while the table is being built.
  std::function<ExprNode*()> left;
  std::function<ExprNode*()> right;
  uint8_t op;
  const uint8_t* matrix;
  bool sr;                   // /Sr in force
  ResultType result;
  uint8_t resultOp;          // the node's operator afterwards
  uint8_t leftOp, rightOp;   // the operators of its operands afterwards
  // Empty for an accepted pair. The loop derives the expected error count from this: 0 when empty,
  // otherwise 1, however many lines the refusal prints.
  Messages messages;
};

ExprNode* var(const char* name, const TypeDesc& t) { return variable(name, t); }
// Long is a size kind apart from int, which is why int + long needs a conversion over the int
// operand.
TypeDesc longType() { return integerType(SK_LONG, SIGN_SIGNED); }
// Returns a new TypeDesc by value, so a test may add qualifiers to its copy without changing other
// operands. The pointee gives the scale factor 4 used in the arithmetic tests.
TypeDesc intPointer() { return pointerTo(sharedTypes.signedInt); }

// In the refused rows the node keeps its operator, its operands stay bare identifiers, and its
// type code is that of the left operand: structure + int ends as TC_STRUCT, pointer * int as a
// pointer.
TEST_F(ConversionsTest, OperandPairsTakeTheirCommonTypeOrAreRefused) {
  const Messages refusedWithTypes = {"30 KJT0117", "00 KJT0140", "00 KJT0140"};
  // Rows to know before changing a matrix: long + unsigned becomes unsigned long, which neither
  // operand has, so both sides are wrapped. Unsigned short + int gives signed int, but under /Sr
  // the unsignedness survives and the int is wrapped too. Float + float is not widened to double.
  // Scaling stays on the integer's side, so int + pointer has EOP_MULTIPLY on the left. A constant
  // such as the 3 in pointer - 3 remains a constant, with no multiplication node.
  const std::vector<PairCase> cases = {
      {"int + long", [] { return var("i", sharedTypes.signedInt); }, [] { return var("l", longType()); },
       EOP_ADD, plusMatrix, false, {TC_INTEGER, SK_LONG, SIGN_SIGNED}, EOP_ADD, EOP_CONVERSION,
       EOP_IDENTIFIER, {}},
      {"long + unsigned", [] { return var("l", longType()); }, [] { return var("u", sharedTypes.unsignedInt); },
       EOP_ADD, plusMatrix, false, {TC_INTEGER, SK_LONG, SIGN_UNSIGNED}, EOP_ADD, EOP_CONVERSION,
       EOP_CONVERSION, {}},
      {"unsigned short + int", [] { return var("s", sharedTypes.unsignedShort); },
       [] { return var("i", sharedTypes.signedInt); }, EOP_ADD, plusMatrix, false, intResult, EOP_ADD,
       EOP_CONVERSION, EOP_IDENTIFIER, {}},
      {"unsigned short + int under /Sr", [] { return var("s", sharedTypes.unsignedShort); },
       [] { return var("i", sharedTypes.signedInt); }, EOP_ADD, plusMatrix, true,
       {TC_INTEGER, SK_INT, SIGN_UNSIGNED}, EOP_ADD, EOP_CONVERSION, EOP_CONVERSION, {}},
      {"char + double", [] { return var("c", sharedTypes.signedChar); },
       [] { return var("d", sharedTypes.doubleType); }, EOP_ADD, plusMatrix, false,
       {TC_FLOATING, SK_DOUBLE, SIGN_NONE}, EOP_ADD, EOP_CONVERSION, EOP_IDENTIFIER, {}},
      {"float + float stays float", [] { return var("f", sharedTypes.floatType); },
       [] { return var("g", sharedTypes.floatType); }, EOP_ADD, plusMatrix, false,
       {TC_FLOATING, SK_FLOAT, SIGN_NONE}, EOP_ADD, EOP_IDENTIFIER, EOP_IDENTIFIER, {}},
      {"pointer + int variable", [] { return var("p", intPointer()); },
       [] { return var("i", sharedTypes.signedInt); }, EOP_ADD, plusMatrix, false, pointerResult,
       EOP_POINTER_ADD, EOP_IDENTIFIER, EOP_MULTIPLY, {}},
      {"int + pointer", [] { return var("i", sharedTypes.signedInt); }, [] { return var("p", intPointer()); },
       EOP_ADD, plusMatrix, false, pointerResult, EOP_POINTER_ADD, EOP_MULTIPLY, EOP_IDENTIFIER, {}},
      {"pointer - constant", [] { return var("p", intPointer()); }, [] { return intConstant(3); },
       EOP_SUBTRACT, minusMatrix, false, pointerResult, EOP_POINTER_SUBTRACT, EOP_IDENTIFIER, EOP_CONSTANT,
       {}},
      {"pointer - pointer", [] { return var("p", intPointer()); }, [] { return var("q", intPointer()); },
       EOP_SUBTRACT, minusMatrix, false, intResult, EOP_DIVIDE, EOP_SUBTRACT, EOP_CONSTANT, {}},
      {"void pointer - void pointer", [] { return var("p", pointerTo(sharedTypes.voidType)); },
       [] { return var("q", pointerTo(sharedTypes.voidType)); }, EOP_SUBTRACT, minusMatrix, false,
       pointerResult, EOP_SUBTRACT, EOP_IDENTIFIER, EOP_IDENTIFIER, {"30 KJT0131"}},
      {"int pointer - char pointer", [] { return var("p", intPointer()); },
       [] { return var("q", pointerTo(sharedTypes.signedChar)); }, EOP_SUBTRACT, minusMatrix, false,
       pointerResult, EOP_SUBTRACT, EOP_IDENTIFIER, EOP_IDENTIFIER, {"30 KJT0104", "00 KJT0140", "00 KJT0140"}},
      {"pointer + pointer", [] { return var("p", intPointer()); }, [] { return var("q", intPointer()); },
       EOP_ADD, plusMatrix, false, pointerResult, EOP_ADD, EOP_IDENTIFIER, EOP_IDENTIFIER, {"30 KJT0128"}},
      {"structure + int", [] { return var("s", structType()); }, [] { return var("i", sharedTypes.signedInt); },
       EOP_ADD, plusMatrix, false, {TC_STRUCT, SK_NONE, SIGN_NONE}, EOP_ADD, EOP_IDENTIFIER, EOP_IDENTIFIER,
       refusedWithTypes},
      {"pointer * int", [] { return var("p", intPointer()); }, [] { return var("i", sharedTypes.signedInt); },
       EOP_MULTIPLY, mulDivMatrix, false, pointerResult, EOP_MULTIPLY, EOP_IDENTIFIER, EOP_IDENTIFIER,
       {"30 KJT0122", "00 KJT0140", "00 KJT0140"}},
      {"void pointer + int", [] { return var("p", pointerTo(sharedTypes.voidType)); },
       [] { return var("i", sharedTypes.signedInt); }, EOP_ADD, plusMatrix, false, pointerResult, EOP_ADD,
       EOP_IDENTIFIER, EOP_IDENTIFIER, {"30 KJT0117", "00 KJT0140"}},
      {"void pointer < int", [] { return var("p", pointerTo(sharedTypes.voidType)); },
       [] { return var("i", sharedTypes.signedInt); }, EOP_LESS, relationalMatrix, false, pointerResult,
       EOP_LESS, EOP_IDENTIFIER, EOP_IDENTIFIER, {"30 KJT0119"}},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.name);
    startExpressionTest();
    // Set after startExpressionTest and before binaryOperands, whose common type for unsigned
    // short + int depends on it.
    if (c.sr) optionRecord.set(OPT_Sr);
    ExprNode* node = binaryNode(c.op, c.left(), c.right());
    // The 5 is the row width of the 25-byte matrices: the slot is matrix[leftClass * 5 +
    // rightClass]. The call may replace both children, so the checks below go through node->left
    // and node->right and not through the operands first built.
    int errors = binaryOperands(node, node->left, node->right, c.matrix, 5, conversionTable);
    EXPECT_EQ(reportedMessages(), c.messages);
    EXPECT_EQ(errors, c.messages.empty() ? 0 : 1);
    EXPECT_EQ(node->value.type.code, c.result.code);
    EXPECT_EQ(node->value.type.sizeKind, c.result.sizeKind);
    EXPECT_EQ(node->value.type.sign, c.result.sign);
    EXPECT_EQ(node->op, c.resultOp);
    EXPECT_EQ(node->left->op, c.leftOp);
    EXPECT_EQ(node->right->op, c.rightOp);
    // Links must agree in both directions after a replacement: the new child points up to the
    // node, and the wrapped operand points up to its conversion. A handler that sets just the
    // downward link passes the operator checks above and fails here.
    for (ExprNode* operand : {node->left, node->right}) {
      EXPECT_EQ(operand->parent, node);
      if (operand->op == EOP_CONVERSION) {
        EXPECT_EQ(operand->left->parent, operand);
      }
    }
  }
}

// Looks inside the conversion nodes, where the pair table sees just their operator.
TEST_F(ConversionsTest, ConvertedOperandsTakeTheCommonType) {
  // Long with unsigned is chosen because both sides must be wrapped, so the loop below has two
  // conversions to examine.
  ExprNode* node = binaryNode(EOP_ADD, var("l", longType()), var("u", sharedTypes.unsignedInt));
  binaryOperands(node, node->left, node->right, plusMatrix, 5, conversionTable);
  for (ExprNode* conversion : {node->left, node->right}) {
    EXPECT_EQ(conversion->value.type.sign, SIGN_UNSIGNED);
    // The wcodeType has to follow the sign; changing one without the other would leave a type that
    // contradicts itself.
    EXPECT_EQ(conversion->value.type.wcodeType, WDT_UNSIGNED);
    // A converted value is no longer an object that can be assigned to, although the variable
    // beneath it is an lvalue.
    EXPECT_FALSE(conversion->value.type.flags & TF_LVALUE);
  }
  EXPECT_EQ(node->left->left->value.spelling, std::string("l"));

  // Guards against promoting char to int first and then converting to double: the identifier has
  // to sit directly under the double conversion.
  ExprNode* mixed = binaryNode(EOP_ADD, var("c", sharedTypes.signedChar), var("d", sharedTypes.doubleType));
  binaryOperands(mixed, mixed->left, mixed->right, plusMatrix, 5, conversionTable);
  EXPECT_EQ(mixed->left->value.type.sizeKind, SK_DOUBLE) << "char goes to double in one conversion";
  EXPECT_EQ(mixed->left->left->op, EOP_IDENTIFIER);
}

// Pointer arithmetic scales the integer by the pointee's size: a constant in place, a
// variable through a multiplication that is complete without a further check.
TEST_F(ConversionsTest, PointerArithmeticScalesTheInteger) {
  // The constant 1 becomes 4 in its own node, the size of the int pointed to.
  ExprNode* byConstant = binaryNode(EOP_ADD, var("p", intPointer()), intConstant(1));
  binaryOperands(byConstant, byConstant->left, byConstant->right, plusMatrix, 5, conversionTable);
  EXPECT_EQ(byConstant->right->value.value.integer, 4);

  // A signed char on the left checks two things at once: the integer is scaled on whichever side
  // it stands, and it is promoted before it is multiplied.
  ExprNode* i = var("i", sharedTypes.signedChar);
  ExprNode* byVariable = binaryNode(EOP_ADD, i, var("p", intPointer()));
  binaryOperands(byVariable, byVariable->left, byVariable->right, plusMatrix, 5, conversionTable);
  ExprNode* product = byVariable->left;
  ASSERT_EQ(product->op, EOP_MULTIPLY);
  // The product is created during the conversion, so its wcodeOp has to be set there as well as
  // its operator.
  EXPECT_EQ(product->wcodeOp, OP_MPY);
  EXPECT_EQ(product->value.type.code, TC_INTEGER);
  // Without the promotion the product would have the range of a char: an index of 100 times 4 is
  // 400, beyond the 127 a signed char can hold.
  EXPECT_EQ(product->value.type.sizeKind, SK_INT) << "the char was promoted first";
  EXPECT_EQ(product->parent, byVariable);
  EXPECT_EQ(product->left->op, EOP_CONVERSION);
  EXPECT_EQ(product->left->left, i);
  EXPECT_EQ(product->right->value.value.integer, 4);
  EXPECT_EQ(product->right->parent, product);

  // The original node turns into the division and a new subtraction is placed under it. Two int
  // pointers 12 bytes apart give 12 / 4 = 3.
  ExprNode* difference = binaryNode(EOP_SUBTRACT, var("p", intPointer()), var("q", intPointer()));
  binaryOperands(difference, difference->left, difference->right, minusMatrix, 5, conversionTable);
  EXPECT_EQ(difference->wcodeOp, OP_DIV);
  EXPECT_EQ(difference->left->wcodeOp, OP_SUB);
  // The inner difference is a byte count and so an integer; left with a pointer type it could not
  // be an operand of the division.
  EXPECT_EQ(difference->left->value.type.code, TC_INTEGER);
  // The order of the operands matters here, since exchanging p and q would change the sign of the
  // result.
  EXPECT_EQ(difference->left->left->value.spelling, std::string("p"));
  EXPECT_EQ(difference->left->right->value.spelling, std::string("q"));
  EXPECT_EQ(difference->right->value.value.integer, 4);
}

// The 16:16 pointer is wrapped before the addition, so the sum is a flat pointer too and the
// qualifier must not reach the result type.
TEST_F(ConversionsTest, A16BitPointerIsMadeFlatForArithmetic) {
  TypeDesc far = intPointer();
  far.qualifiers |= bothNibbles(Q_SEG16);
  ExprNode* node = binaryNode(EOP_ADD, var("p", far), intConstant(2));
  binaryOperands(node, node->left, node->right, plusMatrix, 5, conversionTable);
  ASSERT_EQ(node->left->op, EOP_CONVERSION);
  EXPECT_EQ(node->left->value.type.wcodeType, WDT_POINTER);
  EXPECT_EQ(node->value.type.qualifiers & Q_SEG16, 0);
  // The flag outlives the expression because it is written out at the end of the unit; a
  // conversion that did not set it would be missing from that record.
  EXPECT_TRUE(conversionState.seg16ConversionUsed);
}

TEST_F(ConversionsTest, AnUndeclaredNameIsReportedOnce) {
  ExprNode* first = undeclared("x");
  ExprNode* second = variable("x", TypeDesc{});
  // Both uses share one declaration. The first report marks that declaration, and the second use
  // finds the mark there and stays silent.
  second->value.decl = first->value.decl;
  ExprNode* node = binaryNode(EOP_ADD, first, second);
  // Errors are counted per operand and messages per name, hence 2 errors here but a single
  // KJT0041.
  EXPECT_EQ(binaryOperands(node, first, second, plusMatrix, 5, conversionTable), 2);
  EXPECT_EQ(reportedMessages(), Messages{"30 KJT0041"});
  EXPECT_EQ(reportedInserts()[0], "x");
  // The error type on the declaration is the mark that suppresses further reports of the name.
  EXPECT_EQ(first->value.decl->type.code, TC_ERROR);
  EXPECT_EQ(first->value.decl->depth, 1);

  // Its later uses carry the error type and are refused without a message.
  ExprNode* later = variable("x", sharedTypes.errorType);
  ExprNode* sum = binaryNode(EOP_ADD, later, intConstant(1));
  // No new case was started, so the message list still holds the first report; a size of 1 shows
  // that this use added an error but no message.
  EXPECT_EQ(binaryOperands(sum, later, sum->right, plusMatrix, 5, conversionTable), 1);
  EXPECT_EQ(reportedMessages().size(), 1u);
}

// ---- Constants converted in place -------------------------------------------------------

struct ConstantCase {
  const char* name;
  std::function<ExprNode*()> constant;
  TypeDesc target;
  // Long double represents the 32-bit integers and the float values of the table exactly, so
  // results can be compared with == and without a tolerance.
  long double expected;
  bool checkout;   // /Ka in force
  Messages messages;
};

// An int goes to float by rounding to nearest. A float has 24 significant bits, so above 2^24
// neighbours are 2 apart: 16777217 lies halfway between 16777216 and 16777218 and goes to the even
// significand, 16777216, while 16777219 goes to 16777220. Values beyond float's largest become
// infinity with their sign, and 1e-50 becomes 0.
TEST_F(ConversionsTest, ConstantsAreConvertedInPlace) {
  const TypeDesc floatT = sharedTypes.floatType;
  const TypeDesc signedChar = sharedTypes.signedChar;
  // Integers keep their low bits: 200 - 256 = -56, 300 - 256 = 44, 40000 - 65536 = -25536, 70000 -
  // 65536 = 4464. Floating values truncate first, so -2.5 to unsigned is -2, read as 4294967294.
  // Whatever 32 bits cannot hold, NaN included, becomes 0x80000000: -2147483648 as int, 2147483648
  // as unsigned. With /Ka a message appears when the value changes, so 16777217 to float is
  // reported and 8388608, which is 2^23, is not.
  const std::vector<ConstantCase> cases = {
      {"2^24 + 1 to float", [] { return intConstant(16777217); }, floatT, 16777216.0L, false, {}},
      {"2^24 + 3 to float rounds", [] { return intConstant(16777219); }, floatT, 16777220.0L, false, {}},
      {"-1 to float", [] { return intConstant(-1); }, floatT, -1.0L, false, {}},
      {"1e39 to float", [] { return floatConstant(1e39L); }, floatT, HUGE_VALL, false, {}},
      {"-1e39 to float", [] { return floatConstant(-1e39L); }, floatT, -HUGE_VALL, false, {}},
      {"1e-50 to float", [] { return floatConstant(1e-50L); }, floatT, 0.0L, false, {}},
      {"1e309 long double to double", [] { return floatConstant(1e309L, floatingType(SK_LONG_DOUBLE)); },
       sharedTypes.doubleType, HUGE_VALL, false, {}},
      {"200 to signed char with /Ka", [] { return intConstant(200); }, signedChar, -56.0L, true,
       {"10 KJT0817", "00 KJT0140", "00 KJT0140"}},
      {"100 to signed char with /Ka", [] { return intConstant(100); }, signedChar, 100.0L, true, {}},
      {"-1 to unsigned int with /Ka", [] { return intConstant(-1); }, sharedTypes.unsignedInt, 4294967295.0L,
       true, {"10 KJT0817", "00 KJT0140", "00 KJT0140"}},
      {"2.5 to int with /Ka", [] { return floatConstant(2.5L); }, sharedTypes.signedInt, 2.0L, true,
       {"10 KJT0817", "00 KJT0140", "00 KJT0140"}},
      {"2^24 + 1 to float with /Ka", [] { return intConstant(16777217); }, floatT, 16777216.0L, true,
       {"10 KJT0817", "00 KJT0140", "00 KJT0140"}},
      {"8388608 to float with /Ka", [] { return intConstant(8388608); }, floatT, 8388608.0L, true, {}},
      {"300 to signed char", [] { return intConstant(300); }, signedChar, 44.0L, false, {}},
      {"40000 to short", [] { return intConstant(40000); }, sharedTypes.signedShort, -25536.0L, false, {}},
      {"-1 to unsigned char", [] { return intConstant(-1); }, sharedTypes.unsignedChar, 255.0L, false, {}},
      {"70000 to unsigned short", [] { return intConstant(70000); }, sharedTypes.unsignedShort, 4464.0L, false,
       {}},
      {"-2.7 to int", [] { return floatConstant(-2.7L); }, sharedTypes.signedInt, -2.0L, false, {}},
      {"3e9 to int", [] { return floatConstant(3e9L); }, sharedTypes.signedInt, -2147483648.0L, false, {}},
      {"-3e9 to int", [] { return floatConstant(-3e9L); }, sharedTypes.signedInt, -2147483648.0L, false, {}},
      {"3e9 to unsigned int", [] { return floatConstant(3e9L); }, sharedTypes.unsignedInt, 3000000000.0L,
       false, {}},
      {"-2.5 to unsigned int", [] { return floatConstant(-2.5L); }, sharedTypes.unsignedInt, 4294967294.0L,
       false, {}},
      {"1e10 to unsigned int", [] { return floatConstant(1e10L); }, sharedTypes.unsignedInt, 2147483648.0L,
       false, {}},
      {"NaN to int", [] { return floatConstant(NAN); }, sharedTypes.signedInt, -2147483648.0L, false, {}},
  };
  for (const ConstantCase& c : cases) {
    SCOPED_TRACE(c.name);
    startExpressionTest();
    // In force for this row alone: 300 to signed char comes after the /Ka rows and expects no
    // message, so startExpressionTest has to turn the check off again.
    if (c.checkout) enableCheck(OPT_Ka);
    ExprNode* target = variable("t", c.target);
    ExprNode* operand = c.constant();
    ExprNode* assignment = binaryNode(EOP_ASSIGN, target, operand);
    int errors = 0;
    // Compares pointers, not values: the constant's own node is rewritten and returned, so callers
    // that hold it see the converted value.
    EXPECT_EQ(convertOperand(assignment, target, operand, &errors), operand) << "no node is made";
    // The /Ka messages are warnings and leave the count at 0.
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(reportedMessages(), c.messages);
    EXPECT_EQ(operand->value.type.code, c.target.code);
    EXPECT_EQ(operand->value.type.sizeKind, c.target.sizeKind);
    EXPECT_FALSE(operand->value.type.flags & TF_LVALUE);
    long double value = constantValue(operand);
    EXPECT_EQ(value, c.expected);
    // Needed besides the comparison above because -0.0 == 0.0 is true; without it a zero with the
    // wrong sign would pass.
    EXPECT_EQ(std::signbit(value), std::signbit(c.expected));
  }
}

// The underflow of a negative value keeps its sign: floatRangeCheck gives 129 for it, and the
// replacement for 129 is -0.0.
TEST_F(ConversionsTest, NegativeValuesBelowTheRangeBecomeNegativeZero) {
  ExprNode* target = variable("f", sharedTypes.floatType);
  ExprNode* tiny = floatConstant(-1e-50L);
  int errors = 0;
  // A constant can be converted without a consumer, since there is no child link to replace.
  convertOperand(nullptr, target, tiny, &errors);
  EXPECT_EQ(tiny->value.value.floatValue, 0.0f);
  // The equality above holds for either zero; this line is the one that tells them apart.
  EXPECT_TRUE(std::signbit(tiny->value.value.floatValue));
}

// A variable is converted by a node; /Ka warns for a narrowing store with the types
// the consumer shows.
TEST_F(ConversionsTest, VariablesAreConvertedByANode) {
  // The same int to short conversion under four consumers. The first message is the same for the
  // three stores and the two lines after it vary with the consumer. EOP_ADD narrows as well, but
  // it stores nothing and so gives no warning.
  struct Case {
    uint8_t consumerOp;
    Messages messages;
  };
  const std::vector<Case> cases = {
      {EOP_ASSIGN, {"10 KJT0817", "00 KJT0140", "00 KJT0140"}},
      {EOP_ARGUMENT, {"10 KJT0817", "00 KJT0141", "00 KJT0147"}},
      {EOP_RETURN_STORE, {"10 KJT0817", "00 KJT0146", "00 KJT0148"}},
      {EOP_ADD, {}},
  };
  for (const Case& c : cases) {
    // The cast makes the trace show a number; a uint8_t would be streamed as a character.
    SCOPED_TRACE(int(c.consumerOp));
    startExpressionTest();
    enableCheck(OPT_Ka);
    ExprNode* target = variable("s", sharedTypes.signedShort);
    ExprNode* operand = variable("i", sharedTypes.signedInt);
    ExprNode* consumer = binaryNode(c.consumerOp, target, operand);
    int errors = 0;
    ExprNode* conversion = convertOperand(consumer, target, operand, &errors);
    EXPECT_EQ(reportedMessages(), c.messages);
    ASSERT_EQ(conversion->op, EOP_CONVERSION);
    EXPECT_EQ(conversion->left, operand);
    // The new node takes over the operand's link to the consumer, and the operand in turn points
    // to the new node.
    EXPECT_EQ(conversion->parent, consumer);
    EXPECT_EQ(operand->parent, conversion);
    EXPECT_EQ(conversion->value.type.sizeKind, SK_SHORT);
  }
}

// ---- Folding handlers -------------------------------------------------------------------

TEST_F(ConversionsTest, FoldingConvertsConstantsWithoutNodes) {
  // Runs binaryOperands with the same matrix as the earlier tests but with foldConversionTable, so
  // the common types are chosen alike and just the handlers differ.
  struct Case {
    const char* name;
    std::function<ExprNode*()> left;
    std::function<ExprNode*()> right;
    ResultType result;
    long double leftValue, rightValue;
  };
  // Here integers go to float by rounding down, unlike the rounding to nearest of convertOperand:
  // 16777219 gives 16777218 rather than 16777220, -16777219 gives -16777220, and 4294967295 gives
  // 4294967040, the last float below 2^32, where neighbours are 256 apart. In char + unsigned the
  // left constant still reads as -1 although the result is unsigned, while in long + unsigned it
  // reads as 4294967295.
  const std::vector<Case> cases = {
      {"2^24 + 3 to float truncates", [] { return floatConstant(0.5L, sharedTypes.floatType); },
       [] { return intConstant(16777219); }, {TC_FLOATING, SK_FLOAT, SIGN_NONE}, 0.5L, 16777218.0L},
      {"negative to float", [] { return floatConstant(0.5L, sharedTypes.floatType); },
       [] { return intConstant(-16777219); }, {TC_FLOATING, SK_FLOAT, SIGN_NONE}, 0.5L, -16777220.0L},
      {"unsigned to float", [] { return floatConstant(0.5L, sharedTypes.floatType); },
       [] { return intConstant(-1, sharedTypes.unsignedInt); }, {TC_FLOATING, SK_FLOAT, SIGN_NONE}, 0.5L,
       4294967040.0L},
      {"int to double is exact", [] { return intConstant(16777219); }, [] { return floatConstant(0.5L); },
       {TC_FLOATING, SK_DOUBLE, SIGN_NONE}, 16777219.0L, 0.5L},
      {"float widens to long double", [] { return floatConstant(1.5L, sharedTypes.floatType); },
       [] { return floatConstant(2.5L, floatingType(SK_LONG_DOUBLE)); },
       {TC_FLOATING, SK_LONG_DOUBLE, SIGN_NONE}, 1.5L, 2.5L},
      {"char + unsigned", [] { return intConstant(-1, sharedTypes.signedChar); },
       [] { return intConstant(7, sharedTypes.unsignedInt); }, {TC_INTEGER, SK_INT, SIGN_UNSIGNED},
       -1.0L, 7.0L},
      {"long + unsigned", [] { return intConstant(-1, longType()); },
       [] { return intConstant(7, sharedTypes.unsignedInt); }, {TC_INTEGER, SK_LONG, SIGN_UNSIGNED},
       4294967295.0L, 7.0L},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startExpressionTest();
    ExprNode* left = c.left();
    ExprNode* right = c.right();
    ExprNode* node = binaryNode(EOP_ADD, left, right);
    EXPECT_EQ(binaryOperands(node, left, right, plusMatrix, 5, foldConversionTable), 0);
    // The children must be the very nodes passed in, which shows that no conversion node was put
    // between them and the sum.
    EXPECT_EQ(node->left, left);
    EXPECT_EQ(node->right, right);
    EXPECT_EQ(node->value.type.code, c.result.code);
    EXPECT_EQ(node->value.type.sizeKind, c.result.sizeKind);
    EXPECT_EQ(node->value.type.sign, c.result.sign);
    EXPECT_EQ(constantValue(left), c.leftValue);
    EXPECT_EQ(constantValue(right), c.rightValue);
  }
}

// ---- Pointer checks of assignments ----------------------------------------------------

struct AssignCase {
  // One store through assignConversion. A message that starts with 30 goes with an error count of
  // 1, one that starts with 10 leaves the count at 0.
  const char* name;
  TypeDesc target;
  std::function<ExprNode*()> source;
  // Changes the wording but not the outcome: the same int* for char* at LANG_MIG gives KJT0648 in
  // an assignment, KJT0647 for an argument and KJT0646, with no lines after it, in a return.
  uint8_t consumerOp;
  uint8_t languageLevel;
  int errors;
  Messages messages;
  // Tells whether the source was wrapped: EOP_CONVERSION for an accepted integer constant, the
  // original operator for a refused source or for a pointer that needs no change.
  uint8_t sourceOpAfter;
};

// LANG_MIG relaxes mismatched pointers and nonzero integers stored in pointers from errors to
// warnings, but not the mixing of floating values and pointers, which stays KJT0082 in both
// directions. The constant 0 goes to a pointer silently even at LANG_ANSI, and int* goes to void*
// with neither a message nor a conversion node.
TEST_F(ConversionsTest, AssignmentsCheckPointers) {
  const TypeDesc charPointer = pointerTo(sharedTypes.signedChar);
  const TypeDesc voidPointer = pointerTo(sharedTypes.voidType);
  const TypeDesc functionPointer = pointerTo(functionType());
  const Messages mismatch = {"30 KJT0127", "00 KJT0140", "00 KJT0140"};
  const std::vector<AssignCase> cases = {
      {"int* to char*", charPointer, [] { return var("p", intPointer()); }, EOP_ASSIGN, LANG_ANSI, 1, mismatch,
       EOP_IDENTIFIER},
      {"int* to char* at MIG", charPointer, [] { return var("p", intPointer()); }, EOP_ASSIGN, LANG_MIG, 0,
       {"10 KJT0648", "00 KJT0140", "00 KJT0140"}, EOP_IDENTIFIER},
      {"int* argument for char* at MIG", charPointer, [] { return var("p", intPointer()); }, EOP_ARGUMENT,
       LANG_MIG, 0, {"10 KJT0647", "00 KJT0141", "00 KJT0147"}, EOP_IDENTIFIER},
      {"int* returned as char* at MIG", charPointer, [] { return var("p", intPointer()); }, EOP_RETURN_STORE,
       LANG_MIG, 0, {"10 KJT0646"}, EOP_IDENTIFIER},
      {"int* to void*", voidPointer, [] { return var("p", intPointer()); }, EOP_ASSIGN, LANG_ANSI, 0, {},
       EOP_IDENTIFIER},
      {"0 to char*", charPointer, [] { return intConstant(0); }, EOP_ASSIGN, LANG_ANSI, 0, {}, EOP_CONVERSION},
      {"1 to char*", charPointer, [] { return intConstant(1); }, EOP_ASSIGN, LANG_ANSI, 1,
       {"30 KJT0117", "00 KJT0140", "00 KJT0140"}, EOP_CONSTANT},
      {"1 to char* at MIG", charPointer, [] { return intConstant(1); }, EOP_ASSIGN, LANG_MIG, 0,
       {"10 KJT0645", "00 KJT0140", "00 KJT0140"}, EOP_CONVERSION},
      {"char* to int", sharedTypes.signedInt, [] { return var("p", pointerTo(sharedTypes.signedChar)); },
       EOP_ASSIGN, LANG_ANSI, 1, {"30 KJT0117", "00 KJT0140", "00 KJT0140"}, EOP_IDENTIFIER},
      {"double to char*", charPointer, [] { return var("d", sharedTypes.doubleType); }, EOP_ASSIGN, LANG_MIG, 1,
       {"30 KJT0082"}, EOP_IDENTIFIER},
      {"char* to double", sharedTypes.doubleType, [] { return var("p", pointerTo(sharedTypes.signedChar)); },
       EOP_ASSIGN, LANG_MIG, 1, {"30 KJT0082"}, EOP_IDENTIFIER},
      {"void* to a function pointer", functionPointer, [] { return var("v", pointerTo(sharedTypes.voidType)); },
       EOP_ASSIGN, LANG_ANSI, 1, {"30 KJT0097", "00 KJT0140", "00 KJT0140"}, EOP_IDENTIFIER},
      {"structure to int", sharedTypes.signedInt, [] { return var("s", structType()); }, EOP_ASSIGN, LANG_ANSI,
       1, {"30 KJT0117", "00 KJT0140", "00 KJT0140"}, EOP_IDENTIFIER},
  };
  for (const AssignCase& c : cases) {
    SCOPED_TRACE(c.name);
    startExpressionTest();
    optionRecord.setByte(OB_LANGUAGE_LEVEL, c.languageLevel);
    ExprNode* target = variable("t", c.target);
    ExprNode* source = c.source();
    ExprNode* consumer = binaryNode(c.consumerOp, target, source);
    // Width 8 goes with the 64-byte assignment matrix. Passing the 5 of the binary matrices would
    // pick slots from the wrong rows.
    EXPECT_EQ(assignConversion(consumer, target, source, assignMatrix, 8), c.errors);
    EXPECT_EQ(reportedMessages(), c.messages);
    // Read through the consumer, since the source variable still points to the unwrapped operand.
    EXPECT_EQ(consumer->right->op, c.sourceOpAfter);
    // Holds for the refused rows too, so an enclosing expression finds a usable type after an
    // error.
    EXPECT_EQ(consumer->value.type.code, c.target.code) << "the node takes the target's type";
  }
}

// The value is an int that holds every value of the field: unsigned for an unsigned
// field 32 bits wide, and for any unsigned field under /Sr.
TEST_F(ConversionsTest, AssigningToABitFieldGivesAnInt) {
  for (int32_t width : {3, 32})
    for (uint8_t sign : {SIGN_UNSIGNED, SIGN_SIGNED})
      for (bool sr : {false, true}) {
        SCOPED_TRACE(std::to_string(width) + (sign == SIGN_SIGNED ? " signed" : " unsigned") + (sr ? " /Sr" : ""));
        TypeDesc field = integerType(SK_BITFIELD, sign);
        // For a bit-field the size counts bits, whereas the result type checked below has its size
        // in bytes, 4.
        field.size = width;
        startExpressionTest();
        if (sr) optionRecord.set(OPT_Sr);
        ExprNode* target = variable("b", field);
        ExprNode* source = intConstant(5);
        ExprNode* assignment = binaryNode(EOP_ASSIGN, target, source);
        EXPECT_EQ(assignConversion(assignment, target, source, assignMatrix, 8), 0);
        EXPECT_EQ(assignment->value.type.sizeKind, SK_INT);
        EXPECT_EQ(assignment->value.type.size, 4);
        // An unsigned field 3 bits wide holds 0 to 7, which a signed int can represent, so it
        // becomes signed. One 32 bits wide reaches 4294967295, which a signed int cannot hold, so
        // it stays unsigned.
        bool staysUnsigned = sign == SIGN_UNSIGNED && (width == 32 || sr);
        EXPECT_EQ(assignment->value.type.sign, staysUnsigned ? SIGN_UNSIGNED : SIGN_SIGNED);
        // The source is the constant 5, which for an ordinary integer target would be converted in
        // its own node with no conversion above it.
        EXPECT_EQ(assignment->right->op, EOP_CONVERSION) << "a bit-field target is always converted";
      }
}

// The matrix decides as much as the types do: int* with void* passes under equalityMatrix and is
// refused under relationalMatrix. A constant 0 may be compared for equality with a pointer, a 1
// may not.
TEST_F(ConversionsTest, ComparedPointersMustAgree) {
  struct Case {
    const char* name;
    uint8_t op;
    const uint8_t* matrix;
    std::function<ExprNode*()> right;
    uint8_t languageLevel;
    Messages messages;
  };
  const std::vector<Case> cases = {
      {"int* == char*", EOP_EQUAL, equalityMatrix, [] { return var("q", pointerTo(sharedTypes.signedChar)); },
       LANG_ANSI, {"30 KJT0127", "00 KJT0140", "00 KJT0140"}},
      {"int* == char* at MIG", EOP_EQUAL, equalityMatrix,
       [] { return var("q", pointerTo(sharedTypes.signedChar)); }, LANG_MIG,
       {"10 KJT0648", "00 KJT0140", "00 KJT0140"}},
      {"int* == void*", EOP_EQUAL, equalityMatrix, [] { return var("q", pointerTo(sharedTypes.voidType)); },
       LANG_ANSI, {}},
      {"int* < void*", EOP_LESS, relationalMatrix, [] { return var("q", pointerTo(sharedTypes.voidType)); },
       LANG_ANSI, {"30 KJT0127", "00 KJT0140", "00 KJT0140"}},
      {"int* == 0", EOP_EQUAL, equalityMatrix, [] { return intConstant(0); }, LANG_ANSI, {}},
      {"int* == 1", EOP_EQUAL, equalityMatrix, [] { return intConstant(1); }, LANG_ANSI,
       {"30 KJT0117", "00 KJT0140", "00 KJT0140"}},
      {"int* < 1.0", EOP_LESS, relationalMatrix, [] { return floatConstant(1.0L); }, LANG_ANSI,
       {"30 KJT0117", "00 KJT0140", "00 KJT0140"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startExpressionTest();
    optionRecord.setByte(OB_LANGUAGE_LEVEL, c.languageLevel);
    ExprNode* node = binaryNode(c.op, var("p", intPointer()), c.right());
    binaryOperands(node, node->left, node->right, c.matrix, 5, conversionTable);
    EXPECT_EQ(reportedMessages(), c.messages);
  }
}

// The reverse of the arithmetic case: the 16:16 side is the target, so the flat source is wrapped
// and becomes a far pointer. Either direction sets the flag for the end of the unit.
TEST_F(ConversionsTest, OneSixteenBitPointerIsConvertedForTheOther) {
  TypeDesc far = intPointer();
  far.qualifiers |= bothNibbles(Q_SEG16);
  ExprNode* target = variable("f", far);
  ExprNode* source = variable("p", intPointer());
  ExprNode* assignment = binaryNode(EOP_ASSIGN, target, source);
  EXPECT_EQ(assignConversion(assignment, target, source, assignMatrix, 8), 0);
  ASSERT_EQ(assignment->right->op, EOP_CONVERSION);
  EXPECT_EQ(assignment->right->value.type.wcodeType, WDT_FAR_POINTER);
  EXPECT_TRUE(conversionState.seg16ConversionUsed);
}

// ---- Ranges -----------------------------------------------------------------------------

TEST_F(ConversionsTest, ConstantRanges) {
  struct Case {
    TypeDesc type;
    int32_t value;
    // The type under which the 32-bit pattern is read. The pattern of -1 is -1 as signed int but
    // 4294967295 as unsigned int, so it fits unsigned int in the second reading and signed int in
    // the first.
    TypeDesc valueType;
    bool fits;
  };
  const TypeDesc u = sharedTypes.unsignedInt;
  const TypeDesc s = sharedTypes.signedInt;
  // Pairs on either side of a limit, such as 127 and 128 or -128 and -129, catch a comparison that
  // is off by one. INT32_MAX read as unsigned still fits signed int, so the check has to look at
  // the value and not merely at differing signs.
  const std::vector<Case> cases = {
      {sharedTypes.signedChar, 127, s, true},     {sharedTypes.signedChar, 128, s, false},
      {sharedTypes.signedChar, -128, s, true},    {sharedTypes.signedChar, -129, s, false},
      {sharedTypes.unsignedChar, 255, s, true},   {sharedTypes.unsignedChar, -1, s, false},
      {sharedTypes.signedShort, -32768, s, true}, {sharedTypes.unsignedShort, 65536, s, false},
      {sharedTypes.unsignedInt, -1, s, false},    {sharedTypes.unsignedInt, -1, u, true},
      {sharedTypes.signedInt, -1, u, false},      {sharedTypes.signedInt, INT32_MAX, u, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(constantFitsInteger(c.type, intConstant(c.value, c.valueType)), c.fits);
  }
  const TypeDesc f = sharedTypes.floatType;
  EXPECT_EQ(floatRangeCheck(f, 0.0L), 0);
  // 1e-40 is nonzero and a float could hold it as a subnormal, but it lies below the smallest
  // normal value, about 1.18e-38, and so counts as out of range.
  EXPECT_EQ(floatRangeCheck(f, 1e-40L), 1);
  // A negative value adds 128 to the code: 1 becomes 129 and 2 becomes 130.
  EXPECT_EQ(floatRangeCheck(f, -1e-40L), 129);
  EXPECT_EQ(floatRangeCheck(f, 1e39L), 2);
  EXPECT_EQ(floatRangeCheck(f, -1e39L), 130);
  // The limits follow the type given: 1e39 exceeds the largest float, about 3.4e38, but is far
  // inside double.
  EXPECT_EQ(floatRangeCheck(sharedTypes.doubleType, 1e39L), 0);
  // 1e309 is above the largest double, about 1.8e308, so this line relies on a long double with a
  // wider exponent range than double.
  EXPECT_EQ(floatRangeCheck(floatingType(SK_LONG_DOUBLE), 1e309L), 0);
  // The replacement depends on the code alone, so the sign has to be carried in it: 130 gives
  // negative infinity and 129 negative zero.
  EXPECT_EQ(floatRangeReplacement(130), -HUGE_VALL);
  EXPECT_TRUE(std::signbit(floatRangeReplacement(129)));
}

// Matrix bytes are indexes into conversionTable, so a new byte in a matrix needs a handler
// registered at that slot. A failure prints the slot number.
TEST_F(ConversionsTest, EverySlotAMatrixChoosesHasAHandler) {
  for (const uint8_t* matrix : {plusMatrix, minusMatrix, mulDivMatrix, integralMatrix, equalityMatrix,
                                relationalMatrix})
    for (int i = 0; i < 25; ++i) EXPECT_NE(conversionTable[matrix[i]], nullptr) << int(matrix[i]);
  for (const uint8_t* matrix : {assignMatrix, castMatrix})
    for (int i = 0; i < 64; ++i) EXPECT_NE(conversionTable[matrix[i]], nullptr) << int(matrix[i]);
  // Shows that empty slots really are null, which gives the checks above their meaning. It also
  // follows that no byte of these matrices may be 5.
  EXPECT_EQ(conversionTable[5], nullptr);
}

}  // namespace
