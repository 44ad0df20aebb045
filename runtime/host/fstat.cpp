#include "crt_errno.h"
#include "crt_stat.h"
#include "vtx.h"

namespace crt {

int fstat(int handle, FileStatus* status) {
  VtxFileInfo info{};
  if (status == nullptr || vtxQueryFileInfo(handle, &info) != VTX_RC_OK) {
    errno_ = ERR_BAD_HANDLE;
    return -1;
  }
  status->size = info.size > UINT32_MAX ? UINT32_MAX : uint32_t(info.size);
  status->lastWriteTime = info.lastWriteTime;
  return 0;
}

}  // namespace crt
