// The output files of a compilation are complete or absent, and a file that was there
// before stays as it was when the compilation fails: a full file system, a file-size
// limit, two compilations writing one object path, an output that names an input, and
// drivers of one process identifier in PID namespaces of their own.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_test_support.h"

namespace fs = std::filesystem;

namespace {

RunOptions runIn(const std::string& directory, const std::string& tmp) {
  RunOptions options;
  options.env = {"TZ=UTC", "VTX_FIXED_TIME=1000000000", "DPATH", "INCLUDE", "TMP=" + tmp};
  options.workingDirectory = directory;
  return options;
}

RunResult mqz7cc(const std::vector<std::string>& args, const RunOptions& options) {
  return runProgram(binDirectory() + "/mqz7cc", args, options);
}

// A tmpfs of the given size on a fresh directory, mounted in a mount namespace of this
// test process's own (so that nothing of it outlives the process); not mounted where
// the host does not allow it.
class TinyFileSystem {
 public:
  explicit TinyFileSystem(const std::string& size) {
    if (!privateMounts()) return;
    std::string options = "size=" + size;
    mounted_ = mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~TinyFileSystem() {
    if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& path() const { return dir_.path(); }

 private:
  static bool privateMounts() {
    static const bool ok =
        unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return ok;
  }
  TempDirectory dir_;
  bool mounted_ = false;
};

// Where the output does not fit, the compilation fails with the message of the program
// that writes it, and the file of that name stays as it was, with nothing beside it.
TEST(OutputFiles, AnOutputThatDoesNotFitLeavesThePreviousFile) {
  struct Case {
    const char* what;
    bool tinyFileSystem;  // else a file-size limit below the output's size
    std::vector<std::string> options;
    std::string file;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {"object on a full file system", true, {"-Fo"}, "big.obj", 16,
       "severe error KJT4032: The disk is full; the file "},
      {"/P output on a full file system", true, {"-P", "-Fi"}, "big.i", 12,
       "severe error KJT0902: The output file "},
      {"/P output past the file-size limit", false, {"--stream-capacity=65536", "-P", "-Fi"},
       "big.i", 12, "severe error KJT0902: The output file "},
  };
  const std::string previous(65536, 'p');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory work;
    work.writeFile("big.c", straightLineProgram(40, 400));
    std::optional<TinyFileSystem> tiny;
    if (c.tinyFileSystem) tiny.emplace("192k");
    if (tiny && !tiny->mounted()) {
      std::printf("skipped: no tmpfs can be mounted here: %s\n", c.what);
      continue;
    }
    std::string directory = tiny ? tiny->path() : work.path();
    std::string path = directory + "/" + c.file;
    std::ofstream(path, std::ios::binary) << previous;
    std::vector<std::string> args = c.options;
    args.back() += path;
    args.push_back("big.c");
    RunOptions run = runIn(work.path(), work.path());
    if (!c.tinyFileSystem) {
      run.beforeExec = [] {
        rlimit limit{131072, 131072};
        setrlimit(RLIMIT_FSIZE, &limit);
      };
    }
    std::vector<std::string> before = directoryNames(directory);
    RunResult r = mqz7cc(args, run);
    EXPECT_EQ(outcome(r), "exit " + std::to_string(c.code)) << r.err;
    EXPECT_NE(r.out.find(c.message + path), std::string::npos) << r.out;
    EXPECT_EQ(fileText(path), previous);
    EXPECT_EQ(directoryNames(directory), before);
  }
}

// An error lets a run go on to its end, but what it writes takes no file's place: the
// -P output of a unit with an error, and the object of a back end that reported one
// (procedures of unsupported linkage codes, W-code no front end writes: told once per
// code, however often the procedures are looked up).
TEST(OutputFiles, TheOutputOfARunWithAnErrorLeavesThePreviousFile) {
  const std::string previous = "the previous file\n";
  // An error inside the unit, and one that its end reports once the output is closed.
  const struct {
    const char* source;
    const char* message;
  } preprocessed[] = {
      {"int x;\n#error stop\nint y;\n", "e.c(2:0) : error KJT0427: #error stop\n"},
      {"int x;\n#if 1\nint y;\n", "e.c(3:0) : error KJT0408: The input ends inside a conditional directive; "
                                   "#endif is missing.\n"},
  };
  for (const auto& c : preprocessed) {
    SCOPED_TRACE(std::string("/P output of ") + c.source);
    TempDirectory work;
    work.writeFile("e.c", c.source);
    work.writeFile("e.i", previous);
    std::vector<std::string> before = directoryNames(work.path());
    RunResult r = mqz7cc({"-P", "e.c"}, runIn(work.path(), work.path()));
    EXPECT_EQ(outcome(r), "exit 12") << r.err;
    EXPECT_EQ(r.out, c.message);
    EXPECT_EQ(fileText(work.path() + "/e.i"), previous);
    EXPECT_EQ(directoryNames(work.path()), before);
  }
  StreamDumps d = compileToStreamDumps("l.c", "int g(int);\nint h(int);\n"
                                       "int f(int x) { return g(x) + g(x + 1) + h(x) + h(x + 1); }\n");
  ASSERT_EQ(d.run.exitCode, 0) << d.run.out << d.run.err;
  std::string text = d.dump[1] + d.dump[2] + d.dump[0];
  // The storage records' c is the linkage code: 1 for each of the three procedures.
  const std::string optlink = " b=1 c=1 d=1 ";
  const char* codes[] = {" b=1 c=5 d=1 ", " b=1 c=32 d=1 ", " b=1 c=5 d=1 "};
  for (const char* code : codes) {
    size_t at = text.find(optlink);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, optlink.size(), code);
  }
  for (const char* program : {"qwopt", "qwplain"}) {
    SCOPED_TRACE(program);
    TempDirectory work;
    work.writeFile("l.txt", text);
    RunOptions run = runIn(work.path(), work.path());
    RunResult built = runProgram(binDirectory() + "/wcode", {"build", "l.txt", "l.wh", "l.wi", "l.w"}, run);
    ASSERT_EQ(built.exitCode, 0) << built.err;
    work.writeFile("l.obj", previous);
    std::vector<std::string> before = directoryNames(work.path());
    RunResult r = runProgram(binDirectory() + "/" + program, {"l.wh", "l.wi", "l.w", "-S", "l.c", "-O", "l.obj"}, run);
    EXPECT_EQ(outcome(r), "exit 12") << r.err;
    const std::string message =
        "l.c (0) : error KJT4005  QWCALL1(97): Internal error: the W-code is not valid or not supported.\n";
    EXPECT_EQ(r.out, message + message);
    EXPECT_EQ(fileText(work.path() + "/l.obj"), previous);
    EXPECT_EQ(directoryNames(work.path()), before);
  }
}

// Messages written to a pipe whose reader has gone: the write fails, and the front end
// ends with its message code and removes the -P output it was writing, instead of dying
// by the pipe's signal and leaving that file beside its target.
TEST(OutputFiles, MessagesToAClosedPipeLeaveNoOutputBehind) {
  TempDirectory work;
  std::string source;
  for (int i = 0; i < 4000; ++i) source += "#pragma no_such_pragma\nint x" + std::to_string(i) + ";\n";
  work.writeFile("m.c", source);
  std::vector<std::string> before = directoryNames(work.path());
  RunOptions options = runIn(work.path(), work.path());
  options.beforeExec = [] {
    int ends[2];
    if (pipe(ends) != 0) _exit(90);
    close(ends[0]);
    dup2(ends[1], STDOUT_FILENO);
  };
  RunResult r = mqz7cc({"-P", "m.c"}, options);
  EXPECT_EQ(r.signal, 0);
  EXPECT_NE(r.exitCode, 0);
  std::vector<std::string> after = directoryNames(work.path());
  after.erase(std::remove(after.begin(), after.end(), "m.i"), after.end());
  EXPECT_EQ(after, before);
}

// Many initialized globals: a long module header, built while the object file is open.
std::string globalsProgram(const std::string& prefix, int count) {
  std::ostringstream text;
  for (int i = 0; i < count; ++i) text << "int " << prefix << i << " = " << i << ";\n";
  text << "int main(void) { return " << prefix << "0; }\n";
  return text.str();
}

// Two compilations of one object path: the first is stopped once it has its object
// file open, the second runs to its end meanwhile, then the first goes on. The object
// left is the whole object of the one that finished last, not a mixture of the two.
TEST(OutputFiles, TheCompilationThatFinishesLastLeavesItsObjectWhole) {
  TempDirectory work;
  const std::string out = work.path() + "/out";
  const std::string object = out + "/x.obj";
  fs::create_directory(out);
  // The second object is the longer, so that a mixture cannot look like the first.
  const std::string programs[] = {globalsProgram("g", 20000), globalsProgram("h", 23000)};
  std::string expected[2];
  for (int i = 0; i < 2; ++i) {
    std::string dir = work.path() + "/s" + std::to_string(i);
    fs::create_directory(dir);
    std::ofstream(dir + "/prog.c") << programs[i];
    RunResult r = mqz7cc({"-Foref.obj", "prog.c"}, runIn(dir, dir));
    ASSERT_EQ(outcome(r), "exit 0") << r.out << r.err;
    expected[i] = fileText(dir + "/ref.obj");
  }
  const std::string first = work.path() + "/s0", second = work.path() + "/s1";
  StartedProgram driver = startProgram(binDirectory() + "/mqz7cc", {"-Fo" + object, "prog.c"}, runIn(first, first));
  int backEnd = 0;
  bool stopped = within(std::chrono::seconds(120), [&] {
    if (backEnd == 0) backEnd = childProcessNamed(driver.pid, "qwplain");
    for (const std::string& file : openFilesOf(backEnd))
      if (file.starts_with(out + "/")) return kill(backEnd, SIGSTOP) == 0;
    return programEnded(driver.pid);
  }) && !programEnded(driver.pid);
  ASSERT_TRUE(stopped) << "the first back end was not caught with its object file open";
  RunResult r = mqz7cc({"-Fo" + object, "prog.c"}, runIn(second, second));
  EXPECT_EQ(outcome(r), "exit 0") << r.out << r.err;
  kill(backEnd, SIGCONT);
  r = finishProgram(driver);
  EXPECT_EQ(outcome(r), "exit 0") << r.out << r.err;
  std::string left = fileText(object);
  EXPECT_TRUE(left == expected[0]) << "an object of " << left.size() << " bytes: the first's has "
                                   << expected[0].size() << ", the second's " << expected[1].size();
  EXPECT_EQ(directoryNames(out), std::vector<std::string>{"x.obj"});
}

// An output that names the source or a file it includes (by any name: a relative or
// absolute path, a link) is refused with the writer's message before anything is written.
TEST(OutputFiles, AnOutputThatIsAnInputIsRefused) {
  struct Case {
    std::vector<std::string> options;
    int code;
    std::string message;  // the output's name follows
  };
  const std::string objectMessage = "good.c (0) : severe error KJT4033: The object file ";
  const std::string preprocessedMessage = "good.c(2:0) : severe error KJT0466: The output file ";
  TempDirectory work;
  const Case cases[] = {
      {{"-Fogood.c"}, 16, objectMessage},
      {{"-Fo./good.c"}, 16, objectMessage},
      {{"-Fo" + work.path() + "/good.c"}, 16, objectMessage},
      {{"-Folink.c"}, 16, objectMessage},
      {{"-Foh.h"}, 16, objectMessage},
      {{"-Foinc/../h.h"}, 16, objectMessage},
      {{"-P", "-Fih.h"}, 12, preprocessedMessage},
      {{"-P", "-Figood.c"}, 12, preprocessedMessage},
      {{"-P", "-Filink.c"}, 12, preprocessedMessage},
  };
  const std::string source = "#include \"h.h\"\nint main(void) { return h1; }\n";
  const std::string header = "int h1 = 1;\n";
  work.writeFile("good.c", source);
  work.writeFile("h.h", header);
  fs::create_directory(work.path() + "/inc");
  fs::create_symlink("good.c", work.path() + "/link.c");
  const std::vector<std::string> files = directoryNames(work.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.back());
    std::vector<std::string> args = c.options;
    args.push_back("good.c");
    RunResult r = mqz7cc(args, runIn(work.path(), work.path()));
    EXPECT_EQ(outcome(r), "exit " + std::to_string(c.code));
    EXPECT_EQ(r.out, c.message + c.options.back().substr(3) +
                         " is a file that the compilation reads; it is not written.\n");
    EXPECT_EQ(fileText(work.path() + "/good.c"), source);
    EXPECT_EQ(fileText(work.path() + "/h.h"), header);
    EXPECT_EQ(directoryNames(work.path()), files);
  }
}

// Whether this host lets a process start a PID namespace.
bool pidNamespacesAllowed() {
  pid_t child = fork();
  if (child == 0) _exit(unshare(CLONE_NEWPID) == 0 ? 0 : 1);
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// In the child about to run the driver: a PID namespace of its own, with an init that
// waits for the driver and ends as the driver did. The driver gets the same process
// identifier in every such namespace.
void runInPidNamespace() {
  if (unshare(CLONE_NEWPID) != 0) _exit(125);
  pid_t init = fork();
  if (init < 0) _exit(125);
  if (init > 0) {
    int status = 0;
    waitpid(init, &status, 0);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
  pid_t driver = fork();
  if (driver == 0) return;  // goes on to run the driver
  int status = 0;
  while (waitpid(driver, &status, 0) != driver) {
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

// Two drivers of one process identifier sharing the shared memory and TMP, each
// holding its front end at the read of its source while the other starts: each
// compiles its own program.
TEST(OutputFiles, DriversOfOneProcessIdentifierKeepTheirOwnStreams) {
  if (!pidNamespacesAllowed()) GTEST_SKIP() << "no PID namespaces here";
  TempDirectory work;
  const std::string programs[] = {straightLineProgram(2, 30), straightLineProgram(5, 80)};
  std::vector<std::string> expected;
  for (int i = 0; i < 2; ++i) {
    std::string dir = work.path() + "/s" + std::to_string(i);
    fs::create_directory(dir);
    std::ofstream(dir + "/prog.c") << programs[i];
    RunResult r = mqz7cc({"prog.c"}, runIn(dir, work.path()));
    ASSERT_EQ(outcome(r), "exit 0") << r.out << r.err;
    expected.push_back(fileText(dir + "/prog.obj"));
    fs::remove(dir + "/prog.c");
    fs::remove(dir + "/prog.obj");
    ASSERT_EQ(mkfifo((dir + "/prog.c").c_str(), 0600), 0);
  }
  StartedProgram drivers[2];
  int writers[2] = {-1, -1};
  for (int i = 0; i < 2; ++i) {
    std::string dir = work.path() + "/s" + std::to_string(i);
    RunOptions run = runIn(dir, work.path());
    run.beforeExec = runInPidNamespace;
    drivers[i] = startProgram(binDirectory() + "/mqz7cc", {"prog.c"}, run);
    // A writer can open the FIFO once the front end has it open for reading.
    std::string fifo = dir + "/prog.c";
    EXPECT_TRUE(within(std::chrono::seconds(60), [&] {
      return (writers[i] = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0;
    }));
  }
  for (int i = 0; i < 2; ++i) {
    if (writers[i] < 0) continue;
    EXPECT_TRUE(writeToPipe(writers[i], programs[i]));
    close(writers[i]);
  }
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    RunResult r = finishProgram(drivers[i]);
    EXPECT_EQ(outcome(r), "exit 0") << r.out << r.err;
    EXPECT_EQ(fileText(work.path() + "/s" + std::to_string(i) + "/prog.obj"), expected[i]);
  }
  EXPECT_EQ(directoryNames(work.path()), (std::vector<std::string>{"s0", "s1"}));
}

}  // namespace
