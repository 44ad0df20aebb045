/* The conversions between seconds since 1970 and broken-down time under a
   time-zone record, the reading of TZ into a record and the 26-byte text of a
   broken-down time: plain functions over the records they are given, which the
   libraries and the compilers' host build share (C, for both). */
#ifndef TIME_CORE_H
#define TIME_CORE_H
#include <stdint.h>
#include <time.h>

#include "crt_time_zone.h"

#ifdef __cplusplus
namespace crt {
extern "C" {
#endif

/* The modes of _SecondsToTm: a local time given to mktime, or localtime's. */
enum { TIME_FOR_MKTIME = 0, TIME_FOR_LOCALTIME = 1 };
/* The size of the text of asctime, its line feed and NUL included. */
enum { ASCTIME_TEXT = 26 };

/* The seconds that local standard time lies west of universal time: the
   record's minutes, or fallback when they lie beyond 24 hours. */
int32_t _CrtZoneOffset(const TimeZoneRecord* zone, int32_t fallback);
/* Whether the record's rule words form a rule: months 1-12, weeks -4 to 4,
   days 1-31 with week 0 and 0-6 otherwise. */
int _CrtRuleValid(const TimeZoneRecord* zone);
/* *t less offset as broken-down time into tm (local: with the zone's daylight
   state as the daylight flag, and in daylight time moved by its shift); null
   for a null t, the value -1 or a moment before 1970, the tm then untouched. */
struct tm* _SecondsToTm(const time_t* t, struct tm* tm, int32_t offset, int local, int mode,
                        const TimeZoneRecord* zone);
/* This year's start and end days of the zone's rule (days of the year), for a
   year of leap (0 or 1) whose 1 January falls on the day of the week firstWeekDay. */
void _DaylightDays(const TimeZoneRecord* zone, int leap, int32_t firstWeekDay, int32_t* start, int32_t* end);
/* The day of the rule's week-th weekday counted from the month's first day
   first (week > 0), or from its last day last (week < 0). */
int32_t _RuleDayFromStart(int32_t first, int32_t week, int32_t day, int32_t firstWeekDay);
int32_t _RuleDayFromEnd(int32_t last, int32_t week, int32_t day, int32_t firstWeekDay);
/* The daylight state of seconds (standard time) of day between the rule days
   start and end: 0 standard time, 2 daylight time, 1 the first shift of
   daylight time, 3 (with report) the shift before the end that the clock
   repeats. */
int _DaylightState(const TimeZoneRecord* zone, int32_t start, int32_t end, int32_t day, int32_t seconds, int report);
/* The local time in tm as seconds since 1970, tm normalised in place; -1 for a
   year outside 1970 to 2037 or a moment that 32 bits do not hold. */
time_t _CrtMakeTime(struct tm* tm, int32_t offset, const TimeZoneRecord* zone);

/* One number of TZ at *cursor: an optional sign and decimal digits, the cursor
   moved behind them; *found tells whether there were digits. */
int32_t _TzNumber(const char** cursor, int* found);
/* The zone of the TZ value tz (null or empty: the built-in names and offset)
   into zone: 1 when the names and the offset were set (the rule too when the
   value carries a valid one), 0 when a value shorter than 3 characters left
   everything as it was. */
int _CrtReadZone(const char* tz, TimeZoneRecord* zone);

/* The 26 bytes of the text of asctime: day and month names ("???" for one
   outside its table), day, time and year ("????" outside 0 to 9999), a line
   feed and a NUL. */
void _CrtAsctimeText(const struct tm* tm, char* text);

#ifdef __cplusplus
}
}  // namespace crt
#endif

#endif
