// Files that go with the process unless they are taken first: the temporary files, and
// the output files written beside their targets and put in their place when complete.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "end_removals.h"
#include "errno_codes.h"

namespace {

// A node is never freed, so that the end may walk the list while the process dies; an
// unarmed node is taken again. The list changes only with the termination signals
// blocked, and a name is armed before its file is created, so that no signal falls
// between the file and its removal.
struct EndRemoval {
  std::string hostPath;
  std::atomic<bool> armed{false};
  EndRemoval* next = nullptr;
};

struct EndRemovals {
  std::atomic<EndRemoval*> head{nullptr};
  bool exitHookSet = false;
};
EndRemovals endRemovals;

class TerminationSignalsBlocked {
 public:
  TerminationSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal);
    pthread_sigmask(SIG_BLOCK, &set, &before_);
  }
  ~TerminationSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

 private:
  sigset_t before_;
};

EndRemoval* armEndRemoval(const std::string& hostPath) {
  if (!endRemovals.exitHookSet) endRemovals.exitHookSet = std::atexit(removeFilesAtEnd) == 0;
  EndRemoval* slot = nullptr;
  for (EndRemoval* r = endRemovals.head.load(); r != nullptr && slot == nullptr; r = r->next)
    if (!r->armed.load()) slot = r;
  if (slot == nullptr) {
    slot = new EndRemoval;
    slot->next = endRemovals.head.load();
    endRemovals.head.store(slot);
  }
  slot->hostPath = hostPath;
  slot->armed.store(true);
  return slot;
}

constexpr ErrnoCode kRenameErrnoCodes[] = {
    {ENOENT, VTX_RC_PATH_NOT_FOUND},  {ENOTDIR, VTX_RC_PATH_NOT_FOUND},
    {EACCES, VTX_RC_ACCESS_DENIED},   {EPERM, VTX_RC_ACCESS_DENIED},
    {EISDIR, VTX_RC_ACCESS_DENIED},   {EROFS, VTX_RC_WRITE_PROTECT},
    {EBUSY, VTX_RC_SHARING_VIOLATION}, {ENOSPC, VTX_RC_DISK_FULL},
};

// A file name of its own in the directory: "mqz7" and twelve hexadecimal digits.
std::string temporaryNameIn(const std::string& directory) {
  static std::random_device source;
  uint64_t value = (uint64_t(source()) << 32 | source()) & 0xFFFFFFFFFFFFull;
  char name[24];
  std::snprintf(name, sizeof name, "mqz7%012llx.tmp", static_cast<unsigned long long>(value));
  return directory + name;
}

std::string directoryOf(const std::string& hostPath) {
  size_t slash = hostPath.rfind('/');
  return slash == std::string::npos ? "" : hostPath.substr(0, slash + 1);
}

// The file a target names in the end: an existing one through its links.
std::string resolvedTarget(const std::string& hostPath) {
  char* full = realpath(hostPath.c_str(), nullptr);
  if (full == nullptr) return hostPath;
  std::string resolved = full;
  std::free(full);
  return resolved;
}

// A new file beside the target, with the target's permissions when it has one.
VtxRc createBeside(const std::string& target, const struct stat* existing, VtxOutputFile* file) {
  constexpr int attempts = 16;
  int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  VtxRc rc = VTX_RC_ALREADY_EXISTS;
  for (int i = 0; i < attempts && rc == VTX_RC_ALREADY_EXISTS; ++i) {
    std::string temporary = temporaryNameIn(directoryOf(target));
    TerminationSignalsBlocked blocked;
    EndRemoval* removal = armEndRemoval(temporary);
    rc = createHostFile(temporary, flags, 0666, &file->handle);
    if (rc != VTX_RC_OK) {
      removal->armed.store(false);
      continue;
    }
    if (existing != nullptr) fchmod(file->handle, existing->st_mode & 07777);
    file->written = temporary;
  }
  return rc;
}

}  // namespace

void removeFilesAtEnd() {
  for (EndRemoval* r = endRemovals.head.load(); r != nullptr; r = r->next)
    if (r->armed.exchange(false)) unlink(r->hostPath.c_str());
}

void disarmEndRemoval(const std::string& hostPath) {
  TerminationSignalsBlocked blocked;
  for (EndRemoval* r = endRemovals.head.load(); r != nullptr; r = r->next)
    if (r->armed.load() && r->hostPath == hostPath) r->armed.store(false);
}

VtxRc vtxCreateTemporaryFile(const char* path, bool readWrite, VtxHandle* handle) {
  if (path == nullptr || handle == nullptr) return VTX_RC_INVALID_PARAMETER;
  *handle = -1;
  if (path[0] == 0) return VTX_RC_FILE_NOT_FOUND;
  int flags = (readWrite ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  std::string host = vtxHostPath(path);
  TerminationSignalsBlocked blocked;
  EndRemoval* removal = armEndRemoval(host);
  VtxRc rc = createHostFile(host, flags, 0600, handle);
  if (rc != VTX_RC_OK) removal->armed.store(false);
  return rc;
}

VtxRc vtxCreateOutputFile(const char* target, VtxOutputFile* file) {
  if (target == nullptr || file == nullptr) return VTX_RC_INVALID_PARAMETER;
  *file = VtxOutputFile{};
  if (target[0] == 0) return VTX_RC_FILE_NOT_FOUND;
  std::string host = vtxHostPath(target);
  struct stat status;
  bool exists = stat(host.c_str(), &status) == 0;
  if (exists && !S_ISREG(status.st_mode)) {
    file->written = file->target = host;
    return createHostFile(host, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666,
                          &file->handle);
  }
  file->target = exists ? resolvedTarget(host) : host;
  return createBeside(file->target, exists ? &status : nullptr, file);
}

VtxRc vtxCommitOutputFile(VtxOutputFile* file) {
  if (file == nullptr || file->written.empty()) return VTX_RC_INVALID_PARAMETER;
  if (file->written == file->target) return VTX_RC_OK;
  TerminationSignalsBlocked blocked;
  if (rename(file->written.c_str(), file->target.c_str()) != 0)
    return rcForErrno(kRenameErrnoCodes, errno, VTX_RC_WRITE_FAULT);
  disarmEndRemoval(file->written);
  file->written = file->target;
  return VTX_RC_OK;
}

VtxRc vtxDiscardOutputFile(VtxOutputFile* file) {
  if (file == nullptr || file->written.empty()) return VTX_RC_INVALID_PARAMETER;
  if (file->written == file->target) return VTX_RC_OK;
  TerminationSignalsBlocked blocked;
  int failed = unlink(file->written.c_str());
  disarmEndRemoval(file->written);
  file->written.clear();
  return failed ? VTX_RC_ACCESS_DENIED : VTX_RC_OK;
}

std::FILE* vtxWriteStreamOf(VtxHandle handle) { return handle < 0 ? nullptr : fdopen(handle, "w"); }
