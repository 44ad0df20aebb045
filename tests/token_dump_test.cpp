// The tokens of small sources against their golden files in tokens/.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace {

struct TokenCase {
  const char* source;  // in tokens/; its expected output is NAME.tokens
  std::vector<std::string> options;
};

// A source in tokens/ is tested only if it has a row here.
const TokenCase tokenCases[] = {
    {"comments.c", {}},      {"comments_ss.c", {"-Ss"}}, {"keywords.c", {}},
    {"literals.c", {}},      {"strings.c", {}},          {"dbcs.c", {}},          {"dbcs_sn.c", {"-Sn"}},
};

// Binary mode keeps the line ends as stored. A file that cannot be opened gives an empty string,
// so a missing golden file shows up as a difference from the printed tokens.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(TokenDump, SourcesGiveTheirGoldenTokens) {
  const std::string directory = TOKEN_CASES_DIRECTORY;
  for (const TokenCase& c : tokenCases) {
    std::vector<std::string> args = c.options;
    args.push_back(c.source);
    RunOptions options;
    // The source is passed as a bare name, so the program has to run inside the directory.
    options.workingDirectory = directory;
    options.env = {"DPATH", "TZ=UTC"};
    RunResult r = runProgram(binDirectory() + "/token_dump", args, options);
    std::string expected = std::string(c.source);
    // Cuts the two characters of ".c": comments.c gives comments.tokens.
    expected = directory + "/" + expected.substr(0, expected.size() - 2) + ".tokens";
    EXPECT_EQ(r.out, fileText(expected)) << c.source;
    // Any exit code from 0 up passes, so a source that draws error messages can still be compared.
    EXPECT_GE(r.exitCode, 0) << c.source;
  }
}

}  // namespace
