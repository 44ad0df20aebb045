/*
 * Drives the input reader over small source files and compares the text that reaches the output
 * file, standard output or the listing. The fixture writes the sources into its own directory,
 * preprocess runs the chain of open, read to the end and commit, and the tests check the exact
 * lines. Failure cases run in a child process, because the reported message ends the run with code
 * 12.
 */
#include "preprocessor/preprocessed_output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/options.h"
#include "preprocessor/input_echo.h"
#include "preprocessor/line_reader.h"
#include "preprocessor/macro_expansion.h"
#include "preprocessor/macro_text.h"
#include "preprocessor/reader_test_support.h"
#include "preprocessor/source_files.h"

namespace fs = std::filesystem;

namespace {

// The same four characters that the scanner's table marks as needing nextChar, so that the loop
// meets splices and trigraphs as the scanner does.
bool needsNextChar(char c) { return c == '?' || c == '\\' || c == 0 || c == '\t'; }

// Consumes the input as the scanner does, up to the end of input.
std::string readAll() {
  std::string text;
  for (int guard = 0; guard < 1000000; ++guard) {
    if (needsNextChar(*lineReader.current)) nextChar();
    char c = *lineReader.current;
    // The mark alone could be a character of the text; endOfInput tells the two apart.
    if (c == endOfFileMark && lineReader.endOfInput) break;
    text += c;
    ++lineReader.current;
  }
  return text;
}

void reportToStderr() {
  // EXPECT_EXIT matches its pattern against standard error, so descriptor 1 is pointed there; the
  // flush first keeps earlier buffered text on the old target.
  std::fflush(stdout);
  dup2(2, 1);
}

class PreprocessedOutputTest : public ReaderFixture {
 protected:
  void TearDown() override {
    releasePreprocessedOutput();
    ReaderFixture::TearDown();
  }
  void setOutputName(const std::string& name) {
    auto& slot = driverFileNames.slots[FN_PREPROCESSED];
    std::strncpy(slot.data(), name.c_str(), slot.size() - 1);
  }
  // Preprocesses the text as /P does and gives the output file's contents.
  std::string preprocess(const std::string& text) {
    optionRecord.set(OPT_P);
    setOutputName(dir_ + "/p.i");
    EXPECT_TRUE(openPrimarySource(write("p.c", text).c_str()));
    openPreprocessorOutput();
    initInputState();
    readAll();
    EXPECT_EQ(preprocessedOutput.stream, nullptr);  // closed at the end of input
    // Until the commit the text may stand under another name, so p.i is read after it.
    commitPreprocessorOutput();
    std::ostringstream out;
    out << std::ifstream(dir_ + "/p.i", std::ios::binary).rdbuf();
    return out.str();
  }
  std::string lineFor(int line, const std::string& name = "p.c") {
    return "#line " + std::to_string(line) + " \"" + dir_ + "/" + name + "\"\n";
  }

};

TEST_F(PreprocessedOutputTest, LinesKeepInStepWithTheSource) {
  const struct {
    const char* name;
    std::string in;
    std::vector<std::string> out;  // "#n" stands for the "#line" with the file name
  } cases[] = {
      {"blank second line", "int a;\n\nint c;\n", {"#1", "int a;\n", "\n", "int c;\n"}},
      {"five blank lines", "a\n\n\n\n\n\nb\n", {"#1", "a\n", "#line 7\n", "b\n"}},
      {"leading blank lines", "\n\na\n", {"#3", "a\n"}},
      {"blanks before text", "  a\n", {"#1", "a\n"}},
      {"splice kept", "a \\\nb\nc\n", {"#1", "a \\\n", "b\n", "c\n"}},
      {"trigraph replaced", "x?\?=y\n", {"#1", "x#y\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh reader, line counter and directory, which the test framework sets up
    // just once per test.
    TearDown();
    SetUp();
    std::string want;
    for (const std::string& piece : c.out)
      want += piece[0] == '#' && piece[1] != 'l' ? lineFor(std::stoi(piece.substr(1))) : piece;
    EXPECT_EQ(preprocess(c.in), want);
  }
}

TEST_F(PreprocessedOutputTest, IncludeFileAndItsEndAreMarked) {
  optionRecord.set(OPT_P);
  setOutputName(dir_ + "/p.i");
  ASSERT_TRUE(openPrimarySource(write("p.c", "a\n#\nb\n").c_str()));
  std::string header = write("h.h", "h\n");
  openPreprocessorOutput();
  initInputState();
  for (int guard = 0; guard < 10 && *lineReader.current != '#'; ++guard) {
    if (needsNextChar(*++lineReader.current)) nextChar();
  }
  // The directive's line is not echoed; its include is read from its end on.
  suspendEcho();
  ASSERT_TRUE(openIncludeFile(("\"" + header + "\"").c_str(), {}));
  lineReader.current += 2;
  resumeEchoAt(lineReader.current);
  readAll();
  commitPreprocessorOutput();
  std::ostringstream out;
  out << std::ifstream(dir_ + "/p.i").rdbuf();
  EXPECT_EQ(out.str(), lineFor(1) + "a\n" + lineFor(1, "h.h") + "h\n" + lineFor(3) + "b\n");
}

TEST_F(PreprocessedOutputTest, LongOutputLinesAreCutWithABackslash) {
  optionRecord.set(OPT_P);
  optionRecord.set(OPT_Pd);
  openPreprocessorOutput();
  // Narrowed after the open, so the buffer is larger than needed; of 6 places the cut leaves 5 for
  // text.
  preprocessedOutput.width = 6;
  preprocessedOutput.lineDirectives = false;
  ::testing::internal::CaptureStdout();
  emitPreprocessedLine("abcdefghijkl\n");
  emitPreprocessedLine("uvwxyz\n");  // fits once its newline is not counted
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "abcde\\\nfghij\\\nkl\nuvwxyz\n");
}

TEST_F(PreprocessedOutputTest, StandardOutputUnderPd) {
  optionRecord.set(OPT_Pd);
  ::testing::internal::CaptureStdout();
  std::string out = preprocess("a\n");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), lineFor(1) + "a\n");
  // Nothing was written to p.i, so reading it gives an empty string.
  EXPECT_EQ(out, "");
}

// The device /dev/full accepts the open and the buffered text; the error shows when the close
// flushes.
TEST_F(PreprocessedOutputTest, FailedFlushAtTheCloseIsFatal) {
  EXPECT_EXIT(
      {
        reportToStderr();
        setOutputName("/dev/full");
        openPreprocessorOutput();
        emitPreprocessedLine("a\n");
        closePreprocessorOutput();
      },
      ::testing::ExitedWithCode(12),
      "KJT0902: The output file /dev/full cannot be written");
}

TEST_F(PreprocessedOutputTest, OutputThatCannotBeCreatedIsFatal) {
  EXPECT_EXIT(
      {
        reportToStderr();
        setOutputName(dir_ + "/no/such/dir/p.i");
        openPreprocessorOutput();
      },
      ::testing::ExitedWithCode(12), "KJT0465: The output file for /P cannot be created");
}

TEST_F(PreprocessedOutputTest, ListedLinesAreCutForTheListing) {
  const struct {
    const char* name;
    std::string line, text;
    std::vector<uint32_t> pieces;  // lengths of the pieces, newline or splice included
  } cases[] = {
      {"200 characters", std::string(200, 'x'), std::string(200, 'x'), {98, 98, 9}},
      {"trigraph at the cut", std::string(94, 'x') + "?\?=" + std::string(10, 'y'),
       std::string(94, 'x') + "#" + std::string(10, 'y'), {96, 14}},
      {"short line", "abc", "abc", {4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    optionRecord.set(OPT_Ls);
    ASSERT_TRUE(openPrimarySource(write("p.c", c.line + "\n").c_str()));
    initInputState();
    std::vector<uint32_t> pieces;
    const char* pieceStart = nullptr;
    std::string text;
    for (int guard = 0; guard < 1000; ++guard) {
      if (needsNextChar(*lineReader.current)) nextChar();
      if (lineReader.endOfInput) break;
      // A new lineStart marks the next piece, and its length is taken before the reader goes on.
      if (lineReader.lineStart != pieceStart) pieces.push_back(lineReader.lineLength);
      pieceStart = lineReader.lineStart;
      text += *lineReader.current++;
    }
    EXPECT_EQ(text, c.text + "\n");
    EXPECT_EQ(pieces, c.pieces);
  }
}

}  // namespace
