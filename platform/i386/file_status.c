/* The file-status record of a handle, and duplicating handles. */
#include "substitute.h"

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

VTX_EXPORT VtxRc vtxQueryFileInfo(uint32_t handle, VtxFileStatus* status) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_QueryFileInfo, &rc)) return rc;
  if (status == 0) return VTX_RC_INVALID_PARAMETER;
  uint8_t record[LX_STATX_SIZE];
  int32_t r = _vtxSyscall(LX_STATX, handle, (uint32_t)"", LX_AT_EMPTY_PATH, LX_STATX_BASIC | LX_STATX_BTIME,
                          (uint32_t)record, 0);
  if (_vtxFailed(r)) return _vtxRcFromLinux(-r);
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
  return VTX_RC_OK;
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
