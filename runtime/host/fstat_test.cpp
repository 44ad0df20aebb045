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
  utimbuf times{1000000000, 683683201};  // Sat Aug 31 00:00:01 1991 UTC
  ASSERT_EQ(utime(path, &times), 0);
  VtxHandle handle = -1;
  ASSERT_EQ(vtxOpenRead(path, &handle), VTX_RC_OK);
  crt::errno_ = 0;
  crt::FileStatus status{};
  EXPECT_EQ(crt::fstat(handle, &status), 0);
  EXPECT_EQ(status.lastWriteTime, 683683201);
  EXPECT_EQ(status.size, 3u);
  EXPECT_EQ(crt::errno_, 0) << "untouched on success";
  vtxClose(handle);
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

}  // namespace
