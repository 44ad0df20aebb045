// The preprocessed output of small sources, written by mqz7cc -P -Pd to standard output:
// "#line" placement, margins and sequence columns, splices, trigraphs and comments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "e2e_test_support.h"

namespace {

// Runs mqz7cc over sources written into a temporary directory and compares what it prints, or the
// file it leaves, with an exact expected text. The table tests pass rows of this struct through
// preprocessSource, while the flush and pipe tests build their own RunOptions and call runProgram
// directly. The long inputs come from blankSeparated, and cutAtWidth derives the expected output
// from the same input, so the two must agree on lengths to the character.
struct PreprocessCase {
  const char* what;
  std::vector<std::string> options;
  std::string source;
  std::string out;
};

RunResult preprocessSource(const std::vector<std::string>& extraOptions, const std::string& source) {
  TempDirectory work;
  std::vector<std::string> options = extraOptions;
  options.insert(options.end(), {"-P", "-Pd"});
  return compileSource(work, source, options);
}

TEST(Preprocess, OutputOfSmallSources) {
  // The \? escapes keep the compiler of this test from replacing the trigraphs itself, so mqz7cc
  // receives plain question marks. Columns in -Sg and -Sq count from 1: -Sg3,8 keeps 345678 of
  // 1234567890, and -Sq5,6 removes 56 from it.
  const PreprocessCase cases[] = {
      {"blank lines become a #line line", {}, "a\n\n\n\n\n\nb\n", "#line 1 \"s.c\"\na\n#line 7\nb\n"},
      {"one blank line stays a newline", {}, "a\n\nc\n", "#line 1 \"s.c\"\na\n\nc\n"},
      {"a trigraph for backslash splices; the splice stays", {}, "c ?\?( d ?\?/\ne\n",
       "#line 1 \"s.c\"\nc [ d \\\ne\n"},
      {"trigraphs in strings", {}, "\"x?\?=y\" ?\?x\n", "#line 1 \"s.c\"\n\"x#y\" ?\?x\n"},
      {"comments become one blank", {}, "  /* c */ f /* g */ h\n", "#line 1 \"s.c\"\nf   h\n"},
      {"with -Pc comments stay", {"-Pc"}, "f /* g */ h\n", "#line 1 \"s.c\"\nf /* g */ h\n"},
      {"a file without a final newline", {}, "x", "#line 1 \"s.c\"\nx\n"},
      {"margins", {"-Sg3,8"}, "1234567890\nab\n", "#line 1 \"s.c\"\n345678\n"},
      {"sequence columns", {"-Sq5,6"}, "1234567890\nabcdefgh\n", "#line 1 \"s.c\"\n12347890\nabcdgh\n"},
      {"carriage returns before newlines", {}, "a\r\nb\r\n", "#line 1 \"s.c\"\na\nb\n"},
      {"the end-of-file mark is dropped", {}, "a\n\x1A", "#line 1 \"s.c\"\na\n"},
  };
  for (const auto& c : cases) {
    RunResult r = preprocessSource(c.options, c.source);
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.exitCode, 0) << c.what << r.err;
  }
}

// An output line longer than the width goes on after a backslash and newline.
std::string cutAtWidth(const std::string& line) {
  constexpr size_t width = 65535;
  std::string out;
  size_t at = 0;
  // A piece holds one character less than the width because the backslash takes the last column.
  // The comparison is strict, so a line of exactly 65535 characters stays whole, while one of
  // 70003 becomes 65534 and a backslash, then 4469.
  for (; line.size() - at > width; at += width - 1) out += line.substr(at, width - 1) + "\\\n";
  return out + line.substr(at) + "\n";
}

std::string blankSeparated(size_t length) {
  std::string text;
  while (text.size() < length) text += "x ";
  // The loop adds two characters at a time and overshoots an odd length by one, which this trims.
  // An even length therefore ends in a blank, and whatever is appended next starts a new token.
  text.resize(length);
  return text;
}

TEST(Preprocess, LongLinesAreReadWhole) {
  const std::string line70k = blankSeparated(70000) + "end";
  const std::string line1m = blankSeparated(1000000) + "end";
  const PreprocessCase cases[] = {
      {"a line longer than the output width", {}, line70k + "\nafter\n",
       "#line 1 \"s.c\"\n" + cutAtWidth(line70k) + "#line 2\nafter\n"},
      {"a line of a million characters", {}, line1m + "\n#error after\n",
       "#line 1 \"s.c\"\n" + cutAtWidth(line1m) + "s.c(2:0) : error KJT0427: #error after\n"},
      {"a margin of 65535 keeps the whole line", {"-Sg2,65535"}, "_" + line70k + "\n",
       "#line 1 \"s.c\"\n" + cutAtWidth(line70k)},
      {"a sequence field to 65535 ends at the line's end", {"-Sq5,65535"}, "abc " + line70k + "\nb\n",
       "#line 1 \"s.c\"\nabc \nb\n"},
  };
  for (const auto& c : cases) {
    RunResult r = preprocessSource(c.options, c.source);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing up to a megabyte of text; the
    // two sizes are reported instead.
    EXPECT_TRUE(r.out == c.out) << c.what << ": " << r.out.size() << " bytes, not " << c.out.size();
    // The exit code is derived from the expected text, so a row whose output contains the word
    // "error" for another reason would also have to exit with 12.
    EXPECT_EQ(r.exitCode, c.out.find("error") == std::string::npos ? 0 : 12) << c.what << r.err;
  }
}

// Plain text that ends near the output width, then a macro's expansion and more text.
TEST(Preprocess, OutputLinesAroundTheWidth) {
  // The even length makes the filler end in a blank. Otherwise M would join the preceding x into
  // one identifier and not be expanded.
  const std::string filler = blankSeparated(65000);
  // Filler and body together make 65534, 65535 or 65536 characters, and " z" adds two more.
  // Without it just the last of the three is cut; with it all three are.
  for (int overWidth : {-1, 0, 1}) {
    for (const std::string& after : {std::string(" z"), std::string()}) {
      // Adding -1 to a size_t wraps around and still gives the right count, 534.
      std::string body(65535 - filler.size() + overWidth, 'y');
      RunResult r = preprocessSource({}, "#define M " + body + "\n" + filler + "M" + after + "\n");
      std::string expected = "#line 2 \"s.c\"\n" + cutAtWidth(filler + body + after);
      EXPECT_TRUE(r.out == expected) << overWidth << after << ": " << r.out.substr(r.out.size() - 20);
      EXPECT_EQ(r.exitCode, 0) << overWidth << after << r.err;
    }
  }
}

TEST(Preprocess, OutputFileIsWrittenAndAFailedFlushIsAnError) {
  TempDirectory work;
  work.writeFile("s.c", "int x;\n");
  RunOptions options;
  options.env = {"TZ=UTC", "DPATH", "INCLUDE", "TMP=" + work.path()};
  options.workingDirectory = work.path();
  // Without -Pd the result goes to s.i in the working directory instead of standard output.
  RunResult r = runProgram(binDirectory() + "/mqz7cc", {"-P", "s.c"}, options);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(fileText(work.path() + "/s.i"), "#line 1 \"s.c\"\nint x;\n");
  RunResult toFull = runProgram(binDirectory() + "/mqz7cc", {"-P", "-Pd", "s.c"},
                                [&] {
                                  // The copy leaves the outer options unchanged. Writes to
                                  // /dev/full fail for lack of space, which has to surface as exit
                                  // code 12.
                                  RunOptions o = options;
                                  o.stdoutPath = "/dev/full";
                                  return o;
                                }());
  EXPECT_EQ(toFull.exitCode, 12);
}

// A process that writes the text into the named pipe in pieces smaller than a block.
pid_t startPipeWriter(const std::string& name, const std::string& text) {
  pid_t child = fork();
  if (child != 0) return child;
  // Opening a pipe for writing blocks until a reader opens it, so this wait has to happen in the
  // child.
  int fd = open(name.c_str(), O_WRONLY);
  for (size_t at = 0; fd >= 0 && at < text.size(); at += 1000)
    if (write(fd, text.data() + at, std::min<size_t>(1000, text.size() - at)) < 0) break;
  // _exit skips the exit handlers and the stdio buffers inherited from the test process, which
  // would otherwise run or be flushed twice.
  _exit(0);
}

std::string numberedLines(const char* name, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "int " + std::string(name) + std::to_string(i) + ";\n";
  return text;
}

// The primary source and an include file, each several blocks long, read from pipes.
TEST(Preprocess, SourcesAreReadWholeFromPipes) {
  TempDirectory work;
  const std::string header = work.path() + "/h.h";
  const std::string included = numberedLines("w", 700);
  const std::string rest = numberedLines("v", 900);
  ASSERT_EQ(mkfifo((work.path() + "/s.c").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(header.c_str(), 0600), 0);
  // Both writers must be running before mqz7cc starts, since its opening of a pipe waits for the
  // other end. The texts are 8890 bytes of v lines and 6890 of w lines.
  pid_t writers[] = {startPipeWriter(work.path() + "/s.c", "#include \"" + header + "\"\n" + rest),
                     startPipeWriter(header, included)};
  RunOptions options;
  options.env = {"TZ=UTC", "DPATH", "INCLUDE", "TMP=" + work.path()};
  options.workingDirectory = work.path();
  RunResult r = runProgram(binDirectory() + "/mqz7cc", {"-P", "-Pd", "s.c"}, options);
  for (pid_t writer : writers) {
    // The signal has to precede waitpid, or a blocked writer would hang the test. A writer that
    // has already finished keeps its process id until it is waited for, so the signal cannot reach
    // another process.
    kill(writer, SIGKILL);  // one that waits for a reader which never came
    waitpid(writer, nullptr, 0);
  }
  std::string expected =
      "#line 1 \"" + header + "\"\n" + included + "#line 2 \"s.c\"\n" + rest;
  EXPECT_TRUE(r.out == expected) << firstDifference(r.out, expected);
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace
