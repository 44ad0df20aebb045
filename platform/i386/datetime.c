/* Date, time, the millisecond counter and the version numbers. The system's
   clock shows local time: here the host's UTC clock moved by VTX_CLOCK_OFFSET
   seconds, or VTX_FIXED_TIME (seconds since 1970) as the local clock reading. */
#include "substitute.h"

enum { LX_CLOCK_REALTIME = 0, LX_CLOCK_MONOTONIC = 1 };
/* Beyond any clock reading, so that the digits never overflow. */
#define NUMBER_LIMIT 100000000000000ll

/* The variable as a decimal number with an optional sign: 0 when it is unset
   or not such a number (which then counts as unset). */
static int numberIn(const char* name, int64_t* value) {
  const char* text = _vtxEnv(name);
  if (text == 0) return 0;
  int negative = *text == '-';
  if (*text == '+' || *text == '-') ++text;
  if (*text == 0) return 0;
  int64_t magnitude = 0;
  for (; *text != 0; ++text) {
    if (*text < '0' || *text > '9' || magnitude > NUMBER_LIMIT) return 0;
    magnitude = magnitude * 10 + (*text - '0');
  }
  *value = negative ? -magnitude : magnitude;
  return 1;
}

/* VTX_FIXED_TIME when it is a reading of 32 bits. */
static int fixedTime(uint32_t* seconds) {
  int64_t value;
  if (!numberIn("VTX_FIXED_TIME", &value) || value < 0 || value > 0xFFFFFFFFll) return 0;
  *seconds = (uint32_t)value;
  return 1;
}

static LxTimespec clockNow(uint32_t clock) {
  LxTimespec now = {0, 0};
  _vtxSyscall(LX_CLOCK_GETTIME, clock, (uint32_t)&now, 0, 0, 0, 0);
  return now;
}

VTX_EXPORT uint32_t vtxQueryTime(void) {
  uint32_t fixed;
  return fixedTime(&fixed) ? fixed : (uint32_t)clockNow(LX_CLOCK_REALTIME).seconds;
}

VTX_EXPORT uint32_t vtxQueryMilliseconds(void) {
  LxTimespec now = clockNow(LX_CLOCK_MONOTONIC);
  return (uint32_t)now.seconds * 1000u + (uint32_t)now.nanoseconds / 1000000u;
}

int64_t _vtxClockOffset(void) {
  int64_t offset = 0;
  return numberIn("VTX_CLOCK_OFFSET", &offset) ? offset : 0;
}

/* The local clock reading in seconds since 1970 with its hundredths: 0 when
   the offset moves it outside 32 bits. */
static int localReading(uint32_t* seconds, uint32_t* hundredths) {
  *hundredths = 0;
  if (fixedTime(seconds)) return 1;
  LxTimespec now = clockNow(LX_CLOCK_REALTIME);
  int64_t local = (int64_t)(uint32_t)now.seconds + _vtxClockOffset();
  if (local < 0 || local > 0xFFFFFFFFll) return 0;
  *seconds = (uint32_t)local;
  *hundredths = (uint32_t)now.nanoseconds / 10000000u;
  return 1;
}

VTX_EXPORT VtxRc vtxGetDateTime(VtxDateTime* out) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_GetDateTime, &rc)) return rc;
  uint32_t seconds, hundredths;
  if (out == 0 || !localReading(&seconds, &hundredths)) return VTX_RC_INVALID_PARAMETER;
  uint32_t rest = seconds % 86400u;
  out->hours = (uint8_t)(rest / 3600);
  out->minutes = (uint8_t)(rest / 60 % 60);
  out->seconds = (uint8_t)(rest % 60);
  out->hundredths = (uint8_t)hundredths;
  _vtxCivilDate(seconds / 86400u, out);
  return VTX_RC_OK;
}

void _vtxCivilDate(uint32_t days, VtxDateTime* out) {
  out->weekday = (uint8_t)((days + 4) % 7); /* 1970-01-01 was a Thursday */
  out->timeZone = 0;
  /* Civil date from the day count (the proleptic Gregorian calendar). */
  uint32_t z = days + 719468u, era = z / 146097u, doe = z - era * 146097u;
  uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  uint32_t month = mp < 10 ? mp + 3 : mp - 9;
  out->day = (uint8_t)(doy - (153 * mp + 2) / 5 + 1);
  out->month = (uint8_t)month;
  out->year = (uint16_t)(yoe + era * 400 + (month <= 2));
}

/* The system this substitute stands for: version 20.45. */
VTX_EXPORT void vtxQueryVersion(uint32_t* major, uint32_t* minor) {
  *major = 20;
  *minor = 45;
}

VTX_EXPORT void vtxSleep(uint32_t milliseconds) {
  LxTimespec wait = {(int32_t)(milliseconds / 1000), (int32_t)(milliseconds % 1000) * 1000000};
  while (_vtxSyscall(LX_NANOSLEEP, (uint32_t)&wait, (uint32_t)&wait, 0, 0, 0, 0) == -LX_EINTR) {
  }
}
