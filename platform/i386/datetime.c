/* Date, time, the millisecond counter and the version numbers. */
#include "substitute.h"

/* VTX_FIXED_TIME as seconds, or -1 when unset. */
static int64_t fixedTime(void) {
  const char* text = _vtxEnv("VTX_FIXED_TIME");
  if (text == 0 || *text == 0) return -1;
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + (*text - '0');
  return value;
}

static LxTimespec clockNow(uint32_t clock) {
  LxTimespec now = {0, 0};
  _vtxSyscall(LX_CLOCK_GETTIME, clock, (uint32_t)&now, 0, 0, 0, 0);
  return now;
}

VTX_EXPORT uint32_t vtxQueryTime(void) {
  int64_t fixed = fixedTime();
  return fixed >= 0 ? (uint32_t)fixed : (uint32_t)clockNow(0).seconds;
}

VTX_EXPORT uint32_t vtxQueryMilliseconds(void) {
  if (fixedTime() >= 0) return 0;
  LxTimespec now = clockNow(1);
  return (uint32_t)now.seconds * 1000u + (uint32_t)now.nanoseconds / 1000000u;
}

VTX_EXPORT VtxRc vtxGetDateTime(VtxDateTime* out) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_GetDateTime, &rc)) return rc;
  int64_t fixed = fixedTime();
  LxTimespec now = fixed >= 0 ? (LxTimespec){(int32_t)fixed, 0} : clockNow(0);
  uint32_t seconds = (uint32_t)now.seconds;
  uint32_t days = seconds / 86400u, rest = seconds % 86400u;
  out->hours = (uint8_t)(rest / 3600);
  out->minutes = (uint8_t)(rest / 60 % 60);
  out->seconds = (uint8_t)(rest % 60);
  out->hundredths = (uint8_t)((uint32_t)now.nanoseconds / 10000000u);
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
  return VTX_RC_OK;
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
