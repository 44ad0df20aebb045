/* strftime: a format's text with the conversions of a broken-down time, the
   names and composite formats from the locale's time-name table, the zone's
   names from the current time-zone record, and the numbers as the ieee
   sprintf writes them. */
#include <stdlib.h>
#include <time.h>

#include "crt_internal.h"

/* Entries of the time-name table. */
enum {
  DAY_NAMES = 0,
  FULL_DAY_NAMES = 7,
  MONTH_NAMES = 14,
  FULL_MONTH_NAMES = 26,
  DATE_FORMAT = 38,
  TIME_FORMAT = 39,
  DATE_TIME_FORMAT = 40,
  MORNING = 41,
  AFTERNOON = 42,
};
/* The per-thread recursion bits of the composite conversions. */
enum { EXPANDING_TIME = 1, EXPANDING_DATE = 2, EXPANDING_DATE_TIME = 4 };
enum { NUMBER_TEXT = 16 };
/* What a conversion did: stored its text, failed (no room), or is not one. */
enum { STORED = 1, NO_ROOM = -1, NOT_A_CONVERSION = 0 };

typedef struct {
  char* buffer;
  size_t size;
  size_t count; /* the characters stored */
  const struct tm* tm;
} Output;

static int storeText(Output* out, const char* text) {
  size_t length = _CrtLength(text);
  if (length >= out->size - out->count) return NO_ROOM;
  for (size_t i = 0; i < length; ++i) out->buffer[out->count++] = text[i];
  return STORED;
}

static int storeNumber(Output* out, const char* format, int value) {
  char text[NUMBER_TEXT];
  __dofmto(0, text, format, &value, 1);
  return storeText(out, text);
}

/* Entry first + index of the table, or "???" for an index outside count. */
static int storeName(Output* out, int first, int index, int count) {
  return storeText(out, index >= 0 && index < count ? _CrtGlobal.localeState.timeNames[first + index] : "???");
}

static const char* zoneName(const struct tm* tm) {
  const TimeZoneRecord* zone = _CrtGlobal.localeState.timeZoneInfo;
  if (tm->tm_isdst > 0 && zone->daylightName[0] != 0) return zone->daylightName;
  if (tm->tm_isdst == 0 && zone->standardName[0] != 0) return zone->standardName;
  return "";
}

/* A composite format expanded into the rest of the buffer, unless its bit
   shows that it is being expanded already. */
static int expand(Output* out, int entry, uint32_t bit) {
  uint32_t* flags = &_CrtGetLocalData()->timeFlags;
  if (*flags & bit) return NOT_A_CONVERSION;
  *flags |= bit;
  size_t n = strftime(out->buffer + out->count, out->size - out->count, _CrtGlobal.localeState.timeNames[entry], out->tm);
  *flags &= ~bit;
  if (n == 0) return NO_ROOM;
  out->count += n;
  return STORED;
}

static int convert(Output* out, char conversion) {
  const struct tm* tm = out->tm;
  switch (conversion) {
  case '%': return storeText(out, "%");
  case 'a': return storeName(out, DAY_NAMES, tm->tm_wday, 7);
  case 'A': return storeName(out, FULL_DAY_NAMES, tm->tm_wday, 7);
  case 'b': return storeName(out, MONTH_NAMES, tm->tm_mon, 12);
  case 'B': return storeName(out, FULL_MONTH_NAMES, tm->tm_mon, 12);
  case 'c': return expand(out, DATE_TIME_FORMAT, EXPANDING_DATE_TIME);
  case 'd': return storeNumber(out, "%.2d", tm->tm_mday);
  case 'H': return storeNumber(out, "%.2d", tm->tm_hour);
  case 'I': return storeNumber(out, "%.2d", tm->tm_hour % 12 == 0 ? 12 : tm->tm_hour % 12);
  case 'j': return storeNumber(out, "%.3d", (int)((unsigned)tm->tm_yday + 1u));
  case 'm': return storeNumber(out, "%.2d", (int)((unsigned)tm->tm_mon + 1u));
  case 'M': return storeNumber(out, "%.2d", tm->tm_min);
  case 'p': return storeText(out, _CrtGlobal.localeState.timeNames[tm->tm_hour < 12 ? MORNING : AFTERNOON]);
  case 'S': return storeNumber(out, "%.2d", tm->tm_sec);
  case 'U': return storeNumber(out, "%.2d", (int)((unsigned)tm->tm_yday + 7u - (unsigned)tm->tm_wday) / 7);
  case 'w': return storeNumber(out, "%d", tm->tm_wday);
  case 'W': return storeNumber(out, "%.2d", (int)((unsigned)tm->tm_yday + 7u - ((unsigned)tm->tm_wday + 6u) % 7u) / 7);
  case 'x': return expand(out, DATE_FORMAT, EXPANDING_DATE);
  case 'X': return expand(out, TIME_FORMAT, EXPANDING_TIME);
  case 'y': return storeNumber(out, "%.2d", tm->tm_year % 100);
  case 'Y': return storeNumber(out, "%.4d", (int)((unsigned)tm->tm_year + 1900u));
  case 'Z': return storeText(out, zoneName(tm));
  default: return NOT_A_CONVERSION;
  }
}

/* Walks the format while there is room; a double-byte character goes as its
   pair, and a '%' before a character that names no conversion disappears. */
size_t strftime(char* buffer, size_t size, const char* format, const struct tm* tm) {
  if (buffer == 0 || format == 0 || tm == 0) return 0;
  Output out = {buffer, size, 0, tm};
  const char* p = format;
  while (out.count < size) {
    if (*p == 0) {
      buffer[out.count] = 0;
      return out.count;
    }
    if (mblen(p, 2) == 2) {
      if (out.count + 2 >= size) return 0;
      buffer[out.count++] = *p++;
      buffer[out.count++] = *p++;
      continue;
    }
    if (*p == '%') {
      int done = p[1] == 0 ? NOT_A_CONVERSION : convert(&out, p[1]);
      if (done == NO_ROOM) return 0;
      p += done == STORED ? 2 : 1;
      continue;
    }
    buffer[out.count++] = *p++;
  }
  return 0;
}
