/*
 * Checks the time queries against a clock fixed through the environment and against the running
 * one. Each case sets VTX_FIXED_TIME, and TZ where the zone matters, through a ScopedEnv that is
 * alive during the calls it is meant for. The queries read both variables anew on every call, so
 * cases with different values can follow one another in one process.
 */
#include <gtest/gtest.h>
#include <time.h>

#include "platform_test_support.h"
#include "vtx.h"

namespace {

TEST(QueryTime, FixedTimeOverridesTheClock) {
  const struct {
    const char* value;
    int64_t seconds;
  } cases[] = {
      {"0", 0}, {"1700000000", 1700000000}, {"-86400", -86400}, {"4102444800", 4102444800}};
  for (const auto& c : cases) {
    ScopedEnv fixed("VTX_FIXED_TIME", c.value);
    EXPECT_EQ(vtxQueryTime(), c.seconds) << c.value;
  }
}

// Not a plain decimal number: the clock runs.
TEST(QueryTime, ClockRunsWithoutAUsableFixedTime) {
  for (const char* value : {static_cast<const char*>(nullptr), "", "12abc", "+5", "0x10", " 7",
                            "99999999999999999999"}) {
    ScopedEnv fixed("VTX_FIXED_TIME", value);
    int64_t before = time(nullptr);
    int64_t now = vtxQueryTime();
    EXPECT_GE(now, before) << (value ? value : "(unset)");
    // time() may lag slightly behind clock_gettime() at the turn of a second, hence the one second
    // of tolerance.
    EXPECT_LE(now, time(nullptr) + 1);
  }
}

struct DateTimeCase {
  const char* tz;
  VtxDateTime expected;
};

TEST(GetDateTime, BreaksDownTheFixedTimeInTheLocalZone) {
  ScopedEnv fixed("VTX_FIXED_TIME", "1700000000");  // Tuesday 2023-11-14 22:13:20 UTC
  // POSIX TZ offsets count westwards: "XYZ-2" is two hours east, so 22:13:20 becomes 0:13:20 on
  // Wednesday the 15th, with timeZone -120.
  const DateTimeCase cases[] = {
      {"UTC", {22, 13, 20, 0, 14, 11, 2023, 0, 2}},
      {"XYZ-2", {0, 13, 20, 0, 15, 11, 2023, -120, 3}},
      {"XYZ5", {17, 13, 20, 0, 14, 11, 2023, 300, 2}},
  };
  for (const DateTimeCase& c : cases) {
    ScopedEnv tz("TZ", c.tz);
    VtxDateTime got{};
    ASSERT_EQ(vtxGetDateTime(&got), VTX_RC_OK);
    const VtxDateTime& want = c.expected;
    EXPECT_EQ(got.hours, want.hours) << c.tz;
    EXPECT_EQ(got.minutes, want.minutes) << c.tz;
    EXPECT_EQ(got.seconds, want.seconds) << c.tz;
    EXPECT_EQ(got.hundredths, want.hundredths) << c.tz;
    EXPECT_EQ(got.day, want.day) << c.tz;
    EXPECT_EQ(got.month, want.month) << c.tz;
    EXPECT_EQ(got.year, want.year) << c.tz;
    EXPECT_EQ(got.timeZone, want.timeZone) << c.tz;
    EXPECT_EQ(got.weekday, want.weekday) << c.tz;
  }
}

TEST(GetDateTime, RejectsAYearOutOfRange) {
  ScopedEnv tz("TZ", "UTC");
  ScopedEnv fixed("VTX_FIXED_TIME", "9000000000000");  // about the year 287000
  VtxDateTime got{};
  EXPECT_EQ(vtxGetDateTime(&got), VTX_RC_INVALID_PARAMETER);
  EXPECT_EQ(vtxGetDateTime(nullptr), VTX_RC_INVALID_PARAMETER);
}

}  // namespace
