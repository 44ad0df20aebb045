/* Time conversion, time zones and time formatting: time [peer|zones|mktime|
   clock|text|format|composite|pairs|offset SECONDS|
   locale NAME]. peer converts and formats random times of 1970
   to 2037 under the built-in rule and a European one, TZ given in the library's
   form and on the host in its own, printing the same on the host's C library;
   the others show the library's own cases. */
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "test_output.h"
#ifndef TEST_PEER
#include "runtime_internals.h"
#endif

/* The two rules: first Sunday of April 01:00 to last Sunday of October 02:00
   (daylight clock), and last Sunday of March 02:00 to last Sunday of September
   03:00, an hour east. */
#ifdef TEST_PEER
static const char* const zones[] = {"TZ=EST5EDT,M4.1.0/1,M10.5.0/2", "TZ=CET-1DST,M3.5.0/2,M9.5.0/3"};
static void setZone(const char* entry) {
  /* putenv keeps the pointer itself in the environment instead of a copy, so entry must outlive
     the call; the literals in zones do. */
  putenv((char*)entry);
  tzset();
}
#else
/* The order must match the host's list, because peer() prints only the index of a zone. After the
   names come month, week, weekday and seconds of the start, the same four of the end, and the
   shift: 4,1,0,3600 is April, first, Sunday, 01:00, and a week of -1 is the last one. */
static const char* const zones[] = {"TZ=EST5EDT,4,1,0,3600,10,-1,0,7200,3600", "TZ=CET-1DST,3,-1,0,7200,9,-1,0,10800,3600"};
static void setZone(const char* entry) {
  _putenv(entry);
  _tzset();
}
#endif

/* The fixed seed gives both programs the same sequence. next24 returns bits 8 to 31, which depend
   only on the low 32 bits of the state, so the width of unsigned long does not matter. */
static unsigned long state = 1993;
static unsigned long next24(void) {
  state = state * 1103515245ul + 12345ul;
  return (state >> 8) & 0xFFFFFFul;
}
/* The range must not be 0, and beyond 0x1000000 the higher values would never come up. */
static unsigned long next(unsigned long range) { return next24() % range; }

/* A random time of 2 January 1970 to 17 January 2038. */
static time_t randomTime(void) {
  /* The sum runs from 86400 to 2147286399. The day left out at the start keeps the local time from
     falling before 1970 in a zone west of Greenwich, and more than two days remain below the
     largest signed 32-bit value. */
  unsigned long r = (next24() << 8) ^ next24();
  return (time_t)(86400ul + r % 2147200000ul);
}

/* The daylight flag as a number, or (against the host) only its sign. */
static int exactFlags = 1;

static void sayFields(const struct tm* tm) {
  /* A conversion that fails returns null, which is itself a result to show; the case protects the
     field accesses below. */
  if (tm == NULL) {
    say(" null\n");
    return;
  }
  say(" ");
  /* The fields are printed raw, the year counted from 1900 and the month from 0, so 1 July 1993
     begins with 93-6-1. */
  sayNumber(tm->tm_year);
  say("-");
  sayNumber(tm->tm_mon);
  say("-");
  sayNumber(tm->tm_mday);
  say(" ");
  sayNumber(tm->tm_hour);
  say(":");
  sayNumber(tm->tm_min);
  say(":");
  sayNumber(tm->tm_sec);
  say(" w");
  sayNumber(tm->tm_wday);
  say(" y");
  sayNumber(tm->tm_yday);
  /* The C standard gives a meaning only to the sign of tm_isdst, so two libraries may use
     different positive values for daylight time. Comparing the number itself would report
     differences that are none. */
  if (!exactFlags) {
    say(tm->tm_isdst > 0 ? " daylight\n" : tm->tm_isdst == 0 ? " standard\n" : " none\n");
    return;
  }
  say(" flag ");
  sayNumber(tm->tm_isdst);
  say("\n");
}

static void randomConversions(void) {
  int i;
  for (i = 0; i < 400; ++i) {
    time_t t = randomTime();
    sayNumber((long)t);
    /* Each result is printed before the next conversion, since gmtime and localtime may return the
       same static buffer. */
    sayFields(gmtime(&t));
    say("  ");
    sayFields(localtime(&t));
  }
}

/* Local times outside the hours 1 to 3, where the rules change the clock,
   months and days partly outside their ranges. */
static void randomMktimes(void) {
  int i;
  for (i = 0; i < 300; ++i) {
    struct tm tm;
    time_t t;
    memset(&tm, 0, sizeof tm);
    /* The years are 1972 to 2033 and the months -24 to 35, so the month alone moves the year by up
       to two either way: year 72 with month -24 is January 1970. Days run from -5 to 40. */
    tm.tm_year = 72 + (int)next(62);
    tm.tm_mon = (int)next(60) - 24;
    tm.tm_mday = (int)next(46) - 5;
    tm.tm_hour = 4 + (int)next(20);
    tm.tm_min = (int)next(60);
    tm.tm_sec = (int)next(60);
    /* With -1 mktime has to find out itself whether daylight time applies. It also writes the
       normalised fields back, so the lines below check both its result and its corrections. */
    tm.tm_isdst = -1;
    t = mktime(&tm);
    sayNumber((long)t);
    sayFields(&tm);
  }
}

static void randomTexts(void) {
  /* %c, %x, %X, %p and %Z are absent here and appear in formats(). With English names the text has
     at most 67 characters, well within the buffer. */
  static const char format[] = "%a %A %b %B %d %H %I %j %m %M %S %U %w %W %y %Y %%";
  int i;
  for (i = 0; i < 300; ++i) {
    time_t t = randomTime();
    char text[160];
    size_t n = strftime(text, sizeof text, format, gmtime(&t));
    /* asctime and ctime end their text with a line feed, so none is added. The first text is
       printed before ctime is called, which may reuse its buffer. */
    say(asctime(gmtime(&t)));
    say(ctime(&t));
    sayNumber((long)n);
    sayText("", text);
  }
}

static void peer(void) {
  unsigned i;
  /* The generator is not reset between the zones, so the second zone gets other times than the
     first. Changing the number or order of draws in one of the three functions changes everything
     printed after it. */
  exactFlags = 0;
  for (i = 0; i < sizeof zones / sizeof zones[0]; ++i) {
    setZone(zones[i]);
    sayValue("zone", (long)i);
    randomConversions();
    randomMktimes();
    randomTexts();
  }
}

#ifndef TEST_PEER
static TimeZoneRecord* zone(void) { return _PGLOBAL_PTR->localeState.timeZoneInfo; }

static void sayZone(const char* entry) {
  const TimeZoneRecord* z = zone();
  say(entry);
  say(": _timezone ");
  sayNumber(_timezone);
  say(" _daylight ");
  sayNumber(_daylight);
  say("\n  names [");
  say(_tzname[0]);
  say("] [");
  say(_tzname[1]);
  say("] minutes ");
  sayNumber(z->minutesWest);
  say(" rule");
  {
    /* The nine words stand in the order of the numbers in a TZ value, so a printed rule can be
       compared with its entry directly. */
    const int32_t words[] = {z->startMonth, z->startWeek, z->startDay, z->startTime, z->endMonth,
                             z->endWeek,    z->endDay,    z->endTime,  z->shift};
    unsigned i;
    for (i = 0; i < sizeof words / sizeof words[0]; ++i) {
      say(" ");
      sayNumber(words[i]);
    }
  }
  say("\n");
}

static void sayLocal(const char* label, time_t t) {
  say(label);
  sayFields(localtime(&t));
}

/* 1 July 1993 12:00 and 1 January 1993 12:00 universal time. */
static const time_t july = 741528000, january = 725889600;

/* Each TZ value in turn, with what it sets. */
static void zones_(void) {
  /* Many entries vary a complete rule in one place: a month of 0 or 13, a week of -5, a day of 7
     or 32, an empty or missing number, a trailing comma. Nothing restores the built-in zone
     between entries, so the output of one may depend on those before it; reordering the list can
     change the expected text. */
  static const char* const entries[] = {
      "TZ=EST5EDT",
      "TZ=GMT0",
      "TZ=XYZ",
      "TZ=CET-1DST,13,-1,0,7200,9,-1,0,10800,3600",
      "TZ=CET-1DST,3,-1,0,7200,9,-1,0,10800,3600",
      "TZ=PST8PDT,3,2,0,7200,11,1,0,7200,3600",
      "TZ=CET-1CEST,3,-1,0,7200,9,-1,0,10800,3600",
      "TZ=AAA+2BBB,  5,+1,0,3600,8,-2,6,7200,1800",
      "TZ=AAA+2BBB, 3 ,-1,0,7200,9,-1,0,10800,3600",
      "TZ=AAA+2BBB,3,-1,0,7200,9,-1,0,10800",
      "TZ=AAA+2BBB,3,-1,0,7200,9,-1,0,10800,3600,",
      "TZ=AAA+2BBB,3,-5,0,7200,9,-1,0,10800,3600",
      "TZ=AAA+2BBB,3,0,0,7200,9,-1,0,10800,3600",
      "TZ=AAA+2BBB,3,0,32,7200,9,-1,0,10800,3600",
      "TZ=AAA+2BBB,3,1,7,7200,9,-1,0,10800,3600",
      "TZ=AAA+2BBB,0,1,0,7200,9,-1,0,10800,3600",
      "TZ=AAA+2BBB,3,1,0,7200,9,-1,0,,3600",
      "TZ=AAA+2BB",
      "TZ=AB",
      "TZ=ESTEDT",
      "TZ=EST-5",
      "TZ=LNG99999999999999LNG",
      "TZ=",
  };
  unsigned i;
  /* This comes before the first _putenv and _tzset of the function, so it shows the zone the
     program starts with. */
  sayZone("built-in");
  sayLocal("  july", july);
  sayLocal("  january", january);
  for (i = 0; i < sizeof entries / sizeof entries[0]; ++i) {
    _putenv(entries[i]);
    _tzset();
    sayZone(entries[i]);
    sayLocal("  july", july);
    sayLocal("  january", january);
  }
  _putenv("TZ");
  _tzset();
  sayZone("TZ unset");
  sayLocal("  before 1970 here", 0);
  sayLocal("  -1", -1);
  {
    /* 18000 is 5 * 3600: five hours west of Greenwich, this is 1 January 1970 00:00 local time,
       while time 0 above is still 19:00 of the day before. */
    time_t t = 18000;
    sayLocal("  the first local second", t);
    say("  null");
    sayFields(localtime(NULL));
    say("  gmtime(-1)");
    t = -1;
    sayFields(gmtime(&t));
    /* The largest signed 32-bit time, 19 January 2038 03:14:07 universal time. */
    t = 2147483647;
    say("  gmtime(2147483647)");
    sayFields(gmtime(&t));
  }
}

/* Year, month and day are in the units of struct tm: from 1900, from 0 and from 1. Seconds stay 0.
   The fields are printed after the call, so the output also shows what mktime did to them when it
   fails. */
static void makeTime(const char* label, int year, int month, int day, int hour, int minute, int flag) {
  struct tm tm;
  time_t t;
  memset(&tm, 0, sizeof tm);
  tm.tm_year = year;
  tm.tm_mon = month;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_isdst = flag;
  t = mktime(&tm);
  say(label);
  say(" ");
  sayNumber((long)t);
  sayFields(&tm);
}

/* The built-in rule: 4 April and 31 October 1993 are the first and the last
   Sunday of their months. */
static void mktimes(void) {
  /* Months outside 0 to 11 carry into the year: month 14 of 1993 is March 1994, and month -13 of
     1994 is December 1992. Day 0 of March 1992 is 29 February, as 1992 is a leap year. */
  makeTime("month 14 of 1993", 93, 14, 1, 12, 0, 0);
  makeTime("month -1 of 1994", 94, -1, 1, 12, 0, 0);
  makeTime("month -12 of 1994", 94, -12, 1, 12, 0, 0);
  makeTime("month -13 of 1994", 94, -13, 1, 12, 0, 0);
  makeTime("day 0 of March 1992", 92, 2, 0, 12, 0, 0);
  makeTime("before the skipped hour", 93, 3, 4, 0, 59, 0);
  /* At 01:00 the clock moves on to 02:00, so 01:30 does not exist on this day. */
  makeTime("in the skipped hour", 93, 3, 4, 1, 30, 0);
  makeTime("after the skipped hour", 93, 3, 4, 2, 0, 0);
  makeTime("before the repeated hour", 93, 9, 31, 0, 59, 0);
  /* The daylight clock goes back from 02:00 to 01:00, so 01:30 comes twice, at 05:30 and 06:30
     universal time. The four calls differ only in the flag; the two possible answers lie 3600
     seconds apart. */
  makeTime("repeated hour, flag 0", 93, 9, 31, 1, 30, 0);
  makeTime("repeated hour, flag 4", 93, 9, 31, 1, 30, 4);
  makeTime("repeated hour, flag -1", 93, 9, 31, 1, 30, -1);
  makeTime("repeated hour, flag 1", 93, 9, 31, 1, 30, 1);
  makeTime("after the repeated hour", 93, 9, 31, 2, 0, 0);
  makeTime("year 1969", 69, 11, 31, 23, 0, 0);
  makeTime("year 2038", 138, 0, 1, 0, 0, 0);
  makeTime("first local second", 70, 0, 1, 0, 0, 0);
  makeTime("month 2147483647", 2147483647, 2147483647, 1, 0, 0, 0);
  /* -2147483648 is written as a difference because 2147483648 does not fit an int, and the minus
     sign is applied only after the constant has its type. */
  makeTime("month -2147483648", 70, -2147483647 - 1, 1, 0, 0, 0);
  makeTime("day 2147483647", 100, 0, 2147483647, 0, 0, 0);
  makeTime("hour -2147483648", 100, 0, 1, -2147483647 - 1, 0, 0);
  say("null ");
  sayNumber((long)mktime(NULL));
  say("\n");
  /* The new zone holds for the rest of the function. In it 28 March and 26 September 1993 are the
     days of change, with 02:30 skipped on the first and repeated on the second. */
  _putenv("TZ=CET-1DST,3,-1,0,7200,9,-1,0,10800,3600");
  _tzset();
  makeTime("CET in the skipped hour", 93, 2, 28, 2, 30, 0);
  makeTime("CET in the repeated hour, flag 0", 93, 8, 26, 2, 30, 0);
  makeTime("CET in the repeated hour, flag 4", 93, 8, 26, 2, 30, 4);
  makeTime("CET after the repeated hour", 93, 8, 26, 3, 0, 4);
  /* One hour east of Greenwich, this local time is 1800 seconds before time 0. */
  makeTime("CET at 00:30 of 1970", 70, 0, 1, 0, 30, 0);
  {
    time_t t = july;
    struct tm* local = localtime(&t);
    struct tm* universal = gmtime(&t);
    say(local == universal ? "one buffer" : "two buffers");
    /* gmtime ran last. If both functions share a buffer, the fields behind local are now the
       universal ones, 12:00 instead of 14:00. */
    sayFields(local);
  }
}

/* The fixed clock of the case is the local clock reading. */
static void clocks(void) {
  time_t stored = 0, now = time(&stored);
  long start = (long)clock();
  sayValue("time", (long)now);
  sayValue("stored", (long)stored);
  sayValue("time(NULL)", (long)time(NULL));
  say("local");
  sayFields(localtime(&now));
  sayValue("clock from start", start >= 0 && start < 10000);
  sayValue("clock runs on", (long)clock() >= start);
  {
    long difference = (long)difftime(now, 0);
    sayValue("difftime", difference);
    sayValue("difftime back", (long)difftime(0, now));
    /* The true difference, -2147483649, is one below the signed 32-bit range; a 32-bit subtraction
       wraps it to 2147483647. */
    sayValue("difftime wraps", (long)difftime(-2147483647 - 1, 1));
  }
}

/* The local clock under TZ=UTC is the UTC clock moved by the seconds given
   (read in between, so one second less when the clock ticks meanwhile). */
static void offset(const char* seconds) {
  long expected = atol(seconds), moved;
  time_t t;
  _tzset();
  /* The local clock must be read first. A tick before the second reading then only lowers the
     difference, so 3600 may come out as 3599; in the other order it would come out one too high,
     which the check does not accept. */
  t = time(NULL);
  moved = (long)(t - (time_t)vtxQueryTime());
  sayValue("moved as expected", moved == expected || moved == expected - 1);
}

/* The size is the limit handed to strftime and must not exceed the 64 bytes of text. A result of 0
   means too little room or an empty text; the buffer is not printed then, as its contents are
   unspecified. */
static void sayFormat(const char* format, size_t size, const struct tm* tm) {
  char text[64];
  size_t n;
  memset(text, '#', sizeof text);
  n = strftime(text, size, format, tm);
  say("[");
  say(format);
  say("] ");
  sayNumber((long)size);
  say(": ");
  sayNumber((long)n);
  if (n != 0) {
    say(" [");
    say(text);
    say("]");
  }
  say("\n");
}

static void dates(struct tm* tm, int year, int month, int day, int hour, int minute, int second) {
  memset(tm, 0, sizeof *tm);
  tm->tm_year = year;
  tm->tm_mon = month;
  tm->tm_mday = day;
  tm->tm_hour = hour;
  tm->tm_min = minute;
  tm->tm_sec = second;
  tm->tm_isdst = -1;
  /* mktime is called for its side effect: it fills in the weekday, the day of the year and the
     daylight flag, which %a, %j, %U and %Z read. The flag therefore depends on the zone set at the
     time of the call. */
  mktime(tm);
}

static void texts(void) {
  struct tm tm;
  static const struct {
    int wday, mon, mday, hour, min, sec, year;
  } fields[] = {
      {7, 0, 1, 0, 0, 0, 93},    {-1, 0, 1, 0, 0, 0, 93},        {0, 12, 1, 0, 0, 0, 93},
      {0, -1, 1, 0, 0, 0, 93},   {0, 0, 100, 0, 0, 0, 93},       {0, 0, -1, 0, 0, 0, 93},
      {0, 0, 1, 24, 60, 99, 93}, {0, 0, 1, 100, -1, 0, 93},      {0, 0, 1, 0, 0, 0, 8100},
      {0, 0, 1, 0, 0, 0, -1901}, {0, 0, 1, 0, 0, 0, 2147483647}, {0, 0, 0, 0, 0, 0, -1900},
  };
  unsigned i;
  dates(&tm, 93, 0, 5, 1, 2, 3);
  say(asctime(&tm));
  for (i = 0; i < sizeof fields / sizeof fields[0]; ++i) {
    char* text;
    /* The fields go to asctime directly, because mktime would bring them back into range. Year
       8100 stands for 10000, with five digits, and 2147483647 + 1900 exceeds an int. The length is
       printed because the usual text has 25 characters. */
    memset(&tm, 0, sizeof tm);
    tm.tm_wday = fields[i].wday;
    tm.tm_mon = fields[i].mon;
    tm.tm_mday = fields[i].mday;
    tm.tm_hour = fields[i].hour;
    tm.tm_min = fields[i].min;
    tm.tm_sec = fields[i].sec;
    tm.tm_year = fields[i].year;
    text = asctime(&tm);
    sayNumber((long)strlen(text));
    say(" ");
    say(text);
  }
  sayText("asctime(NULL)", asctime(NULL));
  sayText("ctime(NULL)", ctime(NULL));
  {
    time_t t = july;
    say(ctime(&t));
  }
}

static void formats(void) {
  struct tm tm;
  /* Half past midnight is hour 12 AM on the twelve-hour clock, and the noon below is 12 PM. */
  dates(&tm, 93, 0, 1, 0, 30, 0);
  sayFormat("%j %I %p", 64, &tm);
  dates(&tm, 93, 6, 1, 12, 0, 0);
  sayFormat("%I %p %H", 64, &tm);
  sayFormat("%c|%x|%X", 64, &tm);
  sayFormat("%Z", 64, &tm);
  dates(&tm, 93, 0, 1, 12, 0, 0);
  sayFormat("%Z", 64, &tm);
  /* The flag is changed by hand after dates(), which would otherwise set it from the zone again. */
  tm.tm_isdst = -1;
  sayFormat("[%Z]", 64, &tm);
  tm.tm_isdst = 3;
  sayFormat("%Z", 64, &tm);
  /* This zone has a single name and stays set for all the cases below. */
  _putenv("TZ=XYZ");
  _tzset();
  tm.tm_isdst = 1;
  sayFormat("[%Z]", 64, &tm);
  tm.tm_isdst = 0;
  sayFormat("[%Z]", 64, &tm);
  /* 1 January 1990 was a Monday, so %W counts week 1 from that day, while %U stays 0 until Sunday
     the 7th: the three dates give 01 01, 00 01 and 00 01. */
  dates(&tm, 90, 0, 7, 0, 0, 0);
  sayFormat("%U %W %a", 64, &tm);
  dates(&tm, 90, 0, 6, 0, 0, 0);
  sayFormat("%U %W %a", 64, &tm);
  dates(&tm, 90, 0, 1, 0, 0, 0);
  sayFormat("%U %W %a", 64, &tm);
  dates(&tm, 93, 0, 1, 0, 0, 0);
  sayFormat("%q", 64, &tm);
  sayFormat("50%", 64, &tm);
  /* The size includes the terminating null: "1993" needs 5 bytes, so 4 is one too few. The pairs
     of sizes below probe the same limit, and the empty format gives 0 even though it fits. */
  sayFormat("%Y", 5, &tm);
  sayFormat("%Y", 4, &tm);
  sayFormat("ab", 3, &tm);
  sayFormat("ab", 2, &tm);
  sayFormat("", 1, &tm);
  sayFormat("x", 0, &tm);
  sayFormat("%c", 18, &tm);
  sayFormat("%c", 17, &tm);
  sayFormat("%x%x", 17, &tm);
  sayFormat("%x%x", 16, &tm);
  sayFormat("%x", 8, &tm);
  tm.tm_wday = 9;
  tm.tm_mon = -3;
  sayFormat("%a %A %b %B", 64, &tm);
  {
    char text[8];
    sayValue("null format", (long)strftime(text, sizeof text, NULL, &tm));
    sayValue("null tm", (long)strftime(text, sizeof text, "%Y", NULL));
    sayValue("null buffer", (long)strftime(NULL, sizeof text, "%Y", &tm));
  }
}

/* Local times under the time zone of a locale file. */
static void zoneOfLocale(const char* name) {
  sayText("setlocale", setlocale(LC_TIMEZONE, name));
  sayLocal("  july", july);
  sayLocal("  january", january);
  /* Noon is local time here, so the result differs from july by the offset in force: four hours
     west gives 741528000 + 14400. */
  makeTime("  mktime july", 93, 6, 1, 12, 0, -1);
}

/* Double-byte characters (lead bytes 81 to 9F) go as pairs, a '%' as a second
   byte among them; a lead byte before the terminator is a byte of its own. */
static void sayEscaped(const char* bytes, size_t n) {
  size_t i;
  say("[");
  for (i = 0; i < n; ++i) {
    char one[2];
    if ((unsigned char)bytes[i] >= 0x80) {
      say("\\x");
      sayHex((unsigned char)bytes[i]);
      continue;
    }
    one[0] = bytes[i];
    one[1] = 0;
    say(one);
  }
  say("]");
}

static void pairs(void) {
  /* In the first format the '%' belongs to the pair, so the Y is plain text. The second text has 5
     bytes and needs a size of 6. Its last byte is written \x41 because a plain A after \x82 would
     be read as another hexadecimal digit. */
  static const struct {
    const char* format;
    size_t size;
  } cases[] = {
      {"\x81%Y", 64}, {"a\x81\x40\x82\x41", 6}, {"a\x81\x40\x82\x41", 5}, {"ab\x81", 64}, {"%\x81\x40%d", 64},
  };
  struct tm tm;
  unsigned i;
  dates(&tm, 93, 0, 5, 1, 2, 3);
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    char text[64];
    size_t n = strftime(text, cases[i].size, cases[i].format, &tm);
    sayEscaped(cases[i].format, strlen(cases[i].format));
    say(" ");
    sayNumber((long)cases[i].size);
    say(": ");
    sayNumber((long)n);
    say(" ");
    sayEscaped(text, n);
    say("\n");
  }
}

/* The formats of a locale whose composite formats name themselves and each
   other. */
static void composite(void) {
  struct tm tm;
  setlocale(LC_ALL, "TIMX");
  dates(&tm, 93, 6, 1, 13, 4, 5);
  sayFormat("%X", 64, &tm);
  sayFormat("%x", 64, &tm);
  sayFormat("%c", 64, &tm);
  sayFormat("%X", 8, &tm);
  sayFormat("%X", 7, &tm);
  /* The same request as the first one, repeated after the calls with small sizes, shows whether
     those leave anything behind that affects a later call. */
  sayFormat("%X", 64, &tm);
}
#endif

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  /* An unknown mode, or offset and locale without their argument, prints nothing and still returns
     0, so only the expected output reveals a misspelt mode. */
  if (sameText(mode, "peer")) peer();
#ifndef TEST_PEER
  if (sameText(mode, "zones")) zones_();
  if (sameText(mode, "mktime")) mktimes();
  if (sameText(mode, "clock")) clocks();
  if (sameText(mode, "text")) texts();
  if (sameText(mode, "format")) formats();
  if (sameText(mode, "composite")) composite();
  if (sameText(mode, "pairs")) pairs();
  if (sameText(mode, "offset") && argc > 2) offset(argv[2]);
  if (sameText(mode, "locale") && argc > 2) zoneOfLocale(argv[2]);
#endif
  return 0;
}
