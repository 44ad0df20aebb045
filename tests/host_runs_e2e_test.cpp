// The host's builds that tests compare with run once per program: kept in the process,
// and shared through the MQZ7_HOST_RUNS folder by processes that ask at the same time.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "e2e_test_support.h"

namespace {

// A program that adds a line to the count file each time it runs, and prints two lines.
const char* const countingProgram = R"(#include <stdio.h>
int main(void)
{
    FILE *f = fopen(COUNT_FILE, "a");
    fputs("ran\n", f);
    fclose(f);
    printf("one\ntwo\n");
    fprintf(stderr, "err\n");
    return 3;
}
)";

class HostRuns : public testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/gcc", X_OK) != 0) GTEST_SKIP() << "no gcc";
    setenv("MQZ7_HOST_RUNS", (shared_.path() + "/kept").c_str(), 1);
  }
  void TearDown() override { unsetenv("MQZ7_HOST_RUNS"); }

  // The program written as p.c into a fresh folder, built and run on the host.
  std::optional<RunResult> hostRun(const std::string& source) const {
    TempDirectory folder;
    folder.writeFile("p.c", source);
    return hostBuildAndRun({"-DCOUNT_FILE=\"" + countFile() + "\"", folder.path() + "/p.c"});
  }
  std::string countFile() const { return shared_.path() + "/count"; }
  int runs() const {
    std::string text = fileText(countFile());
    return int(std::count(text.begin(), text.end(), '\n'));
  }

  TempDirectory shared_;
};

// Processes that ask at once for the same program, from folders of their own: one
// builds and runs it, the others take its result, as the process does again later.
TEST_F(HostRuns, OneRunServesEveryProcessAndEveryLaterCall) {
  std::vector<pid_t> children;
  for (int i = 0; i < 4; ++i) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::optional<RunResult> run = hostRun(countingProgram);
      _exit(run && run->exitCode == 3 && run->out == "one\ntwo\n" && run->err == "err\n" ? 0 : 1);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int i = 0; i < 2; ++i) {
    std::optional<RunResult> run = hostRun(countingProgram);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->exitCode, 3);
    EXPECT_EQ(run->out, "one\ntwo\n");
    EXPECT_EQ(run->err, "err\n");
  }
  EXPECT_EQ(runs(), 1);
}

// The same name with another text is another build.
TEST_F(HostRuns, EachTextIsBuiltOnItsOwn) {
  EXPECT_TRUE(hostRun(countingProgram));
  EXPECT_TRUE(hostRun(std::string(countingProgram) + "/* another text */\n"));
  EXPECT_EQ(runs(), 2);
}

}  // namespace
