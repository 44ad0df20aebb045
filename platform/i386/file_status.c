/* The file-status record of a handle or a path, setting its times and its
   read-only attribute, and duplicating handles. */
#include "substitute.h"

enum { MAX_PATH = 4096 };

/* 1 January 1980 00:00 and 31 December 2107 23:59:58 in seconds since 1970: the
   first and last times that a packed date holds. */
static const int64_t FIRST_PACKED = 315532800ll, LAST_PACKED = 4354819198ll;
enum { DAYS_TO_1980 = 3652 };
/* Beyond any clock offset (VTX_CLOCK_OFFSET keeps below 10^14), so that a host
   time far out of range still ends up clamped. */
static const int64_t HOST_SLACK = 1ll << 50;

static uint32_t clampWord(uint64_t value) { return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)value; }

/* The statx time at the offset as the local clock shows it, packed (in 32-bit
   arithmetic from 1980 on: the substitute has no 64-bit division). */
static void packTime(const uint8_t* record, uint32_t at, uint16_t* date, uint16_t* time) {
  int64_t local;
  _vtxCopy(&local, record + at, sizeof local);
  local = local < FIRST_PACKED - HOST_SLACK ? FIRST_PACKED - HOST_SLACK
          : local > LAST_PACKED + HOST_SLACK ? LAST_PACKED + HOST_SLACK
                                             : local;
  local += _vtxClockOffset();
  local = local < FIRST_PACKED ? FIRST_PACKED : local > LAST_PACKED ? LAST_PACKED : local;
  uint32_t since1980 = (uint32_t)(local - FIRST_PACKED), rest = since1980 % 86400u;
  VtxDateTime civil;
  _vtxCivilDate(since1980 / 86400u + DAYS_TO_1980, &civil);
  *date = (uint16_t)(civil.day | civil.month << 5 | (civil.year - 1980) << 9);
  *time = (uint16_t)(rest % 60 / 2 | rest / 60 % 60 << 5 | rest / 3600 << 11);
}

/* The record of a file from its statx record. */
static void fillStatus(const uint8_t* record, VtxFileStatus* status) {
  uint32_t mask, mode = 0;
  uint64_t size, blocks;
  _vtxCopy(&mask, record + LX_STATX_MASK, sizeof mask);
  _vtxCopy(&mode, record + LX_STATX_MODE, 2);
  _vtxCopy(&size, record + LX_STATX_BYTES, sizeof size);
  _vtxCopy(&blocks, record + LX_STATX_BLOCKS, sizeof blocks);
  status->creationDate = status->creationTime = 0;
  if (mask & LX_STATX_BTIME) packTime(record, LX_STATX_BTIME_AT, &status->creationDate, &status->creationTime);
  packTime(record, LX_STATX_ATIME, &status->accessDate, &status->accessTime);
  packTime(record, LX_STATX_MTIME, &status->writeDate, &status->writeTime);
  status->size = clampWord(size);
  status->allocated = clampWord(blocks * 512);
  status->attributes = VTX_FILE_ARCHIVED | ((mode & LX_S_IFMT) == LX_S_IFDIR ? VTX_FILE_DIRECTORY : 0) |
                       ((mode & 0222) ? 0 : VTX_FILE_READ_ONLY);
}

/* statx of the handle (name "") or of the host path. */
static VtxRc statusOf(int32_t where, const char* name, uint32_t flags, VtxFileStatus* status) {
  uint8_t record[LX_STATX_SIZE];
  int32_t r = _vtxSyscall(LX_STATX, (uint32_t)where, (uint32_t)name, flags, LX_STATX_BASIC | LX_STATX_BTIME,
                          (uint32_t)record, 0);
  if (_vtxFailed(r)) return _vtxRcFromLinux(-r);
  fillStatus(record, status);
  return VTX_RC_OK;
}

VTX_EXPORT VtxRc vtxQueryFileInfo(uint32_t handle, VtxFileStatus* status) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_QueryFileInfo, &rc)) return rc;
  if (status == 0) return VTX_RC_INVALID_PARAMETER;
  return statusOf((int32_t)handle, "", LX_AT_EMPTY_PATH, status);
}

/* The host form of a system name into path (MAX_PATH bytes): 0, or the code
   of a request that is not valid. */
static VtxRc hostName(const char* name, char* path, const VtxFileStatus* status) {
  if (name == 0 || status == 0) return VTX_RC_INVALID_PARAMETER;
  if (*name == 0) return VTX_RC_INVALID_NAME;
  return _vtxJoinPath(path, MAX_PATH, "", 0, name) ? VTX_RC_OK : VTX_RC_FILENAME_TOO_LONG;
}

VTX_EXPORT VtxRc vtxQueryPathStatus(const char* name, VtxFileStatus* status) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_QueryPathStatus, &rc)) return rc;
  char path[MAX_PATH];
  if ((rc = hostName(name, path, status)) != VTX_RC_OK) return rc;
  return statusOf(LX_AT_FDCWD, path, 0, status);
}

/* The days from 1970 to a date (from 1 March of year 0 in 400-year eras). */
static uint32_t daysFromCivil(uint32_t year, uint32_t month, uint32_t day) {
  year -= month <= 2;
  uint32_t era = year / 400, yearOfEra = year - era * 400;
  uint32_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  return era * 146097u + yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear - 719468u;
}

/* A packed date and time on the local clock as the host's time: 0 when the
   pair does not hold a date and time, or the time leaves what the host keeps. */
static int unpackTime(uint16_t date, uint16_t time, LxTimespec* host) {
  uint32_t day = date & 31, month = date >> 5 & 15, hours = time >> 11, minutes = time >> 5 & 63;
  if (day == 0 || month == 0 || month > 12 || hours > 23 || minutes > 59 || (time & 31) > 29) return 0;
  int64_t local = (int64_t)daysFromCivil((date >> 9) + 1980u, month, day) * 86400 + hours * 3600 + minutes * 60 +
                  (time & 31) * 2;
  local -= _vtxClockOffset();
  if (local < 0 || local > 0x7FFFFFFFll) return 0;
  host->seconds = (int32_t)local;
  host->nanoseconds = 0;
  return 1;
}

/* The write and access pairs of the record as utimensat's times; a pair of
   zeros leaves its time as it is. */
static int timesOf(const VtxFileStatus* status, LxTimespec times[2]) {
  static const LxTimespec kept = {0, LX_UTIME_OMIT};
  times[0] = times[1] = kept;
  if ((status->accessDate | status->accessTime) != 0 && !unpackTime(status->accessDate, status->accessTime, &times[0]))
    return 0;
  return (status->writeDate | status->writeTime) == 0 || unpackTime(status->writeDate, status->writeTime, &times[1]);
}

/* The host's permission bits with the read-only attribute: nobody may write,
   or the owner may write when none could. */
static uint32_t permissionsOf(uint32_t mode, uint32_t attributes) {
  mode &= 07777;
  if (attributes & VTX_FILE_READ_ONLY) return mode & ~0222u;
  return mode & 0222 ? mode : mode | 0200;
}

/* Sets the times and the read-only attribute of the handle (name "") or of
   the host path. */
static VtxRc setStatus(int32_t where, const char* name, const VtxFileStatus* status) {
  LxTimespec times[2];
  if (!timesOf(status, times)) return VTX_RC_INVALID_PARAMETER;
  uint32_t flags = *name == 0 ? LX_AT_EMPTY_PATH : 0;
  uint8_t record[LX_STATX_SIZE];
  int32_t r = _vtxSyscall(LX_STATX, (uint32_t)where, (uint32_t)name, flags, LX_STATX_BASIC, (uint32_t)record, 0);
  if (_vtxFailed(r)) return _vtxRcFromLinux(-r);
  uint32_t mode = 0;
  _vtxCopy(&mode, record + LX_STATX_MODE, 2);
  uint32_t wanted = permissionsOf(mode, status->attributes);
  if (wanted != (mode & 07777)) {
    r = *name == 0 ? _vtxSyscall(LX_FCHMOD, (uint32_t)where, wanted, 0, 0, 0, 0)
                   : _vtxSyscall(LX_CHMOD, (uint32_t)name, wanted, 0, 0, 0, 0);
    if (_vtxFailed(r)) return _vtxRcFromLinux(-r);
  }
  r = _vtxSyscall(LX_UTIMENSAT, (uint32_t)where, *name == 0 ? 0 : (uint32_t)name, (uint32_t)times, 0, 0, 0);
  return _vtxRcOf(r);
}

VTX_EXPORT VtxRc vtxSetFileInfo(uint32_t handle, const VtxFileStatus* status) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_SetFileInfo, &rc)) return rc;
  if (status == 0) return VTX_RC_INVALID_PARAMETER;
  return setStatus((int32_t)handle, "", status);
}

VTX_EXPORT VtxRc vtxSetPathInfo(const char* name, const VtxFileStatus* status) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_SetPathInfo, &rc)) return rc;
  char path[MAX_PATH];
  if ((rc = hostName(name, path, status)) != VTX_RC_OK) return rc;
  return setStatus(LX_AT_FDCWD, path, status);
}

VTX_EXPORT VtxRc vtxDupHandle(uint32_t handle, uint32_t* target) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_DupHandle, &rc)) return rc;
  if (target == 0) return VTX_RC_INVALID_PARAMETER;
  int32_t r = _vtxSyscall(LX_FCNTL64, handle, LX_F_GETFD, 0, 0, 0, 0);
  if (_vtxFailed(r)) return _vtxRcFromLinux(-r);
  if (*target == VTX_NEW_HANDLE) {
    r = _vtxSyscall(LX_FCNTL64, handle, LX_F_DUPFD_CLOEXEC, 0, 0, 0, 0);
  } else if (*target != handle) {
    r = _vtxSyscall(LX_DUP3, handle, *target, LX_O_CLOEXEC, 0, 0, 0);
    /* The handle is known good: a bad descriptor is the target. */
    if (r == -LX_EBADF) return VTX_RC_INVALID_TARGET_HANDLE;
  } else {
    r = (int32_t)handle;
  }
  if (_vtxFailed(r)) return _vtxRcFromLinux(-r);
  *target = (uint32_t)r;
  _vtxCopyOpenMode(handle, *target);
  return VTX_RC_OK;
}
