/* The fixed 26-byte text of a broken-down time, "Tue Jan  5 01:02:03 1993\n":
   the same number of bytes whatever the fields hold, a field beyond its
   places written as question marks. The libraries and the compilers' host
   build share this file. */
#include "time_core.h"

static const char dayNames[] = "Sun Mon Tue Wed Thu Fri Sat ";
static const char monthNames[] = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec ";

/* The four characters of entry index of a table of count names. */
static char* putName(char* at, const char* names, int index, int count) {
  const char* name = index >= 0 && index < count ? names + 4 * index : "??? ";
  for (int i = 0; i < 4; ++i) *at++ = name[i];
  return at;
}

/* value in width decimal places, or question marks when it has more or is
   negative; a blank for a leading zero when blankZero is set. */
static char* putNumber(char* at, int64_t value, int width, int blankZero) {
  int32_t limit = 1;
  for (int i = 0; i < width; ++i) limit *= 10;
  int fits = value >= 0 && value < limit;
  int32_t digits = fits ? (int32_t)value : 0;
  for (int i = width - 1; i >= 0; --i, digits /= 10) at[i] = fits ? (char)('0' + digits % 10) : '?';
  if (blankZero && at[0] == '0') at[0] = ' ';
  return at + width;
}

void _CrtAsctimeText(const struct tm* tm, char* text) {
  char* at = putName(text, dayNames, tm->tm_wday, 7);
  at = putName(at, monthNames, tm->tm_mon, 12);
  at = putNumber(at, tm->tm_mday, 2, 1);
  *at++ = ' ';
  at = putNumber(at, tm->tm_hour, 2, 0);
  *at++ = ':';
  at = putNumber(at, tm->tm_min, 2, 0);
  *at++ = ':';
  at = putNumber(at, tm->tm_sec, 2, 0);
  *at++ = ' ';
  at = putNumber(at, (int64_t)tm->tm_year + 1900, 4, 0);
  *at++ = '\n';
  *at = 0;
}
