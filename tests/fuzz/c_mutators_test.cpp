/*
 * Checks the token boundaries that cTokens finds, then runs the table of mutators in three ways:
 * what the validity-keeping ones make must still be accepted by gcc, equal choices must give equal
 * texts, and a text without tokens must be survived. Each mutation draws from a RandomChoices
 * built just before it with a fixed seed, so a failure comes back with the same seed.
 */
#include "c_mutators.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "e2e_test_support.h"

namespace {

// The '#' suffix folds the directive flag into the text, so that one list comparison checks
// boundaries and flags together; the token '#' itself thus shows as "##".
std::vector<std::string> tokenTexts(const std::string& text) {
  std::vector<std::string> texts;
  for (const CToken& t : cTokens(text))
    texts.push_back(text.substr(t.begin, t.end - t.begin) + (t.inDirective ? "#" : ""));
  return texts;
}

TEST(FuzzCTokens, TokensAsTheScannerSeesThemCommentsAsSpace) {
  struct Case {
    std::string text;
    std::vector<std::string> tokens;  // a token of a directive line ends in '#' here
  };
  // The edge cases: the longest operator wins, a sign after an exponent belongs to the number, a
  // backslash-newline carries the directive on to the next line, an unclosed string ends at its
  // line, and an unclosed comment swallows the rest.
  const Case cases[] = {
      {"a>>=b->c", {"a", ">>=", "b", "->", "c"}},
      {"x = 1e+5 + 0x1fU;", {"x", "=", "1e+5", "+", "0x1fU", ";"}},
      {"s = \"a\\\"b\" L'c' /* c */ // d\n;", {"s", "=", "\"a\\\"b\"", "L'c'", ";"}},
      {"#define M(a) \\\n a\nM(1)", {"##", "define#", "M#", "(#", "a#", ")#", "a#", "M", "(", "1", ")"}},
      {"\"open\nx", {"\"open", "x"}},
      {"/* never closed", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tokenTexts(c.text), c.tokens);
  }
}

// Each candidate of the mild mutators is in it: constants, operators of each family,
// types, operands and blocks.
const std::string validProgram =
    "int pick(int x, int y) {\n"
    "  short s = 3;\n"
    "  double d = 2.0;\n"
    "  if (x < y && y != 0) { s += (short)(x << 2); }\n"
    "  while (x > 0) { x = x - 1; y = y | x; }\n"
    "  return (int)((x & 3) + s + y + (int)d);\n"
    "}\n";

TEST(FuzzCMutators, TheMildOnesKeepAProgramThatThePeerAccepts) {
  // The unchanged program is tried first, so that a later refusal can be laid to the mutator.
  std::optional<bool> accepted = peerAccepts(validProgram);
  if (!accepted) GTEST_SKIP() << "gcc is not installed";
  ASSERT_TRUE(*accepted);
  std::vector<std::string> seeds;
  for (const CMutator& m : cMutators) {
    if (!m.keepsProgramValid) continue;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(std::string(m.name) + " " + std::to_string(seed));
      RandomChoices random(seed);
      CMutationInput input{seeds, random};
      std::string text = validProgram;
      // A mild mutator that finds no candidate in validProgram fails here, so a new kind of
      // mutation may need a new construct in that program.
      ASSERT_TRUE(m.apply(text, input));
      EXPECT_NE(text, validProgram);
      EXPECT_EQ(peerAccepts(text), true) << text.substr(0, 2000);
    }
  }
}

TEST(FuzzCMutators, TheSameChoicesMakeTheSameMutation) {
  std::vector<std::string> seeds = {validProgram, "int other(void) { return 7; }\n"};
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    std::string made[2];
    std::vector<std::string> applied[2];
    for (int i = 0; i < 2; ++i) {
      // Built anew in each pass: a shared generator would go on in its sequence and give the
      // second pass other choices.
      RandomChoices random(seed);
      CMutationInput input{seeds, random};
      made[i] = mutateCSource(validProgram, input, &applied[i]);
    }
    EXPECT_EQ(made[0], made[1]);
    EXPECT_EQ(applied[0], applied[1]);
    EXPECT_FALSE(applied[0].empty());
  }
}

// A text without tokens leaves the mutators that need them nothing to change, and
// none of them fails on it.
TEST(FuzzCMutators, AnEmptyOrBlankTextIsNoFault) {
  std::vector<std::string> seeds;
  for (const std::string blank : {"", " /* */ \n"}) {
    for (const CMutator& m : cMutators) {
      RandomChoices random(3);
      CMutationInput input{seeds, random};
      std::string text = blank;
      // The result is not checked, since a mutator that needs no token may change even a blank
      // text.
      m.apply(text, input);
    }
  }
}

}  // namespace
