/* Files by handle: the Linux descriptors themselves. */
#include "substitute.h"

enum { MAX_PATH = 4096 };

static int32_t openHost(const char* path, uint32_t flags, uint32_t mode) {
  return _vtxSyscall(LX_OPEN, (uint32_t)path, flags, mode, 0, 0, 0);
}

/* Whether the name's last component is the device CON, the terminal. */
static int isConsole(const char* path) {
  size_t n = _vtxStrLen(path);
  return n >= 3 && path[n - 3] == 'C' && path[n - 2] == 'O' && path[n - 1] == 'N' && (n == 3 || path[n - 4] == '/');
}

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

/* VTX_RC_ACCESS_DENIED for write access to an existing regular file that
   nobody may write: the file's read-only attribute, which Linux would let
   root pass. */
static VtxRc refuseReadOnly(int32_t fd, uint32_t mode) {
  if (!(mode & VTX_OPEN_WRITE)) return VTX_RC_OK;
  uint32_t status[LX_STAT64_SIZE / 4];
  if (_vtxFailed(_vtxSyscall(LX_FSTAT64, (uint32_t)fd, (uint32_t)status, 0, 0, 0, 0))) return VTX_RC_OK;
  uint32_t fileMode = status[LX_STAT64_MODE / 4];
  return (fileMode & LX_S_IFMT) == LX_S_IFREG && (fileMode & 0222) == 0 ? VTX_RC_ACCESS_DENIED : VTX_RC_OK;
}

/* How a file is opened beyond its VTX_OPEN_... mode: the host's permission
   bits of a file created, and whether the handle goes to child processes. */
typedef struct OpenHow {
  uint32_t permissions;
  int inherited;
} OpenHow;

/* Opens the file; with VTX_OPEN_CREATE and without VTX_OPEN_EXCLUSIVE an
   exclusive creation first tells whether the file existed. An existing file
   is emptied only once its sharing allows the open. */
static VtxRc openFile(const char* name, uint32_t mode, OpenHow how, uint32_t* handle, uint32_t* action) {
  if (name == 0 || handle == 0 || (mode & (VTX_OPEN_READ | VTX_OPEN_WRITE)) == 0)
    return VTX_RC_INVALID_PARAMETER;
  char path[MAX_PATH];
  if (!_vtxJoinPath(path, sizeof path, "", 0, name)) return VTX_RC_FILENAME_TOO_LONG;
  if (isConsole(path)) _vtxCopy(path, "/dev/tty", 9), mode &= ~(uint32_t)(VTX_OPEN_CREATE | VTX_OPEN_TRUNCATE);
  uint32_t more = how.inherited ? 0 : LX_O_CLOEXEC;
  int32_t fd = -LX_EEXIST;
  if (mode & VTX_OPEN_CREATE) fd = openAccess(path, mode, more | LX_O_CREAT | LX_O_EXCL, how.permissions);
  uint32_t done = VTX_ACTION_CREATED;
  if (fd == -LX_EEXIST && !(mode & VTX_OPEN_EXCLUSIVE)) {
    done = (mode & VTX_OPEN_TRUNCATE) ? VTX_ACTION_REPLACED : VTX_ACTION_EXISTED;
    fd = openAccess(path, mode, more, 0);
  }
  if (_vtxFailed(fd)) return _vtxRcFromLinux(-fd);
  VtxRc rc = done == VTX_ACTION_CREATED ? VTX_RC_OK : refuseReadOnly(fd, mode);
  if (rc == VTX_RC_OK) rc = shareFile(fd, mode);
  if (rc == VTX_RC_OK && done == VTX_ACTION_REPLACED) rc = _vtxRcOf(_vtxSyscall(LX_FTRUNCATE64, (uint32_t)fd, 0, 0, 0, 0, 0));
  if (rc != VTX_RC_OK) {
    _vtxSyscall(LX_CLOSE, (uint32_t)fd, 0, 0, 0, 0, 0);
    return rc;
  }
  *handle = (uint32_t)fd;
  if (action != 0) *action = done;
  return VTX_RC_OK;
}

/* The open mode word of each handle that an open made, for vtxQueryOpenMode:
   kept with the file's identity, so that an entry that outlived its handle is
   not taken for a new one. Made on first use. */
enum { OPEN_MODE_HANDLES = 65536 };
static const uint32_t MODE_NOTED = 0x80000000u;
typedef struct OpenModeEntry {
  uint32_t device, inode, mode;
} OpenModeEntry;
static OpenModeEntry* openModes;

/* The low words of the file's device and inode, or 0 when unknown. */
static int identityOf(uint32_t handle, uint32_t* device, uint32_t* inode) {
  uint32_t status[LX_STAT64_SIZE / 4];
  if (_vtxFailed(_vtxSyscall(LX_FSTAT64, handle, (uint32_t)status, 0, 0, 0, 0))) return 0;
  *device = status[0];
  *inode = status[LX_STAT64_INODE_LOW / 4];
  return 1;
}

void _vtxNoteOpenMode(uint32_t handle, uint32_t mode) {
  if (handle >= OPEN_MODE_HANDLES) return;
  _vtxLock();
  if (openModes == 0) openModes = _vtxPages(OPEN_MODE_HANDLES * sizeof(OpenModeEntry));
  OpenModeEntry* e = openModes != 0 ? &openModes[handle] : 0;
  if (e != 0) e->mode = identityOf(handle, &e->device, &e->inode) ? mode | MODE_NOTED : 0;
  _vtxUnlock();
}

void _vtxForgetOpenMode(uint32_t handle) {
  if (handle < OPEN_MODE_HANDLES && openModes != 0) openModes[handle].mode = 0;
}

/* The mode noted for the handle, when it is still the handle that was noted. */
static int notedOpenMode(uint32_t handle, uint32_t* openMode) {
  uint32_t device, inode;
  _vtxLock();
  OpenModeEntry e = openModes != 0 && handle < OPEN_MODE_HANDLES ? openModes[handle] : (OpenModeEntry){0, 0, 0};
  _vtxUnlock();
  if (!(e.mode & MODE_NOTED) || !identityOf(handle, &device, &inode) || device != e.device || inode != e.inode)
    return 0;
  *openMode = e.mode & ~(uint32_t)MODE_NOTED;
  return 1;
}

void _vtxCopyOpenMode(uint32_t from, uint32_t to) {
  uint32_t mode;
  if (notedOpenMode(from, &mode)) _vtxNoteOpenMode(to, mode);
  else _vtxForgetOpenMode(to);
}

/* The open mode word of a vtxOpenFile mode. */
static uint32_t openModeOf(uint32_t mode) {
  uint32_t access = (mode & VTX_OPEN_READ) && (mode & VTX_OPEN_WRITE) ? VTX_MODE_READ_WRITE
                    : (mode & VTX_OPEN_WRITE)                         ? VTX_MODE_WRITE_ONLY
                                                                      : VTX_MODE_READ_ONLY;
  uint32_t deny = mode & (VTX_OPEN_DENY_READ | VTX_OPEN_DENY_WRITE);
  uint32_t sharing = deny == (VTX_OPEN_DENY_READ | VTX_OPEN_DENY_WRITE) ? VTX_MODE_DENY_READ_WRITE
                     : deny == VTX_OPEN_DENY_WRITE                     ? VTX_MODE_DENY_WRITE
                     : deny == VTX_OPEN_DENY_READ                      ? VTX_MODE_DENY_READ
                                                                       : VTX_MODE_DENY_NONE;
  return access | sharing | VTX_MODE_NO_INHERIT | (mode & VTX_OPEN_WRITE_THROUGH ? VTX_MODE_WRITE_THROUGH : 0);
}

VTX_EXPORT VtxRc vtxOpen(const char* name, uint32_t mode, uint32_t* handle) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_Open, &rc)) return rc;
  OpenHow how = {(mode & VTX_OPEN_PRIVATE) ? 0600 : 0666, 0};
  rc = openFile(name, mode, how, handle, 0);
  if (rc == VTX_RC_OK) _vtxNoteOpenMode(*handle, openModeOf(mode));
  return rc;
}

VTX_EXPORT VtxRc vtxOpenFile(const char* name, uint32_t mode, uint32_t* handle, uint32_t* action) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_Open, &rc)) return rc;
  OpenHow how = {(mode & VTX_OPEN_PRIVATE) ? 0600 : 0666, 0};
  rc = openFile(name, mode, how, handle, action);
  if (rc == VTX_RC_OK) _vtxNoteOpenMode(*handle, openModeOf(mode));
  return rc == VTX_RC_FILE_NOT_FOUND && !(mode & VTX_OPEN_CREATE) ? VTX_RC_OPEN_FAILED : rc;
}

/* The vtxOpenFile mode of an open request's action codes and open mode word;
   0 for a request that is not valid. */
static uint32_t requestMode(uint32_t actions, uint32_t openMode) {
  static const uint32_t accessModes[3] = {VTX_OPEN_READ, VTX_OPEN_WRITE, VTX_OPEN_READ | VTX_OPEN_WRITE};
  static const uint32_t sharingModes[4] = {VTX_OPEN_DENY_READ | VTX_OPEN_DENY_WRITE, VTX_OPEN_DENY_WRITE,
                                           VTX_OPEN_DENY_READ, 0};
  static const uint32_t existing[3] = {VTX_OPEN_EXCLUSIVE, 0, VTX_OPEN_TRUNCATE};
  uint32_t access = openMode & 7, sharing = (openMode >> 4) & 7, whenExists = actions & 0xF, whenNew = actions >> 4;
  if (access > 2 || sharing < 1 || sharing > 4 || (openMode & ~(uint32_t)VTX_MODE_WORD_BITS) != 0) return 0;
  if (whenExists > 2 || whenNew > 1 || actions == 0) return 0;
  return accessModes[access] | sharingModes[sharing - 1] | existing[whenExists] |
         (whenNew ? VTX_OPEN_CREATE : 0) | (openMode & VTX_MODE_WRITE_THROUGH ? VTX_OPEN_WRITE_THROUGH : 0);
}

VTX_EXPORT VtxRc vtxOpenRequest(const char* name, uint32_t* handle, uint32_t* action, uint32_t size,
                                uint32_t attribute, uint32_t actions, uint32_t openMode) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_OpenRequest, &rc)) return rc;
  uint32_t mode = requestMode(actions, openMode);
  if (mode == 0 || action == 0) return VTX_RC_INVALID_PARAMETER;
  OpenHow how = {(attribute & VTX_ATTRIBUTE_READ_ONLY) ? 0444 : 0666, !(openMode & VTX_MODE_NO_INHERIT)};
  rc = openFile(name, mode, how, handle, action);
  /* An existing file that is not to be opened and a missing one that is not
     to be created both fail the open. */
  if (rc == VTX_RC_FILE_EXISTS || (rc == VTX_RC_FILE_NOT_FOUND && !(mode & VTX_OPEN_CREATE))) return VTX_RC_OPEN_FAILED;
  if (rc != VTX_RC_OK) return rc;
  if (size != 0 && *action != VTX_ACTION_EXISTED)
    _vtxSyscall(LX_FTRUNCATE64, *handle, size, 0, 0, 0, 0);
  _vtxNoteOpenMode(*handle, openMode & ~(uint32_t)VTX_MODE_FAIL_ON_ERROR);
  return VTX_RC_OK;
}

/* A handle no open made: its access as Linux keeps it, shared with all. */
static VtxRc hostOpenMode(uint32_t handle, uint32_t* openMode) {
  int32_t status = _vtxSyscall(LX_FCNTL64, handle, LX_F_GETFL, 0, 0, 0, 0);
  if (_vtxFailed(status)) return _vtxRcFromLinux(-status);
  int32_t descriptor = _vtxSyscall(LX_FCNTL64, handle, LX_F_GETFD, 0, 0, 0, 0);
  uint32_t access = (uint32_t)status & 3;
  *openMode = (access == LX_O_RDWR ? VTX_MODE_READ_WRITE : access == LX_O_WRONLY ? VTX_MODE_WRITE_ONLY
                                                                                : VTX_MODE_READ_ONLY) |
              VTX_MODE_DENY_NONE | (!_vtxFailed(descriptor) && (descriptor & 1) ? VTX_MODE_NO_INHERIT : 0);
  return VTX_RC_OK;
}

VTX_EXPORT VtxRc vtxQueryOpenMode(uint32_t handle, uint32_t* openMode) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_QueryOpenMode, &rc)) return rc;
  if (openMode == 0) return VTX_RC_INVALID_PARAMETER;
  return notedOpenMode(handle, openMode) ? VTX_RC_OK : hostOpenMode(handle, openMode);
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
  rc = _vtxRcOf(_vtxSyscall(LX_CLOSE, handle, 0, 0, 0, 0, 0));
  if (rc == VTX_RC_OK) _vtxForgetOpenMode(handle);
  return rc;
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
