/*
 * Holds the parser's tables to fixed figures and to the rules the engine relies on when it indexes
 * them. The tests parse no input: they read the tables directly or through the lookups the engine
 * uses, and none depends on another.
 */
#include "parser/parse_tables.h"

#include <gtest/gtest.h>

#include <cstring>

#include "model/tokens.h"
#include "parser/parser_engine.h"

namespace {

TEST(ParseTables, FiguresOfTheAutomaton) {
  EXPECT_EQ(parseTableFigures.lr0States, 483);
  EXPECT_EQ(parseTableFigures.singleItemStates, 249);
  // The single-item and kept states together make up the LR(0) total: 249 + 234 = 483.
  EXPECT_EQ(parseTableFigures.keptStates, 234);
  EXPECT_EQ(parseTableFigures.conflicts, 0);
  EXPECT_EQ(parseTableFigures.actionSlots, 246);
  EXPECT_GE(parseInitialState, PA_FIRST_STATE);
  EXPECT_LE(parseInitialState, PA_LAST_STATE);
}

// A reduction steps back length - 1 entries and looks up the next state at state + left side, so
// production 7 (4, 194) steps back 3 and reads slot state + 194.
TEST(ParseTables, ProductionEntriesHoldLengthAndLeftSide) {
  struct Case {
    int production, length, left;
  } cases[] = {
      {0, 2, 0},      {1, 1, 192},   {7, 4, 194},  {51, 2, 77},
      {239, 4, 17},   {252, 4, 17},  {287, 5, 106}, {295, 7, 105},
      {305, 3, 109},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(productionLength(c.production), c.length) << c.production;
    EXPECT_EQ(productionLeftSide(c.production), c.left) << c.production;
  }
  // parseAction bounds a slot by parseCheckSize only; zeros here match no nonzero symbol, which
  // keeps it from reading past the end of parseNext.
  for (int slot = parseNextSize; slot < parseCheckSize; ++slot) EXPECT_EQ(parseCheck[slot], 0);
}

// The grammar writes punctuators and keywords as messages show them.
TEST(ParseTables, TerminalNamesAgreeWithTheDisplayTexts) {
  int quoted = 0;
  for (int code = 1; code < grammarSymbolCount; ++code) {
    const char* name = grammarTerminalNames[code];
    if (!name || name[0] != '\'' || code == TK_TYPEDEF) continue;
    ++quoted;
    const char* display = tokenDisplayName(code);
    // These two are quoted in the grammar but have no display text; they still count towards the
    // 88.
    if (code == TK_OFFSETOF || code == TK_VDD) {
      EXPECT_EQ(display, nullptr) << name;
      continue;
    }
    ASSERT_NE(display, nullptr) << name;
    EXPECT_STREQ(display, name);
  }
  EXPECT_EQ(quoted, 88);
  EXPECT_STREQ(tokenDisplayName(TK_TYPEDEF), "typedef name");
  EXPECT_EQ(tokenDisplayName(TK_END_OF_INPUT), nullptr);
  EXPECT_EQ(tokenDisplayName(TK_LAST_CODE), nullptr);
}

TEST(ParseTables, ActionsWhereTheGrammarHasThem) {
  // The owners whose actions are in the table.
  const char* built[] = {"declaration_specifiers", "declarators"};
  for (int p = 0; p < productionCount; ++p) {
    // The check runs one way: a flagged production may lack a function unless its owner is listed
    // above.
    if (grammarActions[size_t(p)]) {
      EXPECT_TRUE(productionHasAction[p]) << p;
    }
    const char* owner = productionActionOwners[p];
    bool ownerBuilt = false;
    for (const char* b : built) ownerBuilt |= owner && std::strcmp(owner, b) == 0;
    if (ownerBuilt) {
      EXPECT_NE(grammarActions[size_t(p)], nullptr) << p;
    }
  }
}

// After a file-scope declarator, ';', ',' and '=' end the declaration and every other
// token starts a function definition.
TEST(ParseTables, DeclaratorStatesReduceOnTheirLookahead) {
  int explicitReduces = 0;
  for (int state = PA_FIRST_STATE; state <= PA_LAST_STATE; ++state) {
    if (parseCheck[state] != 0) continue;
    int32_t fallback = parseNext[state];
    if (fallback != 98 && fallback != 99) continue;
    for (int32_t token : {TK_SEMICOLON, TK_COMMA, TK_ASSIGN}) {
      // The default is 98 or 99 here, so 23 or 24 can only come from a checked entry.
      int32_t action = parseAction(state, token);
      if (action == 23 || action == 24) ++explicitReduces;
    }
  }
  EXPECT_EQ(explicitReduces, 6);
}

}  // namespace
