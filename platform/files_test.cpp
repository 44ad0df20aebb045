/*
 * Runs the file services of vtx.h against the host's real file system and compares return codes,
 * output arguments and the host's own view of the result. Tests that need files make them in a
 * TempDir, and output arguments often start at an odd value, so that a call which leaves them
 * alone is noticed. A handle is used as a host descriptor in both directions: vtxRead takes one
 * from open, and fstat takes one from vtxCreateFile. The current directory and the descriptor
 * limit belong to the whole process, so the tests that change them put them back.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform_test_support.h"
#include "vtx.h"

namespace {

// Works on its own copy, so the caller's path keeps its slashes for host calls: "/t/a.c" comes
// back as "\t\a.c".
std::string veltixForm(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

TEST(Files, OpenReadsTheWholeFileThenTheEnd) {
  TempDir dir;
  std::string path = dir.write("a.c", "int x;\n");
  VtxHandle handle = -1;
  // Either slash reaches the file.
  ASSERT_EQ(vtxOpenRead(veltixForm(path).c_str(), &handle), VTX_RC_OK);
  char buffer[16] = {};
  uint32_t got = 99;
  ASSERT_EQ(vtxRead(handle, buffer, sizeof buffer, &got), VTX_RC_OK);
  EXPECT_EQ(std::string(buffer, got), "int x;\n");
  // The first read took all 7 bytes, so this one succeeds with a count of 0: the end is told by
  // the count, not by an error code.
  ASSERT_EQ(vtxRead(handle, buffer, sizeof buffer, &got), VTX_RC_OK);
  EXPECT_EQ(got, 0u) << "the end of the file";
  EXPECT_EQ(vtxClose(handle), VTX_RC_OK);
}

TEST(Files, OpenFailuresGiveTheirCodes) {
  TempDir dir;
  dir.write("f", "x");
  const struct {
    std::string path;
    VtxRc rc;
  } cases[] = {
      {dir.path() + "/missing.c", VTX_RC_FILE_NOT_FOUND},
      {dir.path() + "/f/below.c", VTX_RC_PATH_NOT_FOUND},
      {dir.path(), VTX_RC_ACCESS_DENIED},  // a directory
      {"", VTX_RC_FILE_NOT_FOUND},
      {dir.path() + "/" + std::string(5000, 'n'), VTX_RC_FILENAME_TOO_LONG},
  };
  for (const auto& c : cases) {
    // Starts at 7 because a failed open must itself store -1.
    VtxHandle handle = 7;
    EXPECT_EQ(vtxOpenRead(c.path.c_str(), &handle), c.rc) << c.path.substr(0, 80);
    EXPECT_EQ(handle, -1);
  }
}

TEST(Files, HandlesThatAreNotOpenAreInvalid) {
  TempDir dir;
  VtxHandle handle = -1;
  ASSERT_EQ(vtxOpenRead(dir.write("a", "x").c_str(), &handle), VTX_RC_OK);
  ASSERT_EQ(vtxClose(handle), VTX_RC_OK);
  char byte;
  uint32_t got = 5;
  VtxFileInfo info{};
  // The closed handle stays invalid only while nothing reuses its number, so the loop must not
  // open anything.
  for (VtxHandle bad : {handle, VtxHandle(-1), VtxHandle(100000)}) {
    EXPECT_EQ(vtxRead(bad, &byte, 1, &got), VTX_RC_INVALID_HANDLE) << bad;
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(vtxQueryFileInfo(bad, &info), VTX_RC_INVALID_HANDLE) << bad;
    EXPECT_EQ(vtxClose(bad), VTX_RC_INVALID_HANDLE) << bad;
  }
}

TEST(Files, ReadErrorIsNotTheEnd) {
  // Reading a directory's descriptor fails on the host: the caller must see a failure.
  TempDir dir;
  // Opened by the host, since vtxOpenRead refuses a directory with VTX_RC_ACCESS_DENIED and would
  // give no handle to read from.
  int fd = open(dir.path().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char buffer[8];
  uint32_t got = 3;
  EXPECT_EQ(vtxRead(fd, buffer, sizeof buffer, &got), VTX_RC_ACCESS_DENIED);
  EXPECT_EQ(got, 0u);
  close(fd);
}

TEST(Files, InfoGivesSizeAndLastWriteTime) {
  TempDir dir;
  std::string path = dir.write("t.h", std::string(5000, 'x'));
  // Access time first, then modification time; they differ so that a mix-up of the two would show.
  utimbuf times{1000000000, 1678000089};
  ASSERT_EQ(utime(path.c_str(), &times), 0);
  VtxHandle handle = -1;
  ASSERT_EQ(vtxOpenRead(path.c_str(), &handle), VTX_RC_OK);
  VtxFileInfo info{};
  ASSERT_EQ(vtxQueryFileInfo(handle, &info), VTX_RC_OK);
  EXPECT_EQ(info.size, 5000u);
  EXPECT_EQ(info.lastWriteTime, 1678000089);
  vtxClose(handle);
}

TEST(Files, FullNameIsAbsoluteAndResolved) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() + "/sub");
  dir.write("sub/h.h", "");
  // Resolves symbolic links as well as dots, so the comparison holds even when the temporary
  // directory is reached through a link. The file must exist by now.
  std::string full = std::filesystem::canonical(dir.path() + "/sub/h.h").string();
  char buffer[512];
  ASSERT_EQ(vtxQueryPathInfo(veltixForm(dir.path() + "/sub/../sub/./h.h").c_str(), buffer,
                             sizeof buffer),
            VTX_RC_OK);
  EXPECT_EQ(std::string(buffer), full);
  // Exactly the room for the name and its terminator, and one byte less.
  EXPECT_EQ(vtxQueryPathInfo(full.c_str(), buffer, uint32_t(full.size() + 1)), VTX_RC_OK);
  // The marks show what the failing call touches. The byte checked below is the last one inside
  // the stated room, so a name cut off to fill that room would show too.
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(vtxQueryPathInfo(full.c_str(), buffer, uint32_t(full.size())), VTX_RC_BUFFER_OVERFLOW);
  EXPECT_EQ(buffer[full.size() - 1], '#') << "nothing written past the buffer";
  EXPECT_EQ(vtxQueryPathInfo((dir.path() + "/none.h").c_str(), buffer, sizeof buffer),
            VTX_RC_FILE_NOT_FOUND);
}

TEST(Files, PathSearchTakesTheFirstDirectoryThatHoldsTheFile) {
  TempDir dir;
  for (const char* sub : {"a", "b", "c"}) std::filesystem::create_directory(dir.path() + "/" + sub);
  dir.write("b/x.h", "");
  dir.write("c/x.h", "");
  std::filesystem::create_directory(dir.path() + "/a/x.h");  // a directory does not count
  dir.write("top.h", "");
  const std::string& d = dir.path();
  // The found name is the list entry as written, a backslash unless the entry already ends in a
  // separator, and the name. In ";;d/c\;d/b" the empty entries are passed over and d/c wins by its
  // place in the list, giving "d/c\x.h".
  const struct {
    std::string list;
    const char* name;
    VtxRc rc;
    std::string found;
  } cases[] = {
      {d + "/a;" + d + "/b;" + d + "/c", "x.h", VTX_RC_OK, d + "/b\\x.h"},
      {";;" + d + "/c\\;" + d + "/b", "x.h", VTX_RC_OK, d + "/c\\x.h"},
      {d + "/a", "x.h", VTX_RC_FILE_NOT_FOUND, ""},
      {d + "/c/", "x.h", VTX_RC_OK, d + "/c/x.h"},
      {d, "b\\x.h", VTX_RC_OK, d + "\\b\\x.h"},
      {"", "x.h", VTX_RC_FILE_NOT_FOUND, ""},
  };
  for (const auto& c : cases) {
    // Zeroed for each case, so a search that fails must leave an empty string to match the
    // expected "".
    char buffer[512] = {};
    EXPECT_EQ(vtxSearchPath(c.list.c_str(), c.name, buffer, sizeof buffer), c.rc) << c.list;
    EXPECT_EQ(std::string(buffer), c.found) << c.list;
  }
  // "top.h" and its terminator need only 6 bytes; the directory put in front of it makes the
  // result too long.
  char small[8];
  EXPECT_EQ(vtxSearchPath(d.c_str(), "top.h", small, sizeof small), VTX_RC_BUFFER_OVERFLOW);
}

TEST(Files, PathSearchLooksInTheCurrentDirectoryOnlyWhenListed) {
  TempDir dir;
  std::string here = std::filesystem::current_path().string();
  // The checks that follow are EXPECTs, which do not leave the test, so a failure among them still
  // reaches the line that restores the directory.
  std::filesystem::current_path(dir.path());
  dir.write("cwd.h", "");
  std::filesystem::create_directory(dir.path() + "/e");
  char buffer[512] = {};
  EXPECT_EQ(vtxSearchPath("e", "cwd.h", buffer, sizeof buffer), VTX_RC_FILE_NOT_FOUND);
  // The result keeps the relative entry "." instead of becoming an absolute name.
  EXPECT_EQ(vtxSearchPath("e;.", "cwd.h", buffer, sizeof buffer), VTX_RC_OK);
  EXPECT_STREQ(buffer, ".\\cwd.h");
  std::filesystem::current_path(here);
}

TEST(Files, HandleLimitIsRaisedAndNeverLowered) {
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  EXPECT_EQ(vtxSetMaxFileHandles(3), VTX_RC_OK);
  rlimit after{};
  getrlimit(RLIMIT_NOFILE, &after);
  EXPECT_EQ(after.rlim_cur, before.rlim_cur) << "a smaller count lowers nothing";
  // The soft limit can reach 144 only if the hard limit allows it, so a host with a lower one
  // skips this step.
  if (before.rlim_max == RLIM_INFINITY || before.rlim_max >= 144) {
    EXPECT_EQ(vtxSetMaxFileHandles(144), VTX_RC_OK);
    getrlimit(RLIMIT_NOFILE, &after);
    EXPECT_GE(after.rlim_cur, 144u);
  }
  // One more than the hard limit must be refused. The UINT32_MAX bound keeps the + 1 from wrapping
  // to 0.
  if (before.rlim_max != RLIM_INFINITY && before.rlim_max < UINT32_MAX) {
    EXPECT_EQ(vtxSetMaxFileHandles(uint32_t(before.rlim_max) + 1), VTX_RC_TOO_MANY_OPEN_FILES);
  }
  setrlimit(RLIMIT_NOFILE, &before);
}

TEST(Files, CreatedFileIsWrittenReadBackAndDeleted) {
  TempDir dir;
  std::string path = dir.write("old", "previous contents");
  VtxHandle handle = -1;
  // The third argument decides what happens to an existing file: true replaces it, false gives
  // VTX_RC_ALREADY_EXISTS.
  ASSERT_EQ(vtxCreateFile(veltixForm(path).c_str(), true, true, &handle), VTX_RC_OK);
  uint32_t count = 0;
  ASSERT_EQ(vtxWrite(handle, "abc", 3, &count), VTX_RC_OK);
  EXPECT_EQ(count, 3u);
  // The write left the position behind "abc". Had the old contents survived, reading 8 bytes from
  // offset 1 would give "bcvious " and not "bc".
  ASSERT_EQ(vtxSetFilePosition(handle, 1), VTX_RC_OK);
  char buffer[8] = {};
  ASSERT_EQ(vtxRead(handle, buffer, sizeof buffer, &count), VTX_RC_OK);
  EXPECT_EQ(std::string(buffer, count), "bc") << "a replaced file starts empty";
  EXPECT_EQ(vtxClose(handle), VTX_RC_OK);
  EXPECT_EQ(vtxDeleteFile(path.c_str()), VTX_RC_OK);
  EXPECT_EQ(vtxDeleteFile(path.c_str()), VTX_RC_FILE_NOT_FOUND);
}

TEST(Files, NewOnlyCreationLeavesWhatExistsAlone) {
  TempDir dir;
  std::string file = dir.write("taken", "keep");
  std::string link = dir.path() + "/link";
  // The link's target does not exist, so a creation that followed the link would succeed and make
  // "elsewhere".
  ASSERT_EQ(symlink((dir.path() + "/elsewhere").c_str(), link.c_str()), 0);
  for (const std::string& path : {file, link}) {
    VtxHandle handle = 7;
    EXPECT_EQ(vtxCreateFile(path.c_str(), true, false, &handle), VTX_RC_ALREADY_EXISTS) << path;
    EXPECT_EQ(handle, -1);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/elsewhere")) << "no file behind the link";
  VtxHandle handle = -1;
  ASSERT_EQ(vtxCreateFile((dir.path() + "/new").c_str(), true, false, &handle), VTX_RC_OK);
  struct stat status;
  ASSERT_EQ(fstat(handle, &status), 0);
  // The mask drops the file type bits; what remains must be read and write for the owner alone.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  vtxClose(handle);
  // A missing directory gives VTX_RC_FILE_NOT_FOUND here, while opening a path that runs through a
  // plain file gives VTX_RC_PATH_NOT_FOUND.
  EXPECT_EQ(vtxCreateFile((dir.path() + "/none/new").c_str(), true, false, &handle),
            VTX_RC_FILE_NOT_FOUND);
}

}  // namespace
