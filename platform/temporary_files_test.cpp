/*
 * Tests for output files that replace their target only at commit, and for temporary files that
 * vanish when the process ends. The output file tests run in the test process: create, write,
 * close, then commit, checking the directory before and after. The death tests let a child process
 * create files and end itself, since removal happens only at process end. The parent then reads
 * the directory that both share, and the child's exit code tells a failed setup from the expected
 * end.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform_test_support.h"
#include "vtx.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// alike here.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> namesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(directory)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The assertions return from this helper only, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
// stop as well.
void writeAll(VtxHandle handle, const std::string& text) {
  uint32_t written = 0;
  ASSERT_EQ(vtxWrite(handle, text.data(), uint32_t(text.size()), &written), VTX_RC_OK);
  ASSERT_EQ(written, text.size());
}

// The output goes beside the target and takes its place, and its permissions, only
// when committed; through a link the linked file is replaced and the link stays.
TEST(OutputFile, ReplacesTheTargetOnlyWhenCommitted) {
  struct Case {
    const char* opened;  // the name given: the file itself or a link to it
    bool existing;
  };
  const Case cases[] = {{"out.obj", true}, {"link.obj", true}, {"out.obj", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.opened) + (c.existing ? " existing" : " new"));
    TempDir dir;
    std::string target = dir.path() + "/out.obj";
    if (c.existing) {
      dir.write("out.obj", "old");
      // A new file made without replace is readable by its owner alone, so finding 0640 after the
      // commit shows that the target's mode was carried over.
      chmod(target.c_str(), 0640);
    }
    // The relative link resolves within its own directory. In the last case it dangles until the
    // commit creates out.obj.
    fs::create_symlink("out.obj", dir.path() + "/link.obj");
    VtxOutputFile file;
    // The backslash exercises the Veltix path form, which becomes '/' on the host.
    ASSERT_EQ(vtxCreateOutputFile((dir.path() + "\\" + c.opened).c_str(), &file), VTX_RC_OK);
    EXPECT_NE(file.written, file.target);
    EXPECT_EQ(fs::path(file.written).parent_path(), fs::path(target).parent_path());
    ASSERT_NO_FATAL_FAILURE(writeAll(file.handle, "new"));
    EXPECT_EQ(vtxClose(file.handle), VTX_RC_OK);
    // For a new target the empty string stands for a file that does not exist yet.
    EXPECT_EQ(readAll(target), c.existing ? "old" : "");
    ASSERT_EQ(vtxCommitOutputFile(&file), VTX_RC_OK);
    EXPECT_EQ(readAll(target), "new");
    EXPECT_TRUE(fs::is_symlink(dir.path() + "/link.obj"));
    // Two names are left: the temporary file has become out.obj rather than a third entry.
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"link.obj", "out.obj"}));
    struct stat status;
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    if (c.existing) {
      EXPECT_EQ(status.st_mode & 07777, 0640u);
    }
  }
}

TEST(OutputFile, ADeviceIsWrittenDirectly) {
  VtxOutputFile file;
  ASSERT_EQ(vtxCreateOutputFile("/dev/null", &file), VTX_RC_OK);
  EXPECT_EQ(file.written, "/dev/null");
  EXPECT_EQ(file.target, "/dev/null");
  ASSERT_NO_FATAL_FAILURE(writeAll(file.handle, "gone"));
  EXPECT_EQ(vtxClose(file.handle), VTX_RC_OK);
  EXPECT_EQ(vtxCommitOutputFile(&file), VTX_RC_OK);
  EXPECT_EQ(vtxCreateOutputFile("/nonexistent-directory/out.obj", &file), VTX_RC_FILE_NOT_FOUND);
}

uint32_t endOnTermination(VtxExceptionReport* report, VtxRegistrationRecord*, VtxContextRecord*) {
  if (report->number == VTX_XCPT_SIGNAL) vtxExitProcess(20);
  return 0;
}

enum class End { exit, exitProcess, terminationSignal };

// Makes a temporary file and an output file for target, then ends as told.
[[noreturn]] void makeFilesAndEnd(const std::string& dir, End end) {
  static VtxRegistrationRecord record{nullptr, endOnTermination};
  vtxSetExceptionHandler(&record);
  VtxHandle handle = -1;
  VtxOutputFile file;
  // Three names must exist here: out.obj from the parent, BD1 and the output file's temporary.
  // Otherwise the parent's check for leftovers would prove nothing.
  if (vtxCreateTemporaryFile((dir + "/BD1").c_str(), true, &handle) != VTX_RC_OK ||
      vtxCreateOutputFile((dir + "/out.obj").c_str(), &file) != VTX_RC_OK || namesIn(dir).size() != 3)
    _exit(1);
  if (end == End::exit) std::exit(20);
  if (end == End::exitProcess) vtxExitProcess(20);
  raise(SIGTERM);
  // Reached only if the signal did not end the process; code 1 then fails the parent's expectation
  // of 20.
  _exit(1);
}

// However the process ends, its uncommitted files go and the target stays as it was.
TEST(TemporaryFileDeathTest, UncommittedFilesGoWithTheProcess) {
  for (End end : {End::exit, End::exitProcess, End::terminationSignal}) {
    SCOPED_TRACE(int(end));
    TempDir dir;
    dir.write("out.obj", "old");
    EXPECT_EXIT(makeFilesAndEnd(dir.path(), end), testing::ExitedWithCode(20), "");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.obj"});
    EXPECT_EQ(readAll(dir.path() + "/out.obj"), "old");
  }
}

// A name that was taken already, or that the process gave up, is somebody else's.
[[noreturn]] void leaveOthersFiles(const std::string& dir) {
  VtxHandle handle = -1;
  if (vtxCreateTemporaryFile((dir + "/theirs").c_str(), true, &handle) != VTX_RC_ALREADY_EXISTS) _exit(1);
  if (vtxCreateTemporaryFile((dir + "/BD1").c_str(), true, &handle) != VTX_RC_OK) _exit(1);
  vtxClose(handle);
  if (vtxDeleteFile((dir + "/BD1").c_str()) != VTX_RC_OK) _exit(1);
  // The temporary stream is destroyed at the end of this statement, which flushes the text before
  // vtxExitProcess, where no streams are flushed.
  std::ofstream(dir + "/BD1") << "made by another";
  vtxExitProcess(0);
}

TEST(TemporaryFileDeathTest, FilesOfOthersStay) {
  TempDir dir;
  dir.write("theirs", "theirs");
  EXPECT_EXIT(leaveOthersFiles(dir.path()), testing::ExitedWithCode(0), "");
  EXPECT_EQ(readAll(dir.path() + "/theirs"), "theirs");
  EXPECT_EQ(readAll(dir.path() + "/BD1"), "made by another");
}

}  // namespace
