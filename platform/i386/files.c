/* Files by handle: the Linux descriptors themselves. */
#include "substitute.h"

enum { MAX_PATH = 4096 };

static int32_t openHost(const char* path, uint32_t flags, uint32_t mode) {
  return _vtxSyscall(LX_OPEN, (uint32_t)path, flags | LX_O_CLOEXEC, mode, 0, 0, 0);
}

/* Whether the name's last component is the device CON, the terminal. */
static int isConsole(const char* path) {
  size_t n = _vtxStrLen(path);
  return n >= 3 && path[n - 3] == 'C' && path[n - 2] == 'O' && path[n - 1] == 'N' && (n == 3 || path[n - 4] == '/');
}

/* Opens the file; with VTX_OPEN_CREATE and without VTX_OPEN_EXCLUSIVE an
   exclusive creation first tells whether the file existed. */
/* Sharing: each handle on a regular file marks its access and what it denies
   with shared open-file-description locks on bytes far beyond any data; they
   go with the handle, in this process or another. An open looks for the marks
   of other handles that conflict with its own after it has set its own, so
   that of two opens at the same time at least one sees the other. */
enum { MARK_READ, MARK_WRITE, MARK_DENY_READ, MARK_DENY_WRITE, LX_F_OFD_GETLK = 36, LX_F_OFD_SETLK = 37,
       LX_F_RDLCK = 0, LX_F_WRLCK = 1, LX_F_UNLCK = 2 };
static const uint32_t MARK_BASE_HIGH = 0x7FFFFFFF;

static int32_t lockMark(int32_t fd, uint32_t command, uint32_t type, uint32_t mark, uint32_t* found) {
  uint32_t lock[6] = {type, mark, MARK_BASE_HIGH, 1, 0, 0};
  int32_t r = _vtxSyscall(LX_FCNTL64, (uint32_t)fd, command, (uint32_t)lock, 0, 0, 0);
  if (found != 0) *found = (lock[0] & 0xFFFF) != LX_F_UNLCK;
  return r;
}

/* 0, or VTX_RC_SHARING_VIOLATION. */
static VtxRc shareFile(int32_t fd, uint32_t mode) {
  uint32_t status[LX_STAT64_SIZE / 4];
  if (_vtxFailed(_vtxSyscall(LX_FSTAT64, (uint32_t)fd, (uint32_t)status, 0, 0, 0, 0))) return VTX_RC_OK;
  if ((status[LX_STAT64_MODE / 4] & LX_S_IFMT) != LX_S_IFREG) return VTX_RC_OK;
  const int mine[4] = {(mode & VTX_OPEN_READ) != 0, (mode & VTX_OPEN_WRITE) != 0, (mode & VTX_OPEN_DENY_READ) != 0,
                       (mode & VTX_OPEN_DENY_WRITE) != 0};
  for (uint32_t m = 0; m < 4; ++m)
    if (mine[m] && _vtxFailed(lockMark(fd, LX_F_OFD_SETLK, LX_F_RDLCK, m, 0))) return VTX_RC_OK;
  for (uint32_t m = 0; m < 4; ++m) {
    uint32_t taken = 0;
    if (mine[m] && !_vtxFailed(lockMark(fd, LX_F_OFD_GETLK, LX_F_WRLCK, m ^ 2, &taken)) && taken)
      return VTX_RC_SHARING_VIOLATION;
  }
  return VTX_RC_OK;
}

/* A handle that writes is opened to read too where the file allows, so that
   it can mark its sharing. */
static int32_t openAccess(const char* path, uint32_t mode, uint32_t more, uint32_t permissions) {
  uint32_t flags = (mode & VTX_OPEN_READ) && (mode & VTX_OPEN_WRITE) ? LX_O_RDWR
                   : (mode & VTX_OPEN_WRITE)                         ? LX_O_WRONLY
                                                                     : LX_O_RDONLY;
  if (mode & VTX_OPEN_WRITE_THROUGH) flags |= LX_O_SYNC;
  int32_t fd = flags & LX_O_WRONLY ? openHost(path, (flags & ~(uint32_t)LX_O_WRONLY) | LX_O_RDWR | more, permissions)
                                   : -LX_EACCES;
  return fd == -LX_EACCES ? openHost(path, flags | more, permissions) : fd;
}

/* Opens the file; with VTX_OPEN_CREATE and without VTX_OPEN_EXCLUSIVE an
   exclusive creation first tells whether the file existed. An existing file
   is emptied only once its sharing allows the open. */
static VtxRc openFile(const char* name, uint32_t mode, uint32_t* handle, uint32_t* action) {
  if (name == 0 || handle == 0 || (mode & (VTX_OPEN_READ | VTX_OPEN_WRITE)) == 0)
    return VTX_RC_INVALID_PARAMETER;
  char path[MAX_PATH];
  if (!_vtxJoinPath(path, sizeof path, "", 0, name)) return VTX_RC_FILENAME_TOO_LONG;
  if (isConsole(path)) _vtxCopy(path, "/dev/tty", 9), mode &= ~(uint32_t)(VTX_OPEN_CREATE | VTX_OPEN_TRUNCATE);
  uint32_t permissions = (mode & VTX_OPEN_PRIVATE) ? 0600 : 0666;
  int32_t fd = -LX_EEXIST;
  if (mode & VTX_OPEN_CREATE) fd = openAccess(path, mode, LX_O_CREAT | LX_O_EXCL, permissions);
  uint32_t done = VTX_ACTION_CREATED;
  if (fd == -LX_EEXIST && !(mode & VTX_OPEN_EXCLUSIVE)) {
    done = (mode & VTX_OPEN_TRUNCATE) ? VTX_ACTION_REPLACED : VTX_ACTION_EXISTED;
    fd = openAccess(path, mode, 0, 0);
  }
  if (_vtxFailed(fd)) return _vtxRcFromLinux(-fd);
  VtxRc rc = shareFile(fd, mode);
  if (rc == VTX_RC_OK && done == VTX_ACTION_REPLACED) rc = _vtxRcOf(_vtxSyscall(LX_FTRUNCATE64, (uint32_t)fd, 0, 0, 0, 0, 0));
  if (rc != VTX_RC_OK) {
    _vtxSyscall(LX_CLOSE, (uint32_t)fd, 0, 0, 0, 0, 0);
    return rc;
  }
  *handle = (uint32_t)fd;
  if (action != 0) *action = done;
  return VTX_RC_OK;
}

VTX_EXPORT VtxRc vtxOpen(const char* name, uint32_t mode, uint32_t* handle) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_Open, &rc)) return rc;
  return openFile(name, mode, handle, 0);
}

VTX_EXPORT VtxRc vtxOpenFile(const char* name, uint32_t mode, uint32_t* handle, uint32_t* action) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_Open, &rc)) return rc;
  rc = openFile(name, mode, handle, action);
  return rc == VTX_RC_FILE_NOT_FOUND && !(mode & VTX_OPEN_CREATE) ? VTX_RC_OPEN_FAILED : rc;
}

VTX_EXPORT VtxRc vtxRead(uint32_t handle, void* buffer, uint32_t length, uint32_t* actual) {
  VtxRc rc;
  *actual = 0;
  if (_vtxHookEnter(VTX_SVC_Read, &rc)) return rc;
  int32_t n;
  do n = _vtxSyscall(LX_READ, handle, (uint32_t)buffer, length, 0, 0, 0);
  while (n == -LX_EINTR);
  if (_vtxFailed(n)) return _vtxRcFromLinux(-n);
  *actual = (uint32_t)n;
  return VTX_RC_OK;
}

/* One "handle length" line to the trace file of VTX_TRACE_WRITES. */
static void traceWrite(uint32_t handle, uint32_t length) {
  const char* path = _vtxTracePath();
  if (path == 0) return;
  char line[32];
  uint32_t at = _vtxDecimal(handle, line);
  line[at++] = ' ';
  at += _vtxDecimal(length, line + at);
  line[at++] = '\n';
  int32_t fd = _vtxSyscall(LX_OPEN, (uint32_t)path, LX_O_WRONLY | LX_O_CREAT | LX_O_APPEND | LX_O_CLOEXEC,
                           0666, 0, 0, 0);
  if (_vtxFailed(fd)) return;
  _vtxSyscall(LX_WRITE, (uint32_t)fd, (uint32_t)line, (uint32_t)at, 0, 0, 0);
  _vtxSyscall(LX_CLOSE, (uint32_t)fd, 0, 0, 0, 0, 0);
}

VTX_EXPORT VtxRc vtxWrite(uint32_t handle, const void* buffer, uint32_t length, uint32_t* actual) {
  VtxRc rc;
  *actual = 0;
  if (_vtxHookEnter(VTX_SVC_Write, &rc)) return rc;
  traceWrite(handle, length);
  const uint8_t* bytes = buffer;
  uint32_t done = 0;
  while (done < length) {
    int32_t n = _vtxSyscall(LX_WRITE, handle, (uint32_t)(bytes + done), length - done, 0, 0, 0);
    if (n == -LX_EINTR) continue;
    if (_vtxFailed(n)) {
      *actual = done;
      return _vtxRcFromLinux(-n);
    }
    if (n == 0) break;
    done += (uint32_t)n;
  }
  *actual = done;
  return VTX_RC_OK;
}

VTX_EXPORT VtxRc vtxSetFilePtr(uint32_t handle, int32_t distance, uint32_t origin, uint32_t* position) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_SetFilePtr, &rc)) return rc;
  if (origin > VTX_SEEK_END) return VTX_RC_INVALID_PARAMETER;
  uint32_t result[2] = {0, 0};
  int32_t high = distance < 0 ? -1 : 0;
  int32_t r = _vtxSyscall(LX_LLSEEK, handle, (uint32_t)high, (uint32_t)distance, (uint32_t)result, origin, 0);
  if (r == -LX_EINVAL) return VTX_RC_NEGATIVE_SEEK;
  if (_vtxFailed(r)) return _vtxRcFromLinux(-r);
  if (result[1] != 0) return VTX_RC_INVALID_PARAMETER;
  if (position != 0) *position = result[0];
  return VTX_RC_OK;
}

VTX_EXPORT VtxRc vtxClose(uint32_t handle) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_Close, &rc)) return rc;
  return _vtxRcOf(_vtxSyscall(LX_CLOSE, handle, 0, 0, 0, 0, 0));
}

VTX_EXPORT VtxRc vtxQueryHType(uint32_t handle, uint32_t* type) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_QueryHType, &rc)) return rc;
  uint32_t status[LX_STAT64_SIZE / 4];
  int32_t r = _vtxSyscall(LX_FSTAT64, handle, (uint32_t)status, 0, 0, 0, 0);
  if (_vtxFailed(r)) return _vtxRcFromLinux(-r);
  uint32_t format = status[LX_STAT64_MODE / 4] & LX_S_IFMT;
  *type = format == LX_S_IFCHR                               ? VTX_HANDLE_DEVICE
          : format == LX_S_IFIFO || format == LX_S_IFSOCK ? VTX_HANDLE_PIPE
                                                             : VTX_HANDLE_FILE;
  return VTX_RC_OK;
}

VTX_EXPORT VtxRc vtxSetFileSize(uint32_t handle, uint32_t size) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_SetFileSize, &rc)) return rc;
  return _vtxRcOf(_vtxSyscall(LX_FTRUNCATE64, handle, size, 0, 0, 0, 0));
}

VTX_EXPORT VtxRc vtxResetBuffer(uint32_t handle) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_ResetBuffer, &rc)) return rc;
  int32_t r = _vtxSyscall(LX_FSYNC, handle, 0, 0, 0, 0, 0);
  return r == -LX_EINVAL ? VTX_RC_OK : _vtxRcOf(r);
}

VTX_EXPORT VtxRc vtxDelete(const char* name) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_Delete, &rc)) return rc;
  if (name == 0) return VTX_RC_INVALID_PARAMETER;
  char path[MAX_PATH];
  if (!_vtxJoinPath(path, sizeof path, "", 0, name)) return VTX_RC_FILENAME_TOO_LONG;
  return _vtxRcOf(_vtxSyscall(LX_UNLINK, (uint32_t)path, 0, 0, 0, 0, 0));
}

VTX_EXPORT VtxRc vtxMove(const char* from, const char* to) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_Move, &rc)) return rc;
  if (from == 0 || to == 0) return VTX_RC_INVALID_PARAMETER;
  char source[MAX_PATH], target[MAX_PATH];
  if (!_vtxJoinPath(source, sizeof source, "", 0, from) || !_vtxJoinPath(target, sizeof target, "", 0, to))
    return VTX_RC_FILENAME_TOO_LONG;
  return _vtxRcOf(_vtxSyscall(LX_RENAME, (uint32_t)source, (uint32_t)target, 0, 0, 0, 0));
}

enum { LX_RLIMIT_NOFILE = 7 };

VTX_EXPORT VtxRc vtxSetRelMaxFH(int32_t add, uint32_t* total) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_SetRelMaxFH, &rc)) return rc;
  uint32_t limit[2];
  int32_t r = _vtxSyscall(LX_UGETRLIMIT, LX_RLIMIT_NOFILE, (uint32_t)limit, 0, 0, 0, 0);
  if (_vtxFailed(r)) return _vtxRcFromLinux(-r);
  int64_t wanted = (int64_t)limit[0] + add;
  if (wanted < 0 || wanted > limit[1]) return VTX_RC_TOO_MANY_OPEN_FILES;
  limit[0] = (uint32_t)wanted;
  r = _vtxSyscall(LX_SETRLIMIT, LX_RLIMIT_NOFILE, (uint32_t)limit, 0, 0, 0, 0);
  if (_vtxFailed(r)) return VTX_RC_TOO_MANY_OPEN_FILES;
  if (total != 0) *total = limit[0];
  return VTX_RC_OK;
}
