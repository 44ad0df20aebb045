// Starting a program and waiting for it, the process identity, and the termination
// signals that the driver passes on to the program it waits for.
#include "vtx.h"

#include <pthread.h>
#include <spawn.h>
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

pid_t startProgram(const std::string& path, char* const* argv, int& error) {
  // Blocked until the child is known, so that no signal falls between its start and the
  // moment it can be passed on; the child starts with the caller's mask.
  sigset_t callerMask;
  pthread_sigmask(SIG_BLOCK, &forwarding.caught, &callerMask);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setsigmask(&attr, &callerMask);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  error = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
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
