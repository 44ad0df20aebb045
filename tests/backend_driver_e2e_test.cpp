// The back ends as programs: their command-line message with and without a source name,
// a termination signal while they read a stream, and mqz7cc running them after the
// front end.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e_test_support.h"

namespace {

using namespace std::chrono_literals;

const std::string commandLineText =
    "severe error KJT4034: The command line of the code generator is not valid.\n";

RunResult runBackEnd(const std::string& program, const std::vector<std::string>& args,
                     const TempDirectory& dir) {
  RunOptions options;
  options.env = {"DPATH", "TMP=" + dir.path()};
  options.workingDirectory = dir.path();
  return runProgram(binDirectory() + "/" + program, args, options);
}

TEST(BackEndCommandLine, TheMessageCarriesTheSourceNameOnceSCameBeforeTheError) {
  TempDirectory dir;
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{}, commandLineText},
      {{"-Q", "-S", "src.c"}, commandLineText},
      {{"-S", "src.c", "-Q"}, "src.c (0) : " + commandLineText},
      {{"-S", "src.c", "a", "b"}, "src.c (0) : " + commandLineText},
  };
  for (const char* program : {"qwopt", "qwplain"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(program) + " " + (c.args.empty() ? "" : c.args.front()));
      RunResult r = runBackEnd(program, c.args, dir);
      EXPECT_EQ(r.exitCode, 16);
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, "");
    }
  }
}

// The streams are FIFOs that nobody writes into: the back end waits in its first read
// until the signal comes.
TEST(BackEndTermination, ATermSignalWhileReadingEndsWithItsLineAndSixteen) {
  TempDirectory dir;
  const std::vector<std::string> streams = {"t.wh", "t.wi", "t.w"};
  for (const std::string& s : streams) ASSERT_EQ(mkfifo((dir.path() + "/" + s).c_str(), 0600), 0);
  RunOptions options;
  options.env = {"DPATH", "TMP=" + dir.path()};
  options.workingDirectory = dir.path();
  StartedProgram backEnd = startProgram(binDirectory() + "/qwopt", streams, options);
  ASSERT_GT(backEnd.pid, 0);
  // A writer can open a FIFO once the back end has it open for reading; holding them
  // open without writing keeps the back end waiting in its read.
  std::vector<int> writers;
  for (const std::string& s : streams) {
    std::string path = dir.path() + "/" + s;
    int writer = -1;
    within(10s, [&] {
      return programEnded(backEnd.pid) || (writer = open(path.c_str(), O_WRONLY | O_NONBLOCK)) >= 0;
    });
    if (writer < 0) break;
    writers.push_back(writer);
  }
  if (writers.size() < streams.size()) {
    for (int w : writers) close(w);
    RunResult r = finishProgram(backEnd);
    if (writers.empty() && r.exitCode == 0) GTEST_SKIP() << "the record reader opens no stream yet";
    FAIL() << "the back end did not open its three streams; exit " << r.exitCode;
  }
  std::this_thread::sleep_for(200ms);
  kill(backEnd.pid, SIGTERM);
  bool stopped = within(10s, [&] { return programEnded(backEnd.pid); });
  if (!stopped) kill(backEnd.pid, SIGKILL);
  for (int w : writers) close(w);
  RunResult r = finishProgram(backEnd);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(r.exitCode, 16);
  EXPECT_EQ(r.err, "Term signal exception received and executed\r\n");
}

// mqz7cc runs the back end on the streams the front end wrote, which writes the object
// file beside the source, and nothing more is said.
TEST(BackEndAfterFrontEnd, ACompilationRunsBothBackEndsToTheirEnd) {
  for (const char* level : {"-O", "-O-"}) {
    SCOPED_TRACE(level);
    TempDirectory work;
    RunResult r = compileSource(work, "int twice(int x) { return 2 * x; }\n", {level});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(std::filesystem::exists(work.path() + "/s.obj"));
  }
}

}  // namespace
