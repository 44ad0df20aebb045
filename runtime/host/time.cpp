// Calendar time from the host's clock; broken-down time and its text from the
// library's own conversions, with the zone that TZ gives in the library's form
// (the built-in zone, EST5EDT, when TZ is unset).
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "crt_time.h"
#include "time_core.h"
#include "vtx.h"

namespace crt {
namespace {

// The zone record and the static results that localtime and asctime hand out.
struct TimeState {
  TimeZoneRecord zone{300, "EST", 4, 10, 1, -1, 0, 0, 3600, 7200, 3600, "EDT"};
  std::tm brokenDown{};
  char text[ASCTIME_TEXT]{};
};
TimeState timeState;

// The offset when the record's minutes lie beyond a day, as the library's.
constexpr int32_t fallbackZoneSeconds = 18000;

}  // namespace

int64_t time(int64_t* out) {
  int64_t now = vtxQueryTime();
  if (out) *out = now;
  return now;
}

std::tm* localtime(const int64_t* t) {
  if (!t) return nullptr;
  _CrtReadZone(std::getenv("TZ"), &timeState.zone);  // honour a TZ changed since the last call
  const std::time_t value = std::time_t(*t);
  std::tm local{};
  if (!_SecondsToTm(&value, &local, _CrtZoneOffset(&timeState.zone, fallbackZoneSeconds), 1, TIME_FOR_LOCALTIME,
                    &timeState.zone))
    return nullptr;
  timeState.brokenDown = local;
  return &timeState.brokenDown;
}

int64_t mktime(std::tm* t) {
  _CrtReadZone(std::getenv("TZ"), &timeState.zone);
  return _CrtMakeTime(t, _CrtZoneOffset(&timeState.zone, fallbackZoneSeconds), &timeState.zone);
}

char* asctime(const std::tm* t) {
  if (!t) return nullptr;
  _CrtAsctimeText(t, timeState.text);
  return timeState.text;
}

}  // namespace crt
