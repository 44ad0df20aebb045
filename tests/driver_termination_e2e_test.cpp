// mqz7cc ended by a termination signal, killed outright, started under nohup or under a
// file-size limit, while the programs it started wait: the front end blocked reading its
// source from a FIFO, the back end blocked writing its object file into a FIFO that
// nobody reads. What is left afterwards in the temporary directory and in shared memory
// is counted by the run's own names.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_test_support.h"
#include "vtx.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// Generous, for a loaded machine: conditions are waited for, never slept on.
constexpr auto patience = 60s;

// The driver's shared-memory blocks: "/dev/shm/mqz7.MQZ7<pid>R<unique>.*".
std::vector<std::string> blocksOf(pid_t driver) {
  std::vector<std::string> blocks;
  std::string prefix = "mqz7.MQZ7" + std::to_string(driver) + "R";
  for (const fs::directory_entry& e : fs::directory_iterator("/dev/shm")) {
    std::string name = e.path().filename();
    if (name.starts_with(prefix)) blocks.push_back(name.substr(5));
  }
  return blocks;
}

RunOptions runIn(const TempDirectory& dir) {
  RunOptions options;
  options.env = {"TZ=UTC", "VTX_FIXED_TIME=1000000000", "DPATH", "INCLUDE", "TMP=" + dir.path()};
  options.workingDirectory = dir.path();
  return options;
}

const std::string smallProgram = "int main(void) { return 0; }\n";

// A compilation whose front end waits in the read of its source, a FIFO that a writer
// holds open without writing.
struct HeldFrontEnd {
  StartedProgram driver;
  pid_t frontEnd = 0;
  int writer = -1;
  std::string source;

  // Writes the source and closes the FIFO: the front end goes on. One that has ended
  // gets nothing, and the test no SIGPIPE.
  bool release(const std::string& text) {
    if (writer < 0) return false;
    bool written = writeToPipe(writer, text);
    close(writer);
    writer = -1;
    return written;
  }
  ~HeldFrontEnd() {
    if (writer >= 0) close(writer);
    if (driver.pid > 0) {
      kill(driver.pid, SIGKILL);
      finishProgram(driver);
    }
  }
};

void holdFrontEnd(const TempDirectory& dir, std::vector<std::string> options, const RunOptions& run,
                  HeldFrontEnd& held) {
  held.source = dir.path() + "/prog.c";
  ASSERT_EQ(mkfifo(held.source.c_str(), 0600), 0);
  options.push_back("prog.c");
  held.driver = startProgram(binDirectory() + "/mqz7cc", options, run);
  ASSERT_GT(held.driver.pid, 0);
  // A writer can open the FIFO once the front end has it open for reading.
  ASSERT_TRUE(within(patience, [&] {
    return (held.writer = open(held.source.c_str(), O_WRONLY | O_NONBLOCK)) >= 0;
  }));
  held.frontEnd = childProcessNamed(held.driver.pid, "mqz7fe");
  ASSERT_NE(held.frontEnd, 0);
}

TEST(DriverTermination, TheSignalEndsTheFrontEndAndTheDriverCleansUp) {
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  for (int sig : signals) {
    SCOPED_TRACE(sig);
    TempDirectory dir;
    HeldFrontEnd held;
    ASSERT_NO_FATAL_FAILURE(holdFrontEnd(dir, {}, runIn(dir), held));
    const pid_t driverPid = held.driver.pid;
    std::vector<std::string> blocks = blocksOf(driverPid);
    EXPECT_EQ(blocks.size(), 4u);  // the driver block and three streams
    // Spill files where the front end would leave them, had its streams overflowed.
    std::vector<std::string> spills;
    for (const std::string& b : blocks)
      if (!b.ends_with(".DRV")) spills.push_back(dir.path() + "/" + b);
    for (const std::string& s : spills) std::ofstream(s) << "spilled\n";

    kill(driverPid, sig);
    bool driverEnded = within(patience, [&] { return programEnded(driverPid); });
    bool frontEndGone = processGone(held.frontEnd);
    RunResult r = driverEnded ? finishProgram(held.driver) : RunResult{};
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

// A driver killed outright takes its front end with it, and what the run made goes once
// the front end has ended: the blocks and the spill files.
TEST(DriverTermination, AKilledDriverLeavesNothingBehind) {
  TempDirectory dir;
  HeldFrontEnd held;
  ASSERT_NO_FATAL_FAILURE(holdFrontEnd(dir, {}, runIn(dir), held));
  const pid_t driverPid = held.driver.pid;
  std::vector<std::string> blocks = blocksOf(driverPid);
  ASSERT_EQ(blocks.size(), 4u);
  for (const std::string& b : blocks)
    if (!b.ends_with(".DRV")) std::ofstream(dir.path() + "/" + b) << "spilled\n";

  kill(driverPid, SIGKILL);
  EXPECT_TRUE(within(patience, [&] { return processGone(held.frontEnd); }))
      << "the front end outlived the driver";
  held.release(smallProgram);  // one that went on holds the driver's output open
  RunResult r = finishProgram(held.driver);
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_TRUE(within(patience, [&] { return blocksOf(driverPid).empty(); }));
  EXPECT_TRUE(within(patience, [&] { return directoryNames(dir.path()) == std::vector<std::string>{"prog.c"}; }))
      << testing::PrintToString(directoryNames(dir.path()));
}

// The back end ended while it writes its object file: by a termination signal that the
// driver passes on, or because the driver was killed. Either way its record file (and
// the run's blocks) go.
TEST(DriverTermination, ABackEndEndedWhileWritingLeavesNoRecordFile) {
  struct Case {
    int signal;  // sent to the driver
    int driverSignal, driverCode;
  };
  const Case cases[] = {{SIGINT, 0, 16}, {SIGTERM, 0, 16}, {SIGHUP, 0, 16}, {SIGKILL, SIGKILL, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    TempDirectory dir;
    // Its object file is several times the 64 KB that a pipe holds, and its code records
    // overflow the back end's buffer into the record file.
    dir.writeFile("big.c", straightLineProgram(40, 400));
    std::string object = dir.path() + "/big.obj";
    ASSERT_EQ(mkfifo(object.c_str(), 0600), 0);
    // Opened first and never read: the back end's writes stop once the pipe is full.
    int reader = open(object.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    StartedProgram driver = startProgram(binDirectory() + "/mqz7cc", {"big.c"}, runIn(dir));
    const pid_t driverPid = driver.pid;
    pid_t backEnd = 0;
    ASSERT_TRUE(within(patience, [&] { return (backEnd = childProcessNamed(driverPid, "qwplain")) != 0; }));
    const std::string recordFile = dir.path() + "/BD" + std::to_string(backEnd);
    pollfd data{reader, POLLIN, 0};
    EXPECT_TRUE(within(patience, [&] { return poll(&data, 1, 0) == 1; })) << "no object bytes";
    EXPECT_TRUE(fs::exists(recordFile)) << "the record file is there while the object is written";

    kill(driverPid, c.signal);
    EXPECT_TRUE(within(patience, [&] { return processGone(backEnd); })) << "the back end went on";
    close(reader);  // one that went on holds the driver's output open
    RunResult r = finishProgram(driver);
    EXPECT_EQ(r.signal, c.driverSignal);
    EXPECT_EQ(r.exitCode, c.driverCode);
    EXPECT_TRUE(within(patience, [&] { return !fs::exists(recordFile); })) << recordFile;
    EXPECT_TRUE(within(patience, [&] { return blocksOf(driverPid).empty(); }));
    EXPECT_EQ(directoryNames(dir.path()), (std::vector<std::string>{"big.c", "big.obj"}));
  }
}

// Under nohup a hangup reaches the whole process group and changes nothing: the
// programs keep the signal ignored.
TEST(DriverTermination, AHangupUnderNohupLeavesTheCompilationAlone) {
  TempDirectory dir;
  RunOptions run = runIn(dir);
  run.beforeExec = [] {
    signal(SIGHUP, SIG_IGN);
    setpgid(0, 0);
  };
  HeldFrontEnd held;
  ASSERT_NO_FATAL_FAILURE(holdFrontEnd(dir, {}, run, held));
  ASSERT_EQ(kill(-held.driver.pid, SIGHUP), 0);
  EXPECT_TRUE(held.release(smallProgram)) << "the front end has ended";
  RunResult r = finishProgram(held.driver);
  EXPECT_EQ(outcome(r), "exit 0") << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(fs::exists(dir.path() + "/prog.obj"));
}

// A file-size limit below the stream blocks' size: the driver says so and leaves nothing.
TEST(DriverTermination, AFileSizeLimitBelowTheBlocksIsTheDriversMessage) {
  TempDirectory dir;
  dir.writeFile("prog.c", smallProgram);
  RunOptions run = runIn(dir);
  run.beforeExec = [] {
    rlimit limit{32768, 32768};
    setrlimit(RLIMIT_FSIZE, &limit);
  };
  StartedProgram driver = startProgram(binDirectory() + "/mqz7cc", {"prog.c"}, run);
  const pid_t driverPid = driver.pid;
  RunResult r = finishProgram(driver);
  EXPECT_EQ(outcome(r), "exit 12");
  EXPECT_TRUE(r.err.starts_with("mqz7cc: cannot create shared memory \\SHAREMEM\\MQZ7" +
                                std::to_string(driverPid) + "R"))
      << r.err;
  EXPECT_EQ(blocksOf(driverPid), std::vector<std::string>{});
  EXPECT_EQ(directoryNames(dir.path()), std::vector<std::string>{"prog.c"});
}

// With -Fd the streams are files in the temporary directory: the driver makes no block
// for them (its own block stays), and --keep keeps the files and names them.
TEST(DriverTermination, WithFdNoStreamBlockIsMade) {
  TempDirectory dir;
  HeldFrontEnd held;
  ASSERT_NO_FATAL_FAILURE(holdFrontEnd(dir, {"-Fd"}, runIn(dir), held));
  const pid_t driverPid = held.driver.pid;
  std::vector<std::string> blocks = blocksOf(driverPid);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_TRUE(blocks[0].ends_with(".DRV")) << blocks[0];
  EXPECT_TRUE(held.release(smallProgram));
  RunResult r = finishProgram(held.driver);
  EXPECT_EQ(outcome(r), "exit 0") << r.out << r.err;
  EXPECT_EQ(directoryNames(dir.path()), (std::vector<std::string>{"prog.c", "prog.obj"}));

  fs::remove(dir.path() + "/prog.c");
  dir.writeFile("prog.c", smallProgram);
  StartedProgram kept = startProgram(binDirectory() + "/mqz7cc", {"-Fd", "--keep", "prog.c"}, runIn(dir));
  const pid_t keptPid = kept.pid;
  r = finishProgram(kept);
  EXPECT_EQ(outcome(r), "exit 0");
  std::istringstream names(r.err);
  int streams = 0;
  for (std::string name; std::getline(names, name); ++streams) {
    EXPECT_TRUE(name.starts_with(dir.path() + "\\MQZ7" + std::to_string(keptPid) + "R")) << name;
    EXPECT_TRUE(fs::exists(vtxHostPath(name.c_str()))) << name;
  }
  EXPECT_EQ(streams, 3);
  EXPECT_EQ(blocksOf(keptPid), std::vector<std::string>{});
}

}  // namespace
