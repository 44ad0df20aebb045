// Every C unit of the tests' folders goes through mqz7cc at each level, so through both
// back ends' code generation, register assignment and object writer: no back-end message,
// no sanitizer report, and an object file whose records omfdump finds sound. The units'
// own front-end messages are theirs to check elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_test_support.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> unitPaths() {
  std::vector<std::string> paths;
  for (const char* folder : {"programs", "backend_code", "backend_symbols", "wcode_cases", "symbols", "execution"})
    for (const auto& entry : fs::directory_iterator(std::string(TESTS_DIRECTORY) + "/" + folder))
      if (entry.path().extension() == ".c") paths.push_back(entry.path().string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

bool backEndSpoke(const std::string& output) {
  for (const char* mark : {"  QW", "  QY", "Sanitizer", "runtime error", "Exception #"})
    if (output.find(mark) != std::string::npos) return true;
  return false;
}

class BackEndLevels : public testing::TestWithParam<const char*> {};

TEST_P(BackEndLevels, EveryTestUnitCompilesWithoutABackEndMessage) {
  for (const std::string& path : unitPaths()) {
    std::string source = fileText(path);
    std::vector<std::string> options = optionsOfFirstLine(path);
    options.push_back(GetParam());
    TempDirectory work;
    RunResult compiled = compileSource(work, source, options);
    EXPECT_FALSE(backEndSpoke(compiled.out + compiled.err)) << path << " " << GetParam() << "\n"
                                                            << compiled.out << compiled.err;
    // A unit without errors gives an object file whose every record omfdump accepts.
    if (compiled.exitCode < 8) {
      RunResult dumped = runProgram(binDirectory() + "/omfdump", {work.path() + "/s.obj"});
      EXPECT_EQ(dumped.exitCode, 0) << path << " " << GetParam() << "\n" << dumped.err;
    }
  }
}

// wread's dump after a pass of qwopt at the level checks the tree invariants after every
// pass (and the flow graph after the loop passes).
void expectInvariantsInQwoptsPasses(const char* level, const char* dumpedPass) {
  for (const std::string& path : unitPaths()) {
    std::vector<std::string> options = optionsOfFirstLine(path);
    options.push_back(level);
    RunResult read;
    RunResult compiled =
        compileKeepingStreams(fs::path(path).filename().string(), fileText(path), options,
                              [&](const std::vector<std::string>& streams, const RunOptions& run) {
                                if (streams.size() == 3)
                                  read = runWreadOnStreams({"--after", dumpedPass, level}, streams, run);
                              });
    // The streams of a unit with errors are not the back end's to read.
    if (compiled.exitCode >= 8) continue;
    EXPECT_EQ(read.exitCode, 0) << path << "\n" << read.out.substr(0, 2000) << read.err;
    EXPECT_FALSE(backEndSpoke(read.err)) << path << "\n" << read.err;
  }
}

// mqz7cc -O0 runs qwplain; qwopt's level 0 is wread's.
TEST(BackEndLevelZero, EveryTestUnitKeepsTheTreeInvariantsInQwoptsPasses) { expectInvariantsInQwoptsPasses("-O0", "all"); }

// Level 3 runs the loop passes on every unit with a loop; only their blocks are dumped.
TEST(BackEndLevelThree, EveryTestUnitKeepsTheTreeInvariantsInQwoptsPasses) {
  expectInvariantsInQwoptsPasses("-O3", "loops");
}

INSTANTIATE_TEST_SUITE_P(Levels, BackEndLevels, testing::Values("-O-", "-O0", "-O1", "-O2", "-O3"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string level = info.param + 2;
                           return level == "-" ? std::string("plain") : "level" + level;
                         });

}  // namespace
