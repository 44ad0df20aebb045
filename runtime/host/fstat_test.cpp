#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "crt_errno.h"
#include "crt_stat.h"
#include "vtx.h"

namespace {

TEST(Fstat, GivesTheLastWriteTimeOfAnOpenFile) {
  char path[] = "/tmp/mqz7-fstat-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "abc", 3), 3);
  close(fd);
  utimbuf times{1000000000, 683683202};  // Sat Aug 31 00:00:02 1991 UTC
  ASSERT_EQ(utime(path, &times), 0);
  VtxHandle handle = -1;
  ASSERT_EQ(vtxOpenRead(path, &handle), VTX_RC_OK);
  crt::errno_ = 0;
  crt::FileStatus status{};
  EXPECT_EQ(crt::fstat(handle, &status), 0);
  EXPECT_EQ(status.lastWriteTime, 683683202);
  EXPECT_EQ(status.size, 3u);
  EXPECT_EQ(crt::errno_, 0) << "untouched on success";
  vtxClose(handle);
  std::remove(path);
}

// The last-write time as the system's record keeps it: local time in steps of two
// seconds from 1 January 1980 00:00 local time on, read back as mktime makes it.
TEST(Fstat, GivesTheLastWriteTimeAsTheSystemsRecordKeepsIt) {
  struct Case {
    const char* tz;
    int64_t written, recorded;
  } const cases[] = {
      {"UTC", 683683201, 683683200},   // Sat Aug 31 00:00:01 1991, an odd second
      {"UTC", 683683202, 683683202},   // an even one stays
      {"UTC", 315532799, 315532800},   // the last second of 1979
      {"UTC", 0, 315532800},           // 1970
      {"EST5", 315550799, 315550800},  // 1979 in local time, 1980 in UTC
      {"EST5", 315550801, 315550800},
      {"UTC", 2145916800, -1},         // 2038 has no local time
  };
  const char* saved = std::getenv("TZ");
  const std::string savedTz = saved ? saved : "";
  char path[] = "/tmp/mqz7-fstat-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.written) + " " + c.tz);
    setenv("TZ", c.tz, 1);
    utimbuf times{c.written, c.written};
    ASSERT_EQ(utime(path, &times), 0);
    VtxHandle handle = -1;
    ASSERT_EQ(vtxOpenRead(path, &handle), VTX_RC_OK);
    crt::FileStatus status{};
    EXPECT_EQ(crt::fstat(handle, &status), 0);
    EXPECT_EQ(status.lastWriteTime, c.recorded);
    vtxClose(handle);
  }
  if (saved) setenv("TZ", savedTz.c_str(), 1);
  else unsetenv("TZ");
  std::remove(path);
}

TEST(Fstat, BadHandleGivesMinusOneAndErrno43) {
  char path[] = "/tmp/mqz7-fstat-XXXXXX";
  int closed = mkstemp(path);
  ASSERT_GE(closed, 0);
  close(closed);
  std::remove(path);
  for (int handle : {-1, closed, 99999}) {
    crt::errno_ = 0;
    crt::FileStatus status{7, 7};
    EXPECT_EQ(crt::fstat(handle, &status), -1) << handle;
    EXPECT_EQ(crt::errno_, 43) << handle;
    EXPECT_EQ(status.lastWriteTime, 7) << "left alone";
  }
}

// A pipe has no status record: -1 with errno 43; a character device has one
// without size or times.
TEST(Fstat, RefusesAPipeAndGivesADeviceNoTimes) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  crt::errno_ = 0;
  crt::FileStatus status{7, 7};
  EXPECT_EQ(crt::fstat(ends[0], &status), -1);
  EXPECT_EQ(crt::errno_, 43);
  EXPECT_EQ(status.lastWriteTime, 7) << "left alone";
  close(ends[0]);
  close(ends[1]);
  int device = open("/dev/null", O_RDONLY);
  ASSERT_GE(device, 0);
  EXPECT_EQ(crt::fstat(device, &status), 0);
  EXPECT_EQ(status.lastWriteTime, 0);
  EXPECT_EQ(status.size, 0u);
  close(device);
}

}  // namespace
