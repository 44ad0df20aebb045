/*
 * Runs vtxGetMessage against small message files written for the tests. The fixture puts its file
 * in the second of two DPATH directories; retrieve makes the call with a guard byte behind the
 * buffer and returns the code with the text, which the tests compare. Only the test of bad
 * arguments calls directly, since it has to pass null pointers that retrieve would not.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform_test_support.h"
#include "vtx.h"

namespace {

constexpr char kFileName[] = "TEST.MSG";

// The lines probe the parser: a CR LF ending, an empty text after "0004 ", a number without its
// space, a fifth digit, an indent, a repeated number and a last line without '\n'.
constexpr char kMessages[] =
    "Comments and blank lines are no messages.\n"
    "\n"
    "0001 plain text\n"
    "0002 %1 and %2 here\r\n"
    "0003 keep %3, 100% and %0\n"
    "0004 \n"
    "12345 five digits\n"
    " 0006 indented\n"
    "0007\n"
    "0001 a second text for 1\n"
    "0008 last line without an end";

struct Retrieval {
  VtxRc rc;
  std::string text;
};

Retrieval retrieve(uint32_t number, std::vector<const char*> inserts, const char* file = kFileName,
                   uint32_t bufferSize = 200) {
  // The extra '#' shows a write past bufferSize, and keeps data() pointing at real storage when
  // bufferSize is 0.
  std::vector<char> buffer(bufferSize + 1, '#');
  // A value no call should leave behind: if length is not set, the check below fails and the text
  // is taken as empty instead of being read out of bounds.
  uint32_t length = UINT32_MAX;
  VtxRc rc = vtxGetMessage(inserts.data(), static_cast<uint32_t>(inserts.size()), buffer.data(),
                           bufferSize, number, file, &length);
  EXPECT_LE(length, bufferSize);
  EXPECT_EQ(buffer[bufferSize], '#') << "written past the buffer";
  return {rc, std::string(buffer.data(), length <= bufferSize ? length : 0)};
}

// A message file in one of two DPATH directories; an empty entry is skipped.
class GetMessage : public testing::Test {
 protected:
  GetMessage() : dpath_("DPATH", (empty_.path() + ";;" + dir_.path()).c_str()) {
    dir_.write(kFileName, kMessages);
  }
  // Members are built in the order declared, and dpath_ takes its value from both directories'
  // paths, so it has to stay last.
  TempDir empty_;
  TempDir dir_;
  ScopedEnv dpath_;
};

struct MessageCase {
  uint32_t number;
  std::vector<const char*> inserts;
  VtxRc rc;
  const char* text;
};

TEST_F(GetMessage, FillsMarkersFromInserts) {
  // Number 1234 must not match the line "12345 five digits". The insert "%2" must come out
  // literally instead of being replaced by "B", and ten inserts are one more than allowed.
  const MessageCase cases[] = {
      {1, {}, VTX_RC_OK, "plain text"},
      {2, {"A", "B"}, VTX_RC_OK, "A and B here"},
      {2, {"%2", "B"}, VTX_RC_OK, "%2 and B here"},
      {2, {"only"}, VTX_RC_OK, "only and %2 here"},
      {2, {}, VTX_RC_OK, "%1 and %2 here"},
      {3, {"a", "b"}, VTX_RC_OK, "keep %3, 100% and %0"},
      {3, {"a", "b", "c"}, VTX_RC_OK, "keep c, 100% and %0"},
      {4, {}, VTX_RC_OK, ""},
      {8, {}, VTX_RC_OK, "last line without an end"},
      {1234, {}, VTX_RC_NO_SUCH_MESSAGE, ""},
      {6, {}, VTX_RC_NO_SUCH_MESSAGE, ""},
      {7, {}, VTX_RC_NO_SUCH_MESSAGE, ""},
      {9999, {}, VTX_RC_NO_SUCH_MESSAGE, ""},
      {1, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, VTX_RC_TOO_MANY_INSERTS, ""},
  };
  for (const MessageCase& c : cases) {
    Retrieval got = retrieve(c.number, c.inserts);
    EXPECT_EQ(got.rc, c.rc) << c.number;
    EXPECT_EQ(got.text, c.text) << c.number;
  }
}

TEST_F(GetMessage, CutsATextLongerThanTheBuffer) {
  Retrieval cut = retrieve(1, {}, kFileName, 5);
  EXPECT_EQ(cut.rc, VTX_RC_MESSAGE_TOO_LONG);
  EXPECT_EQ(cut.text, "plain");
  // "plain text" is exactly 10 bytes; it fits because no room is needed for a terminating null.
  Retrieval exact = retrieve(1, {}, kFileName, 10);
  EXPECT_EQ(exact.rc, VTX_RC_OK);
  EXPECT_EQ(exact.text, "plain text");
  EXPECT_EQ(retrieve(1, {}, kFileName, 0).rc, VTX_RC_MESSAGE_TOO_LONG);
  // The cut applies to the filled text, "a longer insert and B here", of which 12 bytes remain.
  EXPECT_EQ(retrieve(2, {"a longer insert", "B"}, kFileName, 12).text, "a longer ins");
}

TEST_F(GetMessage, MissingFile) {
  EXPECT_EQ(retrieve(1, {}, "NONE.MSG").rc, VTX_RC_FILE_NOT_FOUND);
  // An empty name leaves only directory paths to test, and those are not regular files.
  EXPECT_EQ(retrieve(1, {}, "").rc, VTX_RC_FILE_NOT_FOUND);
  // Leaves the program's directory as the only place to search, so the test relies on no TEST.MSG
  // lying there.
  ScopedEnv noDpath("DPATH", nullptr);
  EXPECT_EQ(retrieve(1, {}).rc, VTX_RC_FILE_NOT_FOUND);
}

TEST_F(GetMessage, NameWithASlashIsAPath) {
  std::string veltixPath = dir_.path() + "/" + kFileName;
  // The same path spelled with backslashes. DPATH is out of the way below, so a hit can only come
  // from the name itself.
  for (char& c : veltixPath) c = c == '/' ? '\\' : c;
  ScopedEnv noDpath("DPATH", nullptr);
  EXPECT_EQ(retrieve(1, {}, veltixPath.c_str()).text, "plain text");
  EXPECT_EQ(retrieve(1, {}, (dir_.path() + "/" + kFileName).c_str()).text, "plain text");
  EXPECT_EQ(retrieve(1, {}, (empty_.path() + "/" + kFileName).c_str()).rc, VTX_RC_FILE_NOT_FOUND);
}

TEST_F(GetMessage, RewrittenFileIsReadAgain) {
  EXPECT_EQ(retrieve(1, {}).text, "plain text");
  // The new contents are shorter, so the size alone gives the change away even if both writes
  // carry the same modification time.
  dir_.write(kFileName, "0001 the new text\n");
  EXPECT_EQ(retrieve(1, {}).text, "the new text");
  // Message 2 was in the old contents only; finding it would mean the reload had merged the two
  // versions.
  EXPECT_EQ(retrieve(2, {}).rc, VTX_RC_NO_SUCH_MESSAGE);
}

TEST_F(GetMessage, RejectsBadArguments) {
  // Each call below spoils one argument and keeps the others valid. The null buffer is refused
  // because its size is 8, and the null inserts because their count is 2.
  char buffer[8];
  uint32_t length = 0;
  EXPECT_EQ(vtxGetMessage(nullptr, 0, buffer, 8, 1, nullptr, &length), VTX_RC_INVALID_PARAMETER);
  EXPECT_EQ(vtxGetMessage(nullptr, 0, buffer, 8, 1, kFileName, nullptr), VTX_RC_INVALID_PARAMETER);
  EXPECT_EQ(vtxGetMessage(nullptr, 0, nullptr, 8, 1, kFileName, &length), VTX_RC_INVALID_PARAMETER);
  EXPECT_EQ(vtxGetMessage(nullptr, 2, buffer, 8, 1, kFileName, &length), VTX_RC_INVALID_PARAMETER);
}

std::string programDirectory() {
  char path[PATH_MAX];
  // readlink adds no terminating null, so the string is built from the returned length.
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "";
  return std::filesystem::path(std::string(path, static_cast<size_t>(length)))
      .parent_path()
      .string();
}

// A file beside the program, removed again at the end of the test.
class ProgramDirFile {
 public:
  ProgramDirFile(const std::string& name, const std::string& contents)
      : path_(programDirectory() + "/" + name) {
    std::ofstream(path_, std::ios::binary) << contents;
  }
  ~ProgramDirFile() { std::remove(path_.c_str()); }
  // A copy would delete the file when it went away, while the original still needed it.
  ProgramDirFile(const ProgramDirFile&) = delete;
  ProgramDirFile& operator=(const ProgramDirFile&) = delete;

 private:
  std::string path_;
};

TEST(GetMessageLookup, DpathComesBeforeTheProgramDirectory) {
  // The process id keeps test runs side by side from sharing a file in the program's directory.
  const std::string name = "PLATFORM_TEST_" + std::to_string(getpid()) + ".MSG";
  ProgramDirFile besideProgram(name, "0001 beside the program\n");
  TempDir dpathDir;
  {
    // The DPATH directory is still empty here, so the search has to go on to the program's
    // directory.
    ScopedEnv dpath("DPATH", dpathDir.path().c_str());
    EXPECT_EQ(retrieve(1, {}, name.c_str()).text, "beside the program");
  }
  dpathDir.write(name, "0001 in DPATH\n");
  ScopedEnv dpath("DPATH", dpathDir.path().c_str());
  // Both files exist now. The cache goes by full path, so the entry from the first call cannot
  // answer for this one.
  EXPECT_EQ(retrieve(1, {}, name.c_str()).text, "in DPATH");
}

}  // namespace
