// Loop-invariant code motion in whole compilations: two compilations of one unit at
// level 3 give the same object file, however the candidates' nodes lie in memory (the
// candidates are taken out and put back in the order they were made).
#include <gtest/gtest.h>

#include <string>

#include "e2e_test_support.h"

namespace {

// Loops whose invariant values a store, a store through a pointer and a call partly end,
// so that candidates are taken out and put back in every scan.
std::string loopsWithKills(int loops) {
  std::string source = "int g, h[8];\nvoid f(void);\n";
  for (int n = 0; n < loops; ++n) {
    std::string v = std::to_string(n);
    source += "int loop" + v + "(int n, int k, int m, int *p)\n{\n    int i, s = 0, x = 0, y = " + v + ";\n"
              "    for (i = 0; i < n; i++) {\n"
              "        s += (k * m + g) * (k - " + v + ") + *p;\n"
              "        x = k * m + y;\n"
              "        *p = s;\n"
              "        s += h[k & 7] + (m << 2) + x;\n"
              "        if (s > " + v + ") f();\n"
              "        y = k + m;\n"
              "        s += g ^ (y * 3);\n"
              "    }\n    return s + x + y;\n}\n";
  }
  return source;
}

TEST(LoopInvariants, TwoCompilationsGiveTheSameObjectFile) {
  const std::string source = loopsWithKills(12);
  TempDirectory first, second;
  RunResult a = compileSource(first, source, {"-O3"});
  RunResult b = compileSource(second, source, {"-O3"});
  ASSERT_EQ(a.exitCode, 0) << a.out << a.err;
  ASSERT_EQ(b.exitCode, 0) << b.out << b.err;
  std::string objectA = fileText(first.path() + "/s.obj"), objectB = fileText(second.path() + "/s.obj");
  ASSERT_FALSE(objectA.empty());
  EXPECT_TRUE(objectA == objectB);
}

}  // namespace
