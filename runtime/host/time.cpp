// Calendar time from the system's clock; broken-down time from the host's time
// zone rules, which are the library's own.
#include <cstring>
#include <ctime>

#include "crt_time.h"
#include "vtx.h"

namespace crt {
namespace {

// The static results that localtime and asctime hand out.
struct TimeState {
  std::tm brokenDown;
  char text[26];  // 24 characters, the newline and the NUL
};
TimeState timeState;

constexpr char dayNames[] = "SunMonTueWedThuFriSat";
constexpr char monthNames[] = "JanFebMarAprMayJunJulAugSepOctNovDec";

// The ranges inside which every field keeps its place in the 24-character text.
struct FieldRange {
  int std::tm::*field;
  int low, high;
};
constexpr FieldRange asctimeRanges[] = {
    {&std::tm::tm_wday, 0, 6},   {&std::tm::tm_mon, 0, 11},  {&std::tm::tm_mday, 1, 31},
    {&std::tm::tm_hour, 0, 23},  {&std::tm::tm_min, 0, 59},  {&std::tm::tm_sec, 0, 60},
    {&std::tm::tm_year, 1000 - 1900, 9999 - 1900},  // four digits
};

bool fitsAsctime(const std::tm& t) {
  for (const FieldRange& range : asctimeRanges)
    if (t.*range.field < range.low || t.*range.field > range.high) return false;
  return true;
}

// The last width digits of a non-negative value.
void putDigits(char* p, int value, int width) {
  for (int i = width - 1; i >= 0; --i, value /= 10) p[i] = char('0' + value % 10);
}

}  // namespace

int64_t time(int64_t* out) {
  int64_t now = vtxQueryTime();
  if (out) *out = now;
  return now;
}

std::tm* localtime(const int64_t* t) {
  if (!t) return nullptr;
  std::time_t hostTime = std::time_t(*t);
  tzset();  // as the host's localtime, honour a TZ changed since the last call
  if (int64_t(hostTime) != *t || !localtime_r(&hostTime, &timeState.brokenDown)) return nullptr;
  return &timeState.brokenDown;
}

char* asctime(const std::tm* t) {
  if (!t || !fitsAsctime(*t)) return nullptr;
  char* text = timeState.text;
  std::memcpy(text, "Www Mmm dd hh:mm:ss yyyy\n", sizeof timeState.text);
  std::memcpy(text, dayNames + 3 * t->tm_wday, 3);
  std::memcpy(text + 4, monthNames + 3 * t->tm_mon, 3);
  putDigits(text + 8, t->tm_mday, 2);
  if (text[8] == '0') text[8] = ' ';
  putDigits(text + 11, t->tm_hour, 2);
  putDigits(text + 14, t->tm_min, 2);
  putDigits(text + 17, t->tm_sec, 2);
  putDigits(text + 20, 1900 + t->tm_year, 4);
  return text;
}

}  // namespace crt
