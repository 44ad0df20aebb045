/*
 * Checks reducePieces on small integer lists, with predicates standing in for a finding that still
 * shows.
 */
#include "reducer.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

std::vector<int> upTo(int n) {
  std::vector<int> v(size_t(n), 0);
  std::iota(v.begin(), v.end(), 0);
  return v;
}

bool holds(const std::vector<int>& pieces, int value) {
  return std::find(pieces.begin(), pieces.end(), value) != pieces.end();
}

TEST(FuzzReducer, KeepsOnlyThePiecesTheTestNeedsInTheirOrder) {
  const Deadline later = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  int tests = 0;
  auto needs37 = [&](const std::vector<int>& p) { return ++tests, holds(p, 37) && holds(p, 3); };
  // The first chunk is 50 pieces: 0 to 49 must stay, as it holds 3 and 37, then 50 to 99 goes in
  // one call.
  EXPECT_EQ(reducePieces<int>(upTo(100), needs37, later), (std::vector<int>{3, 37}));
  EXPECT_LT(tests, 100);  // chunks go at once, not one piece at a time
  // A test that accepts even the empty list ends the loop with no pieces left.
  EXPECT_EQ(reducePieces<int>(
                upTo(5), [](const std::vector<int>&) { return true; }, later),
            std::vector<int>{});
}

TEST(FuzzReducer, StopsAtTheDeadlineWithWhatItHas) {
  auto any = [](const std::vector<int>&) { return true; };
  // The deadline has passed by the first clock check, which comes before any chunk is tried.
  EXPECT_EQ(reducePieces<int>(upTo(8), any, std::chrono::steady_clock::now()), upTo(8));
}

}  // namespace
