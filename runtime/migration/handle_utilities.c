/* Size, status, duplication and mode of system handles, and the permission
   mask. Each function keeps the handle-flag table in step with the handles it
   makes or changes. */
#include <stdlib.h>
#include <sys/stat.h>

#include "handle_io.h"
#include "migration.h"
#include "vtx386.h"

enum { MODE_TEXT = 0x4000, MODE_BINARY = 0x8000 };
enum { FILL_BLOCK = 4096, FILL_HEAP = 64 };

/* A failure of a handle's query: 6 is errno 43, any other code 60. */
static int handleFailure(VtxRc rc) {
  if (rc == VTX_RC_INVALID_HANDLE) {
    errno = ERR0043;
  } else {
    _SetSystemError(rc);
  }
  return -1;
}

/* The errno of a failure to duplicate a handle: -1. */
static int duplicateFailure(VtxRc rc) {
  if (rc == VTX_RC_TOO_MANY_OPEN_FILES) {
    errno = ERR0025;
    return -1;
  }
  return handleFailure(rc == VTX_RC_INVALID_TARGET_HANDLE ? VTX_RC_INVALID_HANDLE : rc);
}

long filelength(int handle) {
  uint32_t position = 0;
  VtxFileStatus status;
  VtxRc rc = vtxSetFilePtr((uint32_t)handle, 0, VTX_SEEK_CURRENT, &position);
  if (rc == VTX_RC_OK) rc = vtxResetBuffer((uint32_t)handle);
  if (rc == VTX_RC_OK) rc = vtxQueryFileInfo((uint32_t)handle, &status);
  return rc == VTX_RC_OK ? (long)status.size : handleFailure(rc);
}

/* The errno of a failed size change: -1. */
static int sizeFailure(VtxRc rc) {
  if (rc == 33) {
    errno = ERR0024;
  } else if (rc == VTX_RC_DISK_FULL) {
    errno = ERR0045;
  } else {
    return handleFailure(rc == VTX_RC_ACCESS_DENIED ? VTX_RC_INVALID_HANDLE : rc);
  }
  return -1;
}

/* Writes count zero bytes at the handle's position, in chunks of the largest
   zeroed block there is: 0, or -1 when a write fails. */
static int writeZeros(int handle, uint32_t count) {
  static const uint32_t zeroWord = 0;
  void* system = 0;
  const void* chunk = &zeroWord;
  uint32_t size = sizeof zeroWord;
  void* heap = 0;
  if (vtxAllocMem(&system, FILL_BLOCK) == VTX_RC_OK) {
    chunk = system, size = FILL_BLOCK;
  } else if ((heap = calloc(FILL_HEAP, 1)) != 0) {
    chunk = heap, size = FILL_HEAP;
  }
  int result = 0;
  for (; count >= size && result == 0; count -= size)
    if (write(handle, chunk, size) < 0) result = -1;
  if (count > 0 && result == 0 && write(handle, chunk, count) < 0) result = -1;
  if (system != 0) vtxFreeMem(system);
  free(heap);
  return result;
}

int chsize(int handle, long size) {
  uint32_t position = 0;
  VtxRc rc = vtxSetFilePtr((uint32_t)handle, 0, VTX_SEEK_CURRENT, &position);
  if (rc != VTX_RC_OK) return handleFailure(rc);
  if (size < 0) {
    errno = ERR0036;
    return -1;
  }
  long length = filelength(handle);
  if (length < 0) return -1;
  rc = vtxSetFileSize((uint32_t)handle, (uint32_t)size);
  if (rc != VTX_RC_OK) return sizeFailure(rc);
  if (size <= length) return 0;
  /* The new part is zeros; the file pointer goes back where the caller had it. */
  if (lseek(handle, length, VTX_SEEK_BEGIN) < 0 || writeZeros(handle, (uint32_t)(size - length)) != 0) return -1;
  rc = vtxSetFilePtr((uint32_t)handle, (int32_t)position, VTX_SEEK_BEGIN, &position);
  return rc == VTX_RC_OK ? 0 : handleFailure(rc);
}

/* The library without a run-time environment has no time conversions and no
   fstat. */
#if !CRT_SUBSYSTEM
/* The permission bits of a device by the sharing its handle was opened with. */
static unsigned short devicePermission(uint32_t openMode) {
  switch (openMode & 0x70) {
    case VTX_MODE_DENY_NONE: return S_IREAD | S_IWRITE;
    case VTX_MODE_DENY_READ: return S_IWRITE;
    case VTX_MODE_DENY_WRITE: return S_IREAD;
    default: return 0;
  }
}

int fstat(int handle, struct stat* status) {
  uint32_t type = 0, openMode = 0;
  VtxFileStatus record;
  if (status == 0 || vtxQueryHType((uint32_t)handle, &type) != VTX_RC_OK) {
    errno = ERR0043;
    return -1;
  }
  if (type == VTX_HANDLE_DEVICE && vtxQueryOpenMode((uint32_t)handle, &openMode) == VTX_RC_OK) {
    struct stat device = {0};
    device.st_nlink = 1;
    device.st_mode = S_IFCHR | devicePermission(openMode);
    *status = device;
    return 0;
  }
  if (type != VTX_HANDLE_FILE || vtxQueryFileInfo((uint32_t)handle, &record) != VTX_RC_OK) {
    errno = ERR0043;
    return -1;
  }
  struct stat file = {0};
  _FileStatusToStat(&record, &file);
  file.st_mode = S_IFREG | S_IREAD | (record.attributes & VTX_FILE_READ_ONLY ? 0 : S_IWRITE);
  *status = file;
  return 0;
}
#endif

int isatty(int handle) {
  uint32_t type = 0;
  return vtxQueryHType((uint32_t)handle, &type) == VTX_RC_OK && type == VTX_HANDLE_DEVICE;
}

int dup(int handle) {
  uint32_t target = VTX_NEW_HANDLE;
  VtxRc rc = vtxDupHandle((uint32_t)handle, &target);
  if (rc != VTX_RC_OK) return duplicateFailure(rc);
  _SetHandleFlags((int)target, _GetHandleFlags(handle));
  return (int)target;
}

int dup2(int handle, int target) {
  uint32_t made = (uint32_t)target;
  if (target < 0) {
    errno = ERR0043;
    return -1;
  }
  VtxRc rc = vtxDupHandle((uint32_t)handle, &made);
  if (rc != VTX_RC_OK) return duplicateFailure(rc);
  _SetHandleFlags(target, _GetHandleFlags(handle));
  return 0;
}

int setmode(int handle, int mode) {
  uint32_t type = 0;
  if (mode != MODE_TEXT && mode != MODE_BINARY) {
    errno = ERR0036;
    return -1;
  }
  if (vtxQueryHType((uint32_t)handle, &type) != VTX_RC_OK) {
    errno = ERR0043;
    return -1;
  }
  uint16_t old = _GetHandleFlags(handle);
  uint16_t kept = old & (HANDLE_APPEND | HANDLE_CTRLZ_SEEN | HANDLE_CTRLZ_REMOVED);
  _SetHandleFlags(handle, kept | (mode == MODE_TEXT ? HANDLE_TEXT : 0) | (type != VTX_HANDLE_FILE ? HANDLE_DEVICE : 0));
  return old & HANDLE_TEXT ? MODE_TEXT : MODE_BINARY;
}

int umask(int mask) {
  if (mask != PERMIT_WRITE && mask != PERMIT_READ && mask != (PERMIT_WRITE | PERMIT_READ)) {
    errno = ERR0036;
    return -1;
  }
#if CRT_SUBSYSTEM
  int old = (int)_permMask;
  _permMask = (uint32_t)mask & (PERMIT_WRITE | PERMIT_READ);
#else
  GlobalBlock* g = _PGLOBAL_PTR;
  if (_MigLock(&g->umaskSem) != 0) return -1;
  int old = (int)g->umaskValue;
  g->umaskValue = (uint32_t)mask & (PERMIT_WRITE | PERMIT_READ);
  _MigUnlock(&g->umaskSem, "umask", __LINE__);
#endif
  return old;
}
