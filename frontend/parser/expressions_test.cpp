/*
 * Checks expression trees and array bounds through whole parses. For trees, an expression is
 * wrapped in a function body and an observer writes each tree it is given as text into lists
 * shared by the tests, which the fixture empties before each test. Bounds are judged from outside
 * instead, by the array type that the declaration ends up with and the messages reported on the
 * way.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/parser_test_support.h"
#include "wcodegen/expression_tree.h"

namespace {

// A tree as text: the operator code, then its operands in parentheses ("_" for none).
std::string shape(const ExprNode* n) {
  if (!n) return "_";
  std::string text = std::to_string(n->op);
  if (!n->left && !n->right) return text;
  text += "(" + shape(n->left);
  // A missing right operand leaves no trace, while a missing left one shows beside a right: a call
  // without arguments is 43(1), a first argument 45(_,1).
  if (n->right) text += "," + shape(n->right);
  return text + ")";
}

std::vector<std::string>& trees() {
  static std::vector<std::string> seen;
  return seen;
}
std::vector<int>& rootColumns() {
  static std::vector<int> seen;
  return seen;
}

// Turns the tree into text during the call, because the pool hands the same nodes out again after
// the statement; a kept pointer would show a later tree.
bool recordTree(const ExprNode* root, uint8_t) {
  trees().push_back(shape(root));
  rootColumns().push_back(root->position.column);
  return false;
}

class ExpressionTreeTest : public ParserFixture {
 protected:
  void SetUp() override {
    ParserFixture::SetUp();
    trees().clear();
    rootColumns().clear();
  }
  void TearDown() override {
    // The observer is global: left in place, it would go on recording in the tests that follow.
    expressionTreeObserver = nullptr;
    ParserFixture::TearDown();
  }
  // The tree of one expression statement in a function body.
  std::string treeOf(const std::string& expression) {
    // The text before the expression is 65 characters long, so the expression starts at column 66.
    // Changing these declarations shifts the column that the parentheses test expects.
    prepare("struct S { int m; } s, *ps; int a, b, c, *p, f(); void g(void) { " + expression + "; }");
    expressionTreeObserver = recordTree;
    parse();
    // Trees add up over the calls within one test, so the newest is the one wanted.
    return trees().empty() ? "none" : trees().back();
  }
};

struct TreeCase {
  const char* expression;
  const char* tree;
};

TEST_F(ExpressionTreeTest, EachProductionBuildsItsNode) {
  // The numbers are the raw operator codes, so renumbering the EOP values breaks this table even
  // when the trees are right. Nesting shows associativity: a = b = c nests on the right, a - b - c
  // on the left.
  const TreeCase cases[] = {
      {"a = b = c", "13(1,13(1,1))"},
      {"a - b - c", "9(9(1,1),1)"},
      {"a + b * c", "8(1,10(1,1))"},
      {"a / b % c", "12(11(1,1),1)"},
      {"a += b", "14(1,1)"},
      {"a -= b", "15(1,1)"},
      {"a *= b", "16(1,1)"},
      {"a /= b", "17(1,1)"},
      {"a %= b", "18(1,1)"},
      {"a <<= b", "19(1,1)"},
      {"a >>= b", "20(1,1)"},
      {"a &= b", "21(1,1)"},
      {"a ^= b", "22(1,1)"},
      {"a |= b", "23(1,1)"},
      {"a << b >> c", "26(25(1,1),1)"},
      {"a & b | c ^ a", "30(29(1,1),31(1,1))"},
      {"a && b || c", "33(32(1,1),1)"},
      {"a < b > c", "36(37(1,1),1)"},
      {"a <= b >= c", "38(39(1,1),1)"},
      {"a == b != c", "41(40(1,1),1)"},
      {"c ? a : b", "34(1,35(1,1))"},
      {"a, b", "60(1,1)"},
      {"(int)a", "59(6,1)"},
      {"p[a]", "42(1,1)"},
      {"f()", "43(1)"},
      {"f(a, b)", "43(1,45(45(_,1),1))"},
      {"s.m", "46(1,5)"},
      {"ps->m", "47(1,5)"},
      {"a++", "48(1)"},
      {"a--", "49(1)"},
      {"++a", "56(1)"},
      {"--a", "57(1)"},
      {"+a", "50(1)"},
      {"-a", "51(1)"},
      {"!a", "52(1)"},
      {"~a", "53(1)"},
      {"&a", "54(1)"},
      {"*p", "55(1)"},
      {"sizeof a", "58(1)"},
      {"sizeof(int)", "58(6)"},
      {"((a))", "76(1)"},
      {"1", "2"},
      {"1.5", "2"},
      {"\"s\"", "3"},
      {"L\"s\"", "4"},
  };
  for (const TreeCase& c : cases) EXPECT_EQ(treeOf(c.expression), c.tree) << c.expression;
}

TEST_F(ExpressionTreeTest, RepeatedParenthesesAreOneNodeAtTheOuterParenthesis) {
  treeOf("((a))");
  ASSERT_EQ(rootColumns().size(), 1u);
  EXPECT_EQ(rootColumns()[0], 66);  // the first ( of "((a))"
}

TEST_F(ExpressionTreeTest, APoolBlockIsReusedCleanAfterTheStatement) {
  std::string sum = "a";
  // 46 operands and 45 additions make the 91 nodes.
  for (int i = 0; i < 45; ++i) sum += " + a";
  treeOf(sum);
  ExprPool& pool = expressionState.pool;
  ASSERT_NE(pool.firstBlock, nullptr);
  EXPECT_NE(pool.firstBlock->next, nullptr);  // 91 nodes took a third block
  EXPECT_EQ(pool.currentBlock, pool.firstBlock);
  // Every node comes out again as a fresh one, whatever the tree before left in it.
  for (const ExprNode* n = pool.firstBlock->first; n <= pool.firstBlock->last; ++n) {
    const ExprNode* again = newOperatorNode(EOP_ADD, nullptr, nullptr, nullptr);
    ASSERT_EQ(again, n);
    EXPECT_EQ(again->parent, nullptr);
    EXPECT_EQ(again->value.type.code, TypeDesc{}.code);
    EXPECT_EQ(again->code, nullptr);
  }
  // The loop has used up the first block, so this leaf has to come from beyond it.
  EXPECT_EQ(newLeafNode(EOP_CONSTANT, parseTop)->op, EOP_CONSTANT);
}

}  // namespace

namespace {

class ArrayBoundTest : public ParserFixture {};

struct BoundCase {
  const char* bound;
  std::string type;                   // of a
  std::vector<std::string> messages;  // id and insert of each report
};

std::vector<std::string> idsOf(const std::vector<std::string>& reports) {
  std::vector<std::string> ids;
  // Drops the position, which varies with the length of the bound: "30 KJT0417 @1:7" becomes "30
  // KJT0417". A report without " @" is kept whole.
  for (const std::string& r : reports) ids.push_back(r.substr(0, r.find(" @")));
  return ids;
}

// Bounds are integral constant expressions of any form: folded, with the checks of
// constant expressions.
TEST_F(ArrayBoundTest, BoundsFoldWithTheChecksOfConstantExpressions) {
  // A refused bound still declares the array, with one element, so "array 1" counts as a computed
  // result only when the message list is empty. By hand: (char)300 is 300 - 256 = 44, and
  // (int)-2.7 + 5 truncates towards zero to -2 + 5 = 3. A division by zero in an operand that is
  // not evaluated, as in 1 + (0 && 1 / 0), goes unreported.
  const BoundCase cases[] = {
      {"2 + 3 * 4", "array 14 of int", {}},
      {"2147483647 + 1", "array 1 of int", {"30 KJT0417"}},
      {"(unsigned)1 - 2", "array 1 of int", {"30 KJT0417", "30 KJT0228"}},
      {"65536 * 65536", "array 1 of int", {"30 KJT0417"}},
      {"1 << 32", "array 1 of int", {"30 KJT0221"}},
      {"(char)300", "array 44 of int", {}},
      {"(unsigned char)-1", "array 255 of int", {}},
      {"(int)-2.7 + 5", "array 3 of int", {}},
      {"1 / 0", "array 1 of int", {"30 KJT0118"}},
      {"1 + (0 && 1 / 0)", "array 1 of int", {}},
      {"1 ? 2 : 1 / 0", "array 2 of int", {}},
      {"1.5", "array 1 of int", {"30 KJT0221"}},
      {"1.0 + 2.0", "array 1 of int", {"30 KJT0221"}},
      {"sizeof(int) * 2", "array 8 of int", {}},
      {"-8 >> 1 == -4", "array 1 of int", {}},
      {"~0u / 2 > 0", "array 1 of int", {}},
  };
  for (const BoundCase& c : cases) {
    parse(std::string("int a[") + c.bound + "];");
    EXPECT_EQ(idsOf(reported()), c.messages) << c.bound;
    DeclRecord* a = visibleDeclaration("a");
    ASSERT_NE(a, nullptr) << c.bound;
    EXPECT_EQ(typeShape(&a->type), c.type) << c.bound;
  }
}

}  // namespace
