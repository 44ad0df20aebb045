/* Decimal digits of floating-point values: _ecvt, _fcvt and _gcvt over the
   thread's conversion buffer. */
#include <string.h>

#include "crt_internal.h"

/* Turns a double into decimal text. _ecvt and _fcvt share one routine that splits off the sign,
   names infinities and NaNs, and leaves other values to _FloatToDigits. The text lies in a buffer
   kept per thread, so a later call on that thread, _gcvt included, overwrites it. _gcvt lays the
   digits out in the caller's buffer. */
enum { CVT_BUFFER_SIZE = 343 };

static uint64_t bitsOf(double value) {
  uint64_t bits;
  memcpy(&bits, &value, sizeof bits);
  return bits;
}

static double fromBits(uint64_t bits) {
  double value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

char* _CvtDigits(double value, int n, int* position, int* sign, int mode) {
  CrtLocalData* data = _CrtGetLocalData();
  if (!data->cvtBuffer && !(data->cvtBuffer = malloc(CVT_BUFFER_SIZE))) {
    *_errno() = CRT_ENOMEM;
    return 0;
  }
  uint64_t bits = bitsOf(value);
  *sign = (int)(bits >> 63);
  *position = 0;
  bits &= ~(1ull << 63);
  /* With the sign cleared, infinity is the lowest pattern with a full exponent field; anything
     above it is a NaN. */
  if (bits >= 0x7FF0000000000000ull) return strcpy(data->cvtBuffer, bits == 0x7FF0000000000000ull ? "INFINITY" : "NAN");
  return _FloatToDigits(fromBits(bits), n, position, mode, data->cvtBuffer, 0);
}

char* _ecvt(double value, int ndigits, int* decpt, int* sign) { return _CvtDigits(value, ndigits, decpt, sign, 0); }
char* _fcvt(double value, int ndigits, int* decpt, int* sign) { return _CvtDigits(value, ndigits, decpt, sign, 1); }

/* Trailing zeros removed back to the end of the text at out. */
static char* trimZeros(char* end, const char* start) {
  while (end > start && end[-1] == '0') --end;
  return end;
}

char* _gcvt(double value, int ndigits, char* buffer) {
  int m = ndigits == 0 ? 1 : ndigits, position, sign;
  const char* digits = ndigits < 0 ? 0 : _ecvt(value, m, &position, &sign);
  char* out = buffer;
  /* Reached for a negative ndigits or a failed allocation, before position and sign, then possibly
     unset, are read. */
  if (!digits) {
    *buffer = 0;
    return buffer;
  }
  if (sign) *out++ = '-';
  if (digits[0] == 'N' || digits[0] == 'I') {
    strcpy(out, digits);
    return buffer;
  }
  double magnitude = fromBits(bitsOf(value) & ~(1ull << 63));
  if (position < m && magnitude >= 0.1) {
    if (position == 0) *out++ = '0', *out++ = '.';
    for (int i = 0; digits[i]; ++i) {
      *out++ = digits[i];
      if (i + 1 == position) *out++ = '.';
    }
    /* The point already written stops the trimming, so 100 at five digits gives "100." with its
       integer zeros intact. */
    out = trimZeros(out, buffer);
  } else if (magnitude == 0) {
    *out++ = digits[0];
    if (ndigits >= 1) *out++ = '.';
  } else {
    char* point;
    *out++ = digits[0];
    point = out;
    *out++ = '.';
    for (int i = 1; digits[i]; ++i) *out++ = digits[i];
    out = trimZeros(out, point);
    if (out == point + 1 && m < 2) out = point;
    *out++ = 'e';
    /* Moving the point behind the first digit costs one power: 1234 at two digits is "12" with
       position 4, hence 1.2 and exponent 3. */
    out += _CrtWriteExponent(out, position - 1);
  }
  *out = 0;
  return buffer;
}
