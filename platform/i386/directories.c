/* Directories and drives: the current drive and directory, making and removing
   directories. Every drive letter names the host's
   root, so that each drive's current directory is the process's. */
#include "substitute.h"

enum { MAX_PATH = 4096, CURRENT_DRIVE = 3, LAST_DRIVE = 26 };

VTX_EXPORT VtxRc vtxQueryCurrentDisk(uint32_t* drive, uint32_t* logicalMap) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_QueryCurrentDisk, &rc)) return rc;
  if (drive == 0) return VTX_RC_INVALID_PARAMETER;
  *drive = CURRENT_DRIVE;
  if (logicalMap != 0) *logicalMap = (1u << LAST_DRIVE) - 1;
  return VTX_RC_OK;
}

VTX_EXPORT VtxRc vtxSetDefaultDisk(uint32_t drive) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_SetDefaultDisk, &rc)) return rc;
  return drive >= 1 && drive <= LAST_DRIVE ? VTX_RC_OK : VTX_RC_INVALID_DRIVE;
}

VTX_EXPORT VtxRc vtxQueryCurrentDir(uint32_t drive, char* buffer, uint32_t* length) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_QueryCurrentDir, &rc)) return rc;
  if (length == 0 || (buffer == 0 && *length != 0)) return VTX_RC_INVALID_PARAMETER;
  if (drive > LAST_DRIVE) return VTX_RC_INVALID_DRIVE;
  char cwd[MAX_PATH];
  int32_t n = _vtxSyscall(LX_GETCWD, (uint32_t)cwd, sizeof cwd, 0, 0, 0, 0);
  if (_vtxFailed(n)) return _vtxRcFromLinux(-n);
  /* Without the root's '/', each '/' a '\'; the terminator takes its place. */
  size_t size = _vtxStrLen(cwd);
  if (size > *length) {
    *length = (uint32_t)size;
    return VTX_RC_BUFFER_OVERFLOW;
  }
  for (size_t i = 1; i <= size; ++i) buffer[i - 1] = cwd[i] == '/' ? '\\' : cwd[i];
  return VTX_RC_OK;
}

/* The raw call on the host form of the name. */
static VtxRc onPath(uint32_t call, const char* name, uint32_t argument) {
  if (name == 0) return VTX_RC_INVALID_PARAMETER;
  if (*name == 0) return VTX_RC_PATH_NOT_FOUND;
  char path[MAX_PATH];
  if (!_vtxJoinPath(path, sizeof path, "", 0, name)) return VTX_RC_FILENAME_TOO_LONG;
  int32_t r = _vtxSyscall(call, (uint32_t)path, argument, 0, 0, 0, 0);
  /* A missing directory, or one missing on the way, is a path not found. */
  return r == -LX_ENOENT ? VTX_RC_PATH_NOT_FOUND : r == -LX_ENOTEMPTY ? VTX_RC_ACCESS_DENIED : _vtxRcOf(r);
}

VTX_EXPORT VtxRc vtxSetCurrentDir(const char* path) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_SetCurrentDir, &rc)) return rc;
  return onPath(LX_CHDIR, path, 0);
}

VTX_EXPORT VtxRc vtxCreateDir(const char* path) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_CreateDir, &rc)) return rc;
  return onPath(LX_MKDIR, path, 0777);
}

VTX_EXPORT VtxRc vtxDeleteDir(const char* path) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_DeleteDir, &rc)) return rc;
  return onPath(LX_RMDIR, path, 0);
}
