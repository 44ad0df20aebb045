/* Files and directories by name: access tests, the read-only attribute,
   making, removing and changing directories, the current drive and the
   current directory. */
#include <stdio.h>
#include <stdlib.h>

#include "migration.h"
#include "vtx386.h"

enum { ACCESS_EXISTS = 0, ACCESS_WRITE = 2, ACCESS_READ = 4, ACCESS_BOTH = 6 };
enum { PERMIT_WRITE = 0x80, PERMIT_READ = 0x100 };
/* "X:\" before a current directory. */
enum { DRIVE_PREFIX = 3 };

/* errno for the code; -1. */
static int fail(int error) {
  errno = error;
  return -1;
}

/* The open mode word of an access test. */
static uint32_t accessOpenMode(int mode) {
  uint32_t access = mode == ACCESS_WRITE ? VTX_MODE_WRITE_ONLY : mode == ACCESS_READ ? VTX_MODE_READ_ONLY
                                                                                     : VTX_MODE_READ_WRITE;
  return access | VTX_MODE_DENY_NONE | VTX_MODE_NO_INHERIT | VTX_MODE_FAIL_ON_ERROR;
}

/* The errno of an access test's open that failed: -1. */
static int openFailure(VtxRc rc) {
  switch (rc) {
    case VTX_RC_FILE_NOT_FOUND:
    case VTX_RC_PATH_NOT_FOUND:
    case VTX_RC_INVALID_NAME:
    case VTX_RC_OPEN_FAILED: return fail(ERR0023);
    case VTX_RC_ACCESS_DENIED:
    case VTX_RC_SHARING_VIOLATION: return fail(ERR0024);
    default: _SetSystemError(rc); return -1;
  }
}

int access(const char* path, int mode) {
  VtxPathInfo info;
  if (mode == ACCESS_EXISTS) return vtxQueryPathInfo(path, &info) == VTX_RC_OK ? 0 : fail(ERR0023);
  if (mode != ACCESS_WRITE && mode != ACCESS_READ && mode != ACCESS_BOTH) return fail(ERR0036);
  uint32_t handle = 0, action = 0;
  VtxRc rc = vtxOpenRequest(path, &handle, &action, 0, VTX_ATTRIBUTE_NORMAL, VTX_EXISTING_OPEN | VTX_MISSING_FAIL,
                            accessOpenMode(mode));
  if (rc != VTX_RC_OK) return openFailure(rc);
  vtxClose(handle);
  return 0;
}

int chdir(const char* path) { return vtxSetCurrentDir(path) == VTX_RC_OK ? 0 : fail(ERR0023); }

int _chdrive(int drive) { return _MapDosError(vtxSetDefaultDisk((uint32_t)drive), 0); }

/* The errno of a directory made or removed: a missing path 23, else 24. */
static int directoryResult(VtxRc rc) {
  return rc == VTX_RC_OK ? 0 : fail(rc == VTX_RC_PATH_NOT_FOUND ? ERR0023 : ERR0024);
}

int mkdir(const char* path) { return directoryResult(vtxCreateDir(path)); }

int rmdir(const char* path) { return directoryResult(vtxDeleteDir(path)); }

/* The library without a run-time environment has no streams and no unlink. */
#if !CRT_SUBSYSTEM
int unlink(const char* path) { return remove(path); }
#endif

int chmod(const char* path, int permission) {
  if (permission != PERMIT_WRITE && permission != PERMIT_READ && permission != (PERMIT_WRITE | PERMIT_READ))
    return fail(ERR0036);
  VtxFileStatus status;
  if (vtxQueryPathStatus(path, &status) != VTX_RC_OK) return fail(ERR0023);
  if (permission == PERMIT_READ) {
    status.attributes |= VTX_FILE_READ_ONLY;
  } else {
    status.attributes &= ~(uint32_t)VTX_FILE_READ_ONLY;
  }
  /* Zero pairs keep the file's times as they are. */
  status.creationDate = status.creationTime = status.accessDate = status.accessTime = 0;
  status.writeDate = status.writeTime = 0;
  VtxRc rc = vtxSetPathInfo(path, &status);
  if (rc == VTX_RC_OK) return 0;
  _SetSystemError(rc);
  return -1;
}

int _getdrive(void) {
  uint32_t drive = 0, map = 0;
  return vtxQueryCurrentDisk(&drive, &map) == VTX_RC_OK ? (int)drive : -1;
}

/* "X:\" and the current directory of the drive (1 = A) in the buffer, or in
   a new one of at least size bytes without a buffer; null with errno when it
   does not fit or the system cannot tell. */
static char* currentDirectory(uint32_t drive, char* buffer, int size) {
  uint32_t length = 0;
  char* made = 0;
  if (buffer != 0 && size <= DRIVE_PREFIX) {
    errno = ERR0002;
    return 0;
  }
  if (buffer == 0) {
    VtxRc rc = vtxQueryCurrentDir(drive, 0, &length);
    if (rc != VTX_RC_BUFFER_OVERFLOW && rc != VTX_RC_OK) {
      _SetSystemError(rc);
      return 0;
    }
    /* The prefix and at least the terminator. */
    if (size < (int)length + DRIVE_PREFIX) size = (int)length + DRIVE_PREFIX;
    if (size <= DRIVE_PREFIX) size = DRIVE_PREFIX + 1;
    if ((buffer = made = malloc((size_t)size)) == 0) {
      errno = ERR0013;
      return 0;
    }
  }
  length = (uint32_t)size - DRIVE_PREFIX;
  VtxRc rc = vtxQueryCurrentDir(drive, buffer + DRIVE_PREFIX, &length);
  if (rc == VTX_RC_OK) {
    buffer[0] = (char)('A' - 1 + drive), buffer[1] = ':', buffer[2] = '\\';
    return buffer;
  }
  free(made);
  if (rc == VTX_RC_BUFFER_OVERFLOW) {
    errno = ERR0002;
  } else {
    _SetSystemError(rc);
  }
  return 0;
}

char* getcwd(char* buffer, int size) {
  uint32_t drive = 0, map = 0;
  VtxRc rc = vtxQueryCurrentDisk(&drive, &map);
  if (rc == VTX_RC_OK) return currentDirectory(drive, buffer, size);
  _SetSystemError(rc);
  return 0;
}

char* _getdcwd(int drive, char* buffer, int size) {
  return drive == 0 ? getcwd(buffer, size) : currentDirectory((uint32_t)drive, buffer, size);
}
