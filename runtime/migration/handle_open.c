/* Opening and closing handles: open, sopen, creat, their worker _SysOpen,
   and close. */
#include <stdarg.h>

#include "handle_io.h"
#include "migration.h"
#include "vtx386.h"

/* The system's action codes for the create, truncate and exclusive flags. */
static uint32_t openActions(int flags) {
  int create = (flags & OPEN_CREATE) != 0, truncate = (flags & OPEN_TRUNCATE) != 0;
  if (create && (flags & OPEN_EXCLUSIVE)) return VTX_EXISTING_FAIL | VTX_MISSING_CREATE;
  if (create) return (truncate ? VTX_EXISTING_REPLACE : VTX_EXISTING_OPEN) | VTX_MISSING_CREATE;
  return (truncate ? VTX_EXISTING_REPLACE : VTX_EXISTING_OPEN) | VTX_MISSING_FAIL;
}

/* The access of the open mode word, or -1 for flags that are not valid. A
   text handle that appends reads too, so that the open can look at the last
   byte. */
static int openAccess(int flags) {
  switch (flags & OPEN_ACCESS) {
  case OPEN_WRITE_ONLY:
    return !(flags & OPEN_BINARY) && (flags & OPEN_APPEND) ? VTX_MODE_READ_WRITE : VTX_MODE_WRITE_ONLY;
  case OPEN_READ_WRITE:
    return VTX_MODE_READ_WRITE;
  case OPEN_READ_ONLY:
    return flags & (OPEN_TRUNCATE | OPEN_CREATE) ? -1 : VTX_MODE_READ_ONLY;
  default:
    return -1;
  }
}

static int validRequest(int flags, int sharing, int permission) {
  if (openAccess(flags) < 0) return 0;
  if (sharing != SHARE_DENY_READ_WRITE && sharing != SHARE_DENY_WRITE && sharing != SHARE_DENY_READ &&
      sharing != SHARE_DENY_NONE)
    return 0;
  if ((flags & OPEN_CREATE) && !(permission & (PERMIT_WRITE | PERMIT_READ))) return 0;
  return (flags & (OPEN_TEXT | OPEN_BINARY)) != (OPEN_TEXT | OPEN_BINARY);
}

/* The errno of each code that fails an open request; any other gives errno 60
   with the code. */
static const struct {
  uint16_t rc, errorNumber;
} openErrors[] = {
    {VTX_RC_FILE_NOT_FOUND, ERR0023},
    {VTX_RC_PATH_NOT_FOUND, ERR0023},
    {VTX_RC_INVALID_NAME, ERR0023},
    {VTX_RC_TOO_MANY_OPEN_FILES, ERR0025},
    {VTX_RC_ACCESS_DENIED, ERR0024},
    {VTX_RC_SHARING_VIOLATION, ERR0024},
    {VTX_RC_SHARING_BUFFER_EXCEEDED, ERR0024},
    {VTX_RC_DEVICE_IN_USE, ERR0024},
    {VTX_RC_DISK_FULL, ERR0024},
};

static void openFailed(uint32_t rc, int flags) {
  const int exclusive = OPEN_CREATE | OPEN_EXCLUSIVE;
  if (rc == VTX_RC_OPEN_FAILED) {
    errno = (flags & exclusive) == exclusive ? ERR0016 : ERR0023;
    return;
  }
  for (uint32_t i = 0; i < sizeof openErrors / sizeof openErrors[0]; ++i)
    if (openErrors[i].rc == rc) {
      errno = openErrors[i].errorNumber;
      return;
    }
  _SetSystemError(rc);
}

/* Cuts a final Ctrl-Z from a text file opened to write; 16 when it did. Any
   failure leaves the file as it is. The position goes back to the start. */
static int cutCtrlZ(uint32_t handle) {
  uint32_t end = 0, got = 0, position;
  unsigned char last = 0;
  int cut = 0;
  if (vtxSetFilePtr(handle, -1, VTX_SEEK_END, &end) == VTX_RC_OK &&
      vtxRead(handle, &last, 1, &got) == VTX_RC_OK && got == 1 && last == 0x1A &&
      vtxSetFileSize(handle, end) == VTX_RC_OK)
    cut = HANDLE_CTRLZ_REMOVED;
  vtxSetFilePtr(handle, 0, VTX_SEEK_BEGIN, &position);
  return cut;
}

/* The flags of a handle just opened. */
static int openedFlags(uint32_t handle, uint32_t action, int flags) {
  uint32_t type = VTX_HANDLE_FILE;
  int noted = 0;
  if (vtxQueryHType(handle, &type) != VTX_RC_OK || type != VTX_HANDLE_FILE)
    noted = HANDLE_DEVICE;
  else if (action == VTX_ACTION_EXISTED && !(flags & OPEN_BINARY) && (flags & (OPEN_READ_WRITE | OPEN_APPEND)))
    noted = cutCtrlZ(handle);
  return noted | (flags & OPEN_BINARY ? 0 : HANDLE_TEXT) | (flags & OPEN_APPEND ? HANDLE_APPEND : 0);
}

int _SysOpen(const char* name, int flags, int sharing, int permission) {
  if (!validRequest(flags, sharing, permission)) return errno = ERR0036, -1;
  if (name == 0 || name[0] == 0) return errno = ERR0023, -1;
  if (!(flags & OPEN_CREATE)) permission = PERMIT_WRITE;
  uint32_t mode = (uint32_t)(openAccess(flags) | sharing) | VTX_MODE_FAIL_ON_ERROR |
                  (flags & OPEN_NO_INHERIT ? VTX_MODE_NO_INHERIT : 0);
  /* The umask is read without its semaphore. */
  uint32_t writable = (uint32_t)permission & PERMIT_WRITE & ~_MigUmask();
  uint32_t attribute = writable == 0 ? VTX_ATTRIBUTE_READ_ONLY : VTX_ATTRIBUTE_NORMAL;
  uint32_t handle = 0, action = 0, total = 0;
  VtxRc rc;
  /* A process out of handles gets 64 more and tries again. */
  while ((rc = vtxOpenRequest(name, &handle, &action, 0, attribute, openActions(flags), mode)) ==
         VTX_RC_TOO_MANY_OPEN_FILES)
    if (vtxSetRelMaxFH(64, &total) != VTX_RC_OK) break;
  if (rc != VTX_RC_OK) return openFailed(rc, flags), -1;
  _SetHandleFlags((int)handle, (uint16_t)openedFlags(handle, action, flags));
  return (int)handle;
}

/* The permission follows the fixed arguments; the caller passes it only for
   a file that may be created. */
static int permissionArgument(int flags, va_list* arguments) {
  return flags & OPEN_CREATE ? va_arg(*arguments, int) : 0;
}

int open(const char* name, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  int permission = permissionArgument(flags, &arguments);
  va_end(arguments);
  return _SysOpen(name, flags, SHARE_DENY_WRITE, permission);
}

int sopen(const char* name, int flags, int sharing, ...) {
  va_list arguments;
  va_start(arguments, sharing);
  int permission = permissionArgument(flags, &arguments);
  va_end(arguments);
  return _SysOpen(name, flags, sharing, permission);
}

int creat(const char* name, int permission) {
  return _SysOpen(name, OPEN_TEXT | OPEN_TRUNCATE | OPEN_CREATE | OPEN_READ_WRITE, SHARE_DENY_WRITE, permission);
}

int close(int handle) {
  if (vtxClose((uint32_t)handle) != VTX_RC_OK) return errno = ERR0043, -1;
  _SetHandleFlags(handle, 0);
  return 0;
}
