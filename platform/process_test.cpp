/*
 * Exercises the host's path, environment, process-end and raw-output services. The path and
 * environment tests change variables through ScopedEnv, which puts the old values back when its
 * scope ends, so one case does not leak into the next. The process-end test needs a child process,
 * since the call it makes does not return, and the output test needs a second thread to drain the
 * pipe while the main thread writes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform_test_support.h"
#include "vtx.h"

namespace {

TEST(HostPath, TurnsBackslashesIntoSlashes) {
  const struct {
    const char* veltix;
    const char* host;
  } cases[] = {
      {"C:\\DIR\\FILE.C", "C:/DIR/FILE.C"},
      {"dir/sub\\file", "dir/sub/file"},
      {"\\\\", "//"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(vtxHostPath(c.veltix), c.host) << c.veltix;
  EXPECT_EQ(vtxHostPath(nullptr), "");
}

TEST(TempFilePath, TakesTheFirstDirectoryOfTmp) {
  const struct {
    const char* tmp;  // null: unset
    const char* path;
    VtxRc rc;
  } cases[] = {
      {nullptr, "S.w", VTX_RC_OK},
      {"", "S.w", VTX_RC_OK},
      {"c:\\tmp", "c:\\tmp\\S.w", VTX_RC_OK},
      {"c:\\tmp\\", "c:\\tmp\\S.w", VTX_RC_OK},
      {"a;b", "a\\S.w", VTX_RC_OK},
      {"\"q;d\";x", "q;d\\S.w", VTX_RC_OK},
      {"\"open", "", VTX_RC_INVALID_NAME},
  };
  for (const auto& c : cases) {
    // Lives for one pass of the loop, so the next case starts from the TMP the program was given.
    ScopedEnv tmp("TMP", c.tmp);
    std::string path;
    EXPECT_EQ(vtxTempFilePath("S.w", 261, &path), c.rc) << (c.tmp ? c.tmp : "unset");
    if (c.rc == VTX_RC_OK) {
      EXPECT_EQ(path, c.path) << (c.tmp ? c.tmp : "unset");
    }
  }
  // Directory, name and terminator must stay below the limit.
  ScopedEnv tmp("TMP", std::string(255, 'd').c_str());
  std::string path;
  // 255 + 4 + 1 = 260 stays below 261; the fifth letter of the next name brings the sum to 261.
  EXPECT_EQ(vtxTempFilePath("abcd", 261, &path), VTX_RC_OK);
  EXPECT_EQ(vtxTempFilePath("abcde", 261, &path), VTX_RC_FILENAME_TOO_LONG);
}

TEST(ScanEnv, FindsSetVariablesOnly) {
  ScopedEnv set("MQZ7_PLATFORM_TEST_SET", "a;b");
  ScopedEnv empty("MQZ7_PLATFORM_TEST_EMPTY", "");
  ScopedEnv unset("MQZ7_PLATFORM_TEST_UNSET", nullptr);
  const char* value = nullptr;
  EXPECT_EQ(vtxScanEnv("MQZ7_PLATFORM_TEST_SET", &value), VTX_RC_OK);
  EXPECT_STREQ(value, "a;b");
  // A variable set to nothing counts as found, unlike one that is unset.
  EXPECT_EQ(vtxScanEnv("MQZ7_PLATFORM_TEST_EMPTY", &value), VTX_RC_OK);
  EXPECT_STREQ(value, "");
  EXPECT_EQ(vtxScanEnv("MQZ7_PLATFORM_TEST_UNSET", &value), VTX_RC_ENVVAR_NOT_FOUND);
  // The scan clears the result before it looks, so the empty string from the call above does not
  // survive the failure.
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(vtxScanEnv("", &value), VTX_RC_ENVVAR_NOT_FOUND);
  EXPECT_EQ(vtxScanEnv(nullptr, &value), VTX_RC_INVALID_PARAMETER);
}

// "A=B" must not find the variable A whose value starts with "B=".
TEST(ScanEnv, NameWithEqualsSignIsNotFound) {
  ScopedEnv set("MQZ7_PLATFORM_TEST_EQ", "B=value");
  const char* value = nullptr;
  EXPECT_EQ(vtxScanEnv("MQZ7_PLATFORM_TEST_EQ=B", &value), VTX_RC_ENVVAR_NOT_FOUND);
}

void exitAfterBufferedOutput() {
  // Registered in the death test's child only. It writes to stderr because that is the stream the
  // death test matches against.
  std::atexit([] { std::fputs("exit function ran\n", stderr); });
  std::fputs("buffered", stdout);
  vtxExitProcess(7);
}

TEST(ExitProcessDeathTest, EndsAtOnceWithTheCode) {
  EXPECT_EXIT(exitAfterBufferedOutput(), testing::ExitedWithCode(7),
              testing::Not(testing::HasSubstr("exit function ran")));
}

TEST(WriteSafe, WritesEveryByte) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // More than a pipe holds, so that the writer waits for the reader.
  const std::string text(256 * 1024, 'x');
  std::string received;
  // The reader must be running before the write starts, or the writer would block for good once
  // the pipe is full.
  std::thread reader([&] {
    char chunk[4096];
    ssize_t n;
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0)
      received.append(chunk, static_cast<size_t>(n));
  });
  vtxWriteSafe(fds[1], text.data(), text.size());
  // Null text writes nothing whatever the length, so the bytes received must still equal the text.
  vtxWriteSafe(fds[1], nullptr, 5);
  // Closing the write end gives the reader its end of file; without it read would keep waiting and
  // join would not return.
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_EQ(received, text);
}

}  // namespace
