// strtol and strtoul for the compilers: the libraries' reader (integer_text.h)
// over the "C" locale's classes. A null text converts nothing.
#include <cstdint>

#include "crt_ctype.h"
#include "crt_errno.h"
#include "crt_stdlib.h"

namespace crt {
namespace {

#include "integer_text.h"

uint32_t convert(const char* text, char** end, int base, int isSigned) {
  if (!text) {
    if (end) *end = nullptr;
    return 0;
  }
  int error;
  uint32_t value = _CrtStrToInteger(text, end, base, isSigned, &error);
  if (error) errno_ = error;
  return value;
}

}  // namespace

int32_t strtol(const char* text, char** end, int base) { return int32_t(convert(text, end, base, 1)); }

uint32_t strtoul(const char* text, char** end, int base) { return convert(text, end, base, 0); }

}  // namespace crt
