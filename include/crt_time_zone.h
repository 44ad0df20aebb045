/* The time-zone record, 48 bytes, also the layout of compiled locale files:
   minutes west of universal time, the standard-time name, the yearly daylight
   rule (months 1-12, weeks -4 to 4, a day of the month with week 0 and else a
   day of the week, the start and end times in seconds after midnight, the
   seconds that daylight time adds) and the daylight-time name, empty for a
   zone without daylight time. C, for the libraries and the compilers alike. */
#ifndef CRT_TIME_ZONE_H
#define CRT_TIME_ZONE_H
#include <stdint.h>

typedef struct TimeZoneRecord {
  int32_t minutesWest;
  char standardName[4];
  int32_t startMonth, endMonth;
  int32_t startWeek, endWeek;
  int32_t startDay, endDay;
  int32_t startTime, endTime;
  int32_t shift;
  char daylightName[4];
} TimeZoneRecord;

#endif
