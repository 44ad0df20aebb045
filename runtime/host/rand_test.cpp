#include <gtest/gtest.h>

#include <cstdlib>

#include "crt_stdlib.h"

namespace {

constexpr int sequenceFromOne[] = {16838, 5758, 10113, 17515, 31051,
                                   5627,  23010, 7419, 16212, 4086};

TEST(Rand, SequenceAfterSrand) {
  struct SeedCase {
    uint32_t seed;
    int first[3];
  };
  constexpr SeedCase cases[] = {
      {1, {16838, 5758, 10113}},
      {12345, {21468, 9988, 22117}},
      {0xFFFFFFFF, {15929, 4409, 9862}},  // the product wraps
  };
  for (const SeedCase& c : cases) {
    crt::srand(c.seed);
    for (int expected : c.first) EXPECT_EQ(crt::rand(), expected) << "seed " << c.seed;
  }
  crt::srand(1);
  for (int expected : sequenceFromOne) EXPECT_EQ(crt::rand(), expected);
}

// A fresh process has not called srand: the state must start at 1. The threadsafe
// style runs the statement in a newly started copy of this program.
TEST(RandDeathTest, StateStartsAtOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool same = true;
        for (int expected : sequenceFromOne) same = same && crt::rand() == expected;
        std::_Exit(same ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
