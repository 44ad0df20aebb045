/* Multibyte characters of the system's code page: a byte, or a lead byte and
   one more, whose wide code is (lead << 8) | second. Which bytes lead comes
   from the lead-byte ranges that start-up asks the system for; the locale's
   maximum bytes of a character switch double-byte characters off (1) or on. */
#include "crt_internal.h"

enum { DBCS_AREA = 16 };

void _CrtFillDbcsTable(GlobalBlock* g) {
  if (vtxQueryDBCSEnv(DBCS_AREA, 0, 0, g->dbcsTable) != VTX_RC_OK) g->dbcsTable = 0;
}

/* The current locale's maximum bytes of a character is 1. */
static int singleByteMode(void) {
  const uint8_t* maxBytes = _CrtGlobal.localeState.mbMaxByte;
  return maxBytes != 0 && *maxBytes == 1;
}

enum { LEAD_NO = 0, LEAD_YES = 1, LEAD_ERROR = -1 };

/* Whether b leads a double-byte character; LEAD_ERROR when start-up could not
   get the ranges. A pair that begins with 0 or ends with 0 ends the table. */
static int leadByte(unsigned char b) {
  const uint8_t* pairs = _CrtGlobal.dbcsTable;
  if (pairs == 0) return LEAD_ERROR;
  for (int i = 0; i + 1 < DBCS_AREA && pairs[i] != 0 && pairs[i + 1] != 0; i += 2)
    if (b >= pairs[i] && b <= pairs[i + 1]) return LEAD_YES;
  return LEAD_NO;
}

/* The bytes of the character at s within n: 1 or 2, or -1 when there is none.
   A lead byte needs a second byte that is not the terminator. */
static int characterLength(const unsigned char* s, size_t n) {
  if (singleByteMode()) return 1;
  int lead = leadByte(s[0]);
  if (lead == LEAD_ERROR) return -1;
  if (lead == LEAD_NO) return 1;
  return n > 1 && s[1] != 0 ? 2 : -1;
}

int mblen(const char* s, size_t n) {
  if (s == 0) return 0;
  if (n == 0) return -1;
  if (*s == 0) return 0;
  return characterLength((const unsigned char*)s, n);
}

int mbtowc(wchar_t* wide, const char* s, size_t n) {
  if (s == 0) return 0;
  if (n == 0) return -1;
  const unsigned char* u = (const unsigned char*)s;
  int length = *u == 0 ? 0 : characterLength(u, n);
  if (length < 0) return -1;
  if (wide != 0) *wide = (wchar_t)(length == 2 ? u[0] << 8 | u[1] : u[0]);
  return length;
}

/* Stops after storing the terminator, which is not counted. A lead byte right
   before the terminator is dropped: the terminator is stored and nothing
   behind it is read. */
size_t mbstowcs(wchar_t* wide, const char* s, size_t n) {
  if (wide == 0 || s == 0) return 0;
  const unsigned char* u = (const unsigned char*)s;
  size_t count = 0;
  while (count < n) {
    int lead = *u == 0 || singleByteMode() ? LEAD_NO : leadByte(*u);
    if (lead == LEAD_ERROR) return (size_t)-1;
    if (*u == 0 || (lead == LEAD_YES && u[1] == 0)) {
      wide[count] = 0;
      break;
    }
    wide[count++] = (wchar_t)(lead == LEAD_YES ? u[0] << 8 | u[1] : u[0]);
    u += lead == LEAD_YES ? 2 : 1;
  }
  return count;
}

/* The bytes that wide takes: 1 below 256, 2 for a code whose high byte leads,
   -1 for any other code. */
static int wideLength(wchar_t wide) {
  if (wide < 256) return 1;
  if (singleByteMode()) return -1;
  return leadByte((unsigned char)(wide >> 8)) == LEAD_YES ? 2 : -1;
}

int wctomb(char* s, wchar_t wide) {
  if (s == 0) return 0;
  int length = wideLength(wide);
  if (length == 2) *s++ = (char)(wide >> 8);
  if (length > 0) *s = (char)wide;
  return length;
}

/* Writes at most n bytes and stops after storing a zero byte, which is not
   counted; a double-byte character without room for both bytes ends it. */
size_t wcstombs(char* s, const wchar_t* wide, size_t n) {
  if (s == 0 || wide == 0) return 0;
  size_t count = 0;
  for (; count < n; ++wide) {
    int length = wideLength(*wide);
    if (length < 0) return (size_t)-1;
    if (length == 2) {
      if (n - count < 2) break;
      s[count++] = (char)(*wide >> 8);
    }
    s[count] = (char)*wide;
    if (*wide == 0) break;
    ++count;
  }
  return count;
}
