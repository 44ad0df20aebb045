/*
 * Checks what the keyword and predefined-macro tables hold once the front end has filled them,
 * down to the bytes of the replacement texts. The fixture resets the options, the clock, the
 * reserved-name marks and the tables before a test, and the test then calls the entry functions it
 * needs. Results are read back by two routes: newest gives the record a name shows first, keyword
 * or macro, while replacementOf follows a macro to its text in the macro-text area. Expected
 * replacements include the closing blank, backslash, newline and NUL.
 */
#include "preprocessor/keywords.h"

#include <gtest/gtest.h>

#include "preprocessor/front_end_tables_test_support.h"

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "base/options.h"
#include "model/declarations.h"
#include "model/identifiers.h"
#include "preprocessor/macro_text.h"
#include "vtx.h"

namespace {

constexpr int64_t march5th2023 = 1678000089;   // Sun Mar  5 07:08:09 2023 UTC
constexpr int64_t march15th2023 = 1678924741;  // Wed Mar 15 23:59:01 2023 UTC

class KeywordTest : public ::testing::Test {
 protected:
  // The marks in predefinedMacroNames are global and would carry over from an earlier test, so
  // they are cleared one by one. The compile time is fixed so that date texts can be compared
  // exactly.
  void SetUp() override {
    optionRecord = OptionRecord{};
    frontEnd.compileTime.calendarTime = march5th2023;
    keywordState = KeywordState{};
    for (PredefinedMacroName& entry : predefinedMacroNames) entry.defined = 0;
    initDeclarationRecords();
    initIdentifierTables();
    initMacroAreas();
  }
  void TearDown() override { resetFrontEnd(); }
};

// Null when the name was never entered. The first record of a cell is the one entered last, which
// is how a macro can hide a keyword of the same name.
DeclRecord* newest(const char* name) {
  NameCell* cell = nullptr;
  return lookupIdentifier(name, std::strlen(name), cell) ? cell->first : nullptr;
}

// A macro's replacement text with its NUL.
std::string replacementOf(const char* name) {
  DeclRecord* macro = findMacro(name, std::strlen(name));
  // This string carries no NUL of its own, so it cannot equal an expected replacement by accident.
  if (!macro) return "(no macro)";
  const char* text = macroTextAt(macro->macroReplacement->textOffset);
  return std::string(text, std::strlen(text) + 1);
}

TEST_F(KeywordTest, KeywordsAreFoundWithTheirTokenCodes) {
  enterKeywordsAndBuiltinMacros();
  struct Case {
    const char* name;
    int32_t code;
  };
  const Case cases[] = {{"if", 94},        {"void", 64},     {"else", 188},   {"break", 87},
                        {"sizeof", 14},    {"switch", 96},   {"default", 90}, {"__offsetof", 9},
                        {"_Cdecl", 174},   {"_Fastcall", 175}, {"_Seg16", 39}};
  for (const Case& c : cases) {
    DeclRecord* keyword = newest(c.name);
    ASSERT_NE(keyword, nullptr) << c.name;
    EXPECT_EQ(keyword->type.code, TC_KEYWORD) << c.name;
    EXPECT_EQ(keyword->tokenCode, c.code) << c.name;
    EXPECT_STREQ(keyword->name, c.name);
  }
  // Names are matched with their case: "if" is a keyword, "If" is unknown.
  EXPECT_EQ(newest("If"), nullptr);
  // 42 keywords, then the 10 always-present macros.
  EXPECT_EQ(declarations.declRecordCount, 52u);
  // 94 is the code of "if", so the list of records begins with that keyword.
  EXPECT_EQ(declarations.firstDeclRecord->tokenCode, 94);
}

// The macro is put in front of the keyword's record, not in its place: after the removal the same
// record, with its old token code 55, is found again.
TEST_F(KeywordTest, AMacroHidesAKeywordUntilItIsRemoved) {
  enterKeywordsAndBuiltinMacros();
  DeclRecord* keyword = newest("int");
  DeclRecord* macro = newMacroDefinition("int", 0, 3);
  macro->macroReplacement = storeReplacementText("long", 4);
  EXPECT_EQ(newest("int"), macro);
  EXPECT_EQ(findMacro("int", 3), macro);
  removeMacroDefinition(macro);
  EXPECT_EQ(newest("int"), keyword);
  EXPECT_EQ(keyword->tokenCode, 55);
  EXPECT_EQ(findMacro("int", 3), nullptr);
}

TEST_F(KeywordTest, FixedMacrosHoldTheirTextAndTheBodyTerminator) {
  enterKeywordsAndBuiltinMacros();
  // The explicit length takes in the NUL: three digits, blank, backslash, newline and NUL make 7
  // bytes; with one digit it is 5.
  EXPECT_EQ(replacementOf("__VRNC__"), std::string("100 \\\n", 7));
  EXPECT_EQ(replacementOf("_M_I386"), std::string("1 \\\n", 5));
  EXPECT_EQ(replacementOf("__32BIT__"), std::string("1 \\\n", 5));
  EXPECT_EQ(replacementOf("__VTX__"), std::string("1 \\\n", 5));
  for (const char* name : {"__VRNC__", "_M_I386", "__32BIT__", "__VTX__"}) {
    DeclRecord* macro = findMacro(name, std::strlen(name));
    // Null parameters mark an object-like macro, and the whole text sits in a single segment.
    EXPECT_EQ(macro->macroParameters, nullptr) << name;
    EXPECT_EQ(macro->macroReplacement->next, nullptr) << name;
  }
}

TEST_F(KeywordTest, DateAndTimeComeFromTheCompileTime) {
  struct Case {
    int64_t time;
    const char* date;
    const char* clock;
  };
  // A day below 10 is padded with a blank, not a zero. The last time lies about 9,500 years after
  // 1970, so its year has five digits.
  const Case cases[] = {
      {march5th2023, "\"Mar  5 2023\" \\\n", "\"07:08:09\" \\\n"},
      {march15th2023, "\"Mar 15 2023\" \\\n", "\"23:59:01\" \\\n"},
      // A year the clock text cannot show: the start of the epoch.
      {int64_t(300000000000), "\"Jan  1 1970\" \\\n", "\"00:00:00\" \\\n"},
  };
  for (const Case& c : cases) {
    // The texts are fixed when the macros are entered, so each case needs fresh tables. SetUp puts
    // the clock back to march5th2023; the case's time must therefore be set after it and before
    // the entry call.
    TearDown();
    SetUp();
    frontEnd.compileTime.calendarTime = c.time;
    enterKeywordsAndBuiltinMacros();
    EXPECT_EQ(replacementOf("__DATE__"), std::string(c.date, std::strlen(c.date) + 1));
    EXPECT_EQ(replacementOf("__TIME__"), std::string(c.clock, std::strlen(c.clock) + 1));
  }
}

TEST_F(KeywordTest, FilledMacrosReserveTheirRoomEmpty) {
  enterKeywordsAndBuiltinMacros();
  struct Case {
    const char* name;
    uint32_t room;
  };
  const Case cases[] = {{"__LINE__", 15}, {"__FILE__", 4102}, {"__TIMESTAMP__", 30}, {"__FUNCTION__", 256}};
  for (const Case& c : cases) {
    EXPECT_EQ(replacementOf(c.name), std::string(" \\\n", 4)) << c.name;
    int32_t offset = findMacro(c.name, std::strlen(c.name))->macroReplacement->textOffset;
    // The next macro's text starts right behind the room.
    std::string name(c.room - 4, 'f');
    // The terminator and NUL take 4 bytes of the room. For __LINE__ that leaves 15 - 4 = 11
    // characters: a value of 11 is accepted, one of 12 is refused.
    EXPECT_TRUE(writeReplacementText(offset, c.room, name.data(), uint32_t(name.size()))) << c.name;
    name += 'g';
    EXPECT_FALSE(writeReplacementText(offset, c.room, name.data(), uint32_t(name.size()))) << c.name;
  }
  // A function name of 250 characters fits __FUNCTION__ with its quotes; 251 do not.
  EXPECT_EQ(functionNameRoom, 250u + 2 + 4);
  // The date text must still be whole after the rooms have been filled to their last byte.
  EXPECT_EQ(replacementOf("__DATE__"), std::string("\"Mar  5 2023\" \\\n", 17));
}

TEST_F(KeywordTest, ReservedNamesAreSortedByByteValueAndComplete) {
  const std::set<std::string> expected = {
      "_CHAR_SIGNED", "_CHAR_UNSIGNED", "_M_I386",   "__32BIT__",  "__ANSI__",      "__DATE__",
      "__DBCS__",     "__DDNAMES__",    "__DLL__",   "__EXTENDED__", "__FILE__",    "__FUNCTION__",
      "__VRNC__",     "__LINE__",       "__MIG__",   "__MULTI__",  "__VTX__",       "__ZUL_L2__",
      "__ZUL__",      "__SPC__",        "__STDC__",  "__TILED__",  "__TIMESTAMP__", "__TIME__",
      "defined"};
  std::set<std::string> listed;
  for (int i = 0; i < predefinedMacroCount; ++i) {
    const PredefinedMacroName& entry = predefinedMacroNames[i];
    listed.insert(entry.name);
    EXPECT_EQ(entry.length, std::strlen(entry.name)) << entry.name;
    // Bisection needs strictly rising names, so equal neighbours fail as well. In byte order the
    // underscore comes before the lower-case letters, which puts "defined" last.
    if (i > 0) {
      EXPECT_LT(std::strcmp(predefinedMacroNames[i - 1].name, entry.name), 0) << entry.name;
    }
    EXPECT_EQ(findPredefinedMacroName(entry.name), &entry) << entry.name;
  }
  EXPECT_EQ(listed, expected);
  EXPECT_STREQ(findPredefinedMacroName("__LINE__")->name, "__LINE__");
  EXPECT_STREQ(findPredefinedMacroName("__STDC__")->name, "__STDC__");
  // A beginning of a listed name must not match: "__TIME" is shorter than both __TIME__ and
  // __TIMESTAMP__.
  EXPECT_EQ(findPredefinedMacroName("__TIME"), nullptr);
  EXPECT_EQ(findPredefinedMacroName("__ZUL_"), nullptr);
  EXPECT_EQ(findPredefinedMacroName("zzz"), nullptr);
  EXPECT_EQ(findPredefinedMacroName(""), nullptr);
}

TEST_F(KeywordTest, BuiltinMacrosAreMarkedDefinedButNotTheReservedWords) {
  enterKeywordsAndBuiltinMacros();
  for (const char* name : {"__LINE__", "__FILE__", "__DATE__", "__TIME__", "__TIMESTAMP__", "__VRNC__",
                           "_M_I386", "__32BIT__", "__VTX__", "__FUNCTION__"})
    EXPECT_EQ(findPredefinedMacroName(name)->defined, 1) << name;
  // These names are listed as reserved, but entering the builtin macros does not define them.
  for (const char* name : {"__DDNAMES__", "defined", "__STDC__", "_CHAR_SIGNED"})
    EXPECT_EQ(findPredefinedMacroName(name)->defined, 0) << name;
}

TEST_F(KeywordTest, PredefinedMacroIsStoredAndMarked) {
  // Runs without enterKeywordsAndBuiltinMacros: the empty tables from SetUp are enough for a
  // definition.
  DeclRecord* macro = definePredefinedMacro("_CHAR_UNSIGNED", "1");
  EXPECT_EQ(findMacro("_CHAR_UNSIGNED", 14), macro);
  EXPECT_EQ(replacementOf("_CHAR_UNSIGNED"), std::string("1 \\\n", 5));
  EXPECT_EQ(findPredefinedMacroName("_CHAR_UNSIGNED")->defined, 1);
  EXPECT_EQ(findPredefinedMacroName("_CHAR_SIGNED")->defined, 0);
}

TEST_F(KeywordTest, MigrationKeywordsBecomeEmptyMacrosOnce) {
  defineMigrationKeywordMacros();
  uint32_t records = declarations.declRecordCount;
  // 18 records are made; the 14 names below are a selection from them.
  EXPECT_EQ(records, 18u);
  for (const char* name : {"cdecl", "_cdecl", "far", "_far", "fortran", "huge", "interrupt",
                           "_loadds", "near", "pascal", "_pascal", "_saveregs", "_export", "_fastcall"})
    EXPECT_EQ(replacementOf(name), std::string(" \\\n", 4)) << name;
  DeclRecord* far = findMacro("far", 3);
  // The second call must add no record and keep the existing ones, so "far" is still the same
  // record.
  defineMigrationKeywordMacros();
  EXPECT_EQ(declarations.declRecordCount, records);
  EXPECT_EQ(findMacro("far", 3), far);
}

// Defining the macro of one signedness leaves that of the other in place, so both are present
// after the switch to signed. The repeated last call finds its macro already defined.
TEST_F(KeywordTest, CharSignednessMacroIsDefinedOnce) {
  enterKeywordsAndBuiltinMacros();
  driverImport.plainCharUnsigned = true;
  defineCharSignednessMacro();
  driverImport.plainCharUnsigned = false;
  defineCharSignednessMacro();
  defineCharSignednessMacro();
  EXPECT_EQ(replacementOf("_CHAR_UNSIGNED"), std::string("1 \\\n", 5));
  EXPECT_EQ(replacementOf("_CHAR_SIGNED"), std::string("1 \\\n", 5));
  EXPECT_EQ(findPredefinedMacroName("_CHAR_SIGNED")->defined, 1);
}

}  // namespace
