/*
 * Checks the macro-text area, the stored form of replacements, their comparison and the macro
 * declarations, without running the scanner. tokensOf turns a written replacement list into
 * tokens, build passes them to buildReplacement, and render turns the resulting chain back into
 * one string that a table can hold. The fixture makes fresh options, diagnostics, identifier
 * tables and areas for each test, so offsets and capacities start from known values. Tests that
 * need exact growth figures in a loop call initMacroAreas again for each case.
 */
#include "preprocessor/macro_text.h"

#include <gtest/gtest.h>

#include "preprocessor/front_end_tables_test_support.h"
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/options.h"
#include "model/declarations.h"
#include "model/identifiers.h"
#include "vtx.h"

namespace {

class MacroTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    optionRecord = OptionRecord{};
    diagnostics = DiagnosticsState{};
    initDeclarationRecords();
    initIdentifierTables();
    initMacroAreas();
  }
  void TearDown() override { resetFrontEnd(); }
};

// A text of the area with its NUL.
std::string storedText(int32_t offset) {
  const char* p = macroTextAt(offset);
  return std::string(p, std::strlen(p) + 1);
}

// Tokens of a replacement list written as text: names and numbers, "##", and single
// other characters; white space sets the flag of the token after it. Names in
// parameters are parameter tokens.
std::vector<ReplacementToken> tokensOf(const std::string& text, const std::vector<std::string>& parameters) {
  // Tokens hold plain pointers into these strings. A deque does not move its elements on
  // push_back, whereas a vector could move short strings and their bytes with them; static keeps
  // them alive after the return.
  static std::deque<std::string> texts;  // keeps the token texts in place
  std::vector<ReplacementToken> tokens;
  bool white = false;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      white = true;
      ++i;
      continue;
    }
    size_t start = i;
    if (std::isalnum(uint8_t(text[i])) || text[i] == '_') {
      while (i < text.size() && (std::isalnum(uint8_t(text[i])) || text[i] == '_')) ++i;
    } else {
      // ## has to be tried before a single character, or it would come out as two # tokens.
      i += text.compare(i, 2, "##") == 0 ? 2 : 1;
    }
    texts.push_back(text.substr(start, i - start));
    const std::string& t = texts.back();
    ReplacementToken token{t.c_str(), uint32_t(t.size()), white, RT_TEXT, 0};
    if (t == "#") token.kind = RT_STRINGIZE;
    if (t == "##") token.kind = RT_PASTE;
    // A matching name replaces the whole token and keeps the white-space flag; its number is the
    // position counted from 1. White space after the last token sets a flag that no token
    // receives.
    for (size_t p = 0; p < parameters.size(); ++p)
      if (parameters[p] == t) token = {t.c_str(), uint32_t(t.size()), white, RT_PARAMETER, int32_t(p + 1)};
    tokens.push_back(token);
    white = false;
  }
  return tokens;
}

MacroSegment* build(const std::string& text, const std::vector<std::string>& parameters = {}) {
  std::vector<ReplacementToken> tokens = tokensOf(text, parameters);
  // A list without parameters is built as object-like, so this helper cannot express a macro with
  // "()".
  return buildReplacement(tokens.data(), uint32_t(tokens.size()), !parameters.empty());
}

// A chain as one string: text segments as stored (without their NUL), arguments as
// {n}, {n##} or {n#}.
std::string render(const MacroSegment* s) {
  std::string out;
  for (; s; s = s->next) {
    if (s->argumentNumber == 0) {
      out += macroTextAt(s->textOffset);
      continue;
    }
    out += "{" + std::to_string(s->argumentNumber);
    if (s->textOffset) out += macroTextAt(s->textOffset);
    out += "}";
  }
  return out;
}

// --- The area ---

TEST_F(MacroTextTest, AreaGrowsByTheRule) {
  struct Case {
    uint32_t n;
    uint32_t capacity;
  };
  const Case cases[] = {
      {20443, 20495},  // used + n + 50 just below the capacity
      {20444, 40990},  // reaching it: one step of the initial size
      {50000, 70545},  // more than the capacity: n + 50
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    // Each case starts with used 1 and capacity 20495. For 50000 the need is 50051 and the step
    // 50050, and one step on top of 20495 gives 70545.
    initMacroAreas();
    reserveMacroText(c.n);
    EXPECT_EQ(macroAreas.macroText.capacity, c.capacity);
    EXPECT_EQ(macroAreas.macroText.used, 1u);
  }
}

TEST_F(MacroTextTest, GrowthAlwaysMakesTheRoomAskedFor) {
  // A request below the capacity that one step of the initial size cannot hold.
  std::vector<char> bytes(40000, 'x');
  appendMacroText(bytes.data(), 20444);  // capacity 40990
  // 20445 + 20000 + 50 is still below 40990, so this append does not grow the area and used
  // becomes 40445.
  appendMacroText(bytes.data(), 20000);
  uint32_t used = macroAreas.macroText.used;
  // Needs 80495 with 40990 at hand. As 40000 does not exceed the capacity, the step is 20495, and
  // two steps lead to 81980.
  int32_t offset = appendMacroText(bytes.data(), 40000);
  EXPECT_GE(macroAreas.macroText.capacity, used + 40000 + macroTextMargin);
  // Reads the last byte of the request, which proves that the whole range lies inside the area.
  EXPECT_EQ(macroTextAt(offset + 39999)[0], 'x');
  EXPECT_EQ(macroAreas.macroText.used, used + 40000);
}

TEST_F(MacroTextTest, GrowthRebasesRegisteredPointersOnly) {
  int32_t offset = appendMacroText("abc", 4);
  char* reader = macroTextAt(offset) + 1;
  char outside[4] = "xyz";
  char* elsewhere = outside;
  char* unset = nullptr;
  registerMacroTextPointer(&reader);
  registerMacroTextPointer(&reader);  // once is enough
  registerMacroTextPointer(&elsewhere);
  registerMacroTextPointer(&unset);
  // Three entries from four calls, as the repeated one was ignored. Pointers that are null or lie
  // elsewhere are entered too; they are sorted out when the area moves.
  EXPECT_EQ(macroAreas.movingPointerCount, 3u);
  reserveMacroText(100000);
  // The check holds whether or not the realloc changed the address, because the expected value is
  // fetched anew from the offset.
  EXPECT_EQ(reader, macroTextAt(offset) + 1);
  EXPECT_STREQ(reader, "bc");
  EXPECT_EQ(elsewhere, outside);
  EXPECT_EQ(unset, nullptr);
  unregisterMacroTextPointer(&reader);
  EXPECT_EQ(macroAreas.movingPointerCount, 2u);
}

TEST_F(MacroTextTest, OffsetsOutsideTheAreaGiveNoBytes) {
  EXPECT_EQ(macroTextAt(0), nullptr);
  EXPECT_EQ(macroTextAt(-1), nullptr);
  EXPECT_EQ(macroTextAt(int32_t(initialMacroTextSize) + 1), nullptr);
  // Offsets count from 1, so the one equal to the capacity still names the last byte.
  EXPECT_NE(macroTextAt(int32_t(initialMacroTextSize)), nullptr);
}

// The request runs in a child process that has to exit with code 12. Death tests match the text on
// standard error, hence the dup2 that sends standard output there.
TEST_F(MacroTextTest, AreaBeyondOffsetRangeIsOutOfStorage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(2, 1);
        reserveMacroText(UINT32_MAX);
      },
      ::testing::ExitedWithCode(12), "KJT0247");
}

// --- Stored replacements ---

TEST_F(MacroTextTest, ReplacementTextEndsWithTheBodyTerminator) {
  struct Case {
    std::string value, stored;
  };
  const Case cases[] = {
      {"1", std::string("1 \\\n", 5)},
      {" ", std::string(" \\\n", 4)},  // one blank: the empty replacement
      {"", std::string(" \\\n", 4)},
      {"a b", std::string("a b \\\n", 7)},
  };
  for (const Case& c : cases) {
    MacroSegment* s = storeReplacementText(c.value.data(), uint32_t(c.value.size()));
    EXPECT_EQ(s->argumentNumber, 0);
    EXPECT_EQ(s->next, nullptr);
    EXPECT_EQ(storedText(s->textOffset), c.stored) << '"' << c.value << '"';
  }
}

// In the expected strings a backslash and newline close a text before an argument, a blank in
// front of them records white space, and a # behind them records a ##. So "a b" gives an empty
// text, {1}, a text of just the blank, {2} and the final terminator.
TEST_F(MacroTextTest, ReplacementListsAreStoredAsSegments) {
  struct Case {
    const char* list;
    std::vector<std::string> parameters;
    const char* stored;
  };
  const std::vector<std::string> ab = {"a", "b"};
  const Case cases[] = {
      {"", {}, " \\\n"},
      {" (x)", {}, "(x) \\\n"},       // white space before the first token is not kept
      {"x  +   y", {}, "x + y \\\n"},   // its amount between tokens is not kept either
      {"# y", {}, "# y \\\n"},         // # is text in an object-like macro
      {"#y", {}, "#y \\\n"},
      {"p ## q", {}, "pq \\\n"},
      {"(a)", ab, "(\\\n{1}) \\\n"},
      {"x + a", ab, "x + \\\n{1} \\\n"},
      {"a b", ab, "\\\n{1} \\\n{2} \\\n"},
      {"#a", ab, "\"\\\n{1#}\" \\\n"},
      {"x # a y", ab, "x \"\\\n{1#}\" y \\\n"},
      {"a ## b", ab, "\\\n{1##}\\\n#{2} \\\n"},
      {"a##x", ab, "\\\n{1##}x \\\n"},
      {"x ## a", ab, "x\\\n#{1} \\\n"},
      {"a ## b ## a", ab, "\\\n{1##}\\\n#{2##}\\\n#{1} \\\n"},
  };
  for (const Case& c : cases) {
    MacroSegment* s = build(c.list, c.parameters);
    ASSERT_NE(s, nullptr) << c.list;
    EXPECT_EQ(render(s), c.stored) << c.list;
    EXPECT_EQ(diagnostics.totalCount, 0u) << c.list;
  }
}

// "a ##" passes the parameter first, which already notes that a ## follows, and fails when that ##
// has no right side. Setting messageCount to 0 makes entry 0 of the table the message of the
// current case.
TEST_F(MacroTextTest, MalformedReplacementListsAreReportedAndGiveNothing) {
  struct Case {
    const char* list;
    std::vector<std::string> parameters;
    const char* idText;
  };
  const Case cases[] = {
      {"## x", {}, "KJT0420"},
      {"x ##", {}, "KJT0420"},
      {"a ##", {"a"}, "KJT0420"},
      {"# y", {"a"}, "KJT0406"},
      {"x #", {"a"}, "KJT0406"},
  };
  for (const Case& c : cases) {
    diagnostics.messageCount = 0;
    EXPECT_EQ(build(c.list, c.parameters), nullptr) << c.list;
    ASSERT_EQ(diagnostics.messageCount, 1u) << c.list;
    EXPECT_STREQ(diagnostics.messageTable[0].idText, c.idText) << c.list;
    EXPECT_EQ(diagnostics.messageTable[0].severity, 30);
  }
}

// --- Comparisons ---

TEST_F(MacroTextTest, DefinitionsCompareByTokensAndWhetherWhiteSpaceSeparatesThem) {
  struct Case {
    const char* a;
    const char* b;
    std::vector<std::string> parameters;
    bool equal;
  };
  const std::vector<std::string> ab = {"a", "b"};
  const Case cases[] = {
      {"x + y", "x    +     y", {}, true},
      {"  x+y", "x+y", {}, true},
      {"x+y", "x + y", {}, false},
      {"x y", "x", {}, false},
      {"(a)", "( a)", ab, false},
      {"a ## b", "a##b", ab, true},
      {"a", "b", ab, false},
      {"a ## x", "b ## x", ab, false},  // argument segments that both carry "##"
      {"#a", "a", ab, false},
      {"#a", "# a", ab, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(macroDefinitionsEqual(build(c.a, c.parameters), build(c.b, c.parameters)), c.equal)
        << c.a << " / " << c.b;
}

// A value stored as text and one built from tokens end through the same final terminator, so their
// bytes agree. A null chain equals another null chain and nothing else.
TEST_F(MacroTextTest, CommandLineValueEqualsTheSameDefinitionInSource) {
  EXPECT_TRUE(macroDefinitionsEqual(storeReplacementText("1", 1), build("1")));
  EXPECT_TRUE(macroDefinitionsEqual(storeReplacementText(" ", 1), build("")));
  EXPECT_FALSE(macroDefinitionsEqual(storeReplacementText("1", 1), nullptr));
  EXPECT_TRUE(macroDefinitionsEqual(nullptr, nullptr));
}

TEST_F(MacroTextTest, ParameterListsNumberTheirNames) {
  MacroParameter* ab = newParameterList();
  EXPECT_EQ(appendMacroParameter(ab, "a", 1), 1);
  // Copies just "bc", as the lookups below confirm. The lookup compares whole names, so "b" finds
  // nothing.
  EXPECT_EQ(appendMacroParameter(ab, "bcd", 2), 2);  // the length counts
  MacroParameter* ab2 = newParameterList();
  appendMacroParameter(ab2, "a", 1);
  appendMacroParameter(ab2, "bc", 2);
  MacroParameter* ba = newParameterList();
  appendMacroParameter(ba, "bc", 2);
  appendMacroParameter(ba, "a", 1);
  MacroParameter* empty = newParameterList();

  EXPECT_EQ(parameterIndex(ab, "bc"), 2);
  EXPECT_EQ(parameterIndex(ab, "a"), 1);
  EXPECT_EQ(parameterIndex(ab, "b"), 0);
  EXPECT_EQ(parameterIndex(empty, "a"), 0);
  EXPECT_EQ(empty->name, nullptr);

  EXPECT_TRUE(parameterListsEqual(ab, ab2));
  EXPECT_FALSE(parameterListsEqual(ab, ba));
  EXPECT_FALSE(parameterListsEqual(ab, empty));
  EXPECT_FALSE(parameterListsEqual(empty, nullptr));  // "()" is not object-like
  EXPECT_TRUE(parameterListsEqual(empty, newParameterList()));
  EXPECT_TRUE(parameterListsEqual(nullptr, nullptr));
}

// --- Macro declarations ---

TEST_F(MacroTextTest, NewDefinitionReservesRoomHoldingTheEmptyReplacement) {
  DeclRecord* m = newMacroDefinition("M", 20, 1);
  EXPECT_EQ(m->type.code, TC_MACRO);
  EXPECT_STREQ(m->name, "M");
  EXPECT_EQ(m->nameCell->first, m);
  EXPECT_EQ(storedText(m->macroReplacement->textOffset), std::string(" \\\n", 4));
  // The whole 20 bytes count as used, although the empty replacement fills just 4 of them. With
  // length 0 nothing is reserved and the offset stays 0.
  EXPECT_EQ(macroAreas.macroText.used, uint32_t(m->macroReplacement->textOffset) + 20);
  EXPECT_EQ(newMacroDefinition("N", 0, 1)->macroReplacement->textOffset, 0);
}

TEST_F(MacroTextTest, NewDefinitionReplacesAMacroAndHidesAnyOtherDeclaration) {
  NameCell* cell = nullptr;
  const char* pooled = nullptr;
  // The variable is linked to its name by hand, so that the macros below have something other than
  // a macro to hide.
  internIdentifier("v", 1, cell, pooled);
  DeclRecord* variable = newDeclRecord();
  variable->name = pooled;
  variable->nameCell = cell;
  cell->first = variable;

  DeclRecord* first = newMacroDefinition("v", 0, 1);
  DeclRecord* second = newMacroDefinition("v", 0, 1);
  EXPECT_EQ(findMacro("v", 1), second);
  // The first macro was in front when the second was made, so it was skipped and the variable
  // comes next. Removing the second therefore brings the variable back, not the first macro.
  EXPECT_EQ(second->next, variable);
  (void)first;
  removeMacroDefinition(second);
  EXPECT_EQ(findMacro("v", 1), nullptr);
  EXPECT_EQ(cell->first, variable);
  EXPECT_EQ(second->macroReplacement, nullptr);
}

TEST_F(MacroTextTest, RemovingTheOnlyDeclarationEmptiesTheName) {
  DeclRecord* m = newMacroDefinition("ONLY", 0, 4);
  m->macroParameters = newParameterList();
  EXPECT_EQ(findMacro("ONLYX", 4), m);  // the length decides
  removeMacroDefinition(m);
  EXPECT_EQ(m->macroParameters, nullptr);
  NameCell* cell = nullptr;
  // Once the last declaration is unlinked, the lookup treats the name as absent.
  EXPECT_FALSE(lookupIdentifier("ONLY", 4, cell));
  removeMacroDefinition(m);  // a second removal changes nothing
  removeMacroDefinition(nullptr);
}

// "__FILE__" has 8 characters, so its length is 9. With 7 just "__FILE" is looked up, and with 9
// "__LINE__xyz" is cut to "__LINE__". The language level is changed last because it frees __STDC__
// while __MIG__ stays reserved.
TEST_F(MacroTextTest, ReservedNamesCountTheirNulAndHonourTheLanguageLevel) {
  struct Case {
    const char* name;
    uint32_t lengthWithNul;
    bool reserved;
  };
  const Case cases[] = {
      {"__FILE__", 9, true},  {"__FILE", 7, false},   {"__FILE__X", 10, false},
      {"__LINE__xyz", 9, true},  // a cut name: only its length counts
      {"defined", 8, true},   {"__DDNAMES__", 12, true}, {"__STDC__", 9, true},
      {"FILE", 5, false},     {"", 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(isReservedMacroName(c.name, c.lengthWithNul), c.reserved) << c.name;
  optionRecord.setByte(OB_LANGUAGE_LEVEL, LANG_MIG);
  EXPECT_FALSE(isReservedMacroName("__STDC__", 9));
  EXPECT_TRUE(isReservedMacroName("__MIG__", 8));
}

// The refused call must leave the old digits as they were. "ab" fills the room of 6 exactly, so
// the digit 6 right behind it survives. In the last call the text would fit the stated room, and
// it is the area's end that refuses it.
TEST_F(MacroTextTest, ReplacementTextIsNeverWrittenPastItsRoom) {
  int32_t offset = appendMacroText("0123456789", 10);
  EXPECT_FALSE(writeReplacementText(offset, 6, "abc", 3));  // "abc", " \\\n" and NUL: 7
  EXPECT_EQ(std::string(macroTextAt(offset), 10), "0123456789");
  EXPECT_TRUE(writeReplacementText(offset, 6, "ab", 2));
  EXPECT_EQ(storedText(offset), std::string("ab \\\n", 6));
  EXPECT_EQ(macroTextAt(offset)[6], '6');
  // A room that would reach past the area is refused whatever it claims.
  EXPECT_FALSE(writeReplacementText(int32_t(macroAreas.macroText.capacity) - 2, 100, "", 0));
}

}  // namespace
