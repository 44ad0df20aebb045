// Starting a program and waiting for it, the process identity, and the shield of
// the driver against the terminal's interrupt while it waits.
#include "vtx.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <climits>
#include <string_view>

extern char** environ;

namespace {

constexpr int shieldedSignals[] = {SIGINT, SIGTERM};

// The shielded signals that were not already ignored when the driver started: those
// the child gets back at their default action.
sigset_t restoredSignals;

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

void vtxIgnoreTerminationSignals() {
  sigemptyset(&restoredSignals);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int sig : shieldedSignals) {
    struct sigaction before {};
    sigaction(sig, &ignore, &before);
    if (before.sa_handler != SIG_IGN) sigaddset(&restoredSignals, sig);
  }
}

VtxProgramResult vtxRunProgram(const std::string& path, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setsigdefault(&attr, &restoredSignals);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  VtxProgramResult result;
  result.error = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (result.error) return result;

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      result.error = errno;
      return result;
    }
  }
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  else result.exitCode = WEXITSTATUS(status);
  return result;
}
