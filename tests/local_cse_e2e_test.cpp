// Values that a block's shared nodes bring together: a division by a zero that only the
// shared constants show is reported once, as information, and computations that C leaves
// to the implementation give at every level what the plain back end's code gives.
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
  const std::string source =
      "int printf(const char *, ...);\nint main(void)\n{\n"
      "    int t = 33, s = 40, k = -3, u = 7;\n"
      "    printf(\"%d %d\\n\", 10 << t, 10 >> s);\n"
      "    printf(\"%d %d %u\\n\", u << k, -u >> k, 7u >> k);\n"
      "    printf(\"%d %d\\n\", 10 << 33, 10 >> 40);\n    return 0;\n}\n";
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

}  // namespace
