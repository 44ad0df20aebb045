// Values that a block's shared nodes bring together: a division by a zero that only the
// shared constants show is reported once, as information, and computations that C leaves
// to the implementation give at every level what the plain back end's code gives, as do
// floating values kept as they are computed (option 'Q', from -Gf).
#include <gtest/gtest.h>

#include <string>

#include "e2e_test_support.h"

namespace {

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(LocalCse, ADivisionByAStoredZeroIsReportedOnceAsInformation) {
  const std::string source =
      "int f(void)\n{\n    int i = 5, z = 0;\n    int a = i / z;\n    int b = 7 % z;\n"
      "    return a + b + i / z;\n}\n";
  for (const char* level : {"-O2", "-O3"}) {
    TempDirectory work;
    RunResult compiled = compileSource(work, source, {"-W3", level});
    EXPECT_EQ(compiled.exitCode, 0) << level << compiled.err;
    std::string messages = compiled.out + compiled.err;
    EXPECT_EQ(occurrences(messages, "informational KJT4017"), 2u) << level << messages;
    EXPECT_EQ(occurrences(messages, "informational KJT4024"), 1u) << level << messages;
    EXPECT_EQ(occurrences(messages, "(4) : informational KJT4017"), 1u) << level << messages;
  }
}

TEST(LocalCse, ConstantsThatMeetInABlockComputeWhatThePlainBackEndComputes) {
  // The counts and operands meet as constants only once the block's stores are forwarded,
  // so the shifts and divisions are folded by local CSE (the statements with the call
  // read the results).
  const std::string source =
      "int printf(const char *, ...);\nint main(void)\n{\n"
      "    int t = 33, s = 40, k = -3, u = 7, z = 0;\n"
      "    int r0, r1, r2, r3, r4, r5, r6, r7, r8, r9;\n"
      "    r0 = 10 << t; r1 = 10 >> s; r2 = u << k; r3 = -u >> k; r4 = (int)(7u >> k);\n"
      "    r5 = 10 << 33; r6 = 10 >> 40; r7 = (-2147483647 - 1) / -1; r8 = (-2147483647 - 1) % -1; r9 = (int)(7u << s);\n"
      "    printf(\"%d %d %d %d %d\\n\", r0, r1, r2, r3, r4);\n"
      "    printf(\"%d %d %d %d %d %d\\n\", r5, r6, r7, r8, r9, z);\n    return 0;\n}\n";
  TempDirectory plainWork;
  RunResult plain = compileAndRun(plainWork, source, "-O-");
  ASSERT_EQ(plain.exitCode, 0) << plain.out << plain.err;
  for (const char* level : {"-O1", "-O2", "-O3"}) {
    TempDirectory work;
    RunResult run = compileAndRun(work, source, level);
    EXPECT_EQ(run.exitCode, 0) << level << run.err;
    EXPECT_EQ(run.out, plain.out) << level;
  }
}

TEST(LocalCse, FloatingValuesKeptAsComputedGiveWhatThePlainBackEndGives) {
  // With -Gf the stored floats are forwarded and the values kept across every call.
  const std::string source =
      "int printf(const char *, ...);\nstatic double addOne(double v) { return v + 1.0; }\n"
      "static void run(double a, double b)\n{\n    double p, q, t;\n    float f;\n"
      "    p = a * b; q = a + b; f = (float)(a - b);\n    t = addOne(p) + addOne(q);\n"
      "    t = t + a * b + (a + b) + p * q + f;\n    q = addOne(f) + p;\n"
      "    printf(\"%d %d\\n\", (int)(t * 4.0), (int)(q * 8.0 + p * q));\n}\n"
      "int main(void)\n{\n    run(1.5, 2.5);\n    run(-3.25, 0.5);\n    return 0;\n}\n";
  std::string expected;
  for (const char* level : {"-O-", "-O0", "-O1", "-O2", "-O3"}) {
    TempDirectory work;
    RunResult compiled = compileSource(work, source, {"-Gf", level});
    ASSERT_EQ(compiled.exitCode, 0) << level << compiled.out << compiled.err;
    RunResult run = runOnTheLibraries(work, {work.path() + "/s.obj"});
    EXPECT_EQ(run.exitCode, 0) << level << run.err;
    if (expected.empty()) expected = run.out;
    EXPECT_EQ(run.out, expected) << level;
  }
  EXPECT_EQ(expected, "126 44\n-24 -27\n");
}

}  // namespace
