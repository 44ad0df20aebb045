// Folding of constant operands: 32-bit target arithmetic without host traps, the
// overflow checks of constant expressions, floating folds, conditions and constant
// comparisons, and address constants of initializers.
#include "wcodegen/constant_folding.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>

#include "wcode_format.h"
#include "wcodegen/conversions.h"
#include "wcodegen/expression_test_support.h"
#include "wcodegen/expression_walk.h"

namespace {

using Strings = std::vector<std::string>;

// Adds two tree builders to the operator fixture. The trees they return are unchecked; folding
// happens when a test passes the root to checkExprTree.
class ConstantFoldingTest : public OperatorTest {
 protected:
  // A cast is a two-operand node: the left child is a leaf carrying the target type, the right
  // child is the value to convert.
  static ExprNode* castTo(const TypeDesc& type, ExprNode* operand) {
    return operatorNode(EOP_CAST, typeNameLeaf(type), operand);
  }
  // Both operands are plain int constants, so a row that needs an unsigned operand builds its tree
  // with unsignedConstant or castTo instead.
  static ExprNode* intsOp(uint8_t op, int32_t a, int32_t b) {
    return operatorNode(op, intConstant(a), intConstant(b));
  }
};

// An erroneous product keeps whatever value it had.
constexpr uint32_t anyValue = 0xDEADBEEFu;

// One row of the integer fold table. The tree is described by a function rather than a node
// pointer, because the loop rewinds the expression pool after each row and so each tree has to be
// built inside its own iteration.
struct FoldCase {
  const char* what;
  std::function<ExprNode*()> build;
  // Decides whether overflow is reported: INT_MAX + 1 gives 0x80000000 in both contexts, but only
  // CtxConstant yields a message and an error.
  uint8_t context;
  // The return value of checkExprTree, which is not the number of messages: the unsigned 1 - 2 row
  // expects KJT0417 with a count of 0.
  int errors;
  // The 32-bit pattern of the result, so negative results are written through uint32_t; anyValue
  // switches the comparison off.
  uint32_t value;
  uint8_t dataType;
  Strings messages;
};

// Each row is folded in place, then checked for value, data type, error count and the exact list
// of messages, so a fold that is right in value but loses its signedness still fails.
TEST_F(ConstantFoldingTest, IntegerFoldsWrapAndCheckOverflowInConstantExpressions) {
  // The shift rows fix the rule for odd counts. A negative count shifts the other way: 1 >> -3 is
  // 1 << 3 = 8, and -8 << -1 is -8 >> 1 = -4. A count of 32 or more pushes out all bits, leaving
  // 0, or the sign for a negative signed value, so -8 >> 40 is 0xFFFFFFFF. The left operand picks
  // arithmetic or logical shifting, while an unsigned count still makes the result unsigned, as in
  // -8 >> 1u.
  const FoldCase cases[] = {
      {"INT_MAX + 1 as a bound", [] { return intsOp(EOP_ADD, INT_MAX, 1); }, CtxConstant, 1,
       0x80000000u, WDT_SIGNED, {"30 KJT0417"}},
      {"INT_MAX + 1 in a body", [] { return intsOp(EOP_ADD, INT_MAX, 1); }, CtxValue, 0,
       0x80000000u, WDT_SIGNED, {}},
      {"-1 + -2 does not overflow", [] { return intsOp(EOP_ADD, -1, -2); }, CtxConstant, 0,
       uint32_t(-3), WDT_SIGNED, {}},
      {"(unsigned)1 - 2: reported, not counted",
       [] { return operatorNode(EOP_SUBTRACT, castTo(sharedTypes.unsignedInt, intConstant(1)), intConstant(2)); },
       CtxConstant, 0,
       0xFFFFFFFFu, WDT_UNSIGNED, {"30 KJT0417"}},
      {"INT_MIN - 1", [] { return intsOp(EOP_SUBTRACT, INT_MIN, 1); }, CtxConstant, 1,
       0x7FFFFFFFu, WDT_SIGNED, {"30 KJT0417"}},
      {"65536 * 65536", [] { return intsOp(EOP_MULTIPLY, 65536, 65536); }, CtxConstant, 1,
       anyValue, WDT_SIGNED, {"30 KJT0417"}},
      {"-65536 * 32768: magnitude 2^31",
       [] { return operatorNode(EOP_MULTIPLY, operatorNode(EOP_NEGATE, intConstant(65536)), intConstant(32768)); },
       CtxConstant, 1, anyValue, WDT_SIGNED, {"30 KJT0417"}},
      {"65536u * 32768 fits unsigned",
       [] { return operatorNode(EOP_MULTIPLY, unsignedConstant(65536), intConstant(32768)); },
       CtxConstant, 0, 0x80000000u, WDT_UNSIGNED, {}},
      {"INT_MIN / -1", [] { return intsOp(EOP_DIVIDE, INT_MIN, -1); }, CtxValue, 0, 0x80000000u,
       WDT_SIGNED, {}},
      {"INT_MIN % -1", [] { return intsOp(EOP_REMAINDER, INT_MIN, -1); }, CtxValue, 0, 0,
       WDT_SIGNED, {}},
      {"-7 / 2 truncates", [] { return intsOp(EOP_DIVIDE, -7, 2); }, CtxValue, 0, uint32_t(-3),
       WDT_SIGNED, {}},
      {"-7 % 2", [] { return intsOp(EOP_REMAINDER, -7, 2); }, CtxValue, 0, uint32_t(-1),
       WDT_SIGNED, {}},
      {"-1 / 2u is unsigned",
       [] { return operatorNode(EOP_DIVIDE, intConstant(-1), unsignedConstant(2)); }, CtxValue, 0,
       0x7FFFFFFFu, WDT_UNSIGNED, {}},
      {"1 << 32", [] { return intsOp(EOP_SHIFT_LEFT, 1, 32); }, CtxValue, 0, 0, WDT_SIGNED, {}},
      {"1 << -1", [] { return intsOp(EOP_SHIFT_LEFT, 1, -1); }, CtxValue, 0, 0, WDT_SIGNED, {}},
      {"-8 << -1 shifts right arithmetically", [] { return intsOp(EOP_SHIFT_LEFT, -8, -1); },
       CtxValue, 0, uint32_t(-4), WDT_SIGNED, {}},
      {"1 << INT_MIN", [] { return intsOp(EOP_SHIFT_LEFT, 1, INT_MIN); }, CtxValue, 0, 0,
       WDT_SIGNED, {}},
      {"-8 >> 1", [] { return intsOp(EOP_SHIFT_RIGHT, -8, 1); }, CtxValue, 0, uint32_t(-4),
       WDT_SIGNED, {}},
      {"-8 >> 40 keeps the sign", [] { return intsOp(EOP_SHIFT_RIGHT, -8, 40); }, CtxValue, 0,
       0xFFFFFFFFu, WDT_SIGNED, {}},
      {"1 >> -3 shifts left", [] { return intsOp(EOP_SHIFT_RIGHT, 1, -3); }, CtxValue, 0, 8,
       WDT_SIGNED, {}},
      {"0xFFFFFFFFu >> 32",
       [] { return operatorNode(EOP_SHIFT_RIGHT, unsignedConstant(0xFFFFFFFFu), intConstant(32)); },
       CtxValue, 0, 0, WDT_UNSIGNED, {}},
      {"1u << 31 is unsigned",
       [] { return operatorNode(EOP_SHIFT_LEFT, unsignedConstant(1), intConstant(31)); }, CtxValue, 0,
       0x80000000u, WDT_UNSIGNED, {}},
      {"-8 >> 1u shifts arithmetically, unsigned result",
       [] { return operatorNode(EOP_SHIFT_RIGHT, intConstant(-8), unsignedConstant(1)); }, CtxValue, 0,
       uint32_t(-4), WDT_UNSIGNED, {}},
      {"1u << 0xFFFFFFFFu",
       [] { return operatorNode(EOP_SHIFT_LEFT, unsignedConstant(1), unsignedConstant(0xFFFFFFFFu)); },
       CtxValue, 0, 0, WDT_UNSIGNED, {}},
      {"0xF0u & 0x3C", [] { return operatorNode(EOP_AND, unsignedConstant(0xF0), intConstant(0x3C)); },
       CtxValue, 0, 0x30, WDT_UNSIGNED, {}},
      {"6 | 9", [] { return intsOp(EOP_OR, 6, 9); }, CtxValue, 0, 15, WDT_SIGNED, {}},
      {"6 ^ 3", [] { return intsOp(EOP_XOR, 6, 3); }, CtxValue, 0, 5, WDT_SIGNED, {}},
      {"-1 < 1u compares unsigned",
       [] { return operatorNode(EOP_LESS, intConstant(-1), unsignedConstant(1)); }, CtxValue, 0, 0,
       WDT_SIGNED, {}},
      {"-1 < 1", [] { return intsOp(EOP_LESS, -1, 1); }, CtxValue, 0, 1, WDT_SIGNED, {}},
      {"~0u stays unsigned", [] { return operatorNode(EOP_COMPLEMENT, unsignedConstant(0)); }, CtxValue,
       0, 0xFFFFFFFFu, WDT_UNSIGNED, {}},
      {"-INT_MIN wraps", [] { return operatorNode(EOP_NEGATE, intConstant(INT_MIN)); }, CtxValue, 0,
       0x80000000u, WDT_SIGNED, {}},
      {"+(char)200 promotes to int",
       [] { return operatorNode(EOP_UNARY_PLUS, intConstant(200, sharedTypes.unsignedChar)); }, CtxValue,
       0, 200, WDT_SIGNED, {}},
      {"!0.0", [] { return operatorNode(EOP_LOGICAL_NOT, floatConstant(0.0)); }, CtxValue, 0, 1,
       WDT_SIGNED, {}},
      {"!2.5", [] { return operatorNode(EOP_LOGICAL_NOT, floatConstant(2.5)); }, CtxValue, 0, 0,
       WDT_SIGNED, {}},
      {"2.5 < 3", [] { return operatorNode(EOP_LESS, floatConstant(2.5), intConstant(3)); }, CtxValue,
       0, 1, WDT_SIGNED, {}},
  };
  for (const FoldCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Messages are compared as a whole list, so anything left from the previous row would make
    // this one fail.
    clearMessages();
    ExprNode* root = c.build();
    // The fold rewrites the root node itself, which is why the same pointer can be inspected
    // afterwards.
    EXPECT_EQ(checkExprTree(root, c.context), c.errors);
    EXPECT_EQ(root->op, EOP_CONSTANT);
    // The two signed products that overflow have no defined value to compare; their message, type
    // and error count are still checked.
    if (c.value != anyValue) {
      EXPECT_EQ(uint32_t(root->value.value.integer), c.value);
    }
    EXPECT_EQ(root->value.type.wcodeType, c.dataType);
    // A folded node must be a leaf, otherwise a later walk over the tree would still reach the old
    // operands.
    EXPECT_EQ(root->left, nullptr);
    EXPECT_EQ(reportedMessages(), c.messages);
    // Has to come after the last use of root, whose nodes come from this pool.
    rewindExprPool();
  }
}

// Checks a fold that sits below another operator. 1u << 31 is 0x80000000, which read as signed
// would be INT_MIN and turn the outer comparison into one with a negative number.
TEST_F(ConstantFoldingTest, AnUnsignedFoldStaysUnsignedForLaterComparisons) {
  // u < (1u << 31): the folded constant keeps the unsigned type and data type.
  ExprNode* shift = operatorNode(EOP_SHIFT_LEFT, unsignedConstant(1), intConstant(31));
  ExprNode* root = operatorNode(EOP_LESS, variable("v", sharedTypes.unsignedInt), shift);
  EXPECT_EQ(checkExprTree(root, CtxValue), 0);
  // Signedness is held twice, in the data type and in the sign field, and both have to survive the
  // fold.
  EXPECT_EQ(root->right->value.type.wcodeType, WDT_UNSIGNED);
  EXPECT_EQ(root->right->value.type.sign, SIGN_UNSIGNED);
}

// The same sum 1.0 + 2.0 is checked in two contexts: as a bound it becomes the constant 3.0, in a
// body it stays an addition. The integer sum at the end shows that the restriction applies to
// floating operands only.
TEST_F(ConstantFoldingTest, FloatingArithmeticFoldsOnlyInConstantContexts) {
  ExprNode* bound = operatorNode(EOP_ADD, floatConstant(1.0), floatConstant(2.0));
  EXPECT_EQ(checkExprTree(bound, CtxConstant), 0);
  ASSERT_EQ(bound->op, EOP_CONSTANT);
  EXPECT_EQ(bound->value.value.doubleValue, 3.0);
  EXPECT_EQ(bound->value.type.wcodeType, WDT_FLOATING);

  ExprNode* body = operatorNode(EOP_ADD, floatConstant(1.0), floatConstant(2.0));
  EXPECT_EQ(checkExprTree(body, CtxValue), 0);
  EXPECT_EQ(body->op, EOP_ADD) << "combined at run time";

  ExprNode* integers = intsOp(EOP_ADD, 1, 2);
  EXPECT_EQ(checkExprTree(integers, CtxValue), 0);
  EXPECT_EQ(integers->op, EOP_CONSTANT);
}

// Covers the precision of a folded result and the warnings for infinity and NaN, none of which
// count as errors.
TEST_F(ConstantFoldingTest, FloatingResultsKeepTheirPrecisionAndWarnWhenNotFinite) {
  enableCheck(OPT_Kb);
  // The node is created with the float type and a dummy integer value; the real value is then
  // stored through the float member.
  ExprNode* halfFloat = intConstant(0, sharedTypes.floatType);
  halfFloat->value.value.floatValue = 1.5f;
  ExprNode* product = operatorNode(EOP_MULTIPLY, halfFloat, intConstant(3));
  EXPECT_EQ(checkExprTree(product, CtxConstant), 0);
  ASSERT_EQ(product->op, EOP_CONSTANT);
  // The int operand is converted to float, not the other way round or up to double: 1.5f * 3 gives
  // 4.5f.
  EXPECT_EQ(product->value.type.sizeKind, SK_FLOAT);
  EXPECT_EQ(product->value.value.floatValue, 4.5f);
  // A float fills bytes 0 to 3, so the rest of the 16-byte value must be cleared and hold no
  // remains of a wider intermediate result.
  for (int i = 4; i < 16; ++i) EXPECT_EQ(product->value.value.bytes[i], 0) << "byte " << i;

  // 1e309 is beyond the range of a double, about 1.8e308, so the product becomes infinity.
  ExprNode* huge = operatorNode(EOP_MULTIPLY, floatConstant(1e308), floatConstant(10.0));
  EXPECT_EQ(checkExprTree(huge, CtxStaticInit), 0);
  EXPECT_TRUE(std::isinf(huge->value.value.doubleValue));
  // Both products overflow to infinity, and infinity minus infinity is NaN.
  ExprNode* nan = operatorNode(EOP_SUBTRACT, operatorNode(EOP_MULTIPLY, floatConstant(1e308), floatConstant(10.0)),
                            operatorNode(EOP_MULTIPLY, floatConstant(1e308), floatConstant(10.0)));
  EXPECT_EQ(checkExprTree(nan, CtxConstant), 0);
  EXPECT_TRUE(std::isnan(nan->value.value.doubleValue));
  // The first KJT0866 belongs to huge and the next two to the operands of the subtraction. KJT0867
  // comes last because operands are folded before the operator above them.
  EXPECT_EQ(reportedMessages(), (Strings{"10 KJT0866", "10 KJT0866", "10 KJT0866", "10 KJT0867"}));
}

// Negation flips the sign bit of each precision and touches no other byte, even of an
// extended value that the floating-point unit would not take as a number (an unnormal:
// exponent set, integer bit clear).
TEST_F(ConstantFoldingTest, NegationChangesOnlyTheSignBit) {
  struct NegateCase {
    const char* what;
    TypeDesc type;
    std::vector<uint8_t> bytes;
    // Index of the byte whose top bit is the sign. Values are stored low byte first, so it is the
    // last byte of each format: 3, 7 or 9.
    int signByte;
  };
  const std::vector<NegateCase> cases = {
      {"float 1.5", floatingType(SK_FLOAT), {0x00, 0x00, 0xc0, 0x3f}, 3},
      {"double 1.5", floatingType(SK_DOUBLE), {0, 0, 0, 0, 0, 0, 0xf8, 0x3f}, 7},
      {"long double 1.5", floatingType(SK_LONG_DOUBLE), {0, 0, 0, 0, 0, 0, 0, 0xc0, 0xff, 0x3f}, 9},
      {"long double unnormal", floatingType(SK_LONG_DOUBLE), {1, 2, 3, 4, 5, 6, 7, 0x40, 0xff, 0x3f}, 9},
      {"long double zero", floatingType(SK_LONG_DOUBLE), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 9},
  };
  for (const NegateCase& c : cases) {
    ExprNode* constant = floatConstant(0, c.type);
    // Clears all 16 bytes first, so that the tail behind a 4, 8 or 10 byte value is known and can
    // be compared too.
    std::memset(constant->value.value.bytes, 0, 16);
    std::memcpy(constant->value.value.bytes, c.bytes.data(), c.bytes.size());
    ExprNode* negation = operatorNode(EOP_NEGATE, constant);
    EXPECT_EQ(checkExprTree(negation, CtxConstant), 0) << c.what;
    std::vector<uint8_t> expected = c.bytes;
    expected.resize(16, 0);
    // The top byte 0x3f of 1.5f becomes 0xbf, and the zero row becomes negative zero with 0x80 in
    // byte 9.
    expected[size_t(c.signByte)] ^= 0x80;
    // Bytes are compared instead of numbers, since negative zero equals zero numerically and an
    // unnormal cannot be relied on to compare at all.
    std::vector<uint8_t> got(negation->value.value.bytes, negation->value.value.bytes + 16);
    EXPECT_EQ(got, expected) << c.what;
  }
}

// A zero divisor is an error in a constant expression only if that operand would be evaluated. In
// a body it draws just a warning and the division is kept.
TEST_F(ConstantFoldingTest, DivisionByZeroInConstantExpressionsUnlessNotEvaluated) {
  enableCheck(OPT_Kb);
  struct Case {
    const char* what;
    std::function<ExprNode*()> build;
    uint8_t context;
    int errors;
    Strings messages;
  };
  // The rows come in pairs that differ in the deciding constant: 0 && 1/0 skips its right operand
  // and is accepted, 1 && 1/0 reaches it and fails. The conditional rows do the same with the
  // chosen arm, and 1/0 && 0 shows that the left operand gets no such exemption.
  const Case cases[] = {
      {"1/0 as a bound", [] { return intsOp(EOP_DIVIDE, 1, 0); }, CtxConstant, 1, {"30 KJT0118"}},
      {"1%0 in a static initializer", [] { return intsOp(EOP_REMAINDER, 1, 0); }, CtxStaticInit, 1,
       {"30 KJT0118"}},
      {"0 && 1/0", [] { return operatorNode(EOP_LOGICAL_AND, intConstant(0), intsOp(EOP_DIVIDE, 1, 0)); },
       CtxConstant, 0, {}},
      {"1 && 1/0", [] { return operatorNode(EOP_LOGICAL_AND, intConstant(1), intsOp(EOP_DIVIDE, 1, 0)); },
       CtxConstant, 1, {"30 KJT0118"}},
      {"1 || 1/0", [] { return operatorNode(EOP_LOGICAL_OR, intConstant(1), intsOp(EOP_DIVIDE, 1, 0)); },
       CtxConstant, 0, {}},
      {"1/0 && 0: the condition is evaluated",
       [] { return operatorNode(EOP_LOGICAL_AND, intsOp(EOP_DIVIDE, 1, 0), intConstant(0)); },
       CtxConstant, 1, {"30 KJT0118"}},
      {"1 ? 1 : 1/0",
       [] {
         // A conditional is built from binary nodes: the condition on the left, and on the right
         // an EOP_ARMS node holding both results.
         return operatorNode(EOP_CONDITIONAL, intConstant(1),
                          operatorNode(EOP_ARMS, intConstant(1), intsOp(EOP_DIVIDE, 1, 0)));
       },
       CtxConstant, 0, {}},
      {"0 ? 1 : 1/0",
       [] {
         return operatorNode(EOP_CONDITIONAL, intConstant(0),
                          operatorNode(EOP_ARMS, intConstant(1), intsOp(EOP_DIVIDE, 1, 0)));
       },
       CtxConstant, 1, {"30 KJT0118"}},
      {"x/0 in a body", [] { return operatorNode(EOP_DIVIDE, variable("v", sharedTypes.signedInt), intConstant(0)); },
       CtxValue, 0, {"10 KJT0823"}},
      {"x%0 in a body",
       [] { return operatorNode(EOP_REMAINDER, variable("v", sharedTypes.signedInt), intConstant(0)); }, CtxValue,
       0, {"10 KJT0824"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearMessages();
    EXPECT_EQ(checkExprTree(c.build(), c.context), c.errors);
    EXPECT_EQ(reportedMessages(), c.messages);
    rewindExprPool();
  }
  // Load, constant and divide must all be generated: the zero divisor neither folds the node nor
  // drops the operation.
  ExprNode* body = operatorNode(EOP_DIVIDE, variable("v", sharedTypes.signedInt), intConstant(0));
  EXPECT_EQ(generatedCode(body, CtxValue), (Strings{"LOD", "LDC", "DIV"})) << "compiled as it stands";
}

// Each refusal gives two messages, the error itself and a 00 KJT0140 line after it, but raises the
// error count by only one.
TEST_F(ConstantFoldingTest, OperandsOfTheWrongTypeAreRefusedWithTheirType) {
  ExprNode* remainder = operatorNode(EOP_REMAINDER, floatConstant(1.5), intConstant(2));
  EXPECT_EQ(checkExprTree(remainder, CtxValue), 1);
  ExprNode* complement = operatorNode(EOP_COMPLEMENT, floatConstant(1.5));
  EXPECT_EQ(checkExprTree(complement, CtxValue), 1);
  EXPECT_EQ(reportedMessages(), (Strings{"30 KJT0113", "00 KJT0140", "30 KJT0100", "00 KJT0140"}));
}

// A condition is turned into a comparison with zero. A constant one warns with KJT0822 when it is
// zero and KJT0821 when it is not, whether it stands alone or as the last operand of a comma.
TEST_F(ConstantFoldingTest, ConditionsAgainstZeroWarnAboutConstants) {
  enableCheck(OPT_Kb);
  EXPECT_NE(generatedCode(intConstant(0), CtxCondition), Strings{"error"});
  EXPECT_EQ(reportedMessages(), Strings{"10 KJT0822"}) << "if (0)";
  clearMessages();
  ExprNode* root = intConstant(1);
  // The condition test puts a new node above the old root, so the result is read back from
  // entry.expr and not from the local root pointer.
  ParseEntry entry{};
  entry.expr = root;
  EXPECT_EQ(checkAndGenerateExpr(&entry, CtxCondition), 0);
  EXPECT_EQ(reportedMessages(), Strings{"10 KJT0821"}) << "while (1)";
  EXPECT_EQ(entry.expr->op, EOP_NOT_EQUAL);
  EXPECT_TRUE(entry.expr->value.flags & EF_TRUTH_VALUE);

  clearMessages();
  ExprNode* x = variable("v", sharedTypes.signedInt);
  // Set by hand on the variable so that its path upwards, through the comma to the new comparison,
  // can be checked at the end.
  x->value.flags |= EF_SIDE_EFFECT;
  // A fraction below one shows that the test is made on the floating value: cut to an integer, 0.5
  // would be 0 and give KJT0822 instead.
  ExprNode* half = floatConstant(0.5);
  ExprNode* comma = operatorNode(EOP_COMMA, x, half);
  ASSERT_EQ(checkExprTree(comma, CtxCondition), 0);
  // Takes the address of the pointer because it replaces the root; from here on comma points to
  // the comparison, not to the comma node.
  EXPECT_EQ(makeConditionTest(&comma), 0);
  EXPECT_EQ(reportedMessages(), Strings{"10 KJT0821"}) << "if (x, 0.5)";
  EXPECT_EQ(comma->op, EOP_NOT_EQUAL);
  EXPECT_EQ(half->value.value.doubleValue, 0.5) << "the constant itself stays";
  EXPECT_TRUE(comma->value.flags & EF_SIDE_EFFECT);

  clearMessages();
  ExprNode* marked = intConstant(1);
  // Compared with the while (1) case above, this flag is what keeps the KJT0821 warning from
  // appearing.
  marked->value.type.flags |= 0x80;
  EXPECT_EQ(makeConditionTest(&marked), 0);
  EXPECT_EQ(reportedMessages(), Strings{}) << "a constant whose type carries flag bit 7";
}

// An unsigned value compared with zero can have a fixed result, which is warned about whichever
// side the constant is on.
TEST_F(ConstantFoldingTest, ComparisonsOfUnsignedWithZeroWarn) {
  enableCheck(OPT_Kb);
  struct Case {
    uint8_t op;
    bool constantLeft;
    Strings messages;
  };
  // u < 0 and its mirror 0 > u cannot hold, giving KJT0822; u >= 0 and 0 <= u must hold, giving
  // KJT0821. 0 >= u is true just for u = 0, and u == 0 depends on u too, so neither warns.
  const Case cases[] = {
      {EOP_LESS, false, {"10 KJT0822"}},          {EOP_GREATER, true, {"10 KJT0822"}},
      {EOP_GREATER_EQUAL, false, {"10 KJT0821"}}, {EOP_LESS_EQUAL, true, {"10 KJT0821"}},
      {EOP_GREATER_EQUAL, true, {}},              {EOP_EQUAL, false, {}},
  };
  for (const Case& c : cases) {
    // Packs the row into one number for the failure trace: the last digit is 1 when the constant
    // is on the left, the digits before it are the operator.
    SCOPED_TRACE(int(c.op) * 10 + c.constantLeft);
    clearMessages();
    ExprNode* u = variable("v", sharedTypes.unsignedInt);
    ExprNode* zero = intConstant(0);
    ExprNode* root = c.constantLeft ? operatorNode(c.op, zero, u) : operatorNode(c.op, u, zero);
    EXPECT_EQ(checkExprTree(root, CtxValue), 0);
    EXPECT_EQ(reportedMessages(), c.messages);
    rewindExprPool();
  }
  clearMessages();
  // A signed char cannot reach 300, so the equality has a fixed result; this is reported with a
  // message of its own, KJT0838.
  EXPECT_EQ(checkExprTree(operatorNode(EOP_EQUAL, variable("v", sharedTypes.signedChar), intConstant(300)), CtxValue), 0);
  EXPECT_EQ(reportedMessages(), Strings{"10 KJT0838"}) << "300 does not fit a char";
}

// isConstantExpr does more than answer yes or no: it leaves the byte offset in the node, so it has
// to run before the offset is read.
TEST_F(ConstantFoldingTest, AddressConstantsCarryTheirOffset) {
  TypeDesc ints = arrayOf(sharedTypes.signedInt, 10);
  ExprNode* element = operatorNode(EOP_SUBSCRIPT, variable("v", ints), intConstant(3));
  // This tree does not go through checkExprTree, so the types of the element and of its address
  // are filled in by hand.
  element->value.type = sharedTypes.signedInt;
  ExprNode* address = operatorNode(EOP_ADDRESS, element);
  address->value.type = pointerTo(sharedTypes.signedInt);
  EXPECT_TRUE(isConstantExpr(address));
  // Index 3 times the 4 bytes of an int is 12; the offset is in bytes, not elements.
  EXPECT_EQ(address->value.value.integer, 12) << "&a[3]";

  // The same offset reached through the checker, which turns the addition of an array and an int
  // into a pointer addition before the constant test sees it.
  ExprNode* sum = operatorNode(EOP_ADD, variable("v", ints), intConstant(3));
  ASSERT_EQ(checkExprTree(sum, CtxStaticInit), 0);
  EXPECT_EQ(sum->op, EOP_POINTER_ADD);
  EXPECT_TRUE(isConstantExpr(sum));
  EXPECT_EQ(sum->value.value.integer, 12) << "a + 3";

  // Adding to an int variable needs its value at run time, unlike an array name, which stands for
  // an address.
  ExprNode* scalar = operatorNode(EOP_ADD, variable("v", sharedTypes.signedInt), intConstant(3));
  EXPECT_FALSE(isConstantExpr(scalar)) << "an int variable is no address constant";
  // The same subscript as in the first case, but with no address operator above it the expression
  // is the content of the element, not its location.
  ExprNode* notAddressed = operatorNode(EOP_SUBSCRIPT, variable("v", ints), intConstant(3));
  notAddressed->value.type = sharedTypes.signedInt;
  EXPECT_FALSE(isConstantExpr(notAddressed)) << "a[3] without &";
}

}  // namespace
