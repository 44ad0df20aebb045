// Macro expansion as mqz7cc -P -Pd writes it: a table of expansion cases with their
// preprocessed output, and a peer check of standard-conforming sources against the
// host's GNU cpp (skipped where it is absent).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "e2e_test_support.h"
#include "random_macro_programs_test_support.h"

namespace {

// Runs mqz7cc's preprocessor on small sources and judges the result in two ways. The table test
// compares the whole output and exit code of each case with text written by hand. The peer tests
// go through differenceFromHost, which tokenizes both preprocessors' texts and then compares what
// token_dump reports for the source and for the host's expansion of it. The helpers between them
// remove what may differ without meaning: splices, blanks, #line lines and positions. Each
// comparison works in a temporary directory of its own, where the source is s.c.
struct ExpansionCase {
  const char* what;
  std::string source;
  std::string out;
  int exitCode;
};

// differenceFromHost relies on this call leaving the source in the work directory as s.c: hostCpp
// and token_dump read that file afterwards, so it has to run first.
RunResult preprocess(TempDirectory& work, const std::string& source) {
  return compileSource(work, source, {"-P", "-Pd"});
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
       "#define f(a) a+1\nf(f(1))\n", "#line 2 \"s.c\"\n1+1+1\n", 0},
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
      {"no token joins across the boundary of an argument or a replacement",
       "#define NEG(x) -x\n#define ADDR(x) &x\n#define A(x) a x\n#define REV(a,b) b a\n"
       "#define cat(a,b) a##b\nNEG(-y) ADDR(&m) A(y) REV(1,2) cat(x,y)cat(1,2)\n",
       "#line 6 \"s.c\"\n- -y & &m a y 2 1 xy 12\n", 0},
      {"constants inside arguments are checked once, when the body is read",
       "#define ID(x) x\n#define cat(a,b) a##b\nID(1e5) ID(1.0f) cat(0x,1F) ID(09)\n",
       "#line 3 \"s.c\"\n1e5 1.0f 0x1F 09\n"
       "s.c(3:3) : error KJT0416: The integer constant is not valid.\n",
       12},
      {"parentheses from an entered argument are not counted; the invocation ends in its own text",
       "#define G(x) [x]\n#define RP )\n#define K(a) G(a)\nK(1 RP) x\nend\n",
       "#line 4 \"s.c\"\n[1 )] x\nend\n", 0},
      {"a name excluded where an argument reads it stays excluded after the invocation leaves "
       "that text (as standard C)",
       "#define f(s) [s]\n#define g f( g\ng );\n#define h(x) f( h(x)\nh(1) );\n",
       "#line 3 \"s.c\"\n[g] ;\n\n[h(1)] ;\n", 0},
      {"such an invocation that the input leaves open ends with its message, the name not "
       "expanded again",
       "#define f(s)\n#define g f( g\ng\n",
       "#line 3 \"s.c\"\n"
       "s.c(3:0) : error KJT0397: The macro argument runs past the end of the input before \")\".\n"
       "f(g \n",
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
    // Both checks are EXPECT, so a failing case does not keep the later ones from running; the
    // case's description tells them apart.
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << r.err;
  }
}

// The text with its lines spliced: a backslash, blanks and a newline join two lines
// (the /P text keeps the splices of the source).
std::string spliced(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Blanks are skipped only behind a backslash; for other characters end stays at i + 1.
    size_t end = i + 1;
    while (text[i] == '\\' && end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
    // Moving i to the newline drops the backslash, the blanks and, with the loop's ++i, the
    // newline itself: "5\", two blanks, newline and "6" become "56". A backslash that no line end
    // follows is kept, and so are the blanks after it.
    if (text[i] == '\\' && end < text.size() && text[end] == '\n') i = end;
    else out += text[i];
  }
  return out;
}

// The preprocessing tokens of a text, each as spelled: names, numbers, literals and
// punctuators taken longest first.
std::vector<std::string> ppTokens(const std::string& source) {
  // Splices go first, since one may stand inside a token: "<\", newline, "<=" has to come out as
  // the single token "<<=".
  const std::string text = spliced(source);
  // The first match wins, so a longer spelling must stand before its own prefix: "<<=" before
  // "<<", "..." before a lone dot.
  static const char* const punctuators[] = {
      "...", "<<=", ">>=", "->", "++", "--", "<<", ">>", "<=", ">=", "==", "!=", "&&", "||",
      "*=",  "/=",  "%=",  "+=", "-=", "&=", "^=", "|=", "##"};
  // The casts matter for bytes above 127: isalnum and its relatives are undefined for negative
  // values other than EOF.
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    size_t start = i;
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    // A preprocessing number is wider than a valid constant: "1.2.3" and "1e+5" are one token
    // each, while "1+5" gives three. Looking at text[i - 1] is in range because the first
    // character is a digit or a dot, never a sign.
    if (digit(c) || (c == '.' && i + 1 < text.size() && digit(text[i + 1]))) {
      while (i < text.size() && (word(text[i]) || text[i] == '.' ||
                                 ((text[i] == '+' || text[i] == '-') && (text[i - 1] == 'e' || text[i - 1] == 'E'))))
        ++i;
    } else if (c == '"' || c == '\'' || (c == 'L' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\''))) {
      // From here c is the closing quote to look for; start still points at the L, so the prefix
      // stays part of the token.
      if (c == 'L') c = text[++i];
      // An escaped quote does not end the literal, and an unclosed literal ends at its line. At
      // the end of the text i may pass text.size(); substr below cuts the length to what is there.
      for (++i; i < text.size() && text[i] != c && text[i] != '\n'; ++i)
        if (text[i] == '\\') ++i;
      ++i;
    } else if (word(c)) {
      while (i < text.size() && word(text[i])) ++i;
    } else {
      // One character is the default; a match in the table replaces it.
      i += 1;
      for (const char* p : punctuators)
        if (text.compare(start, std::strlen(p), p) == 0) {
          i = start + std::strlen(p);
          break;
        }
    }
    tokens.push_back(text.substr(start, i - start));
  }
  return tokens;
}

// The host is run with -P and writes no line markers, so the #line lines must go before the tokens
// are compared.
std::string withoutLineLines(const std::string& text) {
  std::string out, line;
  // The extra round at text.size() flushes a last line that has no newline. A text that does end
  // in one gains an empty line, which ppTokens ignores.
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

// The host's /P text; accepted is false when the host refused the source.
std::string hostCpp(const std::string& file, bool* accepted = nullptr) {
  std::string command =
      "cpp -P -undef -nostdinc -std=c89 -funsigned-char " + file + " 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  // Without a pipe, accepted keeps the caller's value, which differenceFromHost sets to false
  // beforehand.
  if (!pipe) return {};
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int status = pclose(pipe);
  if (accepted) *accepted = status == 0;
  return out;
}

// The tokens that the parser receives, without their positions.
std::string compiledTokens(TempDirectory& work, const std::string& name) {
  RunOptions options;
  options.env = {"DPATH", "TZ=UTC"};
  options.workingDirectory = work.path();
  RunResult r = runProgram(binDirectory() + "/token_dump", {name}, options);
  std::string out, line;
  std::istringstream lines(r.out);
  while (std::getline(lines, line)) out += line.substr(line.find(' ') + 1) + "\n";
  // With the exit code in the text, two runs with equal tokens but different outcomes still
  // compare unequal.
  return out + "exit " + std::to_string(r.exitCode) + "\n";
}

bool hostCppPresent() { return std::system("cpp --version >/dev/null 2>&1") == 0; }

// Both the /P text and the tokens that compile mode hands to the parser are those of
// the host's preprocessor; "" when they are (or when the host refuses the source), else
// what differs.
std::string differenceFromHost(const std::string& source) {
  TempDirectory work;
  RunResult r = preprocess(work, source);
  bool accepted = false;
  std::string host = hostCpp(work.path() + "/s.c", &accepted);
  // This comes before the look at our own exit code, so a source that the host refuses may fail
  // here too without counting as a difference.
  if (!accepted) return "";
  if (r.exitCode != 0) return "exit code " + std::to_string(r.exitCode) + ":\n" + r.out;
  if (ppTokens(withoutLineLines(r.out)) != ppTokens(host))
    return "/P text:\n" + r.out + "host:\n" + host;
  // The host's text is already expanded, so token_dump on it gives the tokens that its own
  // expansion of s.c has to reach.
  work.writeFile("host.c", host);
  std::string compiled = compiledTokens(work, "s.c");
  if (compiled != compiledTokens(work, "host.c")) return "compiled tokens:\n" + compiled;
  return "";
}

TEST(MacroExpansion, StandardSourcesMatchTheHostPreprocessor) {
  if (!hostCppPresent()) GTEST_SKIP() << "no cpp on this host";
  // Every entry of the directory is a case of its own; a new source there needs no change here.
  for (const auto& entry : std::filesystem::directory_iterator(MACRO_PEER_DIRECTORY)) {
    EXPECT_EQ(differenceFromHost(fileText(entry.path())), "") << entry.path();
  }
}

TEST(MacroExpansion, ThousandsOfNestedUnclosedInvocationsFinishFast) {
  constexpr int nesting = 5000;
  std::string source = "#define f(a) [a]\n";
  // No parenthesis is ever closed, so each of the 5000 invocations runs to the end of the input.
  for (int i = 0; i < nesting; ++i) source += "f(";
  TempDirectory work;
  auto started = std::chrono::steady_clock::now();
  RunResult r = preprocess(work, source + "x\n");
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(r.exitCode, 12);
  std::vector<std::string> tokens = ppTokens(withoutLineLines(r.out));
  // No invocation can be expanded, so each name must be written out exactly once, neither lost nor
  // repeated.
  EXPECT_EQ(std::count(tokens.begin(), tokens.end(), "f"), nesting);
  EXPECT_EQ(std::count(tokens.begin(), tokens.end(), "KJT0402"), nesting - 1);
  EXPECT_LT(seconds, 10.0);  // once each level collected all that followed it: minutes
}

// Programs go to the preprocessors in batches; the programs of a batch that differs
// are compared one by one to name the seeds.
TEST(MacroExpansion, RandomProgramsMatchTheHostPreprocessor) {
  if (!hostCppPresent()) GTEST_SKIP() << "no cpp on this host";
  // Thirty batches cover the seeds 1 to 300; the last one starts at 291.
  constexpr uint32_t programs = 300, batch = 10;
  for (uint32_t first = 1; first <= programs; first += batch) {
    std::string source;
    for (uint32_t seed = first; seed < first + batch; ++seed) source += randomMacroProgram(seed);
    if (differenceFromHost(source).empty()) continue;
    for (uint32_t seed = first; seed < first + batch; ++seed) {
      // Built again from its seed, which must give the same program as in the batch.
      std::string program = randomMacroProgram(seed);
      EXPECT_EQ(differenceFromHost(program), "") << "seed " << seed << ":\n" << program;
    }
    // Fails even if each program agrees on its own, as the programs of a batch share one source
    // and their macros can affect each other.
    ADD_FAILURE() << "the batch of seeds from " << first << " differs";
    return;
  }
}

}  // namespace
