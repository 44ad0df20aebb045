// The clock, which tests fix through VTX_FIXED_TIME.
#include <time.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "vtx.h"

namespace {

// With a fixed time hundredths stays 0, so that repeated readings are identical.
struct ClockReading {
  int64_t seconds;
  uint8_t hundredths;
};

// A value that is not a plain decimal number leaves the clock running.
bool fixedTime(int64_t* seconds) {
  const char* text = std::getenv("VTX_FIXED_TIME");
  if (text == nullptr || text[0] == '\0') return false;
  const char* end = text + std::strlen(text);
  // from_chars skips no blanks and takes no plus sign. It stops at the first other character, so
  // "12abc" stores 12 but fails the end test; readClock then overwrites that 12 with the host's
  // seconds.
  std::from_chars_result parsed = std::from_chars(text, end, *seconds, 10);
  return parsed.ec == std::errc() && parsed.ptr == end;
}

ClockReading readClock() {
  ClockReading reading{};
  if (fixedTime(&reading.seconds)) return reading;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  reading.seconds = now.tv_sec;
  // tv_nsec is below 1000000000, so the quotient is 0 to 99: 987654321 gives 98.
  reading.hundredths = static_cast<uint8_t>(now.tv_nsec / 10000000);
  return reading;
}

}  // namespace

int64_t vtxQueryTime() { return readClock().seconds; }

VtxRc vtxGetDateTime(VtxDateTime* out) {
  if (out == nullptr) return VTX_RC_INVALID_PARAMETER;
  ClockReading reading = readClock();
  time_t seconds = static_cast<time_t>(reading.seconds);
  struct tm local {};
  tzset();  // honour a TZ changed since the last call
  if (localtime_r(&seconds, &local) == nullptr) return VTX_RC_INVALID_PARAMETER;
  int year = local.tm_year + 1900;
  // Checked before *out is touched, so a refused year leaves the caller's structure as it was.
  if (year < 0 || year > UINT16_MAX) return VTX_RC_INVALID_PARAMETER;
  *out = VtxDateTime{};
  out->hours = static_cast<uint8_t>(local.tm_hour);
  out->minutes = static_cast<uint8_t>(local.tm_min);
  out->seconds = static_cast<uint8_t>(local.tm_sec);
  out->hundredths = reading.hundredths;
  out->day = static_cast<uint8_t>(local.tm_mday);
  out->month = static_cast<uint8_t>(local.tm_mon + 1);
  out->year = static_cast<uint16_t>(year);
  // tm_gmtoff counts seconds east of UTC, timeZone minutes west: two hours east is 7200 and
  // becomes -120.
  out->timeZone = static_cast<int16_t>(-local.tm_gmtoff / 60);
  out->weekday = static_cast<uint8_t>(local.tm_wday);
  return VTX_RC_OK;
}
