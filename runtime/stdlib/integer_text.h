/* The integer readers shared by the libraries and the compilers' host build:
   the radix scanner behind strtol and strtoul, and the two functions' rules for
   sign, range and errno. White space, digits and letters are the classes of
   the table _ctype points into, or in the library without a locale
   (CRT_SUBSYSTEM) the ASCII ones. */
#ifndef CRT_INTEGER_TEXT_H
#define CRT_INTEGER_TEXT_H
#include <stdint.h>

#include "class_table.h"

typedef struct {
  const char* end; /* first character not used */
  uint32_t value;
  uint8_t overflow, digitSeen, badBase;
} ULongScan;

/* The class bits and the case forms of a byte. */
#if CRT_SUBSYSTEM
static inline int _CrtClassBits(unsigned char c) {
  if (c >= '0' && c <= '9') return CT_DIGIT | CT_XDIGIT;
  if (c == ' ' || (c >= 9 && c <= 13)) return CT_SPACE;
  int lower = c | 0x20, letter = lower >= 'a' && lower <= 'z';
  if (!letter) return 0;
  return CT_ALPHA | (c == lower ? CT_LOWER : CT_UPPER) | (lower <= 'f' ? CT_XDIGIT : 0);
}
static inline int _CrtLowerForm(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
static inline int _CrtUpperForm(unsigned char c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }
#else
static inline int _CrtClassBits(unsigned char c) { return _ctype[c]; }
static inline int _CrtLowerForm(unsigned char c) { return _ctype[CTYPE_LOWER + c]; }
static inline int _CrtUpperForm(unsigned char c) { return _ctype[CTYPE_UPPER + c]; }
#endif

static inline const char* _CrtSkipSpace(const char* p) {
  while (_CrtClassBits((unsigned char)*p) & CT_SPACE) ++p;
  return p;
}

/* The digit's value in bases up to 36; 36 or more for a character that is none. */
static inline uint32_t _CrtDigitValue(char c) {
  int bits = _CrtClassBits((unsigned char)c);
  if (bits & CT_DIGIT) return (uint32_t)(c - '0');
  if (bits & CT_ALPHA) return (uint32_t)(_CrtLowerForm((unsigned char)c) - 'a' + 10);
  return 36;
}

static inline int _CrtHexPrefix(const char* p) {
  return p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && _CrtDigitValue(p[2]) < 16;
}

/* Digits of the base (0: taken from a 0x or 0 prefix) from text on. An
   overflowing value sets the flag and starts again from 0. */
static inline void _StrToULong(const char* text, int base, ULongScan* scan) {
  const char* p = text;
  scan->value = 0;
  scan->overflow = scan->digitSeen = scan->badBase = 0;
  scan->end = text;
  if (base < 0 || base == 1 || base > 36) {
    scan->badBase = 1;
    return;
  }
  if ((base == 0 || base == 16) && _CrtHexPrefix(p)) {
    p += 2;
    base = 16;
  } else if (base == 0 && *p == '0') {
    scan->digitSeen = 1;
    ++p;
    base = 8;
  } else if (base == 0) {
    base = 10;
  }
  uint32_t limit = 0xFFFFFFFFu / (uint32_t)base, last = 0xFFFFFFFFu % (uint32_t)base;
  for (uint32_t d; (d = _CrtDigitValue(*p)) < (uint32_t)base; ++p) {
    scan->digitSeen = 1;
    if (scan->value > limit || (scan->value == limit && d > last)) {
      scan->overflow = 1;
      scan->value = 0;
    } else {
      scan->value = scan->value * (uint32_t)base + d;
    }
  }
  scan->end = p;
}

/* strtol (isSigned 1) and strtoul (0): the result's 32 bits, and in *error the
   errno value to set, 0 for none. */
static inline uint32_t _CrtStrToInteger(const char* text, char** end, int base, int isSigned, int* error) {
  const char* p = _CrtSkipSpace(text);
  int negative = *p == '-';
  ULongScan scan;
  if (*p == '-' || *p == '+') ++p;
  _StrToULong(p, base, &scan);
  if (end) *end = (char*)(scan.digitSeen ? scan.end : text);
  *error = 0;
  if (scan.badBase) {
    *error = 1;
    return 0;
  }
  if (!isSigned) {
    if (!scan.overflow) return negative ? 0u - scan.value : scan.value;
    *error = 2;
    return 0xFFFFFFFFu;
  }
  if (negative && !scan.overflow && scan.value <= 0x80000000u) return 0u - scan.value;
  if (!negative && !scan.overflow && scan.value <= 0x7FFFFFFFu) return scan.value;
  *error = 2;
  return negative ? 0x80000000u : 0x7FFFFFFFu;
}

#endif
