// Files by handle, their information, full names and the path search.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "end_removals.h"
#include "errno_codes.h"
#include "vtx.h"

namespace {

// Errors missing here get the fallback that each service passes to rcForErrno, such as
// VTX_RC_READ_FAULT for a read.
constexpr ErrnoCode kErrnoCodes[] = {
    {ENOENT, VTX_RC_FILE_NOT_FOUND},     {ENOTDIR, VTX_RC_PATH_NOT_FOUND},
    {EMFILE, VTX_RC_TOO_MANY_OPEN_FILES}, {ENFILE, VTX_RC_TOO_MANY_OPEN_FILES},
    {EACCES, VTX_RC_ACCESS_DENIED},      {EPERM, VTX_RC_ACCESS_DENIED},
    {EISDIR, VTX_RC_ACCESS_DENIED},      {EBADF, VTX_RC_INVALID_HANDLE},
    {ENAMETOOLONG, VTX_RC_FILENAME_TOO_LONG}, {ENOMEM, VTX_RC_NOT_ENOUGH_MEMORY},
    {EROFS, VTX_RC_WRITE_PROTECT},       {ETXTBSY, VTX_RC_SHARING_VIOLATION},
    {ENOSPC, VTX_RC_DISK_FULL},          {EDQUOT, VTX_RC_DISK_FULL},
    {EEXIST, VTX_RC_ALREADY_EXISTS},     {EFBIG, VTX_RC_DISK_FULL},
};

VtxRc rcForErrno(int error, VtxRc otherwise) { return rcForErrno(kErrnoCodes, error, otherwise); }

// stat() follows symbolic links, so a link to a regular file counts; any failure counts as no
// file.
bool isRegularFile(const std::string& hostPath) {
  struct stat status;
  return stat(hostPath.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The size includes the ending zero: a text of 10 characters needs 11 bytes. When it does not fit,
// the buffer is left unwritten.
VtxRc copyTerminated(std::string_view text, char* buffer, uint32_t size) {
  if (buffer == nullptr || text.size() >= size) return VTX_RC_BUFFER_OVERFLOW;
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = 0;
  return VTX_RC_OK;
}

// directory must not be empty, since its last character is read; vtxSearchPath skips empty
// entries. After a separator or a drive colon nothing is inserted: "C:" and "a.txt" give
// "C:a.txt".
std::string joinDirectory(std::string_view directory, std::string_view name) {
  std::string joined(directory);
  char last = directory.back();
  if (last != '\\' && last != '/' && last != ':') joined += '\\';
  joined += name;
  return joined;
}

// Whatever is neither a character device, a pipe nor a socket counts as a file, directories and
// block devices included.
VtxFileInfo fileInfoOf(const struct stat& status) {
  const VtxHandleKind kind = S_ISCHR(status.st_mode)                              ? VTX_HANDLE_DEVICE
                             : S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) ? VTX_HANDLE_PIPE
                                                                                    : VTX_HANDLE_FILE;
  return VtxFileInfo{status.st_size > 0 ? uint64_t(status.st_size) : 0,
                     int64_t(status.st_mtim.tv_sec), uint64_t(status.st_dev),
                     uint64_t(status.st_ino), kind};
}

}  // namespace

VtxRc vtxOpenRead(const char* path, VtxHandle* handle) {
  if (path == nullptr || handle == nullptr) return VTX_RC_INVALID_PARAMETER;
  *handle = -1;
  if (path[0] == 0) return VTX_RC_FILE_NOT_FOUND;
  // O_CLOEXEC keeps the descriptor out of programs started by exec, and O_NOCTTY keeps an opened
  // terminal from becoming the controlling one.
  int fd = open(vtxHostPath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return rcForErrno(errno, VTX_RC_OPEN_FAILED);
  struct stat status;
  // open() accepts a directory for reading, so it has to be refused here, and the descriptor
  // closed before returning.
  if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    close(fd);
    return VTX_RC_ACCESS_DENIED;
  }
  *handle = VtxHandle(fd);
  return VTX_RC_OK;
}

VtxRc vtxCreateFile(const char* path, bool readWrite, bool replace, VtxHandle* handle) {
  if (path == nullptr || handle == nullptr) return VTX_RC_INVALID_PARAMETER;
  *handle = -1;
  if (path[0] == 0) return VTX_RC_FILE_NOT_FOUND;
  int flags = (readWrite ? O_RDWR : O_WRONLY) | O_CREAT | O_CLOEXEC | O_NOCTTY;
  // Without replace the file must be new: O_EXCL makes an existing name fail with EEXIST, which
  // the table turns into VTX_RC_ALREADY_EXISTS.
  flags |= replace ? O_TRUNC : O_EXCL | O_NOFOLLOW;
  // A new exclusive file is limited to its owner; a replaceable one gets the usual 0666, less the
  // umask.
  return createHostFile(vtxHostPath(path), flags, replace ? 0666 : 0600, handle);
}

VtxRc createHostFile(const std::string& hostPath, int flags, mode_t mode, VtxHandle* handle) {
  *handle = -1;
  int fd;
  do {
    fd = open(hostPath.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return rcForErrno(errno, VTX_RC_OPEN_FAILED);
  *handle = VtxHandle(fd);
  return VTX_RC_OK;
}

// Goes on after short writes until everything is out, an error occurs or write() returns 0.
// *written holds the bytes written so far in every outcome after the parameter check, so callers
// must compare it with size even on VTX_RC_OK.
VtxRc vtxWrite(VtxHandle handle, const void* buffer, uint32_t size, uint32_t* written) {
  if (written == nullptr || (buffer == nullptr && size != 0)) return VTX_RC_INVALID_PARAMETER;
  *written = 0;
  if (handle < 0) return VTX_RC_INVALID_HANDLE;
  const auto* bytes = static_cast<const char*>(buffer);
  while (*written < size) {
    ssize_t count = write(handle, bytes + *written, size - *written);
    if (count < 0 && errno == EINTR) continue;
    // Looked at together with count < 0, since errno means nothing after a successful write.
    bool full = errno == ENOSPC || errno == EDQUOT || errno == EFBIG;
    // A disk that fills up midway is a short write, not an error: with 60 of 100 bytes out, the
    // result is VTX_RC_OK and 60. If the disk is still full, a call for the other 40 writes
    // nothing and returns VTX_RC_DISK_FULL.
    if (count < 0 && *written > 0 && full) return VTX_RC_OK;
    if (count < 0) return rcForErrno(errno, VTX_RC_WRITE_FAULT);
    if (count == 0) return VTX_RC_OK;
    *written += uint32_t(count);
  }
  return VTX_RC_OK;
}

VtxRc vtxSetFilePosition(VtxHandle handle, uint32_t offset) {
  if (handle < 0) return VTX_RC_INVALID_HANDLE;
  // The offset counts from the start of the file. A pipe cannot seek; its ESPIPE is not in the
  // table and becomes VTX_RC_INVALID_PARAMETER.
  if (lseek(handle, off_t(offset), SEEK_SET) < 0) return rcForErrno(errno, VTX_RC_INVALID_PARAMETER);
  return VTX_RC_OK;
}

VtxRc vtxDeleteFile(const char* path) {
  if (path == nullptr || path[0] == 0) return VTX_RC_INVALID_PARAMETER;
  std::string host = vtxHostPath(path);
  // Disarmed before the unlink, so there is no moment when the name is free for a new file but
  // still due for removal at the end.
  disarmEndRemoval(host);
  if (unlink(host.c_str()) != 0) return rcForErrno(errno, VTX_RC_ACCESS_DENIED);
  return VTX_RC_OK;
}

// One successful read() is enough, unlike in vtxWrite: a pipe or terminal may give fewer bytes
// than asked for, and 0 bytes with VTX_RC_OK is the end of the file.
VtxRc vtxRead(VtxHandle handle, void* buffer, uint32_t size, uint32_t* bytesRead) {
  if (bytesRead == nullptr || (buffer == nullptr && size != 0)) return VTX_RC_INVALID_PARAMETER;
  *bytesRead = 0;
  if (handle < 0) return VTX_RC_INVALID_HANDLE;
  ssize_t count;
  do {
    count = read(handle, buffer, size);
  } while (count < 0 && errno == EINTR);
  if (count < 0) return rcForErrno(errno, VTX_RC_READ_FAULT);
  *bytesRead = uint32_t(count);
  return VTX_RC_OK;
}

VtxRc vtxClose(VtxHandle handle) {
  if (handle < 0) return VTX_RC_INVALID_HANDLE;
  // A close interrupted by a signal has still released the descriptor on Linux.
  if (close(handle) != 0 && errno == EBADF) return VTX_RC_INVALID_HANDLE;
  return VTX_RC_OK;
}

VtxRc vtxQueryFileInfo(VtxHandle handle, VtxFileInfo* info) {
  if (info == nullptr) return VTX_RC_INVALID_PARAMETER;
  if (handle < 0) return VTX_RC_INVALID_HANDLE;
  struct stat status;
  if (fstat(handle, &status) != 0) return rcForErrno(errno, VTX_RC_INVALID_HANDLE);
  *info = fileInfoOf(status);
  return VTX_RC_OK;
}

VtxRc vtxQueryPathFileInfo(const char* path, VtxFileInfo* info) {
  if (path == nullptr || info == nullptr) return VTX_RC_INVALID_PARAMETER;
  if (path[0] == 0) return VTX_RC_FILE_NOT_FOUND;
  struct stat status;
  // stat() follows symbolic links, so the information is that of the target.
  if (stat(vtxHostPath(path).c_str(), &status) != 0) return rcForErrno(errno, VTX_RC_FILE_NOT_FOUND);
  *info = fileInfoOf(status);
  return VTX_RC_OK;
}

VtxRc vtxQueryPathInfo(const char* path, char* buffer, uint32_t size) {
  if (path == nullptr || path[0] == 0) return VTX_RC_INVALID_PARAMETER;
  // realpath() needs an existing path and resolves links and dot entries. Given a null buffer it
  // allocates the result, which is freed below once copied. The caller gets a host path.
  char* full = realpath(vtxHostPath(path).c_str(), nullptr);
  if (full == nullptr) return rcForErrno(errno, VTX_RC_FILE_NOT_FOUND);
  VtxRc rc = copyTerminated(full, buffer, size);
  std::free(full);
  return rc;
}

// Takes the first directory that holds a regular file of that name. If that path does not fit the
// buffer, the search ends with VTX_RC_BUFFER_OVERFLOW and no later directory is tried.
VtxRc vtxSearchPath(const char* pathList, const char* name, char* buffer, uint32_t size) {
  if (pathList == nullptr || name == nullptr || name[0] == 0) return VTX_RC_INVALID_PARAMETER;
  std::string_view rest = pathList;
  while (!rest.empty()) {
    size_t end = rest.find(';');
    std::string_view directory = rest.substr(0, end);
    // For "C:\A;;D:\B" the entries are "C:\A", an empty one that is skipped, and "D:\B". Without a
    // further semicolon rest becomes empty, which ends the loop.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (directory.empty()) continue;
    std::string candidate = joinDirectory(directory, name);
    if (isRegularFile(vtxHostPath(candidate.c_str())))
      return copyTerminated(candidate, buffer, size);
  }
  return VTX_RC_FILE_NOT_FOUND;
}

// Raises the soft limit and never lowers it.
VtxRc vtxSetMaxFileHandles(uint32_t count) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return VTX_RC_INVALID_PARAMETER;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= count) return VTX_RC_OK;
  // With a hard limit of 4096 and a count of 8192 the soft limit still goes up to 4096, but the
  // call returns VTX_RC_TOO_MANY_OPEN_FILES because the count was not reached.
  bool capped = limit.rlim_max != RLIM_INFINITY && limit.rlim_max < count;
  limit.rlim_cur = capped ? limit.rlim_max : count;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0 || capped) return VTX_RC_TOO_MANY_OPEN_FILES;
  return VTX_RC_OK;
}
