// The clean-up that outlives its caller: a process of its own waits on a pipe whose
// writing end the caller holds and hands down to the programs it starts, so that the
// pipe ends only when all of them have ended. A byte through it first calls the
// clean-up off.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "vtx.h"

namespace {

struct Cleanup {
  int pipeEnd = -1;  // the writing end, held by the caller
};
Cleanup cleanup;

struct CleanupNames {
  std::vector<std::string> blocks;  // host shared-memory objects
  std::vector<std::string> files;   // host paths
};

CleanupNames hostNamesOf(const std::vector<std::string>& blocks,
                         const std::vector<std::string>& files) {
  CleanupNames names;
  for (const std::string& b : blocks) {
    std::string object = vtxSharedMemObjectName(b.c_str());
    if (!object.empty()) names.blocks.push_back(object);
  }
  for (const std::string& f : files) names.files.push_back(vtxHostPath(f.c_str()));
  return names;
}

// Out of the caller's session and away from its terminal and descriptors, so that
// neither its signals nor a reader of its output wait on this process; a termination
// signal meant for the caller by its name does not take the clean-up away either. The
// reading end becomes descriptor 3.
constexpr int readingEnd = 3;
void standApart(int pipeEnd) {
  setsid();
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_IGN);
  if (dup2(pipeEnd, readingEnd) != readingEnd) _exit(1);
  close_range(readingEnd + 1, ~0u, 0);
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int fd = 0; fd < 3; ++fd)
    if (null >= 0 && null != fd) dup2(null, fd);
  if (null > readingEnd) close(null);
}

[[noreturn]] void waitAndRemove(int pipeEnd, const CleanupNames& names) {
  standApart(pipeEnd);
  char byte = 0;
  ssize_t got;
  do {
    got = read(readingEnd, &byte, 1);
  } while (got < 0 && errno == EINTR);
  if (got != 1) {
    for (const std::string& b : names.blocks) shm_unlink(b.c_str());
    for (const std::string& f : names.files) unlink(f.c_str());
  }
  _exit(0);
}

}  // namespace

VtxRc vtxStartCleanup(const std::vector<std::string>& blocks, const std::vector<std::string>& files) {
  if (cleanup.pipeEnd >= 0) return VTX_RC_INVALID_PARAMETER;
  CleanupNames names = hostNamesOf(blocks, files);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return VTX_RC_TOO_MANY_OPEN_FILES;
  // Twice, so that the process is nobody's child to wait for.
  pid_t first = fork();
  if (first == 0) {
    pid_t second = fork();
    if (second == 0) waitAndRemove(ends[0], names);
    _exit(second < 0 ? 1 : 0);
  }
  close(ends[0]);
  int status = 0;
  if (first < 0 || waitpid(first, &status, 0) != first || status != 0) {
    close(ends[1]);
    return VTX_RC_NOT_ENOUGH_MEMORY;
  }
  fcntl(ends[1], F_SETFD, 0);  // handed down to the programs
  cleanup.pipeEnd = ends[1];
  return VTX_RC_OK;
}

void vtxCancelCleanup() {
  if (cleanup.pipeEnd < 0) return;
  char byte = 0;
  while (write(cleanup.pipeEnd, &byte, 1) < 0 && errno == EINTR) {
  }
  close(cleanup.pipeEnd);
  cleanup.pipeEnd = -1;
}
