// strtol and strtoul over one digit scanner. The scan keeps the magnitude in 64 bits
// and saturates it, so no width of the host's long shows through.
#include <cstdint>

#include "crt_ctype.h"
#include "crt_errno.h"
#include "crt_stdlib.h"

namespace crt {
namespace {

constexpr uint64_t magnitudeLimit = 0xFFFFFFFFu;

struct NumberScan {
  const char* end;     // first character not converted; the text when none was
  uint32_t magnitude;  // saturated at magnitudeLimit
  bool negative;
  bool converted;
  bool overflow;       // the digits exceeded magnitudeLimit
};

bool isSpace(char c) { return _ctype[uint8_t(c)] & CT_SPACE; }

// The value of a digit in bases up to 36; 36 for a character that is none.
int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 36;
}

// "0x" counts as a prefix only when a hexadecimal digit follows; otherwise the
// "0" alone is converted.
bool hasHexPrefix(const char* p) {
  return p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digitValue(p[2]) < 16;
}

// Skips a prefix that selects or confirms the base and returns the base in force.
int takeBase(const char*& p, int base) {
  if ((base == 0 || base == 16) && hasHexPrefix(p)) {
    p += 2;
    return 16;
  }
  if (base == 0) return *p == '0' ? 8 : 10;
  return base;
}

bool isValidBase(int base) { return base == 0 || (base >= 2 && base <= 36); }

NumberScan scanNumber(const char* text, int base) {
  NumberScan scan{text, 0, false, false, false};
  if (!text || !isValidBase(base)) return scan;
  const char* p = text;
  while (isSpace(*p)) ++p;
  if (*p == '+' || *p == '-') scan.negative = *p++ == '-';
  base = takeBase(p, base);
  const char* digits = p;
  uint64_t value = 0;
  for (int d; (d = digitValue(*p)) < base; ++p) {
    value = value * uint64_t(base) + uint64_t(d);
    if (value > magnitudeLimit) {
      scan.overflow = true;
      value = magnitudeLimit;
    }
  }
  if (p == digits) return scan;
  scan.end = p;
  scan.magnitude = uint32_t(value);
  scan.converted = true;
  return scan;
}

void storeEnd(char** end, const char* p) {
  if (end) *end = const_cast<char*>(p);
}

}  // namespace

int32_t strtol(const char* text, char** end, int base) {
  NumberScan scan = scanNumber(text, base);
  storeEnd(end, scan.end);
  if (!scan.converted) {
    errno_ = ERR_NOTHING_CONVERTED;
    return 0;
  }
  uint32_t limit = scan.negative ? 0x80000000u : 0x7FFFFFFFu;
  if (scan.overflow || scan.magnitude > limit) {
    errno_ = ERR_OUT_OF_RANGE;
    return scan.negative ? INT32_MIN : INT32_MAX;
  }
  return scan.negative ? int32_t(0u - scan.magnitude) : int32_t(scan.magnitude);
}

uint32_t strtoul(const char* text, char** end, int base) {
  NumberScan scan = scanNumber(text, base);
  storeEnd(end, scan.end);
  if (!scan.converted) {
    errno_ = ERR_NOTHING_CONVERTED;
    return 0;
  }
  if (scan.overflow) {
    errno_ = ERR_OUT_OF_RANGE;
    return 0xFFFFFFFFu;
  }
  return scan.negative ? 0u - scan.magnitude : scan.magnitude;
}

}  // namespace crt
