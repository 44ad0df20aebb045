// mqz7cc ended by a termination signal while the front end it started is blocked reading
// its source from a FIFO: the signal goes on to the front end, which ends with its own
// line and code, and the driver waits for it and removes the blocks and spill files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e_test_support.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// The processes whose parent is the given one.
std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> children;
  for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
    std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    std::getline(stat, line);
    size_t close = line.rfind(')');  // the command may hold blanks
    if (close == std::string::npos) continue;
    char state = 0;
    pid_t ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
      children.push_back(pid_t(std::stoi(name)));
  }
  return children;
}

// The driver's shared-memory blocks: "/dev/shm/mqz7.MQZ7<pid>.*".
std::vector<std::string> blocksOf(pid_t driver) {
  std::vector<std::string> blocks;
  std::string prefix = "mqz7.MQZ7" + std::to_string(driver) + ".";
  for (const fs::directory_entry& e : fs::directory_iterator("/dev/shm")) {
    std::string name = e.path().filename();
    if (name.starts_with(prefix)) blocks.push_back(name.substr(5));
  }
  return blocks;
}

TEST(DriverTermination, TheSignalEndsTheFrontEndAndTheDriverCleansUp) {
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  for (int sig : signals) {
    SCOPED_TRACE(sig);
    TempDirectory dir;
    std::string source = dir.path() + "/prog.c";
    ASSERT_EQ(mkfifo(source.c_str(), 0600), 0);
    RunOptions options;
    options.env = {"TZ=UTC", "VTX_FIXED_TIME=1000000000", "DPATH", "INCLUDE", "TMP=" + dir.path()};
    options.workingDirectory = dir.path();
    StartedProgram driver = startProgram(binDirectory() + "/mqz7cc", {"prog.c"}, options);
    const pid_t driverPid = driver.pid;
    ASSERT_GT(driverPid, 0);

    // A writer can open the FIFO once the front end has it open for reading; holding it
    // open without writing keeps the front end waiting in its read.
    int writer = -1;
    ASSERT_TRUE(within(10s, [&] { return (writer = open(source.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }));
    std::vector<pid_t> frontEnd = childrenOf(driverPid);
    ASSERT_EQ(frontEnd.size(), 1u);
    std::vector<std::string> blocks = blocksOf(driverPid);
    EXPECT_EQ(blocks.size(), 4u);  // the driver block and three streams
    // Spill files where the front end would leave them, had its streams overflowed.
    std::vector<std::string> spills;
    for (const std::string& b : blocks)
      if (!b.ends_with(".DRV")) spills.push_back(dir.path() + "/" + b);
    for (const std::string& s : spills) std::ofstream(s) << "spilled\n";

    kill(driverPid, sig);
    bool driverEnded = within(10s, [&] { return programEnded(driverPid); });
    bool frontEndGone = kill(frontEnd[0], 0) != 0 && errno == ESRCH;
    if (!frontEndGone) kill(frontEnd[0], SIGKILL);
    if (!driverEnded) kill(driverPid, SIGKILL);
    close(writer);
    RunResult r = finishProgram(driver);
    EXPECT_TRUE(driverEnded);
    EXPECT_TRUE(frontEndGone) << "the front end outlived the driver";
    EXPECT_EQ(r.exitCode, 20);
    EXPECT_EQ(r.out, "prog.c(0:0) : termination KJT0003: The compilation was ended by a termination "
                     "request.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(blocksOf(driverPid), std::vector<std::string>{});
    for (const std::string& s : spills) EXPECT_FALSE(fs::exists(s)) << s;
  }
}

}  // namespace
