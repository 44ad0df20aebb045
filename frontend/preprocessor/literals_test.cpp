/*
 * Runs the literal readers over short lines held in memory and compares what they return, the
 * messages they queue and the text they leave unread. The readers work on global state (options,
 * diagnostics, tokenText, literals), so the fixture sets that state before a test and clears it
 * afterwards, and the table loops do the same around a row. A test builds a cursor, sets the marks
 * or options that the scanner or the driver would have set, calls the reader and then looks at the
 * globals. Integer and floating constants take two calls in a fixed order: the digits are
 * collected into tokenText first, then converted from there.
 */
#include "preprocessor/literals.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/options.h"
#include "preprocessor/front_end_tables_test_support.h"
#include "preprocessor/pragmas.h"

namespace {

constexpr int32_t testLine = 7;

// The table loops call SetUp themselves for a row, so it must give a clean start however often it
// runs within one test.
class LiteralTest : public ::testing::Test {
 protected:
  void SetUp() override {
    optionRecord = OptionRecord{};
    diagnostics = DiagnosticsState{};
    // With plain char signed, '\xFF' has the value -1; rows that expect 255 switch this after
    // SetUp.
    driverImport.plainCharUnsigned = false;
    initLiteralState();
    tokenText = TokenText{};
    // 0x81 is the one lead byte in the table. Filling the table changes nothing by itself: the
    // readers see it once enableDoubleBytes has run.
    leadBytes[0x81] = 1;
  }
  void TearDown() override { resetFrontEnd(); }

  // A cursor over a line whose first character is in column 1.
  LiteralCursor cursorOver(const std::string& text) {
    // The cursor points into this member, so it outlives the argument. A second call replaces the
    // text, and cursors made before it must not be used any more.
    line = text;
    LiteralCursor c;
    c.current = c.lineStart = line.data();
    c.end = line.data() + line.size();
    // Columns count from 1 at lineStart, so a character at index 2 is reported in column 3.
    c.start = SourcePosition{10, 0, 1, testLine, 1, testLine, 1};
    return c;
  }
  // Must come after SetUp, which initializes the literal state anew.
  void enableDoubleBytes() { literals.leadBytes = leadBytes; }

  std::string line;
  uint8_t leadBytes[256] = {};
};

// The queued messages as "KJT0416" or "KJT0418:x" (with the insert).
std::vector<std::string> messages() {
  std::vector<std::string> ids;
  for (uint32_t i = 0; i < diagnostics.messageCount; ++i) {
    const MessageRecord& r = diagnostics.messageTable[i];
    // The colon appears just when there is an insert, so a lone backslash at the end of the text,
    // reported with an empty insert, gives plain "KJT0418".
    ids.push_back(std::string(r.idText) + (r.insert[0] ? std::string(":") + r.insert : ""));
  }
  return ids;
}
using Ids = std::vector<std::string>;

std::string rest(const LiteralCursor& c) { return std::string(c.current, c.end); }
// Taking the length, not the terminator, keeps zero bytes inside a literal in the comparison.
std::string buffer(uint32_t length) { return std::string(literals.stringBuffer, length); }

// ---- integer constants ----

struct IntegerCase {
  const char* text;
  uint32_t value;
  uint8_t sizeKind;
  uint8_t sign;
  Ids messages;
  const char* rest;
};

// The base decides the type of a large constant without a suffix. Decimal 2147483648 no longer
// fits a signed int and becomes unsigned long, while 0x80000000, the same value, stays an int and
// becomes unsigned. A value beyond 32 bits is held at 0xFFFFFFFF with KJT0417.
TEST_F(LiteralTest, IntegerConstantsGetTheirValueTypeAndMessages) {
  // A bad constant keeps the value read before the fault: "0129" stops at the 9, and octal 012 is
  // 10. The letters and digits that follow are used up, so "12abc;" leaves ";". One message is
  // enough: "99999999999x" also overflows, yet reports KJT0416 alone.
  const IntegerCase cases[] = {
      {"0", 0, SK_INT, SIGN_SIGNED, {}, ""},
      {"2147483647", 2147483647u, SK_INT, SIGN_SIGNED, {}, ""},
      {"2147483648", 2147483648u, SK_LONG, SIGN_UNSIGNED, {}, ""},
      {"4294967295", 0xFFFFFFFFu, SK_LONG, SIGN_UNSIGNED, {}, ""},
      {"4294967296", 0xFFFFFFFFu, SK_LONG, SIGN_UNSIGNED, {"KJT0417"}, ""},
      {"0x7fffffff", 0x7FFFFFFFu, SK_INT, SIGN_SIGNED, {}, ""},
      {"0x80000000", 0x80000000u, SK_INT, SIGN_UNSIGNED, {}, ""},
      {"0X1aF", 0x1AFu, SK_INT, SIGN_SIGNED, {}, ""},
      {"037777777777", 0xFFFFFFFFu, SK_INT, SIGN_UNSIGNED, {}, ""},
      {"017", 15, SK_INT, SIGN_SIGNED, {}, ""},
      {"0x100000000", 0xFFFFFFFFu, SK_INT, SIGN_UNSIGNED, {"KJT0417"}, ""},
      {"10L", 10, SK_LONG, SIGN_SIGNED, {}, ""},
      {"0xFFFFFFFFL", 0xFFFFFFFFu, SK_LONG, SIGN_UNSIGNED, {}, ""},
      {"10u", 10, SK_INT, SIGN_UNSIGNED, {}, ""},
      {"3000000000U", 3000000000u, SK_INT, SIGN_UNSIGNED, {}, ""},
      {"10UL", 10, SK_LONG, SIGN_UNSIGNED, {}, ""},
      {"10lu", 10, SK_LONG, SIGN_UNSIGNED, {}, ""},
      {"09", 0, SK_INT, SIGN_SIGNED, {"KJT0416"}, ""},
      {"0129", 10, SK_INT, SIGN_SIGNED, {"KJT0416"}, ""},
      {"0x;", 0, SK_INT, SIGN_SIGNED, {"KJT0416"}, ";"},
      {"0xg1+", 0, SK_INT, SIGN_SIGNED, {"KJT0416"}, "+"},
      {"12abc;", 12, SK_INT, SIGN_SIGNED, {"KJT0416"}, ";"},
      {"1LL", 1, SK_LONG, SIGN_SIGNED, {"KJT0416"}, ""},
      {"1uu)", 1, SK_INT, SIGN_UNSIGNED, {"KJT0416"}, ")"},
      {"99999999999x", 0xFFFFFFFFu, SK_LONG, SIGN_UNSIGNED, {"KJT0416"}, ""},
  };
  for (const IntegerCase& k : cases) {
    // The framework calls SetUp once per test, not per row; without this call the messages of one
    // row would be counted in the next.
    SetUp();
    LiteralCursor c = cursorOver(k.text);
    collectNumberDigits(c);
    TypeDesc type;
    uint32_t value = convertIntegerConstant(type, c);
    EXPECT_EQ(value, k.value) << k.text;
    EXPECT_EQ(type.code, TC_INTEGER) << k.text;
    EXPECT_EQ(type.sizeKind, k.sizeKind) << k.text;
    EXPECT_EQ(type.sign, k.sign) << k.text;
    // Both int and long take 4 bytes here, so sizeKind alone tells them apart.
    EXPECT_EQ(type.size, 4) << k.text;
    EXPECT_EQ(messages(), k.messages) << k.text;
    EXPECT_EQ(rest(c), k.rest) << k.text;
    // TearDown follows the last row and calls this again, so it has to bear two calls in a row.
    resetFrontEnd();
  }
}

TEST_F(LiteralTest, IntegerTokenTextHoldsDigitsAndSuffixAndMessagesFollowTheSuffix) {
  LiteralCursor c = cursorOver("  0x1FUL;");
  // Moving current and leaving lineStart alone puts the constant in column 3, as if the scanner
  // had passed the blanks.
  c.current += 2;
  EXPECT_TRUE(collectNumberDigits(c));
  EXPECT_STREQ(tokenText.text, "0x1F");
  TypeDesc type;
  EXPECT_EQ(convertIntegerConstant(type, c), 0x1Fu);
  // The conversion adds the suffix it reads to the digits already collected.
  EXPECT_STREQ(tokenText.text, "0x1FUL");

  LiteralCursor d = cursorOver("12abc");
  EXPECT_FALSE(collectNumberDigits(d));
  convertIntegerConstant(type, d);
  ASSERT_EQ(diagnostics.messageCount, 1u);
  EXPECT_EQ(diagnostics.messageTable[0].column, 3);  // at the 'a'
  EXPECT_EQ(diagnostics.messageTable[0].line, testLine);
}

TEST_F(LiteralTest, ConversionOffGivesZeroAndExpansionStartKeepsIntegerMessagesBack) {
  literals.conversionOff = true;
  LiteralCursor c = cursorOver("1234");
  collectNumberDigits(c);
  TypeDesc type;
  EXPECT_EQ(convertIntegerConstant(type, c), 0u);

  // A fresh state also turns the conversion on again; otherwise the missing messages below could
  // come from the skipped conversion.
  literals = LiteralState{};
  literals.reportsSuppressed = true;
  // Without the mark these would report a bad octal digit, an overflow and a missing hexadecimal
  // digit.
  for (const char* text : {"09", "4294967296", "0x"}) {
    LiteralCursor d = cursorOver(text);
    collectNumberDigits(d);
    convertIntegerConstant(type, d);
  }
  EXPECT_EQ(messages(), Ids{});
}

// ---- floating constants ----

// A floating constant as the scanner hands it over: the digits collected, or "."
// for a leading dot.
struct FloatingRead {
  TokenValue value{};
  TypeDesc type;
  // A copy, because the next read replaces the line that the cursor points into.
  std::string rest;
};

struct FloatingCase {
  const char* text;
  uint8_t sizeKind;
  // Compared exactly, so a float row must give the rounded float: 0.1f widened to long double
  // differs from 0.1L.
  long double value;
  Ids messages;
  const char* rest;
};

class FloatingTest : public LiteralTest {
 protected:
  // Leaves the cursor where scanFloatingConstant expects it. For ".5;" tokenText holds "." and the
  // cursor is on the 5; for "2e3" tokenText holds "2" and the cursor is on the e.
  FloatingRead readFloating(const std::string& text) {
    FloatingRead r;
    LiteralCursor c = cursorOver(text);
    if (text[0] == '.') {
      appendTokenText(".", 1, c);
      ++c.current;
    } else {
      collectNumberDigits(c);
    }
    scanFloatingConstant(r.value, r.type, c);
    r.rest = rest(c);
    return r;
  }
};

// The sizeKind tells which member of the value was stored, and only that one may be read. Widening
// to long double loses nothing, so the caller can compare with equality.
long double valueOf(const FloatingRead& r) {
  switch (r.type.sizeKind) {
    case SK_FLOAT: return r.value.floatValue;
    case SK_DOUBLE: return r.value.doubleValue;
    default: return r.value.longDoubleValue;
  }
}

// An exponent without digits is dropped with KJT0300, so "1e+;" is 1.0 and leaves ";". KJT0307
// covers both ends of the range: 1e39f and 1e309 become infinity, 1e-400 becomes zero. The row for
// FLT_MAX shows that the largest float itself passes without a message.
TEST_F(FloatingTest, FloatingConstantsGetTheirValueTypeAndMessages) {
  constexpr long double inf = std::numeric_limits<long double>::infinity();
  const FloatingCase cases[] = {
      {"1.5", SK_DOUBLE, 1.5L, {}, ""},
      {".5;", SK_DOUBLE, 0.5L, {}, ";"},
      {"1.", SK_DOUBLE, 1.0L, {}, ""},
      {"2e3", SK_DOUBLE, 2000.0L, {}, ""},
      {"2.5E-1", SK_DOUBLE, 0.25L, {}, ""},
      {"1.5f", SK_FLOAT, 1.5L, {}, ""},
      {"0.1F", SK_FLOAT, (long double)0.1f, {}, ""},
      {"1.5L", SK_LONG_DOUBLE, 1.5L, {}, ""},
      {"0.1l", SK_LONG_DOUBLE, 0.1L, {}, ""},
      {"1e", SK_DOUBLE, 1.0L, {"KJT0300"}, ""},
      {"1e+;", SK_DOUBLE, 1.0L, {"KJT0300"}, ";"},
      {"1.5x2 ", SK_DOUBLE, 1.5L, {"KJT0300"}, " "},
      {"1.5ff", SK_FLOAT, 1.5L, {"KJT0300"}, ""},
      {"3.4028234663852886e+38f", SK_FLOAT, (long double)FLT_MAX, {}, ""},
      {"1e39f", SK_FLOAT, inf, {"KJT0307"}, ""},
      {"1e309", SK_DOUBLE, inf, {"KJT0307"}, ""},
      {"1e-400", SK_DOUBLE, 0.0L, {"KJT0307"}, ""},
  };
  for (const FloatingCase& k : cases) {
    SetUp();
    FloatingRead r = readFloating(k.text);
    EXPECT_EQ(r.type.code, TC_FLOATING) << k.text;
    EXPECT_EQ(r.type.sizeKind, k.sizeKind) << k.text;
    EXPECT_EQ(valueOf(r), k.value) << k.text;
    EXPECT_EQ(messages(), k.messages) << k.text;
    EXPECT_EQ(r.rest, k.rest) << k.text;
    resetFrontEnd();
  }
}

TEST_F(FloatingTest, SizesOfTheFloatingTypes) {
  EXPECT_EQ(readFloating("1.5f").type.size, 4);
  EXPECT_EQ(readFloating("1.5").type.size, 8);
  FloatingRead r = readFloating("1.5L");
  EXPECT_EQ(r.type.size, 16);
  // The bytes beyond the 10 of the extended format stay zero.
  for (int i = 10; i < 16; ++i) EXPECT_EQ(r.value.bytes[i], 0) << i;
}

// 1e39 is beyond the float range but well within a double's, so the missing KJT0307 shows that the
// range is checked against the type finally chosen.
TEST_F(FloatingTest, AtLanguageLevelMigAFloatSuffixGivesADouble) {
  optionRecord.setByte(OB_LANGUAGE_LEVEL, LANG_MIG);
  FloatingRead r = readFloating("1e39f");
  EXPECT_EQ(r.type.sizeKind, SK_DOUBLE);
  EXPECT_EQ(r.value.doubleValue, 1e39);
  EXPECT_EQ(messages(), Ids{});
}

TEST_F(FloatingTest, PreprocessOnlySkipsTheSuffixWithoutConverting) {
  optionRecord.set(OPT_P);
  FloatingRead r = readFloating("1e39f;");
  EXPECT_EQ(r.rest, ";");
  EXPECT_EQ(messages(), Ids{});
  // Only the digits collected before the call are there; the exponent and the suffix were passed
  // over without being stored.
  EXPECT_STREQ(tokenText.text, "1");
}

// Unlike the integer conversion, the floating reader ignores the mark. Both reads queue into the
// same list, so their order is checked too.
TEST_F(FloatingTest, ExpansionStartDoesNotKeepFloatingMessagesBack) {
  literals.reportsSuppressed = true;
  readFloating("1e");
  readFloating("1e400");
  EXPECT_EQ(messages(), (Ids{"KJT0300", "KJT0307"}));
}

// ---- escape sequences ----

struct EscapeCase {
  const char* text;
  uint32_t value;
  Ids messages;
  const char* rest;
};

// An octal escape takes at most three digits: "\1234" is octal 123, or 83, and leaves the 4. A
// hexadecimal one takes all the digits that follow and keeps the low byte, so "\x141" is 0x41 with
// KJT0241; leading zeros do not count as overflow. An unknown escape gives the character after the
// backslash.
TEST_F(LiteralTest, EscapeSequences) {
  const EscapeCase cases[] = {
      {"\\a", 7, {}, ""},        {"\\b", 8, {}, ""},       {"\\f", 12, {}, ""},
      {"\\n", 10, {}, ""},       {"\\r", 13, {}, ""},      {"\\t", 9, {}, ""},
      {"\\v", 11, {}, ""},       {"\\\\", 92, {}, ""},     {"\\'", 39, {}, ""},
      {"\\\"", 34, {}, ""},      {"\\?", 63, {}, ""},      {"\\0", 0, {}, ""},
      {"\\101", 65, {}, ""},     {"\\1234", 83, {}, "4"},  {"\\18", 1, {}, "8"},
      {"\\777", 0xFF, {"KJT0240"}, ""},
      {"\\x41", 0x41, {}, ""},   {"\\x141", 0x41, {"KJT0241"}, ""},
      {"\\x00000041g", 0x41, {}, "g"},
      {"\\x123456789", 0x89, {"KJT0241"}, ""},
      {"\\x", 'x', {"KJT0418:x"}, ""},
      {"\\xg", 'x', {"KJT0418:x"}, "g"},
      {"\\q", 'q', {"KJT0418:q"}, ""},
      {"\\8", '8', {"KJT0418:8"}, ""},
      {"\\", '\\', {"KJT0418"}, ""},
  };
  for (const EscapeCase& k : cases) {
    SetUp();
    LiteralCursor c = cursorOver(k.text);
    EXPECT_EQ(readEscapeSequence(c), k.value) << k.text;
    EXPECT_EQ(messages(), k.messages) << k.text;
    EXPECT_EQ(rest(c), k.rest) << k.text;
    resetFrontEnd();
  }
}

// A pragma's string argument: its escapes are decoded within its own text, and a
// sequence that the text ends in is not read on past it.
TEST_F(LiteralTest, PragmaStringsAreUnescapedWithinTheirText) {
  const struct {
    std::string text;
    std::string plain;
    Ids messages;
  } cases[] = {
      {"\"plain\"", "\"plain\"", {}},
      {"\"a\\x41\\t\\101\\\"\"", "\"aA\tA\"\"", {}},
      {"\"\\x4", std::string("\"\x04"), {}},
      {"\"ends\\", "\"ends\\", {"KJT0418"}},
  };
  for (const auto& c : cases) {
    diagnostics = DiagnosticsState{};
    // The table is constant and the function changes its argument, so it works on a copy.
    std::string text = c.text;
    unescapeStringInPlace(text);
    EXPECT_EQ(text, c.plain) << c.text;
    EXPECT_EQ(messages(), c.messages) << c.text;
  }
}

// Either the wide mark or OPT_Sn is enough for 16-bit hexadecimal escapes. 0x12345 keeps its low
// 16 bits, 0x2345, and is reported.
TEST_F(LiteralTest, WideAndDoubleByteEscapesKeepSixteenBits) {
  for (bool wide : {true, false}) {
    SetUp();
    literals.wide = wide;
    if (!wide) optionRecord.set(OPT_Sn);
    LiteralCursor c = cursorOver("\\x1234\\x12345\\777");
    EXPECT_EQ(readEscapeSequence(c), 0x1234u);
    EXPECT_EQ(readEscapeSequence(c), 0x2345u);
    EXPECT_EQ(readEscapeSequence(c), 0xFFu);  // octal stays 8 bits
    EXPECT_EQ(messages(), (Ids{"KJT0241", "KJT0240"}));
    resetFrontEnd();
  }
}

// An out-of-range value is reported at its backslash, index 2 and so column 3. An unknown escape
// is reported at its letter: the q is at index 8, column 9.
TEST_F(LiteralTest, EscapeMessagesSitAtTheBackslashOrTheLetter) {
  LiteralCursor c = cursorOver("ab\\x141\\q");
  c.current += 2;
  readEscapeSequence(c);
  readEscapeSequence(c);
  ASSERT_EQ(diagnostics.messageCount, 2u);
  EXPECT_EQ(diagnostics.messageTable[0].column, 3);
  EXPECT_EQ(diagnostics.messageTable[1].column, 9);
}

// ---- character constants ----

struct CharacterCase {
  const char* text;
  bool plainCharUnsigned;
  int32_t value;
  Ids messages;
  const char* rest;
};

// Bytes move in from the right: 'ab' is 0x61 shifted by 8 plus 0x62, or 0x6162, and a fifth byte
// pushes the first one out. With signed plain char the first byte extends its sign, so '\377a' is
// 0xFFFFFF61. A constant without its closing quote takes one zero byte more, 0x616200, and the
// newline is used up.
TEST_F(LiteralTest, CharacterConstants) {
  const CharacterCase cases[] = {
      {"'a'", false, 'a', {}, ""},
      {"'\\n';", false, 10, {}, ";"},
      {"'\\''", false, 39, {}, ""},
      {"'\"'", false, 34, {}, ""},
      {"'\\xFF'", false, -1, {}, ""},
      {"'\\xFF'", true, 255, {}, ""},
      {"'\xFF'", false, -1, {}, ""},
      {"'\xFF'", true, 255, {}, ""},
      {"'ab'", false, 0x6162, {}, ""},
      {"'\\377a'", false, int32_t(0xFFFFFF61u), {}, ""},
      {"'\\377a'", true, 0xFF61, {}, ""},
      {"'abcd'", false, 0x61626364, {}, ""},
      {"'\\377bcd'", false, int32_t(0xFF626364u), {}, ""},
      {"'abcde'", false, 0x62636465, {}, ""},
      {"''x", false, 0, {"KJT0399"}, "x"},
      {"'ab\nx", false, 0x616200, {"KJT0419"}, "x"},
      {"'ab", false, 0x616200, {"KJT0419"}, ""},
      {"'\\q'", false, 'q', {"KJT0418:q"}, ""},
  };
  for (const CharacterCase& k : cases) {
    SetUp();
    driverImport.plainCharUnsigned = k.plainCharUnsigned;
    LiteralCursor c = cursorOver(k.text);
    EXPECT_EQ(readCharacterConstant(c), k.value) << k.text;
    EXPECT_EQ(messages(), k.messages) << k.text;
    EXPECT_EQ(rest(c), k.rest) << k.text;
    // The table has unclosed and empty constants, so this also covers the ways out after an error.
    EXPECT_FALSE(literals.insideCharacterConstant);
    resetFrontEnd();
  }
  driverImport.plainCharUnsigned = true;
}

// The value is the same in all three rows; the switches decide only about the message.
TEST_F(LiteralTest, MoreThanFourBytesAreReportedOnlyUnderTheCheckoutSwitchWithKb) {
  struct Case {
    bool checkout;
    bool kb;
    Ids messages;
  };
  const Case cases[] = {{true, true, {"KJT0464"}}, {true, false, {}}, {false, true, {}}};
  for (const Case& k : cases) {
    SetUp();
    optionRecord.setByte(OB_CHECKING_IN_FORCE, k.checkout);
    optionRecord.set(OPT_Kb, k.kb);
    LiteralCursor c = cursorOver("'abcde'");
    EXPECT_EQ(readCharacterConstant(c), 0x62636465);
    EXPECT_EQ(messages(), k.messages);
    if (!k.messages.empty()) {
      EXPECT_EQ(diagnostics.messageTable[0].column, 7);  // the closing quote
    }
    resetFrontEnd();
  }
}

TEST_F(LiteralTest, WideCharacterConstantsKeepTheLastSixteenBits) {
  struct Case {
    const char* text;
    int32_t value;
    Ids messages;
  };
  // No table of lead bytes is set here, so an escape counts with its low byte: 0x12345 is first
  // cut to 0x2345 with KJT0241, then to 0x45.
  const Case cases[] = {
      {"'a'", 'a', {}},
      {"'ab'", 'b', {}},
      // A 16-bit escape counts whole only as a double-byte character.
      {"'\\xFFFF'", 0xFF, {}},
      {"'\\x12345'", 0x45, {"KJT0241"}},
      {"'abc'", 'c', {}},  // six bytes, but no checkout switch
  };
  for (const Case& k : cases) {
    SetUp();
    literals.wide = true;
    LiteralCursor c = cursorOver(k.text);
    EXPECT_EQ(readCharacterConstant(c), k.value) << k.text;
    EXPECT_EQ(messages(), k.messages) << k.text;
    // The reader uses up the mark; left set, it would make the next literal wide.
    EXPECT_FALSE(literals.wide);
    resetFrontEnd();
  }
}

TEST_F(LiteralTest, DoubleByteCharactersInCharacterConstants) {
  struct Case {
    const char* text;
    // Needed because one text has a zero byte inside, where a plain C string would end.
    size_t length;
    int32_t value;
    Ids messages;
  };
  // A lead byte needs a trail byte other than zero. A missing one counts as zero, so the unclosed
  // last row reports KJT0435 before KJT0419.
  const Case cases[] = {
      {"'\x81\x40'", 4, 0x8140, {}},
      {"'\\x8140'", 8, 0x8140, {}},
      {"'\\x8100'", 8, 0x8100, {"KJT0435"}},
      {"'\x81\0'", 4, 0x8100, {"KJT0435"}},
      {"'\x81", 2, 0x810000, {"KJT0435", "KJT0419"}},
  };
  for (const Case& k : cases) {
    SetUp();
    enableDoubleBytes();
    literals.wide = true;
    LiteralCursor c = cursorOver(std::string(k.text, k.length));
    // Only the low 16 bits are compared, so the 0x810000 of the last row stands for 0.
    EXPECT_EQ(readCharacterConstant(c) & 0xFFFF, k.value & 0xFFFF) << k.text;
    EXPECT_EQ(messages(), k.messages) << k.text;
    resetFrontEnd();
  }
}

// ---- string literals ----

struct StringCase {
  std::string text;
  std::string bytes;
  Ids messages;
  std::string rest;
};

// At a newline the string reader stops in front of it and leaves "\nx", whereas the character
// reader steps past it.
TEST_F(LiteralTest, StringLiterals) {
  const StringCase cases[] = {
      {"\"abc\";", "abc", {}, ";"},
      {"\"\"", "", {}, ""},
      {"\"a\\tb\\x41\\0z\\\"\"", std::string("a\tbA\0z\"", 7), {}, ""},
      {"\"it's\"", "it's", {}, ""},
      {"\"\\q\"", "q", {"KJT0418:q"}, ""},
      {"\"ab\nx", "ab", {"KJT0400"}, "\nx"},
      {"\"ab", "ab", {"KJT0400"}, ""},
      {"\"\x81\x40\"", "\x81\x40", {}, ""},  // no lead bytes in narrow mode
  };
  for (const StringCase& k : cases) {
    SetUp();
    enableDoubleBytes();
    LiteralCursor c = cursorOver(k.text);
    uint32_t length = readStringLiteral(0, c);
    EXPECT_EQ(buffer(length), k.bytes) << k.text;
    // The terminator is stored at the returned length but not counted in it.
    EXPECT_EQ(literals.stringBuffer[length], 0) << k.text;
    EXPECT_EQ(messages(), k.messages) << k.text;
    EXPECT_EQ(rest(c), k.rest) << k.text;
    EXPECT_FALSE(literals.insideStringLiteral);
    resetFrontEnd();
  }
}

TEST_F(LiteralTest, AdjacentLiteralsAppendToTheRun) {
  LiteralCursor c = cursorOver("\"ab\" \"cd\"");
  uint32_t length = readStringLiteral(0, c);
  // Steps over the blank, since the reader must start on the opening quote. The second literal
  // then begins at index 2, over the first one's terminator, and the length returned is that of
  // the whole run.
  ++c.current;
  length = readStringLiteral(length, c);
  EXPECT_EQ(length, 4u);
  EXPECT_STREQ(literals.stringBuffer, "abcd");
}

TEST_F(LiteralTest, NewlineInAWideLiteralClearsTheWideMark) {
  literals.wide = true;
  LiteralCursor c = cursorOver("\"ab\n");
  readStringLiteral(0, c);
  EXPECT_FALSE(literals.wide);
  EXPECT_EQ(diagnostics.messageTable[0].column, 4);  // at the newline
}

TEST_F(LiteralTest, DoubleBytesInWideAndSnLiterals) {
  struct Case {
    std::string text;
    std::string bytes;
    Ids messages;
  };
  // An escape is stored as two bytes, high byte first, only when its high byte is a lead byte:
  // 0x8140 gives 0x81 0x40, while 0x4142 gives just 0x42. An escaped lead byte alone does not take
  // the closing quote as its trail byte; it gets a zero and KJT0435.
  const Case cases[] = {
      {"\"\x81\x40z\"", "\x81\x40z", {}},
      {"\"\x81\"\"", "\x81\"", {}},  // the trail byte is taken whatever it is
      {std::string("\"\x81\0\"", 4), std::string("\x81\0", 2), {"KJT0435"}},
      {"\"\x81", std::string("\x81\0", 2), {"KJT0435", "KJT0400"}},
      {"\"\\x8140\"", "\x81\x40", {}},
      {"\"\\x8100\"", std::string("\x81\0", 2), {"KJT0435"}},
      {"\"\\x81\"", std::string("\x81\0", 2), {"KJT0435"}},
      {"\"\\x4142\"", "\x42", {}},
  };
  for (bool wide : {true, false}) {
    for (const Case& k : cases) {
      SetUp();
      enableDoubleBytes();
      literals.wide = wide;
      if (!wide) optionRecord.set(OPT_Sn);
      LiteralCursor c = cursorOver(k.text);
      uint32_t length = readStringLiteral(0, c);
      EXPECT_EQ(buffer(length), k.bytes) << k.text << " wide " << wide;
      EXPECT_EQ(messages(), k.messages) << k.text << " wide " << wide;
      resetFrontEnd();
    }
  }
}

// Characters beyond the limit are still read up to the closing quote, so the scanner goes on
// behind the literal and not inside it.
TEST_F(LiteralTest, TheBufferLimitKeepsTheFirst4096BytesAndReportsOnce) {
  struct Case {
    uint32_t characters;
    uint32_t length;
    Ids messages;
  };
  const Case cases[] = {
      {4095, 4095, {}}, {4096, 4096, {}}, {4097, 4096, {"KJT0429"}}, {5000, 4096, {"KJT0429"}}};
  for (const Case& k : cases) {
    SetUp();
    std::string text = "\"" + std::string(k.characters, 'a') + "\";";
    LiteralCursor c = cursorOver(text);
    EXPECT_EQ(readStringLiteral(0, c), k.length) << k.characters;
    EXPECT_EQ(buffer(k.length), std::string(k.length, 'a'));
    EXPECT_EQ(literals.stringBuffer[k.length], 0);
    EXPECT_EQ(messages(), k.messages) << k.characters;
    EXPECT_EQ(rest(c), ";") << k.characters;
    if (!k.messages.empty()) {
      EXPECT_EQ(diagnostics.messageTable[0].column, 0);  // line level
    }
    resetFrontEnd();
  }
}

// The quote after the backslash belongs to the skipped text. If skipping stopped there, the rest
// would begin at the x.
TEST_F(LiteralTest, TheSkippedRestOfAnOverlongLiteralPassesEscapedQuotes) {
  literals.wide = true;
  std::string text = "\"" + std::string(4096, 'a') + "\\\"x\" y";
  LiteralCursor c = cursorOver(text);
  EXPECT_EQ(readStringLiteral(0, c), 4096u);
  EXPECT_EQ(rest(c), " y");
  EXPECT_FALSE(literals.wide);
}

// The store goes from 4095 to 4097 bytes, within the 4100 of the buffer. The z that follows finds
// the length above the limit, reports it and cuts the run to 4096, which leaves the trail byte
// outside.
TEST_F(LiteralTest, ATwoByteStoreAcrossTheLimitIsCaughtAtTheNextCharacter) {
  struct Case {
    const char* tail;  // after 4095 bytes
  };
  const Case cases[] = {{"\x81\x40" "zz\""}, {"\\x8140" "zz\""}};
  for (const Case& k : cases) {
    SetUp();
    enableDoubleBytes();
    optionRecord.set(OPT_Sn);
    std::string text = "\"" + std::string(4095, 'a') + k.tail;
    LiteralCursor c = cursorOver(text);
    EXPECT_EQ(readStringLiteral(0, c), 4096u) << k.tail;
    EXPECT_EQ(messages(), Ids{"KJT0429"}) << k.tail;
    EXPECT_EQ(rest(c), "");
    resetFrontEnd();
  }
}

TEST_F(LiteralTest, ARunThatEndedPastTheLimitTakesNoMoreBytes) {
  enableDoubleBytes();
  optionRecord.set(OPT_Sn);
  std::string text = "\"" + std::string(4095, 'a') + "\x81\x40\" \"\" \"x\"";
  LiteralCursor c = cursorOver(text);
  uint32_t length = readStringLiteral(0, c);
  // The literal ends right after the double-byte store, so no further character brings the length
  // back to the limit. Callers must therefore expect 4097 here.
  EXPECT_EQ(length, 4097u);
  ++c.current;
  length = readStringLiteral(length, c);
  EXPECT_EQ(length, 4097u);  // an empty literal adds nothing
  ++c.current;
  // The x is the first character to arrive after the limit was passed; it is dropped, and the run
  // is cut and reported now.
  EXPECT_EQ(readStringLiteral(length, c), 4096u);
  EXPECT_EQ(messages(), Ids{"KJT0429"});
}

// The inner quotes and the newline do not end the literal, and the escape stays a backslash and an
// n, since the text is not decoded here.
TEST_F(LiteralTest, AStringizedArgumentIsStoredAsItStands) {
  literals.stringizing = true;
  LiteralCursor c = cursorOver("\"f(\"a\\n\", '\"')\n+1\"");
  uint32_t length = readStringLiteral(0, c);
  EXPECT_EQ(buffer(length), "f(\"a\\n\", '\"')\n+1");
  EXPECT_EQ(messages(), Ids{});
}

// ---- widening ----

TEST_F(LiteralTest, WideningMakesSixteenBitCharacters) {
  enableDoubleBytes();
  std::memcpy(literals.stringBuffer, "a\x81\x40z\x81", 5);
  // Five bytes make four characters: a, the pair 0x8140, z and the last 0x81, which stands alone
  // for want of a trail byte. That is 8 bytes, and 9 is returned. The result outgrows its source
  // in the same buffer, so a plain forward pass would overwrite bytes not yet read.
  EXPECT_EQ(widenStringLiteral(5, SourcePosition{}), 9u);
  // Each character has its low byte first, so the pair 0x81 0x40 appears swapped; the last two
  // zeros are the 16-bit terminator.
  const uint8_t expected[] = {'a', 0, 0x40, 0x81, 'z', 0, 0x81, 0, 0, 0};
  EXPECT_EQ(std::memcmp(literals.stringBuffer, expected, sizeof expected), 0);
  EXPECT_EQ(messages(), Ids{});
}

TEST_F(LiteralTest, AWidenedRunAbove4096BytesIsCut) {
  struct Case {
    uint32_t characters;
    uint32_t result;
    Ids messages;
  };
  // 2048 characters fill exactly 4096 bytes and return 4097; one more would need 4098 and is cut.
  // The 4097 row is the longest run that readStringLiteral is seen to return above.
  const Case cases[] = {{2048, 4097, {}}, {2049, 4097, {"KJT0429"}}, {4097, 4097, {"KJT0429"}}};
  for (const Case& k : cases) {
    SetUp();
    std::memset(literals.stringBuffer, 'w', k.characters);
    SourcePosition position{10, 0, 1, testLine, 5, testLine, 5};
    EXPECT_EQ(widenStringLiteral(k.characters, position), k.result) << k.characters;
    // Index 4094 is the low byte of the last character kept; the terminator takes 4096 and 4097,
    // just above the limit.
    EXPECT_EQ(literals.stringBuffer[4094], 'w');
    EXPECT_EQ(literals.stringBuffer[4096], 0);
    EXPECT_EQ(literals.stringBuffer[4097], 0);
    EXPECT_EQ(messages(), k.messages) << k.characters;
    if (!k.messages.empty()) {
      // The position passed in has column 5, yet the message carries none, since it concerns the
      // run as a whole.
      EXPECT_EQ(diagnostics.messageTable[0].column, 0);
    }
    resetFrontEnd();
  }
}

// ---- token text ----

TEST_F(LiteralTest, TokenTextBeyondItsLimitRestartsEmpty) {
  LiteralCursor c = cursorOver("x");
  // 4099 characters are the most that tokenText takes, so this call fills it without a message.
  std::string long4099(4099, 'd');
  appendTokenText(long4099.data(), 4099, c);
  EXPECT_EQ(messages(), Ids{});
  appendTokenText("UL", 2, c);
  EXPECT_EQ(messages(), Ids{"KJT0415"});
  // The overflowing piece is not lost: the old text is discarded and the piece becomes the new
  // start.
  EXPECT_STREQ(tokenText.text, "UL");
  std::string long5000 = std::string(4999, 'e') + "f";
  appendTokenText(long5000.data(), 5000, c);
  EXPECT_EQ(tokenText.length, 4099u);
  // A piece too long by itself is cut to 4099 characters, and the last place holds the piece's
  // final character, not the e that stood at that index.
  EXPECT_EQ(tokenText.text[4098], 'f');
}

}  // namespace
