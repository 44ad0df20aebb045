/* Linux error numbers as the system's codes: one table for every service. */
#include "substitute.h"

/* Turns a Linux error number into a VtxRc by a linear search of a constant table, with one
   fallback code for numbers that have no row. Different errors can share a code, as LX_ENFILE and
   LX_EMFILE do, so the mapping cannot be reversed. */
static const struct {
  int32_t linuxError;
  VtxRc rc;
} errorTable[] = {
    {LX_EPERM, VTX_RC_ACCESS_DENIED},
    {LX_ENOENT, VTX_RC_FILE_NOT_FOUND},
    {LX_EINTR, VTX_RC_INTERRUPT},
    {LX_EIO, VTX_RC_READ_FAULT},
    {LX_EBADF, VTX_RC_INVALID_HANDLE},
    {LX_EAGAIN, VTX_RC_NOT_ENOUGH_MEMORY},
    {LX_ENOMEM, VTX_RC_NOT_ENOUGH_MEMORY},
    {LX_EACCES, VTX_RC_ACCESS_DENIED},
    {LX_EFAULT, VTX_RC_INVALID_PARAMETER},
    {LX_EBUSY, VTX_RC_SHARING_VIOLATION},
    {LX_EEXIST, VTX_RC_FILE_EXISTS},
    {LX_EXDEV, VTX_RC_NOT_SAME_DEVICE},
    {LX_ENOTDIR, VTX_RC_PATH_NOT_FOUND},
    {LX_EISDIR, VTX_RC_ACCESS_DENIED},
    {LX_EINVAL, VTX_RC_INVALID_PARAMETER},
    {LX_ENFILE, VTX_RC_TOO_MANY_OPEN_FILES},
    {LX_EMFILE, VTX_RC_TOO_MANY_OPEN_FILES},
    {LX_ETXTBSY, VTX_RC_SHARING_VIOLATION},
    {LX_EFBIG, VTX_RC_DISK_FULL},
    {LX_ENOSPC, VTX_RC_DISK_FULL},
    {LX_ESPIPE, VTX_RC_SEEK_ON_DEVICE},
    {LX_EROFS, VTX_RC_ACCESS_DENIED},
    {LX_EPIPE, VTX_RC_WRITE_FAULT},
    {LX_ENAMETOOLONG, VTX_RC_FILENAME_TOO_LONG},
    {LX_ELOOP, VTX_RC_PATH_NOT_FOUND},
};

/* Expects the positive number, so callers negate a failed raw call's result: -LX_ENOENT goes in as
   LX_ENOENT and gives VTX_RC_FILE_NOT_FOUND. */
VtxRc _vtxRcFromLinux(int32_t linuxError) {
  for (size_t i = 0; i < sizeof errorTable / sizeof errorTable[0]; ++i)
    if (errorTable[i].linuxError == linuxError) return errorTable[i].rc;
  /* Zero has no row and ends here too, so success must be ruled out before the call. */
  return VTX_RC_INVALID_PARAMETER;
}
