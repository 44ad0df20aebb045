/*
 * Runs short source texts through the scanner and checks the tokens, the diagnostics and the
 * storage that result. tokens() ends the previous input, starts the new one and joins what SCAN
 * returns into one string; messages() then gives the reports of that run. The storage tests
 * measure a short source first and then bound what a much longer one may add.
 */
#include "preprocessor/macro_expansion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/arena.h"
#include "model/function_definitions.h"
#include "preprocessor/macro_text.h"
#include "scanner_test_support.h"

namespace {

class MacroExpansionTest : public ScannerFixture {
 protected:
  // The parser's view: names as they stand, integers by value, other tokens by code.
  std::string tokens(const std::string& text) {
    finish();
    start(text);
    std::string out;
    // Of a longer text only the first 1000 tokens are scanned. A token without a name prints its
    // code, not its value: the constant 1 appears as #11.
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

// In the second case f(h) gives h g, then g gives f, which stays a plain name with no ( after it.
// In the cat case the pasted xy is scanned again and found to be a macro.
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

// M0 to M39 each give the next name, so the expansions nest at least 40 deep before M40 gives end.
TEST_F(MacroExpansionTest, DeepNestingGrowsTheStack) {
  std::string source;
  for (int i = 0; i < 40; ++i)
    source += "#define M" + std::to_string(i) + " M" + std::to_string(i + 1) + "\n";
  source += "#define M40 end\nM0\n";
  EXPECT_EQ(tokens(source), "end");
  EXPECT_EQ(expansionState.depth, 0u);
  EXPECT_GE(expansionState.capacity, 40u);
}

// Each line gives seven tokens, so the cap in tokens() is met in the 143rd of the 200 lines.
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

// What the permanent arena has handed out since the mark; a chunk change shows as
// more than a chunk.
struct ArenaMark {
  uint8_t* next = permanentArena.next;
  uint32_t free = permanentArena.freeBytes;
  uint32_t used() const {
    // Free-byte counts can be subtracted only within one chunk; across chunks the unsigned
    // difference could wrap.
    return permanentArena.next >= next && permanentArena.next - next < arenaChunkSize
               ? free - permanentArena.freeBytes
               : arenaChunkSize;
  }
};

TEST_F(MacroExpansionTest, ArgumentsAndSegmentsOfEndedExpansionsAreReused) {
  const std::string define =
      "#define f(a,b) [a b]\n#define g(x) f(x, -x)\n#define N g(1)\n#define cat(a,b) a##b\n";
  const std::string line = "f(N, g(cat(x, y))) cat(g, (N)) N\n";
  std::string many = define;
  for (int i = 0; i < 2000; ++i) many += line;
  tokens(define + line);
  ArenaMark once;
  tokens(define + line);
  uint32_t onceUsed = once.used(), onceText = macroAreas.macroText.used;
  ArenaMark all;
  // [ [ 1 - 1 ] ...
  EXPECT_EQ(tokens(many).substr(0, 28), "#114 #114 #11 #4 #11 #131 #1");
  EXPECT_LT(all.used(), onceUsed + 1024);
  EXPECT_LT(macroAreas.macroText.used, onceText + 1024);
}

// Each unclosed invocation is reported and handed on; their arguments are the text that
// follows them, taken as it stands rather than copied once for each of them.
TEST_F(MacroExpansionTest, NestedUnclosedInvocationsTakeLinearStorage) {
  constexpr int nesting = 400;  // the fixture's token and message limits allow no more
  std::string source = "#define f(a) [a]\n";
  for (int i = 0; i < nesting; ++i) source += "f(";
  tokens("x");
  uint32_t capacityBefore = macroAreas.macroText.capacity;
  std::string seen = tokens(source + "x");
  std::string expected;
  for (int i = 0; i < nesting; ++i) expected += "f #2 ";
  EXPECT_TRUE(seen == expected + "x") << seen.substr(0, 200);
  std::vector<std::string> reported = messages();
  ASSERT_EQ(reported.size(), size_t(nesting));
  EXPECT_EQ(reported.front(), "30 KJT0397 )");
  EXPECT_EQ(reported.back(), msg::KJT0402.text);
  // Copying the rest of the text for each f( would take 2k + 1 bytes for k = 0 to 399, 160000 in
  // all; the limit allows 25600.
  EXPECT_LT(macroAreas.macroText.capacity, capacityBefore + 64u * nesting);
}

// The size counts a closing NUL: 300 characters give 301, main gives 5, no function gives 1. The
// name is read when the token is scanned, so the record may change between calls.
TEST_F(MacroExpansionTest, FunctionNameIsProducedWhole) {
  start("__FUNCTION__ 1 __FUNCTION__ 2 __FUNCTION__\n");
  std::string longName(300, 'n');
  DeclRecord function;
  function.name = longName.c_str();
  currentFunctionDecl = &function;
  const TokenRecord* t = SCAN();
  ASSERT_EQ(t->code, TK_STRING);
  EXPECT_EQ(t->literalSize, 301);
  SCAN();
  function.name = "main";
  t = SCAN();
  ASSERT_EQ(t->code, TK_STRING);
  EXPECT_EQ(t->literalSize, 5);
  SCAN();
  currentFunctionDecl = nullptr;
  t = SCAN();
  ASSERT_EQ(t->code, TK_STRING);
  EXPECT_EQ(t->literalSize, 1);
}

// The flag is global and no fixture resets it here, so the test clears it itself.
TEST(EscapeFileName, DoublesBackslashesOutsideAnIncludeOperand) {
  EXPECT_STREQ(escapeFileName("c:\\src\\a.c"), "c:\\\\src\\\\a.c");
  EXPECT_STREQ(escapeFileName("plain.c"), "plain.c");
  expansionState.includeOperandBeingRead = true;
  EXPECT_STREQ(escapeFileName("c:\\src\\a.c"), "c:\\src\\a.c");
  expansionState.includeOperandBeingRead = false;
  std::string longName(4096, '\\');
  EXPECT_EQ(std::string(escapeFileName(longName.c_str())).size(), 8192u);
}

}  // namespace
