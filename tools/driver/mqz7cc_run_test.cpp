// The program itself, run beside a stand-in front end that reports what it was handed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vtx.h"

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The values of the report's lines that start with key and a blank.
std::vector<std::string> reported(const std::string& report, const std::string& key) {
  std::vector<std::string> values;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(key + " ")) values.push_back(line.substr(key.size() + 1));
  return values;
}

bool blockExists(const std::string& name) {
  void* base = nullptr;
  uint32_t size = 0;
  if (vtxGetSharedMem(name.c_str(), &base, &size) != VTX_RC_OK) return false;
  vtxFreeMem(base);
  return true;
}

class DriverRun : public testing::Test {
 protected:
  void SetUp() override {
    // The programs are built beside this test.
    bin_ = fs::read_symlink("/proc/self/exe").parent_path();
    ASSERT_TRUE(fs::exists(bin_ / "mqz7cc")) << bin_;
    static int serial = 0;
    dir_ = fs::path(testing::TempDir()) /
           ("mqz7cc_run_" + std::to_string(getpid()) + "_" + std::to_string(serial++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    dir_ = fs::canonical(dir_);  // as the driver sees its own directory
    install("mqz7cc", "mqz7cc");
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // A copy beside the others: the driver finds the front end beside itself.
  void install(const char* built, const char* as) {
    fs::copy_file(bin_ / built, dir_ / as, fs::copy_options::overwrite_existing);
    fs::permissions(dir_ / as, fs::perms::owner_all);
  }

  // The stand-in as the front end and as both back ends.
  void installStandIns() {
    for (const char* as : {"mqz7fe", "qwopt", "qwplain"}) install("mqz7cc_fake_fe", as);
  }

  // Runs the driver in its directory with TMP there; returns its exit code.
  int run(const std::vector<std::string>& args, const std::string& end = "exit:0",
          const std::string& backEndEnd = "exit:0") {
    std::string command = "cd '" + dir_.string() + "' && TMP='" + dir_.string() +
                          "' MQZ7_FAKE_REPORT=report MQZ7_FAKE_END=" + end +
                          " MQZ7_FAKE_BE_END=" + backEndEnd + " ./mqz7cc";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " 2>stderr";
    int status = std::system(command.c_str());
    report_ = readFile(dir_ / "report");
    stderr_ = readFile(dir_ / "stderr");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::vector<std::string> streamNames() const {
    std::vector<std::string> names;
    for (const std::string& s : reported(report_, "stream")) names.push_back(s.substr(0, s.find(' ')));
    return names;
  }

  void expectNothingLeft() {
    std::vector<std::string> args = reported(report_, "arg");
    ASSERT_EQ(args.size(), 3u);
    EXPECT_FALSE(blockExists(args[1])) << args[1];
    for (const std::string& s : streamNames()) {
      EXPECT_FALSE(blockExists("\\SHAREMEM\\" + s)) << s;
      EXPECT_FALSE(fs::exists(dir_ / s)) << "spill file " << s;
    }
  }

  fs::path bin_, dir_;
  std::string report_, stderr_;
};

// A source name that the back end would refuse is refused before the front end runs.
TEST_F(DriverRun, ABadCommandLineEndsWithCodeTwoAndStartsNothing) {
  installStandIns();
  const std::string longSource = std::string(257, 'd') + "/a.c";
  EXPECT_EQ(run({"-Fx"}), 2);
  EXPECT_EQ(stderr_, "mqz7cc: unknown option -Fx\n");
  EXPECT_FALSE(fs::exists(dir_ / "report"));
  EXPECT_EQ(run({longSource}), 2);
  EXPECT_EQ(stderr_, "mqz7cc: file name longer than 260 characters: " + longSource + "\n");
  EXPECT_FALSE(fs::exists(dir_ / "report"));
}

TEST_F(DriverRun, TheFrontEndGetsTheBlocksAndTheDriverRemovesThem) {
  installStandIns();
  EXPECT_EQ(run({"--stream-capacity=4096", "prog.c"}, "exit:4"), 4);
  EXPECT_EQ(stderr_, "");
  std::vector<std::string> args = reported(report_, "arg");
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[0], "mqz7fe");
  std::string base = args[1].substr(0, args[1].size() - 4);
  EXPECT_TRUE(base.starts_with("\\SHAREMEM\\MQZ7")) << args[1];
  EXPECT_TRUE(args[1].ends_with(".DRV")) << args[1];
  EXPECT_EQ(args[2], "0");
  EXPECT_EQ(reported(report_, "block"), std::vector<std::string>{"exact"});
  EXPECT_EQ(reported(report_, "source"), std::vector<std::string>{"prog.c"});
  std::string stem = base.substr(10);
  EXPECT_EQ(reported(report_, "stream"),
            (std::vector<std::string>{stem + ".w size 4096 capacity 4096",
                                      stem + ".wh size 4096 capacity 4096",
                                      stem + ".wi size 4096 capacity 4096"}));
  struct sigaction ours {};
  sigaction(SIGINT, nullptr, &ours);
  EXPECT_EQ(reported(report_, "sigint"),
            std::vector<std::string>{ours.sa_handler == SIG_IGN ? "ignored" : "default"});
  // The back end reads the same blocks, while they are still there.
  EXPECT_EQ(reported(report_, "be-arg"),
            (std::vector<std::string>{"qwplain", stem + ".wh", stem + ".wi", stem + ".w", "-M",
                                      "-S", "prog.c", "-I", "0", "-O", "prog.obj"}));
  EXPECT_EQ(reported(report_, "be-stream"),
            (std::vector<std::string>{stem + ".wh present", stem + ".wi present",
                                      stem + ".w present"}));
  expectNothingLeft();
}

// The back end follows the optimization and listing options; its streams keep their names.
TEST_F(DriverRun, TheOptionsChooseTheBackEndAndItsCommandLine) {
  installStandIns();
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> tail;  // after the three stream names
  };
  const Case cases[] = {
      {{"-O"}, {"qwopt", "-M", "-S", "src/a.c", "-I", "3", "-O", "a.obj"}},
      {{"-O2", "-Fa", "-Fox.o"}, {"qwopt", "-M", "-S", "src/a.c", "-I", "2", "-O", "x.o", "-A", "a.asm"}},
      {{"-O", "-O-", "-Falist.s"}, {"qwplain", "-M", "-S", "src/a.c", "-I", "0", "-O", "a.obj", "-A", "list.s"}},
      // The streams are the files that the front end wrote in the temporary directory.
      {{"-Fd"}, {"qwplain", "-S", "src/a.c", "-I", "0", "-O", "a.obj"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.front());
    std::vector<std::string> args = c.options;
    args.push_back("src/a.c");
    EXPECT_EQ(run(args), 0);
    std::vector<std::string> beArgs = reported(report_, "be-arg");
    ASSERT_EQ(beArgs.size(), c.tail.size() + 3);
    beArgs.erase(beArgs.begin() + 1, beArgs.begin() + 4);
    EXPECT_EQ(beArgs, c.tail);
    expectNothingLeft();
  }
}

// Outputs that are asked for and not written yet are named on standard error; the exit
// code stays the programs'.
TEST_F(DriverRun, OutputsNotWrittenYetAreNamedAndTheExitCodeStays) {
  installStandIns();
  struct Case {
    std::vector<std::string> options;
    std::string stderrText;
  };
  const std::string asmListing = "mqz7cc: warning: not written yet: the assembler listing ";
  const Case cases[] = {
      {{}, ""},
      // The source listing is written: no warning for it.
      {{"-Fl"}, ""},
      {{"-Ls"}, ""},
      {{"-Fa"}, asmListing + "a.asm\n"},
      {{"-Fax.s"}, asmListing + "x.s\n"},
      // The optimizing back end writes the assembler listing.
      {{"-Fax.s", "-O"}, ""},
      // The debug tables are written: no warning for them.
      {{"-Ti"}, ""},
      {{"-Ti", "-Fa", "-L"}, asmListing + "a.asm\n"},
      {{"-Fa", "-Fa-", "-Ti", "-Ti-"}, ""},
      // Without a back end only the front end's output is asked for.
      {{"-P", "-Fa", "-Ti", "-L"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    SCOPED_TRACE(testing::PrintToString(args));
    args.push_back("a.c");
    EXPECT_EQ(run(args, "exit:4"), 4);
    EXPECT_EQ(stderr_, c.stderrText);
    expectNothingLeft();
  }
}

TEST_F(DriverRun, TheWayTheFrontEndEndsGivesTheExitCode) {
  installStandIns();
  struct Case {
    std::vector<std::string> args;
    std::string end, backEndEnd;  // backEndEnd empty: no back end runs
    int code;
    std::string stderrText;
  };
  const Case cases[] = {
      {{"a.c"}, "exit:0", "exit:0", 0, ""},
      {{"a.c"}, "exit:12", "", 12, ""},
      {{"-P", "a.c"}, "exit:0", "", 0, ""},
      {{"-P", "-P-", "a.c"}, "exit:4", "exit:0", 4, ""},
      {{"a.c"}, "signal:9", "", 12, "mqz7cc: mqz7fe ended by signal 9\n"},
      // Codes that are not the front end's own (one that crashed) leave no streams either.
      {{"a.c"}, "exit:1", "", 1, ""},
      {{"a.c"}, "exit:8", "", 8, ""},
      // The worst code of the two programs.
      {{"a.c"}, "exit:4", "exit:0", 4, ""},
      {{"a.c"}, "exit:0", "exit:12", 12, ""},
      {{"a.c"}, "exit:4", "exit:16", 16, ""},
      {{"a.c"}, "exit:0", "signal:9", 12, "mqz7cc: qwplain ended by signal 9\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end + " " + c.backEndEnd);
    EXPECT_EQ(run(c.args, c.end, c.backEndEnd.empty() ? "exit:0" : c.backEndEnd), c.code);
    EXPECT_EQ(stderr_, c.stderrText);
    EXPECT_EQ(reported(report_, "be-arg").empty(), c.backEndEnd.empty());
    expectNothingLeft();
  }
}

// The driver outlives a termination signal while it waits, passes it on to the front
// end, cleans up when that has ended, and starts nothing after it.
TEST_F(DriverRun, TerminationSignalsGoOnToTheFrontEnd) {
  installStandIns();
  struct Case {
    std::vector<std::string> signals;
    std::string frontEndCode;  // empty: 20, as after a termination
    int code;
    std::string stderrText;
  };
  const Case cases[] = {
      {{"2"}, "", 20, ""},
      {{"15"}, "", 20, ""},
      {{"1"}, "", 20, ""},
      {{"2", "15", "1"}, "", 20, ""},
      // A front end that ends well all the same: no back end after the signal.
      {{"15"}, "0", 12, "mqz7cc: stopped by signal 15\n"},
  };
  for (const Case& c : cases) {
    std::string end = "shoot-parent:";
    for (size_t i = 0; i < c.signals.size(); ++i) end += (i ? "," : "") + c.signals[i];
    if (!c.frontEndCode.empty()) end += ":" + c.frontEndCode;
    SCOPED_TRACE(end);
    EXPECT_EQ(run({"a.c"}, end), c.code);
    EXPECT_EQ(reported(report_, "forwarded"), c.signals);
    EXPECT_EQ(stderr_, c.stderrText);
    expectNothingLeft();
  }
}

TEST_F(DriverRun, KeepLeavesTheStreamsAndNamesThem) {
  installStandIns();
  EXPECT_EQ(run({"--keep", "a.c"}), 0);
  std::vector<std::string> names = streamNames();
  ASSERT_EQ(names.size(), 3u);
  std::string listed;
  for (const std::string& s : names) {
    listed += "\\SHAREMEM\\" + s + "\n";
    EXPECT_TRUE(blockExists("\\SHAREMEM\\" + s)) << s;
    EXPECT_TRUE(fs::exists(dir_ / s)) << s;
    vtxRemoveSharedMem(("\\SHAREMEM\\" + s).c_str());
  }
  EXPECT_EQ(stderr_, listed);
  EXPECT_FALSE(blockExists(reported(report_, "arg").at(1)));
}

TEST_F(DriverRun, AMissingFrontEndIsReportedAndTheBlocksGo) {
  EXPECT_EQ(run({"--keep", "a.c"}), 12);
  std::string expected = "mqz7cc: cannot run " + (dir_ / "mqz7fe").string() + ": ";
  ASSERT_TRUE(stderr_.starts_with(expected)) << stderr_;
  // With --keep the stream names follow; the DriverBlock is gone all the same.
  std::istringstream lines(stderr_);
  std::string line, stream;
  std::getline(lines, line);
  int kept = 0;
  while (std::getline(lines, stream)) {
    ++kept;
    EXPECT_TRUE(blockExists(stream)) << stream;
    vtxRemoveSharedMem(stream.c_str());
  }
  EXPECT_EQ(kept, 3);
  std::string drv = stream.substr(0, stream.rfind('.')) + ".DRV";
  EXPECT_FALSE(blockExists(drv)) << drv;
}

}  // namespace
