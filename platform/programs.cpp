// Starting a program and waiting for it, the process identity, and the termination
// signals that the driver passes on to the program it waits for. A program started
// here ends when its caller does (the parent-death signal).
#include "vtx.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <climits>
#include <string_view>

extern char** environ;

namespace {

constexpr int terminationSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Read and written by the signal handler, hence plain sig_atomic_t values.
struct TerminationForwarding {
  sigset_t caught;                      // the signals that get passed on (not ignored at start)
  volatile sig_atomic_t child = 0;      // the program being waited for, 0 when none
  volatile sig_atomic_t received = 0;   // the last termination signal that arrived
};
TerminationForwarding forwarding;

void passOnTerminationSignal(int signal) {
  int savedErrno = errno;
  forwarding.received = signal;
  pid_t child = forwarding.child;
  if (child > 0) kill(child, signal);
  errno = savedErrno;
}

// SIGTERM, so that the program ends in its own orderly way; SIGKILL when SIGTERM is
// ignored, as the program would ignore it too.
int parentDeathSignal() {
  struct sigaction term {};
  sigaction(SIGTERM, nullptr, &term);
  return term.sa_handler == SIG_IGN ? SIGKILL : SIGTERM;
}

// In the child between fork and exec: only async-signal-safe calls. An exec that fails
// sends its error back through the pipe, which a successful one closes.
[[noreturn]] void execProgram(const char* path, char* const* argv, const sigset_t& callerMask,
                              pid_t parent, int errorPipe) {
  // The caller's handler would take a signal meant for the program.
  for (int sig : terminationSignals)
    if (sigismember(&forwarding.caught, sig)) signal(sig, SIG_DFL);
  prctl(PR_SET_PDEATHSIG, parentDeathSignal());
  if (getppid() != parent) _exit(127);  // the caller has already gone
  pthread_sigmask(SIG_SETMASK, &callerMask, nullptr);
  execve(path, argv, environ);
  int error = errno;
  ssize_t ignored = write(errorPipe, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

// The error that the child sent back, or 0 once it runs the program.
int execError(pid_t pid, int errorPipe) {
  int error = 0;
  ssize_t got;
  do {
    got = read(errorPipe, &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  if (got != ssize_t(sizeof error)) return 0;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return error;
}

pid_t startProgram(const std::string& path, char* const* argv, int& error) {
  // Blocked until the child is known, so that no signal falls between its start and the
  // moment it can be passed on; the child starts with the caller's mask.
  sigset_t callerMask;
  pthread_sigmask(SIG_BLOCK, &forwarding.caught, &callerMask);
  int errorPipe[2];
  pid_t pid = -1;
  error = pipe2(errorPipe, O_CLOEXEC) == 0 ? 0 : errno;
  if (!error) {
    pid_t parent = getpid();
    pid = fork();
    if (pid == 0) execProgram(path.c_str(), argv, callerMask, parent, errorPipe[1]);
    error = pid < 0 ? errno : 0;
    close(errorPipe[1]);
    if (!error) error = execError(pid, errorPipe[0]);
    close(errorPipe[0]);
  }
  if (!error) {
    forwarding.child = pid;
    // One that came before the start ends the program too.
    if (forwarding.received) kill(pid, forwarding.received);
  }
  pthread_sigmask(SIG_SETMASK, &callerMask, nullptr);
  return error ? 0 : pid;
}

// Waits for the end without taking the child away, so that its number cannot go to
// another process while a signal may still be passed on to it; then takes it.
int waitForProgram(pid_t pid, int& status) {
  siginfo_t info{};
  int error = 0;
  while (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) {
      error = errno;
      break;
    }
  }
  forwarding.child = 0;
  if (error) return error;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return errno;
  return 0;
}

}  // namespace

uint32_t vtxQueryProcessId() { return uint32_t(getpid()); }

std::string vtxProgramDirectory() {
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof path) return "";
  std::string_view program(path, static_cast<size_t>(length));
  size_t slash = program.rfind('/');
  return slash == std::string_view::npos ? "" : std::string(program.substr(0, slash));
}

void vtxForwardTerminationSignals() {
  sigemptyset(&forwarding.caught);
  struct sigaction pass {};
  pass.sa_handler = passOnTerminationSignal;
  pass.sa_flags = SA_RESTART;
  sigemptyset(&pass.sa_mask);
  for (int sig : terminationSignals) sigaddset(&pass.sa_mask, sig);
  for (int sig : terminationSignals) {
    struct sigaction before {};
    sigaction(sig, nullptr, &before);
    // An ignored signal stays ignored, for the caller and the programs it starts.
    if (before.sa_handler == SIG_IGN) continue;
    sigaction(sig, &pass, nullptr);
    sigaddset(&forwarding.caught, sig);
  }
}

int vtxTerminationSignalReceived() { return forwarding.received; }

void vtxIgnoreFileSizeSignal() { signal(SIGXFSZ, SIG_IGN); }

VtxProgramResult vtxRunProgram(const std::string& path, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  VtxProgramResult result;
  pid_t pid = startProgram(path, argv.data(), result.error);
  if (result.error) return result;

  int status = 0;
  result.error = waitForProgram(pid, status);
  if (result.error) return result;
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  else result.exitCode = WEXITSTATUS(status);
  return result;
}
