/* The time functions of the library: the current time and the millisecond
   clock, gmtime, localtime and mktime over the current time-zone record,
   _tzset from TZ, and asctime and ctime in the per-thread buffers. */
#include <time.h>

#include "crt_internal.h"
#include "time_core.h"

static TimeZoneRecord* currentZone(void) { return _CrtGlobal.localeState.timeZoneInfo; }

static int32_t currentOffset(void) { return _CrtZoneOffset(currentZone(), _CrtGlobal.timeZoneSeconds); }

/* The per-thread tm that gmtime and localtime share, made on the first call. */
static struct tm* threadTm(void) {
  CrtLocalData* data = _CrtGetLocalData();
  if (data->tmBuffer == 0) data->tmBuffer = malloc(sizeof(struct tm));
  return data->tmBuffer;
}

struct tm* gmtime(const time_t* t) {
  struct tm* tm = threadTm();
  return tm == 0 ? 0 : _SecondsToTm(t, tm, 0, 0, TIME_FOR_LOCALTIME, currentZone());
}

struct tm* localtime(const time_t* t) {
  struct tm* tm = threadTm();
  return tm == 0 ? 0 : _SecondsToTm(t, tm, currentOffset(), 1, TIME_FOR_LOCALTIME, currentZone());
}

time_t mktime(struct tm* tm) { return tm == 0 ? -1 : _CrtMakeTime(tm, currentOffset(), currentZone()); }

/* The system's clock shows local time; the daylight flag 4 takes the hour
   that it repeats as daylight time. */
time_t time(time_t* t) {
  VtxDateTime now;
  time_t value = -1;
  if (vtxGetDateTime(&now) == VTX_RC_OK) {
    struct tm local = {now.seconds, now.minutes, now.hours, now.day, now.month - 1, now.year - 1900, 0, 0, 4};
    value = mktime(&local);
  }
  if (t != 0) *t = value;
  return value;
}

clock_t clock(void) { return (clock_t)(vtxQueryMilliseconds() - _CrtGlobal.startMilliseconds); }

double difftime(time_t t1, time_t t0) {
  X87Environment saved;
  _CrtMaskX87(&saved);
  volatile double difference = (int32_t)((uint32_t)t1 - (uint32_t)t0);
  _CrtRestoreX87(&saved);
  return difference;
}

void _tzset(void) {
  TimeZoneRecord* zone = currentZone();
  if (!_CrtReadZone(getenv("TZ"), zone)) return;
  _timezone = zone->minutesWest * 60L;
  _daylight = zone->daylightName[0] != 0;
}

char* asctime(const struct tm* tm) {
  CrtLocalData* data = _CrtGetLocalData();
  if (tm == 0) return 0;
  if (data->asctimeBuffer == 0) data->asctimeBuffer = malloc(ASCTIME_TEXT);
  if (data->asctimeBuffer == 0) return 0;
  _CrtAsctimeText(tm, data->asctimeBuffer);
  return data->asctimeBuffer;
}

char* ctime(const time_t* t) { return asctime(localtime(t)); }
