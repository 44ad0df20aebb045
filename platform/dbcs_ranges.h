/* The reading of a DBCS lead-byte setting ("81-9F,E0-FC": hexadecimal first-last
   pairs separated by commas) into the list that the national-language service
   gives: first/last byte pairs ended by a pair of zeros. Plain C, so that the
   host layer and the i386 substitute read the setting with the same code. */
#ifndef VTX_DBCS_RANGES_H
#define VTX_DBCS_RANGES_H
#include <stdint.h>

/* What the reading gives: the service's return codes. */
enum { DBCS_RANGES_OK = 0, DBCS_RANGES_MALFORMED = 87, DBCS_RANGES_TOO_LONG = 111 };

static inline int _vtxDbcsHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/* One or two hexadecimal digits at *p; 0 when there are none or more. */
static inline int _vtxDbcsByte(const char** p, uint8_t* value) {
  int v = 0, digits = 0;
  for (int d; (d = _vtxDbcsHexDigit(**p)) >= 0; ++*p, ++digits) v = v * 16 + d;
  if (digits == 0 || digits > 2) return 0;
  *value = (uint8_t)v;
  return 1;
}

/* "first-last": a zero byte would read as the list's end, so ranges start at 1. */
static inline int _vtxDbcsRange(const char** p, uint8_t* first, uint8_t* last) {
  if (!_vtxDbcsByte(p, first) || *(*p)++ != '-' || !_vtxDbcsByte(p, last)) return 0;
  return *first != 0 && *first <= *last;
}

/* The list of setting (null or empty: a single-byte code page, only the zeros)
   into buffer; a buffer under 2 bytes is malformed use, and a list that does not
   fit is refused without writing past size. */
static inline int _vtxReadDbcsRanges(const char* setting, uint8_t* buffer, uint32_t size) {
  if (buffer == 0 || size < 2) return DBCS_RANGES_MALFORMED;
  const char* p = setting;
  uint32_t used = 0;
  while (p != 0 && *p != 0) {
    uint8_t first = 0, last = 0;
    if (!_vtxDbcsRange(&p, &first, &last)) return DBCS_RANGES_MALFORMED;
    if (*p != 0 && *p++ != ',') return DBCS_RANGES_MALFORMED;
    if (used + 4 > size) return DBCS_RANGES_TOO_LONG;
    buffer[used++] = first;
    buffer[used++] = last;
  }
  buffer[used] = 0;
  buffer[used + 1] = 0;
  return DBCS_RANGES_OK;
}

#endif
