// The national-language service: the code page's DBCS lead-byte ranges.
#include <cstdlib>
#include <cstring>

#include "vtx.h"

namespace {

constexpr char rangesVariable[] = "VTX_DBCS_RANGES";

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One or two hexadecimal digits; false when there are none or more.
bool parseByte(const char*& p, uint8_t& value) {
  int v = 0, digits = 0;
  for (int d; (d = hexDigit(*p)) >= 0; ++p, ++digits) v = v * 16 + d;
  if (digits == 0 || digits > 2) return false;
  value = uint8_t(v);
  return true;
}

// "first-last": a zero byte would read as the list's end, so ranges start at 1.
bool parseRange(const char*& p, uint8_t& first, uint8_t& last) {
  if (!parseByte(p, first) || *p++ != '-' || !parseByte(p, last)) return false;
  return first != 0 && first <= last;
}

}  // namespace

VtxRc vtxQueryDbcsEnv(uint8_t* buffer, uint32_t size) {
  if (!buffer || size < 2) return VTX_RC_INVALID_PARAMETER;
  const char* p = std::getenv(rangesVariable);
  uint32_t used = 0;
  while (p && *p) {
    uint8_t first = 0, last = 0;
    if (!parseRange(p, first, last)) return VTX_RC_INVALID_PARAMETER;
    if (*p && *p++ != ',') return VTX_RC_INVALID_PARAMETER;
    if (used + 4 > size) return VTX_RC_BUFFER_OVERFLOW;
    buffer[used++] = first;
    buffer[used++] = last;
  }
  buffer[used] = 0;
  buffer[used + 1] = 0;
  return VTX_RC_OK;
}
