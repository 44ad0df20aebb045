/* Small stand-ins for what later parts of the library provide: the decimal
   writer of the formatter. Each gives the same result as what it stands for. */
#include "crt_internal.h"

uint32_t _CrtFormatDecimal(int32_t value, char* digits) {
  char reversed[12];
  uint32_t n = 0, at = 0;
  uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
  do reversed[n++] = (char)('0' + magnitude % 10), magnitude /= 10;
  while (magnitude != 0);
  if (value < 0) digits[at++] = '-';
  while (n > 0) digits[at++] = reversed[--n];
  digits[at] = 0;
  return at;
}
