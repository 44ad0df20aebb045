// #if arithmetic in 32 bits: marks, shifts, division, the overflow checks, defined.
#include "preprocessor/if_expression.h"

#include <gtest/gtest.h>

#include "preprocessor/directives.h"
#include "preprocessor/scanner_test_support.h"

namespace {

// The outcome of one evaluateCondition call. followingKind is the kind of the token at which
// reading stopped, which tells a test whether the whole line was consumed.
struct Evaluation {
  bool ok;
  int32_t value;
  std::vector<std::string> messages;
  int32_t followingKind;
};

class IfExpressionTest : public ScannerFixture {
 protected:
  Evaluation evaluate(const std::string& source, const std::string& expression, bool syntaxOnly = false) {
    start(source + expression + "\n");
    // The lines before the expression define macros.
    while (*lineReader.current == '#') {
      advanceCharacter();
      preprocessorDirective();
    }
    // evaluateCondition does not switch expansion on itself; with it off, expandableMacro returns
    // null and macro names in the expression would count as plain names.
    ppTokenizer.macroExpansionEnabled = 1;
    // No case expects -12345, so a success that left the value unwritten would show in the
    // comparison.
    int32_t value = -12345;
    bool ok = evaluateCondition(syntaxOnly ? nullptr : &value);
    return {ok, value, messages(), ppTokenizer.token.kind};
  }
};

struct ValueCase {
  const char* expression;
  int32_t value;
  std::vector<std::string> messages;
};

TEST_F(IfExpressionTest, ValuesAndMessagesInTargetArithmetic) {
  // Some cases pin precedence. In 3 | 4 ^ 1 & 7 the & goes first (1), then ^ (4 ^ 1 = 5), then |
  // (3 | 5 = 7); in 1 << 2 + 1 the sum goes first, giving 1 << 3 = 8. Division by zero reports and
  // yields 0 without ending the evaluation, so 5 % 0 + 1 is 1.
  const ValueCase cases[] = {
      {"1 || 1/0", 1, {}},
      {"0 && 1/0", 0, {}},
      {"1/0", 0, {msg::KJT0118.text}},
      {"5 % 0 + 1", 1, {msg::KJT0118.text}},
      {"-1 < 0u", 0, {}},
      {"-1 < 0", 1, {}},
      {"(1 == 1) > -1", 1, {}},
      {"(0u == 0) > -1", 0, {}},  // a comparison with an unsigned operand is unsigned
      {"1 << 32", 0, {}},
      {"1 << 31", int32_t(0x80000000u), {}},
      {"1 << -1", int32_t(0x80000000u), {}},  // low five bits of the count
      {"-8 >> 40", -1, {}},
      {"-8 >> 1", -4, {}},
      {"0x80000000 >> 40", 0, {}},
      {"0x80000000 >> 4", 0x08000000, {}},
      {"0u - 1", -1, {msg::KJT0417.text}},
      {"2u - 1", 1, {}},
      {"-2 * 3 == -6", 1, {}},
      {"65536 * 65536", 0, {msg::KJT0417.text}},
      {"-65536 * 32768", int32_t(0x80000000u), {msg::KJT0417.text}},
      {"2147483647 + 1", int32_t(0x80000000u), {msg::KJT0417.text}},
      {"-2147483647 - 2", 2147483647, {msg::KJT0417.text}},
      {"1 - -2147483647", int32_t(0x80000000u), {msg::KJT0417.text}},
      {"-2147483647 - 1", int32_t(0x80000000u), {}},
      {"(-2147483647 - 1) / -1", int32_t(0x80000000u), {}},
      {"(-2147483647 - 1) % -1", 0, {}},
      {"-7 / 2", -3, {}},
      {"-7 % 2", -1, {}},
      {"0xFFFFFFFF / 2", 0x7FFFFFFF, {}},
      {"'a'", 97, {}},
      {"'\\n' + 1", 11, {}},
      {"~0 == -1", 1, {}},
      {"!0 + !5", 1, {}},
      {"- - 3", 3, {}},
      {"1 ? 2 : 1/0", 2, {}},
      {"0 ? 1/0 : 3", 3, {}},
      {"0 ? 1 : 0 ? 2 : 4", 4, {}},
      {"(1 ? -1 : 0u) < 0", 1, {}},  // the branch not taken brings no mark
      {"(0 ? 1 : 2) + 1", 3, {}},
      {"1 ? 2 : 3 ? 4 : 5", 2, {}},
      {"1 || 0 ? 5 : 6", 5, {}},
      {"0 && 1 ? 5 : 6", 6, {}},
      {"1 ? 0 ? 7 : 8 : 9", 8, {}},
      {"0 ? (1 ? 1/0 : 2) : -(2 + 3) * 2", -10, {}},
      {"1 + 2 * 3 - 4 / 2 == 5 && 1 << 2 + 1 == 8", 1, {}},
      {"!(1 ? 0 : 1/0) + ~-1", 1, {}},
      {"3 | 4 ^ 1 & 7", 7, {}}, {"6 & 3 ^ 1", 3, {}},
      {"5 || 0", 1, {}},
      {"0 || 7", 1, {}},
      {"UNDEFINED_NAME", 0, {}},
      {"defined X", 0, {}},
      {"int + 2", 2, {}},
  };
  for (const ValueCase& c : cases) {
    Evaluation e = evaluate("", c.expression);
    EXPECT_TRUE(e.ok) << c.expression;
    EXPECT_EQ(e.value, c.value) << c.expression;
    // The whole list is compared, so an unexpected extra message fails the case as well as a
    // lacking one.
    EXPECT_EQ(e.messages, c.messages) << c.expression;
    // Success alone does not show that all was read: 1 2 would also succeed, stopping at the 2.
    // Only the newline as following token proves it.
    EXPECT_EQ(e.followingKind, PP_NEWLINE) << c.expression;
    finish();
  }
}

TEST_F(IfExpressionTest, DefinedWithAndWithoutParentheses) {
  const ValueCase cases[] = {
      {"defined X", 1, {}},       {"defined(X)", 1, {}},  {"defined ( X ) + 1", 2, {}},
      {"defined Y", 0, {}},       {"!defined(Y)", 1, {}}, {"defined X && defined(Y)", 0, {}},
  };
  for (const ValueCase& c : cases) {
    // X has an empty replacement. Were it expanded after defined, the name would vanish and the
    // operator would find no identifier, so these cases also check that expansion is off there.
    Evaluation e = evaluate("#define X\n", c.expression);
    EXPECT_TRUE(e.ok) << c.expression;
    EXPECT_EQ(e.value, c.value) << c.expression;
    EXPECT_EQ(e.messages, c.messages) << c.expression;
    finish();
  }
}

TEST_F(IfExpressionTest, MalformedExpressionsFail) {
  // Failures arise in two ways. Either a token cannot start an operand, as at the end of "1 +", or
  // a frame is still open when the expression ends: "(1" leaves a parenthesis, "1 ? 2" a question
  // mark. In "1 ? (2 : 3)" the colon meets the parenthesis frame instead of the question mark.
  for (const char* expression : {"defined", "defined(X", "defined 1", "(1", "1 +", "1 ? 2", "",
                                 "\"s\"", ")", "(1 ? 2)", "(1 : 2)", "1 ? (2 : 3)", "- "}) {
    Evaluation e = evaluate("", expression);
    EXPECT_FALSE(e.ok) << expression;
    finish();
  }
}

TEST_F(IfExpressionTest, SyntaxOnlyReportsNothing) {
  // Evaluated, this would report both a zero divisor and a multiplication overflow. In syntax-only
  // mode the frames are still pushed and popped, but no operation is applied.
  Evaluation e = evaluate("", "1/0 + 65536 * 65536", true);
  EXPECT_TRUE(e.ok);
  EXPECT_TRUE(e.messages.empty());
}

TEST_F(IfExpressionTest, CheckoutTracesForDefinedAndPlainNames) {
  optionRecord.setByte(OB_CHECKING_IN_FORCE, 1);
  optionRecord.set(OPT_Kt);
  optionRecord.set(OPT_Kc);
  // defined(X) gives 1 and Z, which is no macro, gives 0, so the sum is 1 while each operand
  // leaves its own trace.
  Evaluation e = evaluate("#define X\n", "defined(X) + Z");
  EXPECT_EQ(e.value, 1);
  // The literal is split after \x01 because a hex escape takes every hex digit that follows;
  // unsplit, the 1 would become part of the escape.
  EXPECT_EQ(e.messages, (std::vector<std::string>{"10 KJT0856 X\x01" "1", "10 KJT0845 Z"}));
  // Both are placed at their token: defined in column 1, Z in column 14 of line 2.
  ASSERT_EQ(diagnostics.messageCount, 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(diagnostics.messageTable[i].line, 2);
    // definedOperator notes its place before it reads on, so its message names column 1 although
    // it is issued after the closing parenthesis.
    EXPECT_EQ(diagnostics.messageTable[i].column, i == 0 ? 1 : 14);
  }
}

// Inputs and expected return of checkConstOverflow. It receives only the operands' signs and the
// wrapped result, never the operand values.
struct AdditionCase {
  bool aNonNegative, bNonNegative, isSigned;
  int sizeKind;
  int32_t result;
  int overflow;
};

TEST(ConstantOverflow, AdditionAndMultiplicationChecks) {
  // Signed: two non-negative operands with a negative result overflowed. Unsigned: the sign stands
  // for the top bit, so two set top bits must carry out, and one set top bit did so when the
  // result's top bit is clear (5), but not when it is set (-5).
  const AdditionCase additions[] = {
      {true, true, true, 4, int32_t(0x80000000u), 1},  {true, true, true, 4, 2, 0},
      {false, false, true, 4, 0, 1},                   {false, false, true, 4, -2, 0},
      {true, false, true, 4, 0, 0},                    {true, true, true, 2, -1, 0},
      {false, false, false, 4, 5, 1},                  {true, false, false, 4, 5, 1},
      {true, false, false, 4, -5, 0},                  {true, true, false, 4, -5, 0},
  };
  // This test runs without the fixture, so it gives the global diagnostics a fresh state itself
  // before the checks report into it.
  diagnostics = DiagnosticsState{};
  for (const AdditionCase& c : additions)
    EXPECT_EQ(checkConstOverflow(c.aNonNegative, c.bNonNegative, c.isSigned, c.sizeKind, c.result,
                                 SourcePosition{}),
              c.overflow);
  // 65536 * 32768 is 2147483648, one above the signed maximum but within unsigned range; 65536 *
  // 65536 exceeds both. 46340 * 46340 is 2147395600 and still fits signed.
  EXPECT_EQ(checkConstMultiplyOverflow(65536, 32768, true, SourcePosition{}), 1);
  EXPECT_EQ(checkConstMultiplyOverflow(65536, 32768, false, SourcePosition{}), 0);
  EXPECT_EQ(checkConstMultiplyOverflow(65536, 65536, false, SourcePosition{}), 1);
  EXPECT_EQ(checkConstMultiplyOverflow(46340, 46340, true, SourcePosition{}), 0);
  // The table must be freed before the state is replaced, or its only pointer here would be lost.
  std::free(diagnostics.messageTable);
  diagnostics = DiagnosticsState{};
}

}  // namespace
