// The test directories of a death test's child, which ends without their destructors, go
// with the test program's end, in either style of death test.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform_test_support.h"

namespace {

// Run only by the test below, in a program of its own.
TEST(TestDirectoryDeathTest, DISABLED_AChildMakesADirectoryAndEnds) {
  EXPECT_EXIT(
      {
        TempDir made;
        made.write("left", "by the child");
        std::exit(made.path().empty() ? 1 : 3);
      },
      testing::ExitedWithCode(3), "");
}

std::string testProgram() {
  char path[4096] = {};
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, size_t(length)) : std::string();
}

TEST(TestDirectory, WhatADeathTestsChildMakesGoesWithTheProgram) {
  for (const char* style : {"fast", "threadsafe"}) {
    SCOPED_TRACE(style);
    TempDir tmp;
    std::string program = testProgram(), styleFlag = std::string("--gtest_death_test_style=") + style;
    pid_t child = fork();
    if (child == 0) {
      setenv("TMPDIR", tmp.path().c_str(), 1);
      unsetenv("MQZ7_TEST_PROGRAM_DIRECTORY");
      execl(program.c_str(), program.c_str(), "--gtest_also_run_disabled_tests",
            "--gtest_filter=TestDirectoryDeathTest.DISABLED_AChildMakesADirectoryAndEnds",
            styleFlag.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  }
}

}  // namespace
