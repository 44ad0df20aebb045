// Runs the real programs for end-to-end tests: a driver block written by the test,
// the program started with a fixed environment, its output and exit code captured.
#pragma once
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "driver_block.h"

struct RunResult {
  int exitCode = -1;    // -1 when the program died of a signal
  int signal = 0;
  std::string out;
  std::string err;
};

struct RunOptions {
  std::vector<std::string> env;   // "NAME=value" set for the child, "NAME" unset
  std::string stdoutPath;         // when set, standard output goes to this file
  std::string stdinPath;          // when set, standard input comes from this file
  bool pendingInterrupt = false;  // SIGINT is pending (blocked) when the program starts
  std::string workingDirectory;
  // Runs in the child just before the program replaces it (limits, signals, groups).
  std::function<void()> beforeExec;
};

// The directory of the built programs and message files: the test's own.
std::string binDirectory();
RunResult runProgram(const std::string& path, const std::vector<std::string>& args,
                     const RunOptions& options = {});

// A program started without waiting for it, for tests that act while it runs.
struct StartedProgram {
  int pid = -1;
  int outFd = -1;
  int errFd = -1;
};
StartedProgram startProgram(const std::string& path, const std::vector<std::string>& args,
                            const RunOptions& options = {});
// Reads the program's output to its end and waits for it.
RunResult finishProgram(StartedProgram& program);
// Whether the started program has ended; it can still be waited for.
bool programEnded(int pid);
// Polls until the condition holds (true) or the patience runs out (false).
bool within(std::chrono::milliseconds patience, const std::function<bool()>& condition);
// Writes the text to a pipe or FIFO; false when not all of it went, also when its reader
// has gone (without a SIGPIPE).
bool writeToPipe(int fd, const std::string& text);
// The names in a directory, sorted.
std::vector<std::string> directoryNames(const std::string& directory);
// The processes whose parent is the given one (from /proc).
std::vector<int> childProcesses(int parent);
// The child whose command name is the given one, or 0.
int childProcessNamed(int parent, const std::string& command);
// Whether the process has ended: gone, or a zombie that nobody here waits for (an
// orphan's new parent may never).
bool processGone(int pid);
// The files that the process's descriptors are open on.
std::vector<std::string> openFilesOf(int pid);
// A unit of functions that each hold statements of the form v = v * a + b, then main:
// its object file and its preprocessed output grow with both counts.
std::string straightLineProgram(int functions, int statements);
// A C expression of n levels: open n times, the inner text, close n times.
std::string nested(int n, const std::string& inner, const std::string& open, const std::string& close);
// A C expression of n terms joined by the operator.
std::string chained(int n, const std::string& term, const std::string& op);

// A DriverBlock in named shared memory, removed when the object goes.
class TestDriverBlock {
 public:
  explicit TestDriverBlock(const std::string& tag);
  ~TestDriverBlock();
  TestDriverBlock(const TestDriverBlock&) = delete;
  TestDriverBlock& operator=(const TestDriverBlock&) = delete;

  void write(const DriverBlockContents& contents);
  void writeBytes(const std::vector<uint8_t>& bytes);
  // Writes the block with the three W-code stream blocks that a compilation needs:
  // their names go into the file-name slots, the blocks get the capacity.
  void writeWithStreams(DriverBlockContents contents, uint32_t capacity = 65536);
  const std::string& name() const { return name_; }
  // The stream names of writeWithStreams: code, symbols, data.
  const std::vector<std::string>& streamNames() const { return streams_; }

 private:
  std::string name_;
  std::string base_;
  bool created_ = false;
  std::vector<std::string> streams_;
};

// A fresh directory under /tmp, removed with its files when the object goes.
class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  const std::string& path() const { return path_; }
  void writeFile(const std::string& name, const std::string& text) const;

 private:
  std::string path_;
};

// Runs the program in the directory until it ends, or kills it when it runs longer than
// the patience (a program that loops is a fault like another, and the run says so in its
// standard error); its standard output is read from a file in the directory. env as in
// RunOptions.
RunResult runWithin(const TempDirectory& dir, const std::string& path, const std::vector<std::string>& args,
                    std::chrono::seconds patience = std::chrono::seconds(20), const std::string& stdinPath = "",
                    const std::vector<std::string>& env = {});
// Runs the objects with omfrun on the run-time libraries (omfrun --libraries), their
// standard output without the CR that its text stream writes before each LF.
RunResult runOnTheLibraries(const TempDirectory& dir, const std::vector<std::string>& objects,
                            std::chrono::seconds patience = std::chrono::seconds(20),
                            const std::string& stdinPath = "", const std::vector<std::string>& env = {});
// Standard output is a text stream: each LF reaches the file as CR LF; the text without
// those CRs.
std::string withoutCrBeforeLf(const std::string& text);
// How a run ended: "exit N" or "signal N".
std::string outcome(const RunResult& r);
// The host's `gcc -m32 -std=c89 -O0` build of the arguments (sources, and options among
// them) run in a fresh directory; none when gcc is absent or cannot build them. Each
// build runs once: its result is kept for the process, and for every process of the
// test run in the folder that MQZ7_HOST_RUNS names (ctest sets it for the tests that
// compare with the host at each level, and empties the folder before they run).
// With a standard input file, the run reads it (and the file's text is part of the key).
std::optional<RunResult> hostBuildAndRun(const std::vector<std::string>& arguments,
                                         const std::string& stdinPath = "");

// Writes the source as s.c into work and runs mqz7cc there on it, with the options
// before the file name, in a fixed environment: TZ=UTC, DPATH unset, TMP the work
// directory, INCLUDE the include directory (unset when empty).
RunResult compileSource(const TempDirectory& work, const std::string& source,
                        std::vector<std::string> options = {},
                        const std::string& includeDirectory = "");

// Where two outputs part: the line number and both lines, or empty when they agree.
std::string firstDifference(const std::string& got, const std::string& expected);
// What differs between a run and the host's (outcome, first differing line, the start of
// the run's standard error), empty when nothing does.
std::string difference(const RunResult& run, const RunResult& host);
// Compiles the source as s.c in the directory at the level and runs the objects there
// with omfrun on the libraries (s.obj first), or without them on omfrun's table of host
// functions, or tells why it could not (exit code -2).
RunResult compileAndRun(const TempDirectory& work, const std::string& source, const std::string& level,
                        const std::vector<std::string>& otherObjects = {}, bool onTheLibraries = true);

// Writes the source as the named file into a fresh directory and compiles it there with
// the options before the file name, in a fixed environment (TZ=UTC, a fixed clock, DPATH
// and INCLUDE unset), keeping the stream blocks: their names (code, symbols, data) go
// to use, with the environment of the run, before the blocks are removed.
using KeptStreamsUse =
    std::function<void(const std::vector<std::string>& names, const RunOptions& run)>;
RunResult compileKeepingStreams(const std::string& fileName, const std::string& source,
                                std::vector<std::string> options, const KeptStreamsUse& use);
// wread with the given leading arguments on kept streams (code, symbols, data), in the
// order it reads them: symbols, data, code.
RunResult runWreadOnStreams(std::vector<std::string> arguments,
                            const std::vector<std::string>& streams, const RunOptions& run);

// A compilation by mqz7cc with its W-code streams kept and dumped by the wcode tool.
struct StreamDumps {
  RunResult run;
  std::string dump[3];  // code, symbols, data
};
// Compiles as compileKeepingStreams does; the stream blocks are removed after their dumps.
StreamDumps compileToStreamDumps(const std::string& fileName, const std::string& source,
                                 std::vector<std::string> options = {});
// A dump without its first line (the stream's name) and its last ("end").
std::string dumpBody(const std::string& dump);

// The peer compiler, `gcc -m32 -std=c89 -pedantic-errors -fsyntax-only`, run on a
// translation unit; its messages are on standard error. Exit code 127 when it is not
// installed. With an include directory, its headers stand for the host's.
RunResult runPeer(const std::string& source, const std::string& includeDirectory = "");
// The peer's verdict: true when it accepts the unit; none when it is not installed.
std::optional<bool> peerAccepts(const std::string& source, const std::string& includeDirectory = "");

// A golden case: a source file in a case folder with its expected output beside it,
// NAME.c and NAME.EXT. Options for the program stand in the source's first line, written
// "/* options: -Ss -Sn */"; a source without that line is run without options.
struct GoldenCase {
  std::string source;    // the file name, such as "comments.c"
  std::string expected;  // the expected output's full path
  std::vector<std::string> options;
};
// The options a source's first line gives: "/* options: -O- -Ti */".
std::vector<std::string> optionsOfFirstLine(const std::string& path);
// The level a back-end golden case is read at: -O1, -O2 or -O3 for a NAME ending in _o1,
// _o2 or _o3, -O0 otherwise.
const char* goldenLevel(const std::string& name);
// Every NAME.c of the folder that has a NAME.EXT beside it, in name order.
std::vector<GoldenCase> goldenCases(const std::string& directory, const std::string& extension);
std::string fileText(const std::string& path);
