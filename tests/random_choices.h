// The choices of the random program generators: a seeded generator that gives the same
// program for the same seed on every host.
#pragma once
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

struct RandomChoices {
  std::mt19937 random;

  explicit RandomChoices(uint32_t seed) : random(seed) {}

  int below(int n) { return int(random() % uint32_t(n)); }
  bool chance(int percent) { return below(100) < percent; }
  template <class T>
  const T& pick(const std::vector<T>& from) {
    return from[size_t(below(int(from.size())))];
  }
  template <class T, size_t N>
  const T& pick(const T (&from)[N]) {
    return from[size_t(below(int(N)))];
  }
};
