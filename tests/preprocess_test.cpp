// The preprocessed output of small sources, written by mqz7cc -P -Pd to standard output:
// "#line" placement, margins and sequence columns, splices, trigraphs and comments.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "harness.h"

namespace {

// Runs mqz7cc on small sources and checks the exact text and the exit code. The table test takes
// rows of this struct, writes the source as s.c and reads the result from standard output; the
// second test reads the s.i file and then forces a write failure. Both start the program in the
// temporary directory, so the bare name s.c resolves there and appears unchanged in the "#line"
// text.
struct PreprocessCase {
  const char* what;
  std::vector<std::string> options;
  std::string source;
  std::string out;
};

TEST(Preprocess, OutputOfSmallSources) {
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
    // Declared inside the loop, so a row starts in its own directory and finds nothing left by the
    // one before.
    TempDirectory work;
    work.writeFile("s.c", c.source);
    RunOptions options;
    options.env = {"TZ=UTC", "DPATH", "INCLUDE", "TMP=" + work.path()};
    options.workingDirectory = work.path();
    std::vector<std::string> args = c.options;
    // The row's own options go first and the source name last.
    args.insert(args.end(), {"-P", "-Pd", "s.c"});
    RunResult r = runProgram(binDirectory() + "/mqz7cc", args, options);
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.exitCode, 0) << c.what << r.err;
  }
}

TEST(Preprocess, OutputFileIsWrittenAndAFailedFlushIsAnError) {
  TempDirectory work;
  work.writeFile("s.c", "int x;\n");
  RunOptions options;
  options.env = {"TZ=UTC", "DPATH", "INCLUDE", "TMP=" + work.path()};
  options.workingDirectory = work.path();
  RunResult r = runProgram(binDirectory() + "/mqz7cc", {"-P", "s.c"}, options);
  EXPECT_EQ(r.exitCode, 0);
  std::ifstream written(work.path() + "/s.i");
  // Stream buffer iterators keep blanks and newlines, which the comparison needs. The extra
  // parentheses stop the line from being parsed as a function declaration.
  std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "#line 1 \"s.c\"\nint x;\n");
  RunResult toFull = runProgram(binDirectory() + "/mqz7cc", {"-P", "-Pd", "s.c"},
                                [&] {
                                  // Changing a copy keeps the redirection out of the options used
                                  // above.
                                  RunOptions o = options;
                                  o.stdoutPath = "/dev/full";
                                  return o;
                                }());
  EXPECT_EQ(toFull.exitCode, 12);
}

}  // namespace
