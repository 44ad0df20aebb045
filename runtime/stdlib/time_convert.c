/* Seconds since 1970 and broken-down time: the day arithmetic from 1 January
   1904 (a Friday, every fourth year a leap year, which holds from 1901 to
   2099), the yearly daylight rule of a time-zone record, and the conversions
   behind gmtime, localtime and mktime. The libraries and the compilers' host
   build share this file. */
#include "time_core.h"

enum {
  SECONDS_PER_DAY = 86400,
  DAYS_1904_TO_1970 = 24107,
  FRIDAY = 5,
  FIRST_YEAR = 70, /* years since 1900 that mktime takes */
  LAST_YEAR = 137,
};

/* The first day of each month as a day of the year, and the year's length. */
static const int16_t monthStarts[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

/* Divisions that round down; 32 bits, since the library has no 64-bit division. */
static int32_t floorDivide(int32_t a, int32_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }
static int32_t floorModulo(int32_t a, int32_t b) { return a - floorDivide(a, b) * b; }

/* A moment split into days since 1 January 1904, years since 1904, the day of
   the year and the seconds of the day. */
typedef struct {
  int32_t days;
  int32_t years;
  int32_t yearDay;
  int32_t seconds;
} DaySplit;

/* From days since 1970 (a few hundred thousand at most) and the seconds of the day. */
static DaySplit splitDays(int32_t days1970, int32_t seconds) {
  DaySplit d;
  d.seconds = seconds;
  d.days = days1970 + DAYS_1904_TO_1970;
  d.years = floorDivide(4 * d.days, 1461);
  d.yearDay = d.days - (365 * d.years + floorDivide(d.years - 1, 4)) - 1;
  return d;
}

/* The same moment shift seconds later, a day on or back where that passes midnight. */
static DaySplit shifted(const DaySplit* d, int32_t shift) {
  int32_t days = d->days - DAYS_1904_TO_1970 + shift / SECONDS_PER_DAY;
  int32_t seconds = d->seconds + shift % SECONDS_PER_DAY;
  if (seconds >= SECONDS_PER_DAY) seconds -= SECONDS_PER_DAY, ++days;
  if (seconds < 0) seconds += SECONDS_PER_DAY, --days;
  return splitDays(days, seconds);
}

static int leapYear(int32_t yearsSince1904) { return floorModulo(yearsSince1904, 4) == 0; }

int32_t _CrtZoneOffset(const TimeZoneRecord* zone, int32_t fallback) {
  int32_t minutes = zone->minutesWest;
  return minutes < -1440 || minutes > 1440 ? fallback : minutes * 60;
}

static int dateValid(int32_t month, int32_t week, int32_t day) {
  if (month < 1 || month > 12 || week < -4 || week > 4) return 0;
  return week == 0 ? day >= 1 && day <= 31 : day >= 0 && day <= 6;
}

int _CrtRuleValid(const TimeZoneRecord* zone) {
  return dateValid(zone->startMonth, zone->startWeek, zone->startDay) &&
         dateValid(zone->endMonth, zone->endWeek, zone->endDay);
}

static int32_t weekDayOf(int32_t yearDay, int32_t firstWeekDay) { return floorModulo(firstWeekDay + yearDay, 7); }

int32_t _RuleDayFromStart(int32_t first, int32_t week, int32_t day, int32_t firstWeekDay) {
  int32_t sunday = first + (7 - weekDayOf(first, firstWeekDay)) % 7;
  return sunday + 7 * (week - 1) + day;
}

int32_t _RuleDayFromEnd(int32_t last, int32_t week, int32_t day, int32_t firstWeekDay) {
  int32_t sunday = last - weekDayOf(last, firstWeekDay);
  return sunday - 7 * (-week - 1) + day;
}

/* One rule date (a valid one) as a day of the year. */
static int32_t ruleDay(const int16_t* starts, int32_t month, int32_t week, int32_t day, int32_t firstWeekDay) {
  int32_t first = starts[month - 1], last = starts[month] - 1;
  if (week == 0) return first + day - 1;
  return week > 0 ? _RuleDayFromStart(first, week, day, firstWeekDay) : _RuleDayFromEnd(last, week, day, firstWeekDay);
}

void _DaylightDays(const TimeZoneRecord* zone, int leap, int32_t firstWeekDay, int32_t* start, int32_t* end) {
  const int16_t* starts = monthStarts[leap != 0];
  *start = ruleDay(starts, zone->startMonth, zone->startWeek, zone->startDay, firstWeekDay);
  *end = ruleDay(starts, zone->endMonth, zone->endWeek, zone->endDay, firstWeekDay);
}

int _DaylightState(const TimeZoneRecord* zone, int32_t start, int32_t end, int32_t day, int32_t seconds, int report) {
  int64_t startTime = zone->startTime, endTime = zone->endTime, shift = zone->shift;
  if (start < end ? day > start && day < end : start > end && (day > start || day < end)) return 2;
  if (day == start && seconds >= startTime + shift) return 2;
  if (day == end && seconds < endTime - shift) return 2;
  if (day == start && seconds >= startTime) return 1;
  if (day == end && seconds >= endTime - shift && seconds < endTime) return report ? 3 : 0;
  return 0;
}

/* The daylight state of a moment of local standard time; a record whose rule
   words form no rule has none. */
static int daylightOf(const TimeZoneRecord* zone, const DaySplit* d, int report) {
  if (!_CrtRuleValid(zone)) return 0;
  int32_t start, end;
  int32_t firstWeekDay = floorModulo(d->days - d->yearDay + FRIDAY, 7);
  _DaylightDays(zone, leapYear(d->years), firstWeekDay, &start, &end);
  return _DaylightState(zone, start, end, d->yearDay, d->seconds, report);
}

static void fillFields(struct tm* tm, const DaySplit* d) {
  const int16_t* starts = monthStarts[leapYear(d->years)];
  int month = 11;
  while (month > 0 && starts[month] > d->yearDay) --month;
  tm->tm_year = d->years + 4;
  tm->tm_yday = d->yearDay;
  tm->tm_mon = month;
  tm->tm_mday = d->yearDay - starts[month] + 1;
  tm->tm_wday = floorModulo(d->days + FRIDAY, 7);
  tm->tm_hour = d->seconds / 3600;
  tm->tm_min = d->seconds / 60 % 60;
  tm->tm_sec = d->seconds % 60;
}

struct tm* _SecondsToTm(const time_t* t, struct tm* tm, int32_t offset, int local, int mode,
                        const TimeZoneRecord* zone) {
  if (t == 0 || *t == -1 || (int32_t)*t != *t) return 0;
  int64_t s = (int64_t)*t - offset;
  if (s < 0) return 0;
  uint32_t u = (uint32_t)s; /* below 2 to the 32 */
  DaySplit d = splitDays((int32_t)(u / SECONDS_PER_DAY), (int32_t)(u % SECONDS_PER_DAY));
  int flag = 0;
  if (local) {
    flag = zone->daylightName[0] == 0 ? -1 : daylightOf(zone, &d, mode == TIME_FOR_MKTIME);
    if ((mode == TIME_FOR_LOCALTIME && flag > 0) || (mode == TIME_FOR_MKTIME && flag == 1)) d = shifted(&d, zone->shift);
  }
  fillFields(tm, &d);
  tm->tm_isdst = flag;
  return tm;
}

/* The month into 0-11, whole years moved into the year: 0 when the year no
   longer fits its field, which is then left as it was. */
static int normaliseMonth(struct tm* tm) {
  int64_t year = tm->tm_year;
  int month = tm->tm_mon;
  if (month < 0) {
    uint32_t back = 0u - (uint32_t)month;
    year -= back / 12 + (back % 12 != 0);
    month = back % 12 == 0 ? 0 : 12 - (int)(back % 12);
  } else if (month > 11) {
    year += month / 12;
    month %= 12;
  }
  if ((int)year != year) return 0;
  tm->tm_mon = month;
  tm->tm_year = (int)year;
  return 1;
}

time_t _CrtMakeTime(struct tm* tm, int32_t offset, const TimeZoneRecord* zone) {
  if (!normaliseMonth(tm) || tm->tm_year < FIRST_YEAR || tm->tm_year > LAST_YEAR) return -1;
  int32_t years = tm->tm_year - FIRST_YEAR;
  int64_t days = 365 * years + (years + 1) / 4 + monthStarts[tm->tm_year % 4 == 0][tm->tm_mon] + (int64_t)tm->tm_mday - 1;
  int64_t result = days * SECONDS_PER_DAY + (int64_t)tm->tm_hour * 3600 + (int64_t)tm->tm_min * 60 + tm->tm_sec + offset;
  if ((int32_t)result != result) return -1;
  int callerFlag = tm->tm_isdst;
  time_t value = (time_t)result;
  if (_SecondsToTm(&value, tm, offset, 1, TIME_FOR_MKTIME, zone) == 0) return -1;
  if (tm->tm_isdst == 2) result -= zone->shift;
  if (tm->tm_isdst == 3 && callerFlag == 0) tm->tm_isdst = 0;
  else if (tm->tm_isdst == 3) result -= zone->shift;
  if (tm->tm_isdst == 3 && callerFlag == 4) tm->tm_isdst = 2;
  return result < 0 || (int32_t)result != result ? -1 : (time_t)result;
}
