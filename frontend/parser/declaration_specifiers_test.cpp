/*
 * Plays the parser's part for the declaration specifier actions: it turns a string of words such
 * as "long double" into parse entries, runs the start and combine actions over them left to right,
 * and checks the resulting value and reported messages. The actions take their operands from the
 * globals parseTop and parseValue and also change typedefNamesRecognised and diagnostics, so the
 * fixture sets these before each test and points the two pointers at the right entries before each
 * action. A table covers accepted and refused combinations; the separate tests cover typedef
 * records, struct values, stale fields and typedef-name recognition.
 */
#include "parser/declaration_specifiers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "model/declarations.h"
#include "model/types.h"
#include "parser/parser_engine.h"

namespace {

// The actions ignore the production number and startSpecifier looks up the token, but the tests
// classify keywords by number, so the ranges in the table below matter.
struct Keyword {
  const char* word;
  int production;
  int token;
};

// Numbers up to 76 are type keywords, 79 to 82 qualifiers, and 83 upwards storage classes. A new
// keyword must fall in the right range, because isStorageClass and the recognition test compare
// against these limits.
constexpr Keyword keywords[] = {
    {"char", 68, TK_CHAR},        {"int", 69, TK_INT},          {"float", 70, TK_FLOAT},
    {"double", 71, TK_DOUBLE},    {"void", 72, TK_VOID},        {"long", 73, TK_LONG},
    {"short", 74, TK_SHORT},      {"signed", 75, TK_SIGNED},    {"unsigned", 76, TK_UNSIGNED},
    {"const", 79, TK_CONST},      {"volatile", 80, TK_VOLATILE}, {"_Packed", 81, TK_PACKED},
    {"_Seg16", 82, TK_SEG16},     {"typedef", 83, TK_TYPEDEF},  {"auto", 84, TK_AUTO},
    {"register", 85, TK_REGISTER}, {"extern", 86, TK_EXTERN},   {"static", 87, TK_STATIC},
};

const Keyword* findKeyword(const std::string& word) {
  for (const Keyword& k : keywords)
    if (word == k.word) return &k;
  return nullptr;
}

// Null, the lookup result for typedef names and tagged words, counts as no storage class, so those
// words go to combineTypeSpecifier.
bool isStorageClass(const Keyword* k) { return k && k->production >= 83; }

// Struct, union and enum specifiers as their own actions leave them.
struct TaggedSpecifier {
  const char* word;
  int16_t code;
  int token;
};

// "struct-tag" has the code of a struct named before its body, and "bad-struct" carries TC_ERROR,
// as if its own action had already reported a message.
constexpr TaggedSpecifier taggedSpecifiers[] = {
    {"struct", TC_STRUCT, TK_STRUCT},        {"union", TC_UNION, TK_UNION},
    {"struct-tag", TC_STRUCT_TAG, TK_STRUCT}, {"enum", TC_ENUM, TK_ENUM},
    {"bad-struct", TC_ERROR, TK_STRUCT},
};

// Typedefs: CI const int, PC char *, TI int, TS a struct.
class SpecifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    diagnostics = DiagnosticsState{};
    typedefNamesRecognised = true;
    constInt.code = TC_INTEGER;
    // The same bits the const keyword yields, with the qualifier in both nibbles; duplicates are
    // detected on the low nibble.
    constInt.qualifiers = 0x44;
    charType.code = TC_INTEGER;
    charType.sizeKind = SK_CHAR;
    pointerToChar.code = TC_POINTER;
    pointerToChar.base = &charType;
    intType.code = TC_INTEGER;
    structType.code = TC_STRUCT;
    defineTypedef(ci, constInt);
    defineTypedef(pc, pointerToChar);
    defineTypedef(ti, intType);
    defineTypedef(ts, structType);
  }
  // The parse pointers may still refer to this fixture's entries or to a test's local entry, so
  // they are cleared before those go away.
  void TearDown() override {
    forgetMessages();
    parseTop = parseValue = nullptr;
  }

  static void forgetMessages() {
    // The table must be released before the state is overwritten, or its pointer would be lost;
    // free accepts null when nothing was allocated.
    std::free(diagnostics.messageTable);
    diagnostics = DiagnosticsState{};
  }

  // The record's own qualifiers stay 0 and those of the named type are reached through base. That
  // is why "CI const" is refused as a duplicate while the value's qualifiers remain 0.
  static void defineTypedef(DeclRecord& record, TypeDesc& named) {
    record.type.code = TC_TYPEDEF;
    record.type.base = &named;
  }

  DeclRecord* typedefNamed(const std::string& word) {
    if (word == "CI") return &ci;
    if (word == "PC") return &pc;
    if (word == "TI") return &ti;
    if (word == "TS") return &ts;
    return nullptr;
  }

  // Builds the entry of one specifier as the parser's reductions would.
  void buildSpecifier(ParseEntry& entry, const std::string& word, int index) {
    // The slot for later words is used again and again, and the tagged path below sets only the
    // code, so leftovers of the previous word must go.
    entry = ParseEntry{};
    entry.position.line = index + 1;
    entry.position.column = 10 * index + 1;
    // Both pointers are needed, since startSpecifier works on parseTop and typedefNameSpecifier on
    // parseValue.
    parseValue = parseTop = &entry;
    if (const Keyword* k = findKeyword(word)) {
      entry.firstToken = k->token;
      startSpecifier(k->production);
      return;
    }
    if (DeclRecord* record = typedefNamed(word)) {
      entry.firstToken = TK_TYPEDEF_NAME;
      // Must be set before typedefNameSpecifier, which takes the type from this record and makes
      // the value erroneous when it is null.
      entry.value.decl = record;
      typedefNameToken(78);
      typedefNameSpecifier(65);
      return;
    }
    for (const TaggedSpecifier& tagged : taggedSpecifiers) {
      if (word != tagged.word) continue;
      entry.firstToken = tagged.token;
      entry.value.type.code = tagged.code;
      return;
    }
    ADD_FAILURE() << "unknown specifier " << word;
  }

  // Runs declarationSpecifiers over the words, left to right; the value ends in
  // entries[1] (entries[0] stands for the stack's unused first element).
  const ParseValue& combine(const std::string& text) {
    std::istringstream words(text);
    std::string word;
    for (int index = 0; words >> word; ++index) {
      // The first word starts the accumulated value in entries[1]; each later word is built in
      // entries[2] and then merged into it.
      ParseEntry& slot = entries[index == 0 ? 1 : 2];
      buildSpecifier(slot, word, index);
      // A lone specifier has nothing to merge with, so "float" is checked exactly as
      // startSpecifier built it.
      if (index == 0) continue;
      // buildSpecifier left both pointers on the new word's slot, so they are set again here: the
      // left operand is the value so far, the right one the new specifier.
      parseValue = &entries[1];
      parseTop = &entries[2];
      if (isStorageClass(findKeyword(word)))
        combineStorageClass(63);
      else
        combineTypeSpecifier(64);
    }
    // The reference is to the fixture's own entry, so the next call to combine overwrites what it
    // shows.
    return entries[1].value;
  }

  std::vector<MessageRecord> messages() const {
    return {diagnostics.messageTable, diagnostics.messageTable + diagnostics.messageCount};
  }

  ParseEntry entries[3];
  TypeDesc constInt, charType, pointerToChar, intType, structType;
  DeclRecord ci{}, pc{}, ti{}, ts{};
};

// The value fields are checked for refused combinations too, and then hold what was gathered
// before the refusal: "long long" keeps SK_LONG although its code is TC_ERROR.
struct CombinationCase {
  const char* specifiers;
  const char* message;  // none: accepted
  // Zero-based word index. A refused _Packed or _Seg16 is reported at the accumulated value, hence
  // at 0 even in "enum _Packed", where the qualifier is the second word.
  int at;               // the specifier at whose position the message stands
  const char* insert;
  int16_t code;
  uint8_t sizeKind;
  uint8_t sign;
  // Qualifiers appear in both nibbles and add up: _Packed is 0x11 and const 0x44, so "_Packed
  // const union" expects 0x55.
  uint8_t qualifiers;
  uint8_t storageClass;
  uint8_t flags;
};

// "long unsigned" keeps TC_NONE because no step here supplies the missing int. "_Packed int"
// expects qualifiers 0 since the refusal clears those bits, whereas a duplicate const leaves the
// first one's 0x44 in place.
constexpr CombinationCase combinationCases[] = {
    // Accepted forms.
    {"long double", nullptr, 0, "", TC_FLOATING, SK_LONG_DOUBLE, 0, 0, 0, 0},
    {"double long", nullptr, 0, "", TC_FLOATING, SK_LONG_DOUBLE, 0, 0, 0, 0},
    {"float", nullptr, 0, "", TC_FLOATING, SK_FLOAT, 0, 0, 0, 0},
    {"unsigned char", nullptr, 0, "", TC_INTEGER, SK_CHAR, SIGN_UNSIGNED, 0, 0, 0},
    {"char unsigned", nullptr, 0, "", TC_INTEGER, SK_CHAR, SIGN_UNSIGNED, 0, 0, 0},
    {"signed char", nullptr, 0, "", TC_INTEGER, SK_CHAR, SIGN_SIGNED, 0, 0, 0},
    {"volatile const unsigned short int", nullptr, 0, "", TC_INTEGER, SK_SHORT, SIGN_UNSIGNED,
     0x66, 0, 0},
    {"long unsigned", nullptr, 0, "", TC_NONE, SK_LONG, SIGN_UNSIGNED, 0, 0, 0},
    {"int long", nullptr, 0, "", TC_INTEGER, SK_LONG, 0, 0, 0, 0},
    {"register int", nullptr, 0, "", TC_INTEGER, 0, 0, 0, SC_AUTO, TF_REGISTER},
    {"typedef int", nullptr, 0, "", TC_INTEGER, 0, 0, 0, SC_TYPEDEF, 0},
    {"static const struct", nullptr, 0, "", TC_STRUCT, 0, 0, 0x44, SC_STATIC, 0},
    {"register enum", nullptr, 0, "", TC_ENUM, 0, 0, 0, SC_AUTO, TF_REGISTER},
    {"_Packed struct", nullptr, 0, "", TC_STRUCT, 0, 0, 0x11, 0, 0},
    {"struct _Packed", nullptr, 0, "", TC_STRUCT, 0, 0, 0x11, 0, 0},
    {"_Packed struct-tag", nullptr, 0, "", TC_STRUCT_TAG, 0, 0, 0x11, 0, 0},
    {"_Packed const union", nullptr, 0, "", TC_UNION, 0, 0, 0x55, 0, 0},
    {"_Packed TS", nullptr, 0, "", TC_TYPEDEF, 0, 0, 0x11, 0, 0},
    {"_Seg16 PC", nullptr, 0, "", TC_TYPEDEF, 0, 0, 0x88, 0, 0},
    {"PC _Seg16", nullptr, 0, "", TC_TYPEDEF, 0, 0, 0x88, 0, 0},
    {"extern const TI", nullptr, 0, "", TC_TYPEDEF, 0, 0, 0x44, SC_EXTERN, 0},
    // One message at the specifier that causes it.
    {"signed unsigned", "KJT0260", 1, "", TC_ERROR, 0, SIGN_SIGNED, 0, 0, 0},
    {"int unsigned signed", "KJT0260", 2, "", TC_ERROR, 0, SIGN_UNSIGNED, 0, 0, 0},
    {"long long", "KJT0261", 1, "", TC_ERROR, SK_LONG, 0, 0, 0, 0},
    {"short int long", "KJT0261", 2, "", TC_ERROR, SK_SHORT, 0, 0, 0, 0},
    {"long double long", "KJT0261", 2, "", TC_ERROR, SK_LONG_DOUBLE, 0, 0, 0, 0},
    {"int char", "KJT0262", 1, "", TC_ERROR, 0, 0, 0, 0, 0},
    {"TI TI", "KJT0262", 1, "", TC_ERROR, 0, 0, 0, 0, 0},
    {"static extern int", "KJT0265", 1, "", TC_ERROR, 0, 0, 0, SC_STATIC, 0},
    {"register auto int", "KJT0265", 1, "", TC_ERROR, 0, 0, 0, SC_AUTO, TF_REGISTER},
    {"unsigned float", "KJT0266", 1, "", TC_ERROR, 0, SIGN_UNSIGNED, 0, 0, 0},
    {"double signed", "KJT0266", 1, "", TC_ERROR, 0, 0, 0, 0, 0},
    {"short double", "KJT0267", 1, "", TC_ERROR, SK_SHORT, 0, 0, 0, 0},
    {"double short", "KJT0267", 1, "", TC_ERROR, 0, 0, 0, 0, 0},
    {"long float", "KJT0268", 1, "", TC_ERROR, SK_LONG, 0, 0, 0, 0},
    {"float long", "KJT0268", 1, "", TC_ERROR, SK_FLOAT, 0, 0, 0, 0},
    {"long float double", "KJT0268", 1, "", TC_ERROR, SK_LONG, 0, 0, 0, 0},
    {"short char", "KJT0269", 1, "", TC_ERROR, SK_SHORT, 0, 0, 0, 0},
    {"char long", "KJT0269", 1, "", TC_ERROR, SK_CHAR, 0, 0, 0, 0},
    {"long void", "KJT0270", 1, "", TC_ERROR, SK_LONG, 0, 0, 0, 0},
    {"void short", "KJT0270", 1, "", TC_ERROR, 0, 0, 0, 0, 0},
    {"unsigned void", "KJT0271", 1, "", TC_ERROR, 0, SIGN_UNSIGNED, 0, 0, 0},
    {"void signed", "KJT0271", 1, "", TC_ERROR, 0, 0, 0, 0, 0},
    {"long struct", "KJT0272", 1, "", TC_ERROR, SK_LONG, 0, 0, 0, 0},
    {"enum short", "KJT0272", 1, "", TC_ERROR, 0, 0, 0, 0, 0},
    {"signed union", "KJT0273", 1, "", TC_ERROR, 0, SIGN_SIGNED, 0, 0, 0},
    {"struct-tag unsigned", "KJT0273", 1, "", TC_ERROR, 0, 0, 0, 0, 0},
    {"short TI", "KJT0274", 1, "", TC_ERROR, SK_SHORT, 0, 0, 0, 0},
    {"TI long", "KJT0274", 1, "", TC_ERROR, 0, 0, 0, 0, 0},
    {"unsigned TI", "KJT0275", 1, "", TC_ERROR, 0, SIGN_UNSIGNED, 0, 0, 0},
    {"TI signed", "KJT0275", 1, "", TC_ERROR, 0, 0, 0, 0, 0},
    {"_Packed int", "KJT0277", 0, "", TC_ERROR, 0, 0, 0, 0, 0},
    {"_Packed long", "KJT0277", 0, "", TC_ERROR, SK_LONG, 0, 0, 0, 0},
    {"enum _Packed", "KJT0277", 0, "", TC_ERROR, 0, 0, 0, 0, 0},
    {"_Packed TI", "KJT0277", 0, "", TC_ERROR, 0, 0, 0, 0, 0},
    {"const const int", "KJT0278", 1, "'const'", TC_ERROR, 0, 0, 0x44, 0, 0},
    {"struct _Packed _Packed", "KJT0278", 2, "'_Packed'", TC_ERROR, 0, 0, 0x11, 0, 0},
    {"const CI", "KJT0278", 1, "typedef name", TC_ERROR, 0, 0, 0x44, 0, 0},
    {"CI const", "KJT0278", 1, "'const'", TC_ERROR, 0, 0, 0, 0, 0},
    {"_Seg16 int", "KJT0279", 0, "", TC_ERROR, 0, 0, 0, 0, 0},
    {"_Seg16 TI", "KJT0279", 0, "", TC_ERROR, 0, 0, 0, 0, 0},
    // An erroneous specifier was diagnosed where it was built: no second message.
    {"const bad-struct", nullptr, 0, "", TC_ERROR, 0, 0, 0x44, 0, 0},
    {"_Packed bad-struct", nullptr, 0, "", TC_ERROR, 0, 0, 0, 0, 0},
    {"bad-struct long", nullptr, 0, "", TC_ERROR, 0, 0, 0, 0, 0},
};

TEST_F(SpecifierTest, CombinationsGiveTheirTypeOrOneMessageAtTheCausingSpecifier) {
  for (const CombinationCase& c : combinationCases) {
    SCOPED_TRACE(c.specifiers);
    // Messages accumulate in the global state, so each case starts from an empty table to make the
    // count its own.
    forgetMessages();
    const ParseValue& v = combine(c.specifiers);
    std::vector<MessageRecord> reported = messages();
    if (!c.message) {
      // The streamed operand is evaluated only when the expectation fails, so reported[0] is not
      // read from an empty vector.
      EXPECT_TRUE(reported.empty()) << reported[0].idText;
    } else {
      // An assertion rather than an expectation, because the following lines index reported[0]; a
      // wrong count ends the whole test, including the remaining cases.
      ASSERT_EQ(reported.size(), 1u);
      EXPECT_STREQ(reported[0].idText, c.message);
      EXPECT_EQ(reported[0].severity, 30);
      EXPECT_STREQ(reported[0].insert, c.insert);
      // Repeats the position formula of buildSpecifier, so both must change together.
      EXPECT_EQ(reported[0].line, c.at + 1);
      EXPECT_EQ(reported[0].column, 10 * c.at + 1);
    }
    EXPECT_EQ(v.type.code, c.code);
    EXPECT_EQ(v.type.sizeKind, c.sizeKind);
    EXPECT_EQ(v.type.sign, c.sign);
    EXPECT_EQ(v.type.qualifiers, c.qualifiers);
    EXPECT_EQ(v.storageClassCode, c.storageClass);
    EXPECT_EQ(v.type.flags, c.flags);
  }
}

TEST_F(SpecifierTest, ATypedefNameCarriesItsRecordAndLeavesTheTypedefUnchanged) {
  // The register bit and const are gathered first, then addTypedefName merges them into the
  // typedef's copied type and takes that as the value's type; the storage class stays in the value
  // untouched.
  const ParseValue& v = combine("register const PC");
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(v.type.code, TC_TYPEDEF);
  EXPECT_EQ(v.type.base, &pointerToChar);
  EXPECT_EQ(v.typedefDecl, &pc);
  EXPECT_EQ(v.decl, &pc);
  EXPECT_EQ(v.type.qualifiers, 0x44);
  EXPECT_EQ(v.type.flags, TF_REGISTER);
  EXPECT_EQ(v.storageClassCode, SC_AUTO);
  // The qualifiers and register bit went into the value's copy only.
  EXPECT_EQ(pc.type.qualifiers, 0);
  EXPECT_EQ(pc.type.flags, 0);
  // The named type is shared through base, so a qualifier written there would show in every use of
  // the typedef.
  EXPECT_EQ(pointerToChar.qualifiers, 0);
}

TEST_F(SpecifierTest, AStructSpecifierTakesTheStorageClassAndQualifiersBeforeIt) {
  // The struct's entry replaces the whole accumulated value, so the storage class and qualifiers
  // survive only because they are copied into it first.
  const ParseValue& v = combine("typedef volatile struct");
  EXPECT_EQ(v.type.code, TC_STRUCT);
  EXPECT_EQ(v.type.qualifiers, 0x22);
  EXPECT_EQ(v.storageClassCode, SC_TYPEDEF);
}

TEST_F(SpecifierTest, AKeywordStartsAFreshValue) {
  ParseEntry entry;
  entry.value.decl = &ti;
  entry.value.typedefDecl = &ti;
  entry.value.spelling = "stale";
  entry.value.type.code = TC_POINTER;
  entry.value.type.base = &intType;
  entry.value.storageClassCode = SC_EXTERN;
  // The token alone selects the starting value; volatile brings no type, so the code must fall
  // from TC_POINTER to TC_NONE.
  entry.firstToken = TK_VOLATILE;
  parseValue = parseTop = &entry;
  startSpecifier(80);
  EXPECT_EQ(entry.value.decl, nullptr);
  EXPECT_EQ(entry.value.typedefDecl, nullptr);
  EXPECT_EQ(entry.value.spelling, nullptr);
  EXPECT_EQ(entry.value.type.code, TC_NONE);
  EXPECT_EQ(entry.value.type.base, nullptr);
  EXPECT_EQ(entry.value.type.qualifiers, 0x22);
  EXPECT_EQ(entry.value.storageClassCode, SC_NONE);
}

// After a type specifier a name is the declarator's even when it names a typedef
// ("T T;"); qualifiers and storage classes leave that to what follows.
TEST_F(SpecifierTest, TypeSpecifiersEndTypedefNameRecognition) {
  for (const Keyword& k : keywords) {
    SCOPED_TRACE(k.word);
    // A type keyword in the previous round may have cleared the flag, and startSpecifier never
    // sets it again.
    typedefNamesRecognised = true;
    ParseEntry entry;
    entry.firstToken = k.token;
    parseValue = parseTop = &entry;
    startSpecifier(k.production);
    // Type keywords end at 76, so "unsigned" must clear the flag while const, at 79, must leave it
    // set.
    EXPECT_EQ(typedefNamesRecognised, k.production > 76);
  }
  // Set once more so that the false below can come only from typedefNameToken.
  typedefNamesRecognised = true;
  typedefNameToken(78);
  EXPECT_FALSE(typedefNamesRecognised);
}

}  // namespace
