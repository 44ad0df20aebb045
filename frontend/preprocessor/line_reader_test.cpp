/*
 * Runs the line reader on small source files written for each case and compares the characters,
 * line numbers and messages that come back. Many tests go through read, which runs start and
 * readAll inside printedBy: the text is returned and the messages land in messages_. The others
 * call start themselves, so that they can set marks of the reader or open a header before the walk
 * goes on. The reader's state is global, so the tests that loop over source texts rebuild the
 * fixture for every row.
 */
#include "preprocessor/line_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/options.h"
#include "model/tokens.h"
#include "preprocessor/macro_expansion.h"
#include "preprocessor/macro_text.h"
#include "preprocessor/preprocessed_output.h"
#include "preprocessor/reader_test_support.h"
#include "preprocessor/source_files.h"

namespace fs = std::filesystem;

namespace {

// The characters a reader gets, with the number of the line each newline ends.
struct ReadResult {
  std::string text;
  std::vector<int32_t> lines;
};

// These are the flagged characters that nextChar expects under the pointer. The tab belongs to
// them because a boundary mark in macro text is a tab.
bool needsNextChar(char c) { return c == '?' || c == '\\' || c == 0 || c == '\t'; }

// Walks the input as the scanner does, up to the end-of-file mark at the end of input.
ReadResult readAll(size_t limit = 1 << 20) {
  ReadResult r;
  // The limit, 1,048,576 characters by default, turns a reader that never reaches the end into a
  // failed comparison instead of a hanging test.
  for (size_t guard = 0; guard < limit; ++guard) {
    // One call is enough: nextChar may leave a flagged character that stands for itself, such as
    // the backslash in a\b, and it is then taken as it is.
    if (needsNextChar(*lineReader.current)) nextChar();
    char c = *lineReader.current;
    // Both conditions count, so a 0x1A byte met before the end of input would be collected like
    // other text.
    if (c == endOfFileMark && lineReader.endOfInput) break;
    r.text += c;
    // The line number is asked for before the pointer moves on, while the newline is still the
    // current character.
    if (c == '\n') r.lines.push_back(currentLine());
    ++lineReader.current;
  }
  return r;
}

// The messages printed while f ran, as "KJT0848 (1:5) text".
template <typename F>
std::vector<std::string> printedBy(F f) {
  ::testing::internal::CaptureStdout();
  f();
  // The flush comes before the capture ends, so that messages still held back reach the captured
  // text.
  flushMessages();
  std::string out = ::testing::internal::GetCapturedStdout();
  static const std::regex message(R"(\((\d+:\d+)\) : [a-z ]+ (KJT\d{4}): (.*))");
  std::vector<std::string> found;
  std::smatch m;
  // Each search resumes behind the previous match. The dot matches no line break, so the last
  // group stops at the end of its message line.
  for (auto at = out.cbegin(); std::regex_search(at, out.cend(), m, message); at = m[0].second)
    found.push_back(m[2].str() + " (" + m[1].str() + ") " + m[3].str());
  return found;
}

std::string outsideColumns(const char* option, int column) {
  return "KJT0848 (1:" + std::to_string(column) + ") Text outside the columns set by " + option +
         " is ignored.";
}

class LineReaderTest : public ReaderFixture {
 protected:
  // Opens the text as the primary file and reads its first line.
  void start(const std::string& text) {
    // ASSERT_TRUE leaves the enclosing function with a plain return, which is why start has no
    // result.
    ASSERT_TRUE(openPrimarySource(write("p.c", text).c_str()));
    initInputState();
  }
  // Reads the whole input; the messages printed meanwhile go to messages_.
  ReadResult read(const std::string& text) {
    ReadResult r;
    // Opening the file lies inside the capture too, because the first line is already read there
    // and may cause messages.
    messages_ = printedBy([&] {
      start(text);
      r = readAll();
    });
    return r;
  }

  std::vector<std::string> messages_;
};

// A 0x1A at the end is dropped; alone on the last line it leaves an empty line, which reads as a
// blank and a newline. The NUL row passes its length, since a plain C string would stop at the
// NUL.
TEST_F(LineReaderTest, FileEndsAreNormalised) {
  const struct {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"no final newline", "int a;\nint b;", "int a;\nint b;\n"},
      {"end-of-file mark last", "int a;\n\x1A", "int a;\n \n"},
      {"end-of-file mark on the last line", "int a;\x1A", "int a;\n"},
      {"empty file", "", " \n"},  // an empty line is one blank, like any line left of the margin
      {"carriage returns", "a\r\nb\r\n", "a\nb\n"},
      {"NUL inside a line", std::string("a\0b\n", 4), std::string("a\0b\n", 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // gtest has already run SetUp before the body, so a row first tears that down; the last SetUp
    // is matched by gtest's own TearDown.
    TearDown();
    SetUp();
    EXPECT_EQ(read(c.in).text, c.out);
    EXPECT_TRUE(messages_.empty());
  }
}

TEST_F(LineReaderTest, CarriageReturnAndLineFeedAcrossABlockStayOneNewline) {
  // With sourceReadSize - 1 letters in front, the carriage return is the last byte of the first
  // block and the line feed the first byte of the second.
  std::string first(sourceReadSize - 1, 'a');
  ReadResult r = read(first + "\r\nb\r\n");
  EXPECT_EQ(r.text, first + "\nb\n");
  EXPECT_EQ(r.lines, (std::vector<int32_t>{1, 2}));
}

TEST_F(LineReaderTest, CarriageReturnPairOneByteOverTheCapacityNeedsNoGrowth) {
  // The letters, the carriage return and the line feed make one byte more than the capacity;
  // without the carriage return the line fills it exactly.
  std::string line(initialLineCapacity - 1, 'a');
  EXPECT_EQ(read(line + "\r\nb\n").text, line + "\nb\n");
  EXPECT_EQ(sourceFileLayer.lineCapacity, initialLineCapacity);
}

TEST_F(LineReaderTest, TokenTextIsCollectedAcrossSplicesAndTrigraphs) {
  start("ab\\\ncd?\?=e\n");
  tokenText = TokenText{};  // nothing left by an earlier test
  lineReader.collectingTokenText = true;
  lineReader.tokenTextStart = lineReader.current;
  // Steps over "ab" by hand to stand on the backslash, since nextChar expects a flagged character.
  lineReader.current += 2;
  nextChar();  // the splice
  EXPECT_EQ(std::string(tokenText.text, tokenText.length), "ab");
  EXPECT_EQ(lineReader.tokenTextStart, lineReader.current);
  lineReader.current += 2;
  nextChar();  // the trigraph: the question marks are not part of the token
  EXPECT_EQ(std::string(tokenText.text, tokenText.length), "abcd");
  EXPECT_EQ(*lineReader.tokenTextStart, '#');
  tokenText = TokenText{};
}

TEST_F(LineReaderTest, LongLineIsReadWholeAndLinesAfterItCountOn) {
  std::string longLine(10000, 'x');
  ReadResult r = read("a\n" + longLine + "\nb\n");
  EXPECT_EQ(r.text, "a\n" + longLine + "\nb\n");
  EXPECT_EQ(r.lines, (std::vector<int32_t>{1, 2, 3}));
  // The capacity doubles until the line fits: 4096, 8192, 16384.
  EXPECT_EQ(sourceFileLayer.lineCapacity, 4 * initialLineCapacity);
}

TEST_F(LineReaderTest, LineBufferGrowthMovesTheRegisteredPointers) {
  start("a\n");
  char* before = macroAreas.macroTextBlock;
  // The position is kept as an offset because the old block's address means nothing once the block
  // has moved.
  std::ptrdiff_t at = lineReader.current - before;
  reserveMacroText(4 * initialMacroTextSize);
  ASSERT_NE(macroAreas.macroTextBlock, before);
  EXPECT_EQ(lineReader.current - macroAreas.macroTextBlock, at);
  EXPECT_EQ(*lineReader.current, 'a');
}

// Numbers run up to 32768 and then start again at 0, so index 32768, the 32769th line, gets 0 and
// the next one gets 1.
TEST_F(LineReaderTest, Line32769IsNumberedZero) {
  std::string text;
  for (int i = 0; i < 32770; ++i) text += "x\n";
  ReadResult r = read(text);
  ASSERT_EQ(r.lines.size(), 32770u);
  EXPECT_EQ(r.lines[32767], 32768);
  EXPECT_EQ(r.lines[32768], 0);
  EXPECT_EQ(r.lines[32769], 1);
}

TEST_F(LineReaderTest, SplicesJoinLines) {
  const struct {
    const char* name;
    const char* in;
    const char* out;
  } cases[] = {
      {"backslash newline", "ab\\\ncd\n", "abcd\n"},
      {"backslash blanks newline", "ab\\ \t\ncd\n", "abcd\n"},
      {"trigraph for backslash", "ab?\?/\ncd\n", "abcd\n"},
      {"backslash before text", "a\\b\n", "a\\b\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ReadResult r = read(c.in);
    EXPECT_EQ(r.text, c.out);
    EXPECT_TRUE(messages_.empty());
  }
}

// No newline is delivered after the "a", as the splice removed it. Only the message number and
// position are compared, which leaves the wording free.
TEST_F(LineReaderTest, SplicedLastLineIsReportedAtTheFileEnd) {
  EXPECT_EQ(read("a\\\n").text, "a");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].substr(0, 13), "KJT0432 (1:0)");
}

// The backslash between the question marks keeps the C++ compiler from replacing the trigraphs
// itself. The ninth trigraph, the one for the backslash, is covered by SplicesJoinLines.
TEST_F(LineReaderTest, TrigraphsAreReplaced) {
  EXPECT_EQ(read("?\?=?\?(?\?)?\?'?\?<?\?>?\?!?\?-?\?x??\n").text, "#[]^{}|~?\?x??\n");
}

TEST_F(LineReaderTest, TrigraphInALiteralIsReportedUnderTheChecks) {
  optionRecord.setByte(OB_CHECKING_IN_FORCE, 1);
  optionRecord.set(OPT_Kc);
  auto printed = printedBy([&] {
    start("x?\?=\n");
    // The mark is set by hand because no literal reader runs here; the pointer then steps over the
    // x to the first question mark, column 2.
    lineReader.insideString = true;
    ++lineReader.current;
    nextChar();
  });
  EXPECT_EQ(*lineReader.current, '#');
  EXPECT_EQ(printed, std::vector<std::string>{
                         "KJT0846 (1:2) A trigraph ?\?= is replaced in a string literal."});
}

// The message for text beyond the right margin counts its column in the kept text: with margins 3
// and 6, the g of "abcdefgh" is the fifth character from c, hence column 5. A left margin of 1
// with a right one of 0xFFFF cuts nothing in these rows.
TEST_F(LineReaderTest, MarginsAndSequenceColumnsCutTheLine) {
  const struct {
    const char* name;
    uint16_t left, right, first, last;  // first 0: no sequence columns
    const char* in;
    const char* out;
    std::vector<std::string> messages;
  } cases[] = {
      {"line left of the margin", 8, 72, 0, 0, "abcde\n", " \n", {outsideColumns("/Sg", 1)}},
      {"text left and right dropped", 3, 6, 0, 0, "abcdefgh\n", "cdef\n",
       {outsideColumns("/Sg", 1), outsideColumns("/Sg", 5)}},
      {"blanks outside are no text", 3, 6, 0, 0, "  cdef  \n", "cdef\n", {}},
      {"sequence field in the middle", 1, 0xFFFF, 4, 5, "abcSSfg\n", "abcfg\n",
       {outsideColumns("/Sq", 4)}},
      {"sequence field at the end", 1, 0xFFFF, 4, 8, "abcSS\n", "abc\n",
       {outsideColumns("/Sq", 4)}},
      {"sequence field beyond the line", 1, 0xFFFF, 9, 10, "abc\n", "abc\n", {}},
      {"right margin left of the left", 5, 2, 0, 0, "abcdefg\n", " \n", {outsideColumns("/Sg", 1)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // The options have to be in place before read, because start already reads and cuts the first
    // line.
    optionRecord.setByte(OB_CHECKING_IN_FORCE, 1);
    optionRecord.set(OPT_Kc);
    optionRecord.setU16(OB_LEFT_MARGIN, c.left);
    optionRecord.setU16(OB_RIGHT_MARGIN, c.right);
    optionRecord.setByte(OB_SEQUENCE_ON, c.first != 0);
    optionRecord.setU16(OB_SEQUENCE_FIRST, c.first);
    optionRecord.setU16(OB_SEQUENCE_LAST, c.last);
    EXPECT_EQ(read(c.in).text, c.out);
    EXPECT_EQ(messages_, c.messages);
  }
}

TEST_F(LineReaderTest, IncludeFileEndingInsideACommentIsReported) {
  ReadResult r;
  auto printed = printedBy([&] {
    start("a\n");
    std::string header = write("h.h", "b\n");
    // The header is opened while the line "a" is current, so its text follows that line. readAll
    // ignores the comment mark, which only makes the reader report the header's end.
    ASSERT_TRUE(openIncludeFile(("\"" + header + "\"").c_str(), {}));
    lineReader.insideComment = true;
    r = readAll();
  });
  EXPECT_EQ(r.text, "a\nb\n");
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0].substr(0, 13), "KJT0431 (1:0)");
}

struct DbcsCase {
  const char* setting;  // null: unset
  std::vector<std::pair<int, int>> ranges;
};

TEST_F(LineReaderTest, DbcsTableFollowsTheCodePage) {
  const DbcsCase cases[] = {
      {nullptr, {}},                                // single-byte code page
      {"81-82,FC-FC", {{0x81, 0x82}, {0xFC, 0xFC}}},  // the code page's ranges
      {"nonsense", {{0x81, 0x9F}, {0xE0, 0xFC}}},     // the service failed: the fallback
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "unset");
    // The variable has to be set before initDbcsTable builds the table from it.
    if (c.setting) setenv("VTX_DBCS_RANGES", c.setting, 1);
    else unsetenv("VTX_DBCS_RANGES");
    initDbcsTable();
    std::vector<int> got, want;
    for (int b = 0; b < 256; ++b)
      if (lineReader.dbcsLeadBytes[b]) got.push_back(b);
    for (auto [first, last] : c.ranges)
      for (int b = first; b <= last; ++b) want.push_back(b);
    EXPECT_EQ(got, want);
  }
  // The environment outlives the test, so the setting is removed for those that follow.
  unsetenv("VTX_DBCS_RANGES");
}

}  // namespace
