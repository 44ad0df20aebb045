/*
 * Feeds short source texts to the scanner and checks the token codes, values, positions and
 * reports that come back. A test hands its text to start, then either collects the codes of the
 * whole input, ending with the end-of-input token, or steps through it with SCAN and looks at one
 * token at a time. The scanner and the options are global state, so a test that runs several texts
 * calls finish before it starts the next. A returned token has to be examined before the following
 * SCAN, which may overwrite it.
 */
#include "preprocessor/scanner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "base/options.h"
#include "model/declarations.h"
#include "model/identifiers.h"
#include "model/types.h"
#include "preprocessor/front_end_tables_test_support.h"
#include "preprocessor/keywords.h"
#include "preprocessor/line_reader.h"
#include "preprocessor/literals.h"
#include "preprocessor/macro_expansion.h"
#include "preprocessor/preprocessed_output.h"
#include "preprocessor/source_files.h"
#include "scanner_test_support.h"

namespace {

using ScannerTest = ScannerFixture;

struct OperatorCase {
  // Source text; the expected codes beside it leave out the end-of-input token, which the loops
  // append.
  const char* text;
  std::vector<int32_t> codes;
};

// Without blanks the longest operator still wins: a+++b must give ++ and then +, codes 8 and 5.
TEST_F(ScannerTest, OperatorsTakeTheLongestMatch) {
  const OperatorCase cases[] = {
      {"& && &= | || |= ^ ^=", {6, 146, 178, 148, 189, 182, 151, 187}},
      {"- -> -- -= = == ! !=", {4, 177, 7, 179, 115, 147, 13, 150}},
      {"> >= >> >>= < <= << <<=", {142, 141, 124, 185, 144, 143, 123, 180}},
      {"% %= + ++ += * *= / /=", {145, 181, 5, 8, 186, 3, 183, 139, 184}},
      {": , ; ( ) [ ] { } ~ ?", {113, 38, 36, 2, 58, 114, 131, 71, 111, 16, 190}},
      {"a+++b", {1, 8, 5, 1}},
      {"x<<=y>>=z", {1, 180, 1, 185, 1}},
  };
  for (const OperatorCase& c : cases) {
    start(c.text);
    std::vector<int32_t> expected = c.codes;
    expected.push_back(TK_END_OF_INPUT);
    EXPECT_EQ(codes(), expected) << c.text;
    finish();
  }
}

// Only three dots in a row make the ellipsis, 140; two give two single dots, 149 each, and a dot
// before a digit opens a floating constant, 10.
TEST_F(ScannerTest, DotsFloatsAndEllipsis) {
  start("a..b ... .5 a.b");
  EXPECT_EQ(codes(), (std::vector<int32_t>{1, 149, 149, 1, 140, 10, 1, 149, 1, 191}));
}

TEST_F(ScannerTest, SecondOfTwoDotsHasItsOwnPosition) {
  start("a..b");
  SCAN();
  EXPECT_EQ(SCAN()->position.column, 2);
  EXPECT_EQ(SCAN()->position.column, 3);
}

TEST_F(ScannerTest, KeywordsAndTypedefNamesByLookup) {
  start("int while sizeof _Packed foo T T");
  EXPECT_EQ(SCAN()->code, TK_INT);
  EXPECT_EQ(SCAN()->code, TK_WHILE);
  EXPECT_EQ(SCAN()->code, TK_SIZEOF);
  EXPECT_EQ(SCAN()->code, TK_PACKED);
  const TokenRecord* foo = SCAN();
  ASSERT_EQ(foo->code, TK_IDENTIFIER);
  EXPECT_STREQ(foo->name, "foo");
  EXPECT_EQ(foo->decl, nullptr);
  // T is declared after the text was started but before it is scanned, so the lookup has to happen
  // as each name is read. The second T, with recognition switched off, is a plain identifier
  // despite the same declaration.
  DeclRecord* t = declareTypedef("T");
  EXPECT_EQ(SCAN()->code, TK_TYPEDEF_NAME);
  EXPECT_EQ(scanner.token.decl, t);
  scanner.typedefNamesRecognised = false;
  EXPECT_EQ(SCAN()->code, TK_IDENTIFIER);
}

TEST_F(ScannerTest, LongNamesAreCutTo255) {
  std::string name(300, 'n');
  start(name + " " + name.substr(0, 255));
  const char* first = SCAN()->name;
  EXPECT_EQ(std::strlen(first), 255u);
  EXPECT_EQ(std::string(SCAN()->name), std::string(first));
}

TEST_F(ScannerTest, ConstantsOfEveryKind) {
  start("2147483647 0x80000000 1.5L 'a' L'b' 1e2f");
  const TokenRecord* t = SCAN();
  EXPECT_EQ(t->code, TK_INTEGER_CONSTANT);
  EXPECT_EQ(t->value.integer, 2147483647);
  t = SCAN();
  EXPECT_EQ(t->code, TK_INTEGER_CONSTANT);
  // 0x80000000 is one more than the largest signed int, so the constant turns unsigned; the cast
  // reads the same bits back from the signed field.
  EXPECT_EQ(uint32_t(t->value.integer), 0x80000000u);
  EXPECT_EQ(t->type.sign, SIGN_UNSIGNED);
  t = SCAN();
  EXPECT_EQ(t->code, TK_FLOATING_CONSTANT);
  EXPECT_EQ(t->value.longDoubleValue, 1.5L);
  t = SCAN();
  EXPECT_EQ(t->code, TK_INTEGER_CONSTANT);
  EXPECT_EQ(t->value.integer, 'a');
  t = SCAN();
  EXPECT_EQ(t->code, TK_INTEGER_CONSTANT);
  EXPECT_EQ(t->value.integer, 'b');
  EXPECT_EQ(t->type.sign, sharedTypes.unsignedShort.sign);
  t = SCAN();
  EXPECT_EQ(t->code, TK_FLOATING_CONSTANT);
  EXPECT_EQ(t->value.floatValue, 100.0f);
  EXPECT_TRUE(messages().empty());
}

TEST_F(ScannerTest, LBeforeABlankIsAnIdentifier) {
  start("L 'x'");
  EXPECT_EQ(codes(), (std::vector<int32_t>{1, 11, 191}));
}

TEST_F(ScannerTest, AdjacentStringsJoinWithTheFirstPosition) {
  start("x \"ab\"\n  \"cd\" ;");
  SCAN();
  const TokenRecord* s = SCAN();
  ASSERT_EQ(s->code, TK_STRING);
  // Four characters and one terminating null.
  EXPECT_EQ(s->literalSize, 5);
  EXPECT_STREQ(s->value.text, "abcd");
  EXPECT_EQ(s->position.line, 1);
  EXPECT_EQ(s->position.column, 3);
  const TokenRecord* semicolon = SCAN();
  EXPECT_EQ(semicolon->code, TK_SEMICOLON);
  EXPECT_EQ(semicolon->position.line, 2);
}

TEST_F(ScannerTest, WideAndNarrowJoinedReportOnce) {
  start("L\"a\" \"b\"");
  const TokenRecord* s = SCAN();
  ASSERT_EQ(s->code, TK_WIDE_STRING);
  // The narrow part is widened: two characters and the terminator at two bytes each, low byte
  // first. The embedded zeros call for memcmp, as a string compare would stop after the first
  // byte.
  EXPECT_EQ(s->literalSize, 6);
  EXPECT_EQ(std::memcmp(s->value.text, "a\0b\0\0\0", 6), 0);
  EXPECT_EQ(messages(), (std::vector<std::string>{msg::KJT0437.text}));
}

TEST_F(ScannerTest, FurtherLiteralsReportUnderTheJoinCheck) {
  optionRecord.setByte(OB_CHECKING_IN_FORCE, 1);
  optionRecord.set(OPT_Kt, true);
  start("\"a\" \"b\" L\"c\"");
  EXPECT_EQ(SCAN()->code, TK_WIDE_STRING);
  // Three literals make two joins, but each message is expected only once.
  EXPECT_EQ(messages(), (std::vector<std::string>{msg::KJT0860.text, msg::KJT0437.text}));
}

TEST_F(ScannerTest, DbcsPairInAWideLiteral) {
  start("L\"\x81\x40z\"");
  const TokenRecord* s = SCAN();
  ASSERT_EQ(s->code, TK_WIDE_STRING);
  EXPECT_EQ(s->literalSize, 6);
  // The bytes 81 40 form one wide character, stored low byte first as 40 81; z and the terminator
  // take two bytes each.
  EXPECT_EQ(std::memcmp(s->value.text, "\x40\x81z\0\0\0", 6), 0);
}

TEST_F(ScannerTest, HashOnALiteralsLineEndsItAndIsReported) {
  start("\"a\" #define X\n");
  EXPECT_EQ(SCAN()->code, TK_STRING);
  // The # is not first on its line, so it opens no directive: it is reported and dropped, and
  // define comes back as an ordinary identifier.
  EXPECT_EQ(SCAN()->code, TK_IDENTIFIER);
  EXPECT_EQ(messages(), (std::vector<std::string>{msg::KJT0401.text}));
}

TEST_F(ScannerTest, DirectiveLinesAreSkipped) {
  start("#define X 1\na\n  # pragma x\nb");
  EXPECT_EQ(codes(), (std::vector<int32_t>{1, 1, 191}));
  EXPECT_TRUE(messages().empty());
}

TEST_F(ScannerTest, InvalidCharactersAreReportedAndSkipped) {
  start("$ # a @");
  EXPECT_EQ(codes(), (std::vector<int32_t>{1, 191}));
  EXPECT_EQ(messages(), (std::vector<std::string>{msg::KJT0401.text, msg::KJT0401.text, msg::KJT0401.text}));
}

TEST_F(ScannerTest, CommentsAndSlashes) {
  start("a /* x\n y */ b // c\nd");
  // Without the option // is two slash tokens, 139 each, and c is scanned; with it, c disappears
  // but d on the next line stays.
  EXPECT_EQ(codes(), (std::vector<int32_t>{1, 1, 139, 139, 1, 1, 191}));
  finish();
  optionRecord.set(OPT_Ss, true);
  start("a /* x\n y */ b // c\nd");
  EXPECT_EQ(codes(), (std::vector<int32_t>{1, 1, 1, 191}));
}

TEST_F(ScannerTest, UnterminatedCommentReportsItsStartLine) {
  start("a\n/* never\nclosed");
  EXPECT_EQ(codes(), (std::vector<int32_t>{1, 191}));
  EXPECT_EQ(messages(), (std::vector<std::string>{"30 KJT0404 2"}));
}

TEST_F(ScannerTest, IdentifierAcrossASplice) {
  start("ab\\\ncd x");
  const TokenRecord* t = SCAN();
  EXPECT_STREQ(t->name, "abcd");
  EXPECT_STREQ(SCAN()->name, "x");
}

// Splices join lines before tokens are made: a token of any kind goes on after one.
TEST_F(ScannerTest, TokensGoOnAcrossASplice) {
  // The \? escapes keep the compiler from replacing the trigraphs in this file itself. Blanks
  // between the backslash and the newline still leave a splice, and 1.2.3 splits into two floating
  // constants, 1.2 and .3.
  const OperatorCase cases[] = {
      {"12\\\n34 0x\\\n1F 12?\?/\n34 12\\  \n34 x", {11, 11, 11, 11, 1}},
      {"1.\\\n5e1 1e\\\n+5 .\\\n5 1.2.\\\n3 x", {10, 10, 10, 10, 10, 1}},
      {"a.\\\n.\\\n.b a.\\\n.b", {1, 140, 1, 1, 149, 149, 1}},
      {"a /\\\n* c */ b /\\\n= c +\\\n= d -\\\n> e", {1, 1, 184, 1, 186, 1, 177, 1}},
  };
  for (const OperatorCase& c : cases) {
    start(c.text);
    std::vector<int32_t> expected = c.codes;
    expected.push_back(TK_END_OF_INPUT);
    EXPECT_EQ(codes(), expected) << c.text;
    EXPECT_TRUE(messages().empty()) << c.text;
    finish();
  }
  // Codes alone would not show a digit lost at a splice, so the values are checked too: 1. and 5e1
  // must join to 1.5e1, which is 15.
  start("12\\\n34 0x\\\n1F 1.\\\n5e1 1.2.\\\n3");
  EXPECT_EQ(SCAN()->value.integer, 1234);
  EXPECT_EQ(SCAN()->value.integer, 31);
  EXPECT_EQ(SCAN()->value.doubleValue, 15.0);
  EXPECT_EQ(SCAN()->value.doubleValue, 1.2);
  EXPECT_EQ(SCAN()->value.doubleValue, .3);
}

TEST_F(ScannerTest, LiteralsReadThroughSplicesAndTrigraphs) {
  struct Case {
    const char* source;
    const char* text;
  };
  // In the third case one trigraph becomes # and the other a backslash that splices the lines,
  // giving a#bc. In the last, the second backslash is already used up by the first, so the quote
  // after it closes the literal.
  const Case cases[] = {
      {"\"ab\\\ncd\" x", "abcd"},
      {"\"ab\\  \ncd\" x", "abcd"},
      {"\"a?\?=b?\?/\nc\" x", "a#bc"},
      {"\"q\\\\\" x", "q\\"},
  };
  for (const Case& c : cases) {
    start(c.source);
    const TokenRecord* t = SCAN();
    EXPECT_EQ(t->code, TK_STRING) << c.source;
    EXPECT_STREQ(t->value.text, c.text) << c.source;
    // Finding x next proves that the literal ended at its own closing quote.
    EXPECT_EQ(SCAN()->code, TK_IDENTIFIER) << c.source;
    EXPECT_TRUE(messages().empty()) << c.source;
    finish();
  }
  // The trigraph backslash also begins an escape sequence, so the second constant is a newline and
  // not the letter n.
  start("'\\\nz' '?\?/n'");
  EXPECT_EQ(SCAN()->value.integer, 'z');
  EXPECT_EQ(SCAN()->value.integer, '\n');
}

TEST_F(ScannerTest, EndOfInputRepeats) {
  start("");
  EXPECT_EQ(SCAN()->code, TK_END_OF_INPUT);
  EXPECT_EQ(SCAN()->code, TK_END_OF_INPUT);
}

}  // namespace
