// Random arithmetic programs (random_programs_test_support.h) run: each seed's program
// built by the host's `gcc -m32 -std=c89 -funsigned-char` gives the output and exit code
// that the same program must give when mqz7cc compiles it at a level and omfrun runs it
// on the libraries (skipped when gcc cannot build 32-bit programs). MQZ7_RANDOM_SEED=N runs the
// seed N alone; random_program N prints its program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "e2e_test_support.h"
#include "random_programs_test_support.h"

namespace {

const uint32_t seedCount = 120;

std::vector<uint32_t> seeds() {
  if (const char* one = std::getenv("MQZ7_RANDOM_SEED")) return {uint32_t(std::strtoul(one, nullptr, 0))};
  std::vector<uint32_t> all;
  for (uint32_t seed = 1; seed <= seedCount; ++seed) all.push_back(seed);
  return all;
}

// Seeds and levels whose run is known to differ, with the reason; each must still
// differ, so that a mended fault takes its line out of the table.
struct KnownFailure {
  uint32_t seed;
  const char* level;
  const char* reason;
};
const std::vector<KnownFailure> knownFailures = {};

const KnownFailure* knownFailure(uint32_t seed, const std::string& level) {
  for (const KnownFailure& k : knownFailures)
    if (seed == k.seed && level == k.level) return &k;
  return nullptr;
}

std::optional<RunResult> hostRunOf(const std::string& program) {
  TempDirectory dir;
  dir.writeFile("p.c", program);
  return hostBuildAndRun({"-funsigned-char", dir.path() + "/p.c"});
}

class RandomPrograms : public testing::TestWithParam<const char*> {};

TEST_P(RandomPrograms, RunAsTheHostsBuildDoes) {
  const std::string level = GetParam();
  for (uint32_t seed : seeds()) {
    const std::string program = randomArithmeticProgram(seed);
    std::optional<RunResult> host = hostRunOf(program);
    if (!host) GTEST_SKIP() << "gcc -m32 cannot build the program of seed " << seed;
    EXPECT_EQ(outcome(*host).rfind("exit ", 0), 0u) << "seed " << seed << " fails on the host:\n" << program;
    TempDirectory work;
    std::string differs = difference(compileAndRun(work, program, level), *host);
    if (const KnownFailure* known = knownFailure(seed, level)) {
      EXPECT_NE(differs, "") << "seed " << seed << " " << level << " runs right now: take it out of knownFailures ("
                             << known->reason << ")";
      continue;
    }
    EXPECT_EQ(differs, "") << "seed " << seed << " " << level << " (random_program " << seed << "):\n" << program;
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, RandomPrograms, testing::Values("-O-", "-O0", "-O1", "-O2", "-O3"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string level = info.param + 2;
                           return level == "-" ? std::string("plain") : "level" + level;
                         });

}  // namespace
