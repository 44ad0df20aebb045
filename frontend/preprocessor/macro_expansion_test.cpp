#include "preprocessor/macro_expansion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scanner_test_fixture.h"

namespace {

class MacroExpansionTest : public ScannerFixture {
 protected:
  // The parser's view: names as they stand, integers by value, other tokens by code.
  std::string tokens(const std::string& text) {
    finish();
    start(text);
    std::string out;
    for (int i = 0; i < 1000; ++i) {
      const TokenRecord* t = SCAN();
      if (t->code == TK_END_OF_INPUT) break;
      if (!out.empty()) out += ' ';
      if (t->name) out += t->name;
      else out += "#" + std::to_string(t->code);
    }
    return out;
  }
};

TEST_F(MacroExpansionTest, ParserSeesTheExpansion) {
  struct Case {
    const char* source;
    const char* expected;
  } cases[] = {
      {"#define A B\n#define B A\nA B\n", "A B"},
      {"#define f(a) a g\n#define g f\nf(h)\n", "h f"},
      {"#define f(a) a\nf(f)(q)\n", "f #2 q #58"},
      {"#define cat(a,b) a##b\n#define xy done\ncat(x,y)\n", "done"},
      {"#define f(a) a\nf\n(\nname\n)\n", "name"},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens(c.source), c.expected) << c.source;
}

TEST_F(MacroExpansionTest, MalformedInvocationsAreReportedAndHandedOn) {
  EXPECT_EQ(tokens("#define f(a) [a]\nf(x"), "f #2 x");
  EXPECT_EQ(messages(), (std::vector<std::string>{"30 KJT0397 )"}));
  EXPECT_EQ(tokens("#define g(a,b) a\ng(x)\n"), "g #2 x #58");
  EXPECT_EQ(messages(), (std::vector<std::string>{msg::KJT0402.text}));
  EXPECT_EQ(tokens("#define g(a) a\ng(x,y)\n"), "g #2 x #38 y #58");
  EXPECT_EQ(messages(), (std::vector<std::string>{msg::KJT0425.text}));
}

TEST_F(MacroExpansionTest, DeepNestingGrowsTheStack) {
  std::string source;
  for (int i = 0; i < 40; ++i)
    source += "#define M" + std::to_string(i) + " M" + std::to_string(i + 1) + "\n";
  source += "#define M40 end\nM0\n";
  EXPECT_EQ(tokens(source), "end");
  EXPECT_EQ(expansionState.depth, 0u);
  EXPECT_GE(expansionState.capacity, 40u);
}

TEST_F(MacroExpansionTest, TextsOfEndedExpansionsAreReused) {
  const std::string define = "#define f(a,b) [a b]\n#define N 1\n";
  tokens(define + "f(N,2)\n");
  uint32_t once = macroAreas.macroText.used;
  std::string many = define;
  for (int i = 0; i < 200; ++i) many += "f(N, f(x, N))\n";
  // [ 1 [ x 1 ] ] for each line.
  EXPECT_EQ(tokens(many).substr(0, 32), "#114 #11 #114 x #11 #131 #131 #1");
  EXPECT_LT(macroAreas.macroText.used, once + 1000);
}

TEST_F(MacroExpansionTest, FunctionNameIsProducedWhole) {
  start("__FUNCTION__ 1 __FUNCTION__ 2\n");
  std::string longName(300, 'n');
  expansionState.functionName = longName.c_str();
  const TokenRecord* t = SCAN();
  ASSERT_EQ(t->code, TK_STRING);
  EXPECT_EQ(t->literalSize, 301);
  SCAN();
  expansionState.functionName = "main";
  t = SCAN();
  ASSERT_EQ(t->code, TK_STRING);
  EXPECT_EQ(t->literalSize, 5);
  expansionState.functionName = nullptr;
}

TEST(EscapeFileName, DoublesBackslashesOutsideAnIncludeOperand) {
  EXPECT_STREQ(escapeFileName("c:\\src\\a.c"), "c:\\\\src\\\\a.c");
  EXPECT_STREQ(escapeFileName("plain.c"), "plain.c");
  includeOperandBeingRead = true;
  EXPECT_STREQ(escapeFileName("c:\\src\\a.c"), "c:\\src\\a.c");
  includeOperandBeingRead = false;
  std::string longName(4096, '\\');
  EXPECT_EQ(std::string(escapeFileName(longName.c_str())).size(), 8192u);
}

}  // namespace
