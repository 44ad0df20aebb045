// Macro expansion as mqz7cc -P -Pd writes it: a table of expansion cases with their
// preprocessed output, and a peer check of standard-conforming sources against the
// host's GNU cpp (skipped where it is absent).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "e2e_test_support.h"

namespace {

struct ExpansionCase {
  const char* what;
  std::string source;
  std::string out;
  int exitCode;
};

RunResult preprocess(TempDirectory& work, const std::string& source) {
  work.writeFile("s.c", source);
  RunOptions options;
  options.env = {"TZ=UTC", "DPATH", "INCLUDE", "TMP=" + work.path()};
  options.workingDirectory = work.path();
  return runProgram(binDirectory() + "/mqz7cc", {"-P", "-Pd", "s.c"}, options);
}

TEST(MacroExpansion, PreprocessedOutputOfExpansions) {
  const ExpansionCase cases[] = {
      {"object-like; a blank after a replacement that meets a token",
       "#define N 10\nN;N N+(N)\n", "#line 2 \"s.c\"\n10 ; 10 10 +( 10 )\n", 0},
      {"a macro in its own replacement is not expanded again",
       "#define SELF SELF+1\nSELF\n", "#line 2 \"s.c\"\nSELF+1\n", 0},
      {"mutual recursion stops at the first repeated name",
       "#define A B\n#define B A\nA B\n", "#line 3 \"s.c\"\nA B\n", 0},
      {"function-like; arguments joined with single blanks; output from the line where it ends",
       "#define f(a) [a]\nf( x  /* c */ y\n z ) f\n(1)\n", "#line 3 \"s.c\"\n[x y z] [1]\n", 0},
      {"f(f)(1): the f from the argument is not expanded (as standard C)",
       "#define f(a) a\nf(f)(1)\n", "#line 2 \"s.c\"\nf (1)\n", 0},
      {"the macro's own name expands inside its argument",
       "#define f(a) a+1\nf(f(1))\n", "#line 2 \"s.c\"\n1+1 +1\n", 0},
      {"a name without ( stays; a / after it is read again",
       "#define f(a) a\nf/2 f;\n", "#line 2 \"s.c\"\nf/2 f;\n", 0},
      {"a function-like name at the end of the input stays", "#define f(a) a\nx f",
       "#line 2 \"s.c\"\nx f \n", 0},
      {"a comma gives two empty arguments", "#define g(a,b) <a|b>\ng(,)\n",
       "#line 2 \"s.c\"\n<|>\n", 0},
      {"# makes a literal of the argument's text",
       "#define str(s) #s\nstr( a  +  b ) str(\"x\\n\") str()\n",
       "#line 2 \"s.c\"\n\"a + b\" \"\\\"x\\\\n\\\"\" str( )\n"
       "s.c(2:0) : error KJT0402: The macro invocation has too few arguments or is not closed.\n",
       12},
      {"# after an expansion of the argument", "#define str(s) #s\n#define x(s) str(s)\n#define N 7\nx(N)\n",
       "#line 4 \"s.c\"\n\"7\"\n", 0},
      {"## glues; the glued name is rescanned",
       "#define cat(a,b) a##b\n#define xy done\ncat(x,y) cat(1,2) cat(,z) cat(w,)\n",
       "#line 3 \"s.c\"\ndone 12 z w\n", 0},
      {"an operand before ## is not expanded",
       "#define cat(a,b) a##b\n#define N 7\ncat(N,1)\n", "#line 3 \"s.c\"\nN1\n", 0},
      {"dynamic macros", "\n\n__LINE__ __FILE__ __FUNCTION__\n",
       "#line 3 \"s.c\"\n3 \"s.c\" \"\"\n", 0},
      {"the input ends inside the arguments: the invocation is written as read",
       "#define f(a) [a]\n#define N 5\nx f(N 2",
       "#line 3 \"s.c\"\nx f( 5 2 \n"
       "s.c(3:0) : error KJT0397: The macro argument runs past the end of the input before \")\".\n",
       12},
      {"too many arguments: reported, the invocation handed on",
       "#define f(a) [a]\nf(1,2)\n",
       "#line 2 \"s.c\"\n"
       "s.c(2:0) : error KJT0425: The macro invocation has too many arguments.\n"
       "f(1 ,2)\n",
       12},
  };
  for (const auto& c : cases) {
    TempDirectory work;
    RunResult r = preprocess(work, c.source);
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << r.err;
  }
}

// The token stream with white space normalised: runs become one blank, kept only
// between two characters of names and numbers.
std::string tokenStream(const std::string& text) {
  std::string squeezed, out;
  for (char c : text) {
    bool space = c == ' ' || c == '\n' || c == '\t';
    if (space && !squeezed.empty() && squeezed.back() == ' ') continue;
    squeezed += space ? ' ' : c;
  }
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (size_t i = 0; i < squeezed.size(); ++i) {
    if (squeezed[i] != ' ') {
      out += squeezed[i];
      continue;
    }
    if (!out.empty() && i + 1 < squeezed.size() && word(out.back()) && word(squeezed[i + 1])) out += ' ';
  }
  return out;
}

std::string withoutLineLines(const std::string& text) {
  std::string out, line;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\n') {
      line += text[i];
      continue;
    }
    if (line.rfind("#line", 0) != 0) out += line + "\n";
    line.clear();
  }
  return out;
}

std::string hostCpp(const std::string& file) {
  std::string command = "cpp -P -undef -nostdinc " + file + " 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

TEST(MacroExpansion, StandardSourcesMatchTheHostPreprocessor) {
  if (std::system("cpp --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no cpp on this host";
  for (const auto& entry : std::filesystem::directory_iterator(MACRO_PEER_DIRECTORY)) {
    std::ifstream in(entry.path());
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TempDirectory work;
    RunResult r = preprocess(work, source);
    EXPECT_EQ(r.exitCode, 0) << entry.path() << r.out;
    EXPECT_EQ(tokenStream(withoutLineLines(r.out)), tokenStream(hostCpp(entry.path().string())))
        << entry.path();
  }
}

}  // namespace
