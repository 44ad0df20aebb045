// Object files of small units against their golden listings in omf/: NAME.c beside
// NAME.omf, which holds what `omfdump --code` shows of the object that mqz7cc makes of it
// (as s.c). Options stand in the source's first line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_test_support.h"
#include "golden_files.h"

namespace {

TEST(OmfGolden, UnitsGiveTheirGoldenObjectListings) {
  const std::string directory = OMF_CASES_DIRECTORY;
  std::vector<GoldenCase> cases = goldenCases(directory, ".omf");
  ASSERT_FALSE(cases.empty());
  for (const GoldenCase& c : cases) {
    TempDirectory work;
    RunResult compiled = compileSource(work, fileText(directory + "/" + c.source), c.options);
    ASSERT_EQ(compiled.exitCode, 0) << c.source << "\n" << compiled.out << compiled.err;
    RunResult dumped = runProgram(binDirectory() + "/omfdump", {"--code", work.path() + "/s.obj"});
    EXPECT_EQ(dumped.exitCode, 0) << c.source << "\n" << dumped.err;
    EXPECT_EQ(dumped.out, goldenText(c.expected, dumped.out)) << c.source;
  }
}

}  // namespace
