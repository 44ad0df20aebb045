// The instruction lists code generation makes of small units, against their golden files
// in backend_code/: NAME.c beside NAME.code, which holds what wread --code prints of
// each procedure at level 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_test_support.h"

namespace {

TEST(BackendCode, UnitsGiveTheirGoldenInstructionLists) {
  const std::string directory = BACKEND_CODE_DIRECTORY;
  std::vector<GoldenCase> cases = goldenCases(directory, ".code");
  ASSERT_FALSE(cases.empty());
  for (const GoldenCase& c : cases) {
    std::string text;
    compileKeepingStreams(c.source, fileText(directory + "/" + c.source), c.options,
                          [&](const std::vector<std::string>& streams, const RunOptions& run) {
                            ASSERT_EQ(streams.size(), 3u) << c.source;
                            RunResult read = runWreadOnStreams({"--code", "-O0"}, streams, run);
                            EXPECT_EQ(read.exitCode, 0) << c.source << "\n" << read.err;
                            text = read.out;
                          });
    EXPECT_EQ(text, fileText(c.expected)) << c.source;
  }
}

}  // namespace
