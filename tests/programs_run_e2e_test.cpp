// Whole programs of tests/programs/ (not those in its pending/ folder) run: each one built
// by the host's `gcc -m32 -std=c89 -funsigned-char` gives the exit code and output that
// the same program must give when mqz7cc compiles it at a level, with and without -Ti,
// and omfrun runs the object on the libraries (skipped when gcc cannot build 32-bit programs).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e_test_support.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> programNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(PROGRAMS_DIRECTORY))
    if (entry.is_regular_file() && entry.path().extension() == ".c")
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What the program gives when the host's compiler builds it; none when it cannot be built.
// Plain char is unsigned here, as it is by default for mqz7cc.
std::optional<RunResult> hostRun(const std::string& name) {
  return hostBuildAndRun({"-funsigned-char", std::string(PROGRAMS_DIRECTORY) + "/" + name});
}

// Programs and levels whose run is known to differ, with the reason; each must still
// differ, so that a mended fault takes its line out of the table.
struct KnownFailure {
  const char* program;
  const char* level;
  const char* reason;
};
const std::vector<KnownFailure> knownFailures = {};

const KnownFailure* knownFailure(const std::string& program, const std::string& level) {
  for (const KnownFailure& k : knownFailures)
    if (program == k.program && level == k.level) return &k;
  return nullptr;
}

class ProgramsRun : public testing::TestWithParam<const char*> {};

TEST_P(ProgramsRun, AsTheHostCompilersBuildDoes) {
  const std::string level = GetParam();
  for (const std::string& name : programNames()) {
    SCOPED_TRACE(name + " " + level);
    std::optional<RunResult> expected = hostRun(name);
    if (!expected) GTEST_SKIP() << "gcc -m32 cannot build " << name;

    // With -Ti too: the debug tables change nothing that the program does.
    for (const std::vector<std::string>& options : {std::vector<std::string>{level}, {level, "-Ti"}}) {
      SCOPED_TRACE(options.size() > 1 ? "with -Ti" : "");
      TempDirectory work;
      RunResult compiled = compileSource(work, fileText(std::string(PROGRAMS_DIRECTORY) + "/" + name), options);
      ASSERT_EQ(compiled.exitCode, 0) << compiled.out << compiled.err;
      ASSERT_TRUE(fs::exists(work.path() + "/s.obj")) << compiled.out << compiled.err;
      RunResult ran = runOnTheLibraries(work, {work.path() + "/s.obj"});
      bool same = ran.signal == expected->signal && ran.exitCode == expected->exitCode && ran.out == expected->out;

      if (const KnownFailure* known = knownFailure(name, level)) {
        EXPECT_FALSE(same) << "runs as the host's build now: take it out of the known failures";
        std::printf("known failure: %s %s: %s (%s)\n", name.c_str(), level.c_str(), known->reason,
                    outcome(ran).c_str());
        continue;
      }
      EXPECT_EQ(ran.err.find("omfrun: "), std::string::npos) << "omfrun refused the object or a call:\n" << ran.err;
      EXPECT_EQ(outcome(ran), outcome(*expected)) << ran.err;
      EXPECT_EQ(ran.out, expected->out);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, ProgramsRun, testing::Values("-O-", "-O0", "-O1", "-O2", "-O3"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string level = info.param + 2;
                           return level == "-" ? std::string("plain") : "level" + level;
                         });

}  // namespace
