// The tokens of small sources against their golden files in tokens/: NAME.c beside
// NAME.tokens, options in the source's first line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_test_support.h"
#include "golden_files.h"

namespace {

TEST(TokenDump, SourcesGiveTheirGoldenTokens) {
  const std::string directory = TOKEN_CASES_DIRECTORY;
  std::vector<GoldenCase> cases = goldenCases(directory, ".tokens");
  ASSERT_FALSE(cases.empty());
  for (const GoldenCase& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back(c.source);
    RunOptions options;
    options.workingDirectory = directory;
    options.env = {"DPATH", "TZ=UTC"};
    RunResult r = runProgram(binDirectory() + "/token_dump", args, options);
    EXPECT_EQ(r.out, goldenText(c.expected, r.out)) << c.source;
    EXPECT_GE(r.exitCode, 0) << c.source;
  }
}

}  // namespace
