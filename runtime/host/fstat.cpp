#include "crt_errno.h"
#include "crt_stat.h"
#include "crt_time.h"
#include "vtx.h"

namespace crt {
namespace {

// The last-write time as the system's file-status record keeps it: the local
// time in two-second steps, packed dates starting on 1 January 1980, read back
// as mktime makes it (-1 for a local year beyond 2037).
int64_t recordedTime(int64_t t) {
  constexpr int64_t utc1980 = 315532800;
  std::tm packed{};
  const std::tm* local = crt::localtime(&t);
  if (local != nullptr && local->tm_year >= 80) {
    packed = *local;
    packed.tm_sec &= ~1;
  } else if (local != nullptr || t < utc1980) {
    packed.tm_mday = 1;
    packed.tm_year = 80;
  } else {
    return -1;
  }
  packed.tm_isdst = -1;
  return crt::mktime(&packed);
}

}  // namespace

int fstat(int handle, FileStatus* status) {
  VtxFileInfo info{};
  if (status == nullptr || vtxQueryFileInfo(handle, &info) != VTX_RC_OK || info.kind == VTX_HANDLE_PIPE) {
    errno_ = ERR_BAD_HANDLE;
    return -1;
  }
  // A device has no status record of its own: no size and no times.
  const bool device = info.kind == VTX_HANDLE_DEVICE;
  status->size = device ? 0 : info.size > UINT32_MAX ? UINT32_MAX : uint32_t(info.size);
  status->lastWriteTime = device ? 0 : recordedTime(info.lastWriteTime);
  return 0;
}

}  // namespace crt
