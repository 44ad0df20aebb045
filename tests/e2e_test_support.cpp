/*
 * Starts programs as child processes, collects their output and how they ended, and builds the
 * tests' compile, run and compare steps on that. startProgram and finishProgram are the base: the
 * first forks with pipes for both outputs, the second reads the pipes to their ends and reaps the
 * child, so a started program has to be finished. Between the two calls, helpers that read /proc
 * or poll a condition can watch the child. Other helpers own temporary directories and
 * shared-memory blocks and remove them when they end. Results of the host's gcc serve as the
 * reference and are kept in memory, and optionally in a shared folder, to avoid repeated builds.
 */
#include "e2e_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include "vtx.h"

namespace fs = std::filesystem;

// The folder of the running test program itself, so the tools under test have to lie beside it,
// whatever the current directory is.
std::string binDirectory() {
  return fs::read_symlink("/proc/self/exe").parent_path().string();
}

namespace {

// "NAME=value" sets a variable and a bare "NAME" removes it. The split is at the first =, so a
// value may contain further ones. It is called in the child after the fork and leaves the test's
// own environment as it was.
void setChildEnvironment(const std::vector<std::string>& env) {
  for (const auto& e : env) {
    auto eq = e.find('=');
    if (eq == std::string::npos) unsetenv(e.c_str());
    else setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
  }
}

// Runs in the child between fork and exec and does not return. Failures leave through _exit, which
// skips the exit handlers and the output buffers copied from the test: 126 when the input file or
// the working directory cannot be used, 127 when the program cannot be started.
[[noreturn]] void execChild(const std::string& path, const std::vector<std::string>& args,
                            const RunOptions& options, int outFd, int errFd) {
  dup2(outFd, 1);
  dup2(errFd, 2);
  // Opened before the chdir below, so a relative path counts from the test's directory, not from
  // the child's.
  if (!options.stdinPath.empty()) {
    int in = open(options.stdinPath.c_str(), O_RDONLY);
    if (in < 0) _exit(126);
    dup2(in, 0);
  }
  setChildEnvironment(options.env);
  if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(126);
  // The signal mask and pending signals survive exec, so the new program starts with an interrupt
  // already waiting.
  if (options.pendingInterrupt) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    // An ignored signal would stay ignored across exec and could be dropped instead of being
    // delivered when unblocked.
    signal(SIGINT, SIG_DFL);
    raise(SIGINT);  // stays pending across exec until the program unblocks it
  }
  // The pointers borrow the characters of path and args, which live until the exec. The array has
  // to end with a null pointer.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Comes last, so that limits or signal settings made by the hook do not disturb the steps above.
  if (options.beforeExec) options.beforeExec();
  execv(path.c_str(), argv.data());
  _exit(127);
}

// Reads both pipes to their ends, so that neither can fill and stall the child.
void drain(int outFd, int errFd, std::string& out, std::string& err) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  // Counts the pipes not yet at their end. A pipe ends only when each process holding its write
  // end has closed it, so a grandchild that goes on running keeps this loop waiting.
  int open = 2;
  while (open) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // A pipe whose writers are gone may report POLLHUP without POLLIN; it has to be read all the
      // same, since the read of 0 bytes is what closes it below.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, size_t(n));
      } else {
        close(fds[i].fd);
        // poll passes over negative descriptors, so the finished pipe no longer wakes the loop.
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

// Returns at once with the child running. The caller has to hand the result to finishProgram,
// which closes the read ends and reaps the child.
StartedProgram startProgram(const std::string& path, const std::vector<std::string>& args,
                            const RunOptions& options) {
  StartedProgram program;
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return program;
  int fileFd = -1;
  // Opened here in the parent, so a relative path counts from the test's directory. The output
  // then bypasses the pipe, which simply reaches its end with nothing in it.
  if (!options.stdoutPath.empty()) fileFd = open(options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = fork();
  if (pid == 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    execChild(path, args, options, fileFd >= 0 ? fileFd : outPipe[1], errPipe[1]);
  }
  // The parent's copies of the write ends must go, or the pipes would never reach their end and
  // drain would wait forever.
  close(outPipe[1]);
  close(errPipe[1]);
  if (fileFd >= 0) close(fileFd);
  program.pid = pid;
  program.outFd = outPipe[0];
  program.errFd = errPipe[0];
  return program;
}

// WNOWAIT leaves the ended child to be reaped, so finishProgram can still get its status. With
// WNOHANG a running child also makes waitid return 0; si_pid then stays 0, which is why it is
// compared.
bool programEnded(int pid) {
  siginfo_t info{};
  return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Tests the condition at once and then about every 5 ms, so it can succeed even with no patience
// at all. The condition may be called many times, and one with side effects, such as opening a
// file, has to allow for that. The steady clock is not moved by changes of the system time.
bool within(std::chrono::milliseconds patience, const std::function<bool()>& condition) {
  auto deadline = std::chrono::steady_clock::now() + patience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Writing to a pipe without a reader would end the test with SIGPIPE; while the signal is ignored
// the write fails instead and the result is false. A partial write is false too. The signal
// setting is that of the whole process, so the earlier one is put back.
bool writeToPipe(int fd, const std::string& text) {
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &before);
  bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
  sigaction(SIGPIPE, &before, nullptr);
  return written;
}

// Sorted, because the order of a directory walk is unspecified and callers compare the whole list.
std::vector<std::string> directoryNames(const std::string& directory) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(directory)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// A process that has gone gives an empty line, as its file can no longer be opened.
std::string procLine(int pid, const char* file) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  std::getline(in, line);
  return line;
}

// The state and the parent of /proc/PID/stat, after the command (which may hold blanks).
bool processStatus(int pid, char& state, int& parent) {
  std::string line = procLine(pid, "stat");
  // The search is from the right because the command may itself contain a parenthesis: in "12 (a)
  // b) S 7" the state S and the parent 7 follow the last one.
  size_t close = line.rfind(')');
  return close != std::string::npos && std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2;
}

}  // namespace

// Finds direct children only, including ended ones not yet reaped. A process may vanish between
// the listing and the read of its status; it is then left out.
std::vector<int> childProcesses(int parent) {
  std::vector<int> children;
  for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
    std::string name = e.path().filename();
    // Entries of /proc that are not wholly digits are not processes, and stoi below relies on this
    // check.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (processStatus(std::stoi(name), state, ppid) && ppid == parent) children.push_back(std::stoi(name));
  }
  return children;
}

// Gives the first match, or 0. A forked child bears its parent's name until its exec, so a caller
// may have to ask repeatedly. Linux cuts comm to 15 characters, so a longer command does not
// match.
int childProcessNamed(int parent, const std::string& command) {
  for (int child : childProcesses(parent))
    if (procLine(child, "comm") == command) return child;
  return 0;
}

// A zombie counts as gone: it has ended and only waits for its parent to reap it.
bool processGone(int pid) {
  char state = 0;
  int parent = 0;
  return !processStatus(pid, state, parent) || state == 'Z';
}

// The process may end or close files during the walk, so errors are taken as codes: a vanished
// descriptor is skipped, and a failed walk returns what was found so far. Pipes and sockets appear
// too, under the names the kernel gives their links.
std::vector<std::string> openFilesOf(int pid) {
  std::vector<std::string> files;
  std::error_code ec;
  for (fs::directory_iterator e("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && e != end; e.increment(ec)) {
    std::error_code gone;
    fs::path target = fs::read_symlink(e->path(), gone);
    if (!gone) files.push_back(target.string());
  }
  return files;
}

// For example, nested(2, "x", "(", ")") is "((x))"; with n 0 only the inner text is left.
std::string nested(int n, const std::string& inner, const std::string& open, const std::string& close) {
  std::string text;
  for (int i = 0; i < n; ++i) text += open;
  text += inner;
  for (int i = 0; i < n; ++i) text += close;
  return text;
}

// For example, chained(3, "a", "+") is "a+a+a". The term always appears once, even for n below 1.
std::string chained(int n, const std::string& term, const std::string& op) {
  std::string text = term;
  for (int i = 1; i < n; ++i) text += op + term;
  return text;
}

// Makes code whose size grows with functions times statements and that has no branches. The factor
// runs from 2 to 8 and starts over after seven statements: statement 8 is "v = v * 3 + 8;". The
// functions are not called by main, so running the program does none of that work.
std::string straightLineProgram(int functions, int statements) {
  std::ostringstream text;
  text << "int v;\n";
  for (int f = 0; f < functions; ++f) {
    text << "void f" << f << "(void) {\n";
    for (int k = 0; k < statements; ++k) text << "  v = v * " << k % 7 + 2 << " + " << k << ";\n";
    text << "}\n";
  }
  text << "int main(void) { return 0; }\n";
  return text.str();
}

// Reads the output before waiting, since a child stopped at a full pipe would never end. Either
// exitCode or signal is set and the other keeps its default. A program that was never started
// gives a default result.
RunResult finishProgram(StartedProgram& program) {
  RunResult result;
  if (program.pid < 0) return result;
  drain(program.outFd, program.errFd, result.out, result.err);
  int status = 0;
  waitpid(program.pid, &status, 0);
  // Once reaped, the pid may be given to another process, so the caller's copy is cleared together
  // with the closed descriptors.
  program = StartedProgram{};
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

// Waits without a time limit; runWithin is the form for programs that might not end.
RunResult runProgram(const std::string& path, const std::vector<std::string>& args,
                     const RunOptions& options) {
  StartedProgram program = startProgram(path, args, options);
  return finishProgram(program);
}

// Only forms the names; the block is made by a write. The pid keeps test processes running side by
// side apart, and the serial number keeps blocks within one process apart.
TestDriverBlock::TestDriverBlock(const std::string& tag) {
  static std::atomic<int> serial{0};
  base_ = "T" + std::to_string(getpid()) + "_" + std::to_string(serial++);
  name_ = "\\SHAREMEM\\" + base_ + "." + tag;
}

// Removes just what this object made: the driver block if its last creation succeeded, and the
// streams recorded as allocated. A stream may also have left a spill file under its own name in
// the temporary directory; usually there is none, so the error is ignored.
TestDriverBlock::~TestDriverBlock() {
  if (created_) vtxRemoveSharedMem(name_.c_str());
  for (const auto& stream : streams_) {
    vtxRemoveSharedMem(("\\SHAREMEM\\" + stream).c_str());
    std::string spill;
    if (vtxTempFilePath(stream.c_str(), 261, &spill) == VTX_RC_OK) {
      std::error_code ignored;
      fs::remove(vtxHostPath(spill.c_str()), ignored);
    }
  }
}

// Takes the contents by value because the three stream names are entered into them. The streams
// are made before the driver block that refers to them. A stream that cannot be allocated keeps
// its name in the contents but is not recorded for removal.
void TestDriverBlock::writeWithStreams(DriverBlockContents contents, uint32_t capacity) {
  const FileNameSlot slots[] = {FN_CODE_STREAM, FN_SYMBOL_STREAM, FN_DATA_STREAM};
  const char* extensions[] = {".w", ".wh", ".wi"};
  for (int i = 0; i < 3; ++i) {
    std::string stream = base_ + extensions[i];
    contents.setFileName(slots[i], stream);
    void* base = nullptr;
    if (vtxAllocSharedMem(("\\SHAREMEM\\" + stream).c_str(), capacity, &base) != VTX_RC_OK) continue;
    // The stream's capacity goes into the four bytes at offset 4 of its block, where the program
    // reading the block is to find it.
    storeU32(static_cast<uint8_t*>(base) + 4, capacity);
    // Lets go of this process's view only; the block lives on under its name until the destructor
    // removes it.
    vtxFreeMem(base);
    streams_.push_back(stream);
  }
  write(contents);
}

void TestDriverBlock::write(const DriverBlockContents& contents) {
  writeBytes(encodeDriverBlock(contents));
}

// May be called again: the earlier block is removed first, since the new one has the same name and
// may differ in size. created_ follows the latest attempt, so after a failure the destructor
// leaves the name alone.
void TestDriverBlock::writeBytes(const std::vector<uint8_t>& bytes) {
  if (created_) vtxRemoveSharedMem(name_.c_str());
  void* base = nullptr;
  created_ = vtxAllocSharedMem(name_.c_str(), uint32_t(bytes.size()), &base) == VTX_RC_OK;
  if (!created_) return;
  std::memcpy(base, bytes.data(), bytes.size());
  vtxFreeMem(base);
}

TempDirectory::TempDirectory() {
  // A writable array, because mkdtemp replaces the X characters in place with the unique part.
  char pattern[] = "/tmp/mqz7-test-XXXXXX";
  path_ = mkdtemp(pattern);
}

TempDirectory::~TempDirectory() {
  // With an error code the removal does not throw, which a destructor must not do.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// The unnamed stream is closed at the end of the statement, so a program started next sees the
// whole file. Binary mode keeps the line ends as given, and an existing file is replaced.
void TempDirectory::writeFile(const std::string& name, const std::string& text) const {
  std::ofstream(path_ + "/" + name, std::ios::binary) << text;
}

namespace {
const char* const peerCompiler = "/usr/bin/gcc";
}

// Only checks the source, without producing code. A missing gcc is reported as exit code 127, the
// same code execChild gives for a program that cannot be started. An include directory replaces
// the system's headers instead of being added to them.
RunResult runPeer(const std::string& source, const std::string& includeDirectory) {
  if (access(peerCompiler, X_OK) != 0) {
    RunResult absent;
    absent.exitCode = 127;
    return absent;
  }
  TempDirectory work;
  work.writeFile("peer.c", source);
  RunOptions options;
  options.workingDirectory = work.path();
  // -pedantic-errors turns the diagnostics the standard requires into errors, so the exit code
  // alone tells whether the source was accepted.
  std::vector<std::string> args = {"-m32", "-std=c89", "-pedantic-errors", "-fsyntax-only", "peer.c"};
  if (!includeDirectory.empty()) args.insert(args.end(), {"-nostdinc", "-I" + includeDirectory});
  return runProgram(peerCompiler, args, options);
}

// No value means that there is no gcc to ask, which is not the same as a refusal.
std::optional<bool> peerAccepts(const std::string& source, const std::string& includeDirectory) {
  if (access(peerCompiler, X_OK) != 0) return std::nullopt;
  return runPeer(source, includeDirectory).exitCode == 0;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> optionsOfFirstLine(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  std::getline(in, line);
  const std::string opening = "/* options:";
  size_t end = line.rfind("*/");
  // The last test keeps the length computed below from wrapping around.
  if (line.rfind(opening, 0) != 0 || end == std::string::npos || end < opening.size()) return {};
  std::istringstream words(line.substr(opening.size(), end - opening.size()));
  std::vector<std::string> options;
  for (std::string word; words >> word;) options.push_back(word);
  return options;
}

// A .c file counts only if a file of the same name with the given extension lies beside it. The
// result is sorted, so the cases come in the same order on each machine.
std::vector<GoldenCase> goldenCases(const std::string& directory, const std::string& extension) {
  std::vector<GoldenCase> cases;
  for (const auto& entry : fs::directory_iterator(directory)) {
    fs::path source = entry.path();
    if (source.extension() != ".c") continue;
    fs::path expected = source;
    expected.replace_extension(extension);
    if (!fs::exists(expected)) continue;
    cases.push_back({source.filename().string(), expected.string(), optionsOfFirstLine(source)});
  }
  std::sort(cases.begin(), cases.end(),
            [](const GoldenCase& a, const GoldenCase& b) { return a.source < b.source; });
  return cases;
}

// Expects at least three stream names in the order the driver lists them and passes them as
// second, third, first.
RunResult runWreadOnStreams(std::vector<std::string> arguments,
                            const std::vector<std::string>& streams, const RunOptions& run) {
  for (int s : {1, 2, 0}) arguments.push_back("shm:" + streams[size_t(s)]);
  return runProgram(binDirectory() + "/wread", arguments, run);
}

// The streams exist only during the call of use: they are removed right after it, and the work
// directory goes on return. use is called even when the compilation failed, possibly with fewer
// than three names.
RunResult compileKeepingStreams(const std::string& fileName, const std::string& source,
                                std::vector<std::string> options, const KeptStreamsUse& use) {
  TempDirectory work;
  work.writeFile(fileName, source);
  RunOptions run;
  run.env = {"TZ=UTC", "VTX_FIXED_TIME=1000000000", "DPATH", "INCLUDE", "TMP=" + work.path()};
  run.workingDirectory = work.path();
  options.insert(options.begin(), "--keep");
  options.push_back(fileName);
  RunResult compiled = runProgram(binDirectory() + "/mqz7cc", options, run);
  // With --keep the driver names the kept blocks on its error output, mixed with other lines, so
  // they are picked out by their prefix.
  std::istringstream lines(compiled.err);
  std::vector<std::string> blocks;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("\\SHAREMEM\\", 0) == 0 && blocks.size() < 3) blocks.push_back(line);
  std::vector<std::string> names;
  // 10 is the length of "\SHAREMEM\", which the reading programs' shm: form does without.
  for (const std::string& block : blocks) names.push_back(block.substr(10));
  use(names, run);
  for (const std::string& block : blocks) vtxRemoveSharedMem(block.c_str());
  return compiled;
}

// The dumps are taken inside the callback, while the blocks still exist; their index follows the
// order in which the driver named them.
StreamDumps compileToStreamDumps(const std::string& fileName, const std::string& source,
                                 std::vector<std::string> options) {
  StreamDumps c;
  c.run = compileKeepingStreams(fileName, source, std::move(options),
                                [&c](const std::vector<std::string>& names, const RunOptions& run) {
                                  for (size_t s = 0; s < names.size(); ++s)
                                    c.dump[s] = runProgram(binDirectory() + "/wcode",
                                                           {"dump", "shm:" + names[s]}, run).out;
                                });
  return c;
}

// Standard output goes to a file, so a program that prints without end cannot stall on a pipe
// nobody reads yet. After the time limit it is killed, which shows as signal 9 with a note in err,
// and what it had printed until then is still returned.
RunResult runWithin(const TempDirectory& dir, const std::string& path, const std::vector<std::string>& args,
                    std::chrono::seconds patience, const std::string& stdinPath,
                    const std::vector<std::string>& env) {
  RunOptions options;
  options.env = env;
  options.stdinPath = stdinPath;
  options.stdoutPath = dir.path() + "/run.out";
  options.workingDirectory = dir.path();
  StartedProgram started = startProgram(path, args, options);
  int pid = started.pid;
  bool ended = within(patience, [pid] { return programEnded(pid); });
  if (!ended) kill(pid, SIGKILL);
  RunResult r = finishProgram(started);
  r.out = fileText(options.stdoutPath);
  if (!ended) r.err += "(killed: it ran for more than " + std::to_string(patience.count()) + " seconds)";
  return r;
}

// Puts the two ways of ending into one text, such as "exit 12" or "signal 9", for comparison.
std::string outcome(const RunResult& r) {
  return r.signal ? "signal " + std::to_string(r.signal) : "exit " + std::to_string(r.exitCode);
}

namespace {

// Builds in its own directory, so file arguments have to be absolute paths. No value means that
// the build failed; a run that fails or exceeds 20 seconds is still a result.
std::optional<RunResult> buildAndRunOnTheHost(const std::vector<std::string>& arguments,
                                              const std::string& stdinPath) {
  TempDirectory dir;
  std::vector<std::string> args = {"-m32", "-std=c89", "-O0", "-o", "host"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  // The linker resolves libraries in order, so the mathematics library has to follow the sources
  // that use it.
  args.push_back("-lm");
  RunOptions options;
  options.workingDirectory = dir.path();
  if (runProgram(peerCompiler, args, options).exitCode != 0) return std::nullopt;
  return runWithin(dir, dir.path() + "/host", {}, std::chrono::seconds(20), stdinPath);
}

// What tells one host build from another: each argument, a file by its name without its
// folder and its text, so that the same source written to another temporary folder is
// the same build.
std::string hostRunKey(const std::vector<std::string>& arguments) {
  // The zero byte after each part keeps neighbours apart: "ab" and "c" do not give the same key as
  // "a" and "bc".
  std::string key;
  for (const std::string& argument : arguments) {
    std::error_code ignored;
    if (fs::is_regular_file(argument, ignored))
      key += "file " + fs::path(argument).filename().string() + '\0' + fileText(argument) + '\0';
    else
      key += "argument " + argument + '\0';
  }
  return key;
}

// A kept run: "none", or "run EXIT SIGNAL OUTSIZE ERRSIZE" and a line feed before the
// output and the error text.
std::string keptForm(const std::optional<RunResult>& run) {
  // A failed build is worth keeping too. For a run, the sizes tell where output ends and error
  // text begins: exit 3 with the output "hi" and a line feed gives "run 3 0 3 0", then the text.
  if (!run) return "none\n";
  return "run " + std::to_string(run->exitCode) + " " + std::to_string(run->signal) + " " +
         std::to_string(run->out.size()) + " " + std::to_string(run->err.size()) + "\n" + run->out + run->err;
}

// The run of a kept form; false when the text is not one (cut short).
bool fromKeptForm(const std::string& text, std::optional<RunResult>* run) {
  // True with an empty run: it is known that the host could not build this one.
  if (text == "none\n") {
    run->reset();
    return true;
  }
  std::istringstream head(text.substr(0, text.find('\n')));
  std::string word;
  RunResult r;
  size_t outSize = 0, errSize = 0;
  if (!(head >> word >> r.exitCode >> r.signal >> outSize >> errSize) || word != "run") return false;
  size_t start = text.find('\n') + 1;
  // The lengths have to match exactly, which rejects a file cut short. Without a line feed start
  // wraps to 0, and the size of the header text itself makes the test fail.
  if (text.size() != start + outSize + errSize) return false;
  r.out = text.substr(start, outSize);
  r.err = text.substr(start + outSize);
  *run = r;
  return true;
}

// The run kept in the shared folder under the key, made there first by the process that
// takes the key's lock while the others wait for it.
std::optional<RunResult> sharedHostRun(const std::string& folder, const std::string& key,
                                       const std::vector<std::string>& arguments, const std::string& stdinPath) {
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  char name[32];
  // The key holds whole source texts, so its hash, as 16 hexadecimal digits, serves as the file
  // name.
  std::snprintf(name, sizeof name, "%016zx", std::hash<std::string>{}(key));
  const std::string kept = folder + "/" + name;
  // The lock is a file of its own because the kept file is replaced by a rename. O_CLOEXEC keeps
  // the compiler and the program started below from inheriting the descriptor and holding the lock
  // on.
  int lock = open((kept + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // Without a lock the run is made for this process alone and not shared.
  if (lock < 0 || flock(lock, LOCK_EX) != 0) {
    if (lock >= 0) close(lock);
    return buildAndRunOnTheHost(arguments, stdinPath);
  }
  std::optional<RunResult> run;
  // Read only once the lock is held, so a process that waited finds the result of the one before
  // it. A missing or incomplete file leads to a new run.
  if (!fromKeptForm(fileText(kept), &run)) {
    run = buildAndRunOnTheHost(arguments, stdinPath);
    // Written under another name and then renamed, so that the final name does not show a
    // half-written file.
    const std::string part = kept + ".part";
    std::ofstream(part, std::ios::binary) << keptForm(run);
    fs::rename(part, kept, ignored);
  }
  // Closing the descriptor releases the lock; the lock file itself stays.
  close(lock);
  return run;
}

}  // namespace

// Looks in this process's own map first, then in the folder named by MQZ7_HOST_RUNS if that is set
// and not empty, and builds only when neither has the run. The text of the input file is part of
// the key, since it can change the output. No value means that there is no gcc or that the build
// failed; failed builds are remembered as well.
std::optional<RunResult> hostBuildAndRun(const std::vector<std::string>& arguments, const std::string& stdinPath) {
  if (access(peerCompiler, X_OK) != 0) return std::nullopt;
  static std::map<std::string, std::optional<RunResult>> runs;
  const std::string key =
      hostRunKey(arguments) + (stdinPath.empty() ? "" : "stdin " + fileText(stdinPath) + '\0');
  auto found = runs.find(key);
  if (found != runs.end()) return found->second;
  const char* folder = std::getenv("MQZ7_HOST_RUNS");
  std::optional<RunResult> run = folder && *folder ? sharedHostRun(folder, key, arguments, stdinPath)
                                                   : buildAndRunOnTheHost(arguments, stdinPath);
  runs.emplace(key, run);
  return run;
}

// The source is always s.c and an object would be s.obj in the work directory, names that callers
// rely on. The environment is fixed so that the developer's own DPATH, INCLUDE or TMP cannot
// change the result.
RunResult compileSource(const TempDirectory& work, const std::string& source,
                        std::vector<std::string> options, const std::string& includeDirectory) {
  work.writeFile("s.c", source);
  RunOptions run;
  run.env = {"TZ=UTC", "DPATH", includeDirectory.empty() ? "INCLUDE" : "INCLUDE=" + includeDirectory,
             "TMP=" + work.path()};
  run.workingDirectory = work.path();
  options.push_back("s.c");
  return runProgram(binDirectory() + "/mqz7cc", options, run);
}

// Drops the first line and a closing "end" line: "head", "x", "end" leaves only "x". A dump
// without a line feed has no body.
std::string dumpBody(const std::string& dump) {
  size_t first = dump.find('\n');
  if (first == std::string::npos) return "";
  std::string body = dump.substr(first + 1);
  const std::string end = "end\n";
  if (body.size() >= end.size() && body.compare(body.size() - end.size(), end.size(), end) == 0)
    body.erase(body.size() - end.size());
  return body;
}

// Expects the name without its extension: "loop_o2" gives -O2, and a name without such an ending
// gives -O0.
const char* goldenLevel(const std::string& name) {
  auto endsWith = [&](const char* end) {
    size_t n = std::char_traits<char>::length(end);
    return name.size() >= n && name.compare(name.size() - n, n, end) == 0;
  };
  return endsWith("_o1") ? "-O1" : endsWith("_o2") ? "-O2" : endsWith("_o3") ? "-O3" : "-O0";
}

// Where two outputs part: the line number and both lines, or empty when they agree.
std::string firstDifference(const std::string& got, const std::string& expected) {
  std::istringstream a(got), b(expected);
  std::string x, y;
  for (int line = 1;; ++line) {
    // Both are read on each turn, so that the two texts stay on the same line number.
    bool moreA = bool(std::getline(a, x)), moreB = bool(std::getline(b, y));
    // getline drops the line feed, so texts that differ only in the final one agree line by line;
    // the whole comparison finds that.
    if (!moreA && !moreB) return got == expected ? "" : "the last line's end";
    if (!moreA) x = "(end of output)";
    if (!moreB) y = "(end of output)";
    if (x != y || !moreA || !moreB)
      return "line " + std::to_string(line) + ": got \"" + x + "\", expected \"" + y + "\"";
  }
}

// What differs between a run and the host's, empty when nothing does.
std::string difference(const RunResult& run, const RunResult& host) {
  // Only the standard output and the way of ending count as differences. The run's error text is
  // added as an explanation when something differs, cut to 600 characters.
  std::string lines = firstDifference(run.out, host.out);
  std::string result;
  if (outcome(run) != outcome(host)) result = outcome(run) + " instead of " + outcome(host) + "; ";
  if (!lines.empty()) result += "output differs at " + lines;
  if (!result.empty() && !run.err.empty()) result += "\n" + run.err.substr(0, 600);
  return result;
}

// Compiles the unit's source in the directory at the level and runs the objects there
// (the unit's s.obj first), or tells why it could not.
RunResult compileAndRun(const TempDirectory& work, const std::string& source, const std::string& level,
                        const std::vector<std::string>& otherObjects, bool onTheLibraries) {
  RunResult compiled = compileSource(work, source, {level});
  if (compiled.exitCode != 0 || !fs::exists(work.path() + "/s.obj")) {
    compiled.err = "mqz7cc " + level + " failed: " + compiled.out + compiled.err;
    // No ended program can have this code, since exit codes lie between 0 and 255, so a failed
    // compilation is not mistaken for a result of the compiled program.
    compiled.exitCode = -2;
    return compiled;
  }
  std::vector<std::string> objects = {work.path() + "/s.obj"};
  objects.insert(objects.end(), otherObjects.begin(), otherObjects.end());
  return onTheLibraries ? runOnTheLibraries(work, objects) : runWithin(work, binDirectory() + "/omfrun", objects);
}

// Standard output is a text stream: each LF reaches the file as CR LF.
std::string withoutCrBeforeLf(const std::string& text) {
  // Only a CR directly before an LF is dropped; one standing alone stays, so CR CR LF becomes CR
  // LF.
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) plain += text[i];
  return plain;
}

// Runs the objects through omfrun with --libraries, and undoes the CR LF line ends so that the
// output can be compared with the host's.
RunResult runOnTheLibraries(const TempDirectory& dir, const std::vector<std::string>& objects,
                            std::chrono::seconds patience, const std::string& stdinPath,
                            const std::vector<std::string>& env) {
  std::vector<std::string> arguments = {"--libraries"};
  arguments.insert(arguments.end(), objects.begin(), objects.end());
  RunResult r = runWithin(dir, binDirectory() + "/omfrun", arguments, patience, stdinPath, env);
  r.out = withoutCrBeforeLf(r.out);
  return r;
}
