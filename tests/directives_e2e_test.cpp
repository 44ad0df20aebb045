// Directives through mqz7cc -P -Pd: the preprocessed output (messages are printed in
// between) and the exit code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_test_support.h"

namespace {

// One row of a table: source is compiled as s.c and its whole standard output has to equal out. In
// these tables exitCode is 0 for a run without messages, 4 when there were only warnings and 12
// when there was an error.
struct DirectiveCase {
  // Names the row in the failure text, since the assertions sit in a shared loop.
  const char* what;
  std::string source;
  std::string out;
  int exitCode;
};

struct IncludeFile {
  // Relative to the work directory, which is also the directory that INCLUDE names.
  const char* name;
  const char* text;
};

// The include files are written first, because the compiler reads them during the run. Passing the
// work directory as the include directory lets both "q.h" and <a.h> be found there.
RunResult preprocess(TempDirectory& work, const std::string& source,
                     const std::vector<IncludeFile>& files = {}) {
  for (const IncludeFile& f : files) work.writeFile(f.name, f.text);
  return compileSource(work, source, {"-P", "-Pd"}, work.path());
}

// The work directory's name differs from run to run.
std::string withoutDirectory(std::string text, const std::string& directory) {
  // The slash goes too, so that DIR/h.h becomes h.h. Each erase shortens the text, which ends the
  // loop.
  for (size_t at; (at = text.find(directory + "/")) != std::string::npos;)
    text.erase(at, directory.size() + 1);
  return text;
}

// Each row gets a new directory, so nothing written for one row can be found by the next. The
// EXPECT checks let the remaining rows run after a failure.
void runCases(const std::vector<DirectiveCase>& cases) {
  for (const DirectiveCase& c : cases) {
    TempDirectory work;
    RunResult r = preprocess(work, c.source);
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << r.err;
  }
}

TEST(Directives, ConditionalGroups) {
  runCases({
      {"nested groups", "#if 1\n#if 0\na\n#else\nb\n#endif\n#else\nc\n#endif\nd\n",
       "#line 5 \"s.c\"\nb\n#line 10\nd\n", 0},
      {"an #elif chain", "#if 0\na\n#elif 0\nb\n#elif 1\nc\n#else\nd\n#endif\n",
       "#line 6 \"s.c\"\nc\n", 0},
      {"#ifdef and #ifndef", "#define M\n#ifdef M\na\n#endif\n#ifndef M\nb\n#else\nc\n#endif\n",
       "#line 3 \"s.c\"\na\n#line 8\nc\n", 0},
      {"#else after #else", "#if 1\na\n#else\nb\n#else\nc\n#endif\n",
       "#line 2 \"s.c\"\na\ns.c(5:0) : error KJT0411: #else has no open #if, or follows another "
       "#else.\n",
       12},
      {"#elif after #else", "#if 0\n#else\nb\n#elif 1\nc\n#endif\n",
       "#line 3 \"s.c\"\nb\ns.c(4:2) : error KJT0410: #elif has no open #if, or follows #else.\n\nc\n",
       12},
      {"an unbalanced #endif", "a\n#endif\nb\n",
       "#line 1 \"s.c\"\na\ns.c(2:2) : error KJT0412: #endif has no open #if.\n\nb\n", 12},
      {"a missing #endif", "#if 1\na\n",
       "#line 2 \"s.c\"\na\ns.c(2:0) : error KJT0408: The input ends inside a conditional "
       "directive; #endif is missing.\n",
       12},
      {"a missing #endif in a skipped group", "#if 0\na\n",
       "s.c(2:0) : error KJT0408: The input ends inside a conditional directive; #endif is "
       "missing.\n",
       12},
  });
}

// Arithmetic is 32 bits wide: -1 < 0u is false because -1 converts to 4294967295, and shift counts
// past 31 are not reduced, so 1 << 32 is 0 and -8 >> 40 is -1. Dividing the most negative value by
// -1 has to wrap to itself, where a plain division on an x86 host would trap. An error does not
// always drop the group: 1/0 counts as 0 and skips it, while 0u - 1 and a malformed expression
// keep it.
TEST(Directives, IfExpressions) {
  runCases({
      {"defined with and without parentheses",
       "#define X\n#if defined X && defined(X) && !defined Y\nyes\n#endif\n",
       "#line 3 \"s.c\"\nyes\n", 0},
      {"character constants and unsigned comparison",
       "#if 'A' == 65 && !(-1 < 0u) && (1 << 32) == 0 && (-8 >> 40) == -1\nyes\n#endif\n",
       "#line 2 \"s.c\"\nyes\n", 0},
      {"division by zero", "#if 1/0\nno\n#endif\n",
       "s.c(1:6) : error KJT0118: Division by zero; the value 0 is used.\n", 12},
      {"short-circuit operands are not evaluated", "#if 1 || 1/0\nyes\n#endif\n",
       "#line 2 \"s.c\"\nyes\n", 0},
      {"unsigned subtraction below 0", "#if 0u - 1\nyes\n#endif\n",
       "s.c(1:8) : error KJT0417: The value is outside the range of an integer constant.\n"
       "#line 2 \"s.c\"\nyes\n",
       12},
      {"the most negative value by -1", "#if (-2147483647 - 1) / -1 < 0 && (-2147483647 - 1) % -1 == 0\nyes\n#endif\n",
       "#line 2 \"s.c\"\nyes\n", 0},
      {"a malformed expression compiles its group", "#if 1 +\nyes\n#endif\n",
       "s.c(1:8) : error KJT0424: The expression of #if or #elif is not valid.\n"
       "#line 2 \"s.c\"\nyes\n",
       12},
      {"macros in the expression", "#define N 4\n#define F(x) ((x) * 2)\n#if F(N) == 8\nyes\n#endif\n",
       "#line 4 \"s.c\"\nyes\n", 0},
  });
}

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A parser that called itself once for each level would need 10000 nested calls here. The blank in
// "- " keeps two minus signs from forming one -- token, and an even number of them leaves the
// value 1. The #elif case follows a group already taken, so its 1/0 must give no message. In the
// last case the error is at column 10006: "#if " fills 4 columns, the parentheses end at 10004 and
// the 1 is at 10005.
TEST(Directives, DeeplyNestedConditions) {
  const int depth = 10000;
  const std::string open = repeated("(", depth), close = repeated(")", depth);
  runCases({
      {"parentheses", "#if " + open + "1" + close + "\nyes\n#endif\n", "#line 2 \"s.c\"\nyes\n", 0},
      {"unary operators", "#if " + repeated("- ", depth) + "1\nyes\n#endif\n",
       "#line 2 \"s.c\"\nyes\n", 0},
      {"conditionals after the colon", "#if " + repeated("0 ? 1 : ", depth) + "2 == 2\nyes\n#endif\n",
       "#line 2 \"s.c\"\nyes\n", 0},
      {"conditionals between ? and :", "#if " + repeated("1 ? ", depth) + "3" + repeated(" : 0", depth) +
       " == 3\nyes\n#endif\n", "#line 2 \"s.c\"\nyes\n", 0},
      {"parentheses in an #elif read for its syntax",
       "#if 1\nyes\n#elif " + open + "1/0" + close + "\nno\n#endif\n", "#line 2 \"s.c\"\nyes\n", 0},
      {"parentheses left open", "#if " + open + "1\nyes\n#endif\n",
       "s.c(1:10006) : error KJT0424: The expression of #if or #elif is not valid.\n"
       "#line 2 \"s.c\"\nyes\n", 12},
  });
}

TEST(Directives, LineAndError) {
  runCases({
      {"#line with a file name gives one #line line", "a\n#line 10 \"f.c\"\nb\nc\n",
       "#line 1 \"s.c\"\na\n#line 10 \"f.c\"\nb\nc\n", 0},
      {"#line with a number", "a\n#line 20\nb\n", "#line 1 \"s.c\"\na\n#line 20\nb\n", 0},
      {"#line names the file for __FILE__ and for messages",
       "#line 10 \"f.c\"\n__FILE__ __LINE__\n#error here\n#line 30\n__FILE__\n",
       "#line 10 \"f.c\"\n\"f.c\" 10\nf.c(11:0) : error KJT0427: #error here\n#line 30\n\"f.c\"\n", 12},
      {"a #line name's backslashes, halved, are doubled again by __FILE__",
       "#line 7 \"c:\\\\d\\\\g.c\"\n__FILE__\n#if 1/0\n#endif\n",
       "#line 7 \"c:\\d\\g.c\"\n\"c:\\\\d\\\\g.c\"\n"
       "c:\\d\\g.c(8:6) : error KJT0118: Division by zero; the value 0 is used.\n",
       12},
      {"#error", "a\n#error stop  here\nb\n",
       "#line 1 \"s.c\"\na\ns.c(2:0) : error KJT0427: #error stop  here\nb\n", 12},
      {"unknown directives", "# 5 \"x\"\na\n",
       "s.c(1:3) : warning KJT0430: The directive 5 is not recognized; the line is ignored.\n"
       "#line 2 \"s.c\"\na\n",
       4},
  });
}

TEST(Directives, LineNamesStayWithTheirFile) {
  TempDirectory work;
  RunResult r = preprocess(work, "#include \"h.h\"\n__FILE__\n#error main\n",
                           {{"h.h", "#line 5 \"hh.h\"\n__FILE__\n#error inc\n"}});
  EXPECT_EQ(withoutDirectory(r.out, work.path()),
            "#line 5 \"hh.h\"\n\"hh.h\"\nhh.h(6:0) : error KJT0427: #error inc\n"
            "#line 2 \"s.c\"\n\"s.c\"\ns.c(3:0) : error KJT0427: #error main\n");
  EXPECT_EQ(r.exitCode, 12) << r.err;
}

// Blank and tab are the only white space a directive may hold between its tokens, so these two
// characters count as unexpected text there. The reported column is that of the character itself:
// in "#if 1\f" it is 6. In skipped groups and in ordinary text they are plain blanks, where a
// leading one is dropped and one between tokens is kept.
TEST(Directives, VerticalTabAndFormFeedAreInvalidInDirectives) {
  // Tails of messages used by several rows; each row puts the file, line and column before them.
  const std::string notValid = "error KJT0424: The expression of #if or #elif is not valid.\n";
  const std::string ignored = "warning KJT0405: The text after the end of the directive is ignored.\n";
  runCases({
      {"after an #if expression", "#if 1\f\nx\n#endif\n", "s.c(1:6) : " + notValid + "#line 2 \"s.c\"\nx\n", 12},
      {"inside an #if expression", "#if 1 +\v2\nx\n#endif\n", "s.c(1:8) : " + notValid + "#line 2 \"s.c\"\nx\n", 12},
      {"after #endif", "#if 1\n#endif\v\n", "s.c(2:7) : " + ignored, 4},
      {"before the directive name", "#\fdefine C\nC\n",
       "s.c(1:2) : warning KJT0430: The directive \f is not recognized; the line is ignored.\n"
       "#line 2 \"s.c\"\nC\n", 4},
      {"before the name of #ifdef", "#ifdef\vA\ny\n#endif\n",
       "s.c(1:7) : error KJT0409: #ifdef must be followed by an identifier.\n#line 2 \"s.c\"\ny\n", 12},
      {"after the #line number", "#line 40\f\nw\n",
       "s.c(1:9) : warning KJT0403: The text after the #line number is not a string literal; it is "
       "ignored.\n#line 40 \"s.c\"\nw\n", 4},
      {"skipped lines keep them as blanks", "#if 0\n\f# \vif 1\n\v#endif\n#else\nq\n#endif\n",
       "#line 5 \"s.c\"\nq\n", 0},
      {"outside directives they are blanks", "\va\f\vb\n", "#line 1 \"s.c\"\na\f\vb\n", 0},
  });
}

// '\q' has the value of q, so the condition holds and only a warning is left, with exit code 4. In
// the second case the backslash does not join the lines: the #endif below is still read as a
// directive, and no message about a missing one is expected.
TEST(Directives, UnrecognisedEscapesInConditions) {
  // Builds the expected warning around the sequence as the compiler prints it, backslash included.
  auto escape = [](const std::string& sequence) {
    return "warning KJT0418: The escape sequence \"" + sequence +
           "\" is not recognized; it stands for the character after the backslash, or for the "
           "backslash itself at the end of the line.\n";
  };
  runCases({
      {"a letter after the backslash", "#if '\\q' == 'q'\nyes\n#endif\n",
       "s.c(1:7) : " + escape("\\q") + "#line 2 \"s.c\"\nyes\n", 4},
      {"a backslash at the end of the line", "#if '\\\n#endif\n",
       "s.c(1:7) : " + escape("\\") +
           "s.c(1:7) : error KJT0419: The character constant does not end before the end of the line.\n",
       12},
  });
}

TEST(Directives, IncludeThroughMacros) {
  TempDirectory work;
  RunResult r = preprocess(work,
                           "#define Q \"q.h\"\n#define A <a.h>\n#include Q\n#include A\n"
                           "#include \"q.h\"\nend\n",
                           {{"q.h", "quoted\n"}, {"a.h", "angled\n"}});
  // The directory is taken out of the output first, so that the expected text can name the headers
  // without it.
  EXPECT_EQ(withoutDirectory(r.out, work.path()),
            "#line 1 \"q.h\"\nquoted\n#line 1 \"a.h\"\nangled\n#line 1 \"q.h\"\nquoted\n"
            "#line 6 \"s.c\"\nend\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace
