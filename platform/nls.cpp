// The national-language service: the code page's DBCS lead-byte ranges.
#include <cstdlib>

#include "dbcs_ranges.h"
#include "vtx.h"

static_assert(int(DBCS_RANGES_OK) == VTX_RC_OK && int(DBCS_RANGES_MALFORMED) == VTX_RC_INVALID_PARAMETER &&
              int(DBCS_RANGES_TOO_LONG) == VTX_RC_BUFFER_OVERFLOW);

VtxRc vtxQueryDbcsEnv(uint8_t* buffer, uint32_t size) {
  return VtxRc(_vtxReadDbcsRanges(std::getenv("VTX_DBCS_RANGES"), buffer, size));
}
