#include "driver/command_line_macros.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "driver/frontend_main.h"
#include "model/declarations.h"
#include "model/identifiers.h"
#include "preprocessor/front_end_tables_test_support.h"
#include "preprocessor/keywords.h"
#include "preprocessor/macro_text.h"
#include "preprocessor/pragmas.h"

namespace {

class CommandLineMacroTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetFrontEnd();
    initFrontEnd();
    initDiagnostics();
    // The table of predefined names is global and keeps its marks, so they are cleared before the
    // names are entered again.
    for (auto& entry : predefinedMacroNames) entry.defined = 0;
    enterKeywordsAndBuiltinMacros();
    // resetFrontEnd leaves the imported options alone, so they are put back here. The high error
    // limit set next keeps reported messages from ending the run.
    driverImport = DriverImportState{};
    optionRecord.setU16(OB_ERROR_LIMIT, 0xFFFF);
  }
  void TearDown() override { resetFrontEnd(); }

  // Applies the entries as the import does, in order.
  void apply(std::vector<CommandLineMacro>& entries) {
    // The index tells the undefinition which entries came before it; those after it must stay
    // untouched.
    for (uint32_t i = 0; i < entries.size(); ++i) {
      if (entries[i].kind == 'D') defineCommandLineMacro(entries[i]);
      else undefineCommandLineMacro(entries.data(), entries[i].name, entries[i].nameLength, i);
    }
  }
  // inForce starts false, so a true value after apply was set by the definition. The entry only
  // points at the strings passed in, which must outlive it.
  static CommandLineMacro entry(const char* name, const char* value, char kind) {
    return {name, value, uint32_t(std::strlen(name)), uint32_t(std::strlen(value)), uint8_t(kind), false};
  }
  static std::string replacementOf(const char* name) {
    DeclRecord* macro = findMacro(name, std::strlen(name));
    if (!macro) return "<none>";
    return macroTextAt(macro->macroReplacement->textOffset);
  }
  static std::vector<std::string> queuedIds() {
    std::vector<std::string> ids;
    for (uint32_t i = 0; i < diagnostics.messageCount; ++i) ids.push_back(diagnostics.messageTable[i].idText);
    return ids;
  }
};

// XY begins with X and has another length, so it shows that the whole name is compared.
TEST_F(CommandLineMacroTest, UndefiningTakesBackEarlierEntriesOfTheSameNameOnly) {
  std::vector<CommandLineMacro> entries = {entry("X", "1", 'D'), entry("XY", "1", 'D'), entry("X", "", 'U')};
  apply(entries);
  EXPECT_FALSE(entries[0].inForce) << "/DX=1 then /UX";
  EXPECT_TRUE(entries[1].inForce) << "/DXY=1 stays";
  EXPECT_EQ(replacementOf("X"), "<none>");
  // The stored text is the value followed by a blank, a backslash and a newline.
  EXPECT_EQ(replacementOf("XY"), "1 \\\n");
}

TEST_F(CommandLineMacroTest, ValuesAreStoredAsReplacementsWithTheTerminator) {
  std::vector<CommandLineMacro> entries = {entry("A", "x + y", 'D'), entry("EMPTY", " ", 'D')};
  apply(entries);
  EXPECT_EQ(replacementOf("A"), "x + y \\\n");
  // A value of one blank adds nothing: only the terminator is stored.
  EXPECT_EQ(replacementOf("EMPTY"), " \\\n");
  EXPECT_TRUE(entries[0].inForce && entries[1].inForce);
}

TEST_F(CommandLineMacroTest, AMacroHidesAKeywordUntilUndefined) {
  std::vector<CommandLineMacro> entries = {entry("int", "long", 'D')};
  apply(entries);
  EXPECT_EQ(replacementOf("int"), "long \\\n");
  // Index 1 makes the call look at entry 0, the definition of int.
  undefineCommandLineMacro(entries.data(), "int", 3, 1);
  NameCell* cell = nullptr;
  ASSERT_TRUE(lookupIdentifier("int", 3, cell));
  // The keyword is first in the name's cell again, so the macro had covered it without replacing
  // it.
  EXPECT_EQ(cell->first->type.code, TC_KEYWORD);
}

TEST_F(CommandLineMacroTest, CheckoutMessagesNeedCheckingAndTheirOption) {
  // The first round also removes Q again, so the second round starts with neither name defined.
  std::vector<CommandLineMacro> plain = {entry("Q", "1", 'D'), entry("Q", "", 'U'), entry("R", "", 'U')};
  apply(plain);
  EXPECT_TRUE(queuedIds().empty());
  optionRecord.setByte(OB_CHECKING_IN_FORCE, 1);
  optionRecord.set(OPT_Kt);
  optionRecord.set(OPT_Kc);
  std::vector<CommandLineMacro> checked = {entry("Q", "1", 'D'), entry("Q", "", 'U'), entry("R", "", 'U')};
  apply(checked);
  // Q existed when undefined and gives KJT0852; R never did and gives KJT0842.
  EXPECT_EQ(queuedIds(), (std::vector<std::string>{"KJT0852", "KJT0842"}));
}

struct LevelCase {
  uint8_t level;
  std::vector<std::pair<const char*, const char*>> defined;  // name, replacement
  std::vector<const char*> absent;
};

TEST_F(CommandLineMacroTest, LanguageLevelMacros) {
  // The pairs must exist with exactly that text, and the names in the last list must have no
  // macro. LANG_ZUL defines the __ZUL_L2__ macro too, while LANG_ZUL_L2 does not define __ZUL__.
  const LevelCase cases[] = {
      {LANG_ANSI, {{"__ANSI__", "1 \\\n"}, {"__STDC__", "1 \\\n"}}, {"__EXTENDED__", "__MIG__", "far"}},
      {LANG_MIG, {{"__MIG__", "1 \\\n"}, {"far", " \\\n"}, {"_pascal", " \\\n"}}, {"__STDC__", "__EXTENDED__"}},
      {LANG_ZUL, {{"__ZUL__", "1 \\\n"}, {"__ZUL_L2__", "1 \\\n"}}, {"__EXTENDED__"}},
      {LANG_ZUL_L2, {{"__ZUL_L2__", "1 \\\n"}}, {"__ZUL__"}},
      {LANG_EXTENDED, {{"__EXTENDED__", "1 \\\n"}}, {"__ANSI__"}},
      {LANG_NONE, {{"__EXTENDED__", "1 \\\n"}}, {"__ANSI__"}},
  };
  for (const auto& c : cases) {
    // Called again for each level, or the macros of the level before would still be found.
    SetUp();
    optionRecord.setByte(OB_LANGUAGE_LEVEL, c.level);
    // __DLL__ is defined while this option's byte is 0, so setting it must keep the macro away at
    // every level.
    optionRecord.set(OPT_Ge);
    defineLanguageLevelMacros();
    for (const auto& [name, replacement] : c.defined)
      EXPECT_EQ(replacementOf(name), replacement) << int(c.level) << " " << name;
    for (const char* name : c.absent) EXPECT_EQ(replacementOf(name), "<none>") << int(c.level) << " " << name;
    EXPECT_EQ(replacementOf("__DLL__"), "<none>") << "with /Ge";
  }
  // Now OPT_Ge stays unset, and __DLL__ is expected. OPT_Ki alone has to turn checking on in both
  // option records.
  SetUp();
  optionRecord.set(OPT_Gm);
  optionRecord.setByte(OB_RUNTIME_ENV, 'n');
  optionRecord.set(OPT_Ki);
  defineLanguageLevelMacros();
  EXPECT_EQ(replacementOf("__MULTI__"), "1 \\\n");
  EXPECT_EQ(replacementOf("__SPC__"), "1 \\\n");
  EXPECT_EQ(replacementOf("__DLL__"), "1 \\\n");
  EXPECT_EQ(optionRecord.byte(OB_CHECKING_IN_FORCE), 1);
  EXPECT_EQ(explicitOptions.byte(OB_CHECKING_IN_FORCE), 1);
}

// The option records come after the first token: a #pragma pit(*) ahead of it keeps the
// defaults it gave.
TEST_F(CommandLineMacroTest, PitDefaultsOfALeadingPragmaStay) {
  optionRecord.setByte(OB_PIT_ENABLED, 1);
  writeOptionRecords();
  EXPECT_TRUE(pragmaSettings.pitDefaultActive);
  EXPECT_EQ(pragmaSettings.pitDefaultValue, 0);
  DeclRecord handler{};
  // From here on the second call must return before it resets the defaults. The handler and the 7
  // differ from the null and 0 it would otherwise store.
  pragmaSettings.pitDefaultsGiven = true;
  pragmaSettings.pitDefaultHandler = &handler;
  pragmaSettings.pitDefaultValue = 7;
  writeOptionRecords();
  EXPECT_EQ(pragmaSettings.pitDefaultHandler, &handler);
  EXPECT_EQ(pragmaSettings.pitDefaultValue, 7);
}

}  // namespace
