/*
 * Feeds whole argument lists to the command-line parser and compares what it left in the global
 * state, rendered as one line of text, with the expected text. Table rows start from reset
 * globals, since the parser writes to shared state. Rows that must be refused run in a child
 * process, because a refusal ends the process. Separate tests cover the source name given to the
 * messages and the upper-casing in place.
 */
#include "driver/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/messages.h"
#include "model/compilation_state.h"

namespace {

// What a parse left, in one line.
std::string parsed() {
  const BackEndCommandLine& cl = backEndCommandLine;
  std::string text = "level " + std::to_string(cl.level) + " streams";
  for (const char* name : cl.wcodeStreamNames) text += std::string(" ") + name;
  if (cl.useSharedMemory) text += " M";
  if (asmListingRequested()) text += std::string(" A ") + cl.asmListingPath;
  if (objectFileRequested()) text += std::string(" O ") + cl.objectFilePath;
  if (commandLineState.optionArgumentIndex[CL_S] != 0)
    text += " stem " + std::string(commandLineState.sourceNameStem,
                                   commandLineState.sourceNameStemLength);
  return text;
}

// The arguments after the program's name, copied: the parser upper-cases options in place.
void parse(const std::vector<std::string>& args) {
  // Static, so that pointers into the arguments that outlast the parse stay valid until the next
  // call.
  static std::vector<std::string> kept;
  kept = args;
  kept.insert(kept.begin(), "qwopt");
  std::vector<char*> argv;
  // The pointers are taken only after the insert, which may move the strings and would leave
  // earlier pointers dangling.
  for (std::string& a : kept) argv.push_back(a.data());
  argv.push_back(nullptr);
  parseCommandLine(int(kept.size()), argv.data());
}

void parseReportingOnStderr(const std::vector<std::string>& args) {
  // Without the flush, text still buffered for stdout would come out on stderr after the
  // redirection.
  std::fflush(stdout);
  dup2(2, 1);  // a death test matches what the child wrote on stderr
  parse(args);
}

class BackEndCommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetMessages();
    resetCompilationState();
    backEndCommandLine = BackEndCommandLine{};
  }
};

const std::string abc = "streams a b c";
const char refused[] = "refused";

TEST_F(BackEndCommandLineTest, TheGrammarTakesOrRefusesEachCommandLine) {
  // Lengths at the limits: 127 characters for a stream name, 260 for a path and 256 for a stem are
  // accepted, one more is refused. A base of 124 is refused too, although with .wh it would make
  // 127.
  const std::string name127(127, 'n'), base123(123, 'f'), path260(260, 'p'), stem256(256, 's');
  struct Case {
    std::vector<std::string> args;
    std::string result;  // parsed(), or "refused": message 35 and exit code 16
  };
  // The rows also pin down precedence: three names given directly win over -F, even when its base
  // is too long, while a single name gives way to it. Arguments after -D are ignored, so a leading
  // -D leaves no names and is refused.
  const Case cases[] = {
      {{"a", "b", "c"}, "level 3 " + abc},
      {{"-i", "1", "a", "b", "c"}, "level 1 " + abc},
      {{"/I", "7", "a", "b", "c"}, "level 3 " + abc},
      {{"(I", "29", "a", "b", "c"}, "level 2 " + abc},
      {{"-I", "", "a", "b", "c"}, "level 3 " + abc},
      {{"a", "b", "c", "-I"}, refused},
      {{"-A", "x.asm", "-a", "y.asm", "a", "b", "c"}, refused},
      {{"(o", "Mixed.Obj", "/a", "l.Asm", "a", "b", "c"}, "level 3 " + abc + " A l.Asm O Mixed.Obj"},
      {{"-F", "base"}, "level 3 streams base.wh base.wi base.w"},
      {{"one", "-F", "base"}, "level 3 streams base.wh base.wi base.w"},
      {{"a", "b", "c", "-F", "base"}, "level 3 " + abc},
      {{"a", "b", "c", "d"}, refused},
      {{"a", "b"}, refused},
      {{}, refused},
      {{"a", "b", "c", "-D", "-ZZ", "d", "-D"}, "level 3 " + abc},
      {{"-D", "a", "b", "c"}, refused},
      {{"-m", "-?", "-p", "/r", "(t", "a", "b", "c"}, "level 3 " + abc + " M"},
      {{"-AO", "a", "b", "c"}, refused},
      {{"-Ax", "a", "b", "c"}, refused},
      {{"-", "a", "b", "c"}, refused},
      {{"", "a", "b", "c"}, refused},
      {{"-S", "dir.v1\\name.tar.gz", "a", "b", "c"}, "level 3 " + abc + " stem dir.v1\\name.tar"},
      {{"-s", "noext", "a", "b", "c"}, "level 3 " + abc + " stem noext"},
      {{"-S", "a.c", "-S", "b.c", "a", "b", "c"}, refused},
      // Every name buffer takes what fits and refuses what does not.
      {{name127, "b", "c"}, "level 3 streams " + name127 + " b c"},
      {{name127 + "n", "b", "c"}, refused},
      {{"-F", base123}, "level 3 streams " + base123 + ".wh " + base123 + ".wi " + base123 + ".w"},
      {{"-F", base123 + "f"}, refused},
      {{"-F", base123 + "f", "a", "b", "c"}, "level 3 " + abc},
      {{"-O", path260, "a", "b", "c"}, "level 3 " + abc + " O " + path260},
      {{"-O", path260 + "p", "a", "b", "c"}, refused},
      {{"-A", path260 + "p", "a", "b", "c"}, refused},
      {{"-S", stem256 + ".c", "a", "b", "c"}, "level 3 " + abc + " stem " + stem256},
      {{"-S", stem256 + "s", "a", "b", "c"}, refused},
      {{"-S", "a." + path260, "a", "b", "c"}, refused},
      // A stream name is no path.
      {{"dir\\a", "b", "c"}, refused},
      {{"dir/a", "b", "c"}, refused},
      {{"-F", "dir\\base"}, refused},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "'" + a.substr(0, 20) + "' ";
    SCOPED_TRACE(shown);
    // gtest calls SetUp once for the whole table; without this call an option of one row would
    // still count in the next.
    SetUp();
    if (c.result == refused) {
      EXPECT_EXIT(parseReportingOnStderr(c.args), testing::ExitedWithCode(16), "KJT4034");
      continue;
    }
    parse(c.args);
    EXPECT_EQ(parsed(), c.result);
    EXPECT_EQ(highestSeverity, 0);
  }
}

TEST_F(BackEndCommandLineTest, TheSourceNameGoesToTheMessages) {
  // The messages get the argument whole, while the stem in the rows above loses its last
  // extension.
  parse({"-S", "src\\prog.c", "a", "b", "c"});
  ASSERT_NE(messageContext.sourceName, nullptr);
  EXPECT_STREQ(messageContext.sourceName, "src\\prog.c");
}

TEST(UpperCase, ChangesOnlyTheLettersAToZ) {
  // 0x7b directly follows 'z' and 0xe4 lies outside ASCII; both must come back unchanged.
  char text[] = "az AZ 09 -/( \xe4\x7b";
  EXPECT_EQ(upperCase(text), text);
  EXPECT_STREQ(text, "AZ AZ 09 -/( \xe4\x7b");
}

}  // namespace
