/*
 * Checks that an input stream delivers its bytes in order from a shared block, from its spill file
 * or from a plain file, and that bad input ends the run with the right message. The fixture points
 * TMP to a directory of the test's own and builds blocks and files there by name; openInputStream
 * then finds them by that same name. Blocks and files must therefore exist before the read that
 * needs them, and TearDown removes them and restores TMP.
 */
#include "reader/input_streams.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/messages.h"
#include "byte_access.h"
#include "vtx.h"

namespace {

// Part of the directory and block names, together with the process id, so that tests running at
// the same time do not meet.
std::string testName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

// The reporter prints on standard output; a death test matches the captured stderr.
void reportOnStderr() {
  // Text still buffered would otherwise come out on standard error after the switch and mix with
  // the message to be matched.
  std::fflush(stdout);
  dup2(2, 1);
}

class InputStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetMessages();
    // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
    if (const char* tmp = std::getenv("TMP")) savedTmp_ = tmp;
    // Kept apart from the value, since an empty TMP and an unset one must be restored differently.
    hadTmp_ = std::getenv("TMP") != nullptr;
    dir_ = "/tmp/mqz7-input-" + std::to_string(getpid()) + "-" + testName();
    std::filesystem::create_directories(dir_);
    setenv("TMP", dir_.c_str(), 1);
  }
  void TearDown() override {
    for (const std::string& name : blocks_) vtxRemoveSharedMem(("\\SHAREMEM\\" + name).c_str());
    std::filesystem::remove_all(dir_);
    if (hadTmp_) setenv("TMP", savedTmp_.c_str(), 1);
    else unsetenv("TMP");
  }

  // A stream block of size bytes holding data after its header, as the writer leaves it.
  std::string block(const std::string& data, bool spilled, uint32_t size = 0,
                    uint32_t endOffset = 0) {
    std::string name = "QWIN" + std::to_string(getpid()) + "." + testName() + "." +
                       std::to_string(blocks_.size());
    // 0 stands for the fitting value: "abcde" gives a size and an end offset of 12 + 5 = 17.
    if (size == 0) size = uint32_t(12 + data.size());
    if (endOffset == 0) endOffset = uint32_t(12 + data.size());
    void* base = nullptr;
    EXPECT_EQ(vtxAllocSharedMem(("\\SHAREMEM\\" + name).c_str(), size, &base), VTX_RC_OK);
    blocks_.push_back(name);
    auto* bytes = static_cast<uint8_t*>(base);
    // A block smaller than the header gets no header at all, since writing one would run past its
    // end.
    if (size >= 12) {
      storeU32(bytes + 4, endOffset);
      bytes[8] = spilled ? 1 : 0;
      std::memcpy(bytes + 12, data.data(), std::min<size_t>(data.size(), size - 12));
    }
    // Gives up only this mapping; the block stays under its name for openInputStream until
    // TearDown removes it.
    vtxFreeMem(base);
    return name;
  }
  // The directory is the one TMP names, so a file with a block's name serves as that block's spill
  // file.
  void file(const std::string& name, const std::string& data) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << data;
  }

  std::string dir_;
  std::vector<std::string> blocks_;

 private:
  std::string savedTmp_;
  bool hadTmp_ = false;
};

// The string is cut to the count returned, so one comparison checks both the count and the bytes.
std::string read(WcodeInputStream* stream, uint32_t count) {
  std::string bytes(count, '\0');
  bytes.resize(readInputStream(bytes.data(), count, stream));
  return bytes;
}

TEST_F(InputStreamTest, ABlockGoesOnInItsSpillFile) {
  std::string name = block("abcde", true);
  file(name, "FGHIJKL");
  WcodeInputStream* stream = openInputStream(name.c_str(), true);
  EXPECT_EQ(read(stream, 3), "abc");
  EXPECT_EQ(read(stream, 4), "deFG");  // the request spans the block's end
  // The spill file has 5 of its 7 bytes left; the read asks for more until the file reports its
  // end, then returns the short count.
  EXPECT_EQ(read(stream, 10), "HIJKL");
  EXPECT_EQ(read(stream, 10), "");
}

// The reads ending on the block's end, a block with only its header, a file stream.
TEST_F(InputStreamTest, TheEndOfAStreamIsAShortCountAndThenNothing) {
  struct Case {
    const char* what;
    std::string data;
    std::vector<uint32_t> reads;
    std::vector<std::string> expected;
  };
  // In the first case the second read empties the block but is complete, so the block is left only
  // by the third read. The fourth then finds neither block nor file and must still return nothing.
  const Case cases[] = {
      {"block ending on a read", "abcdefgh", {4, 4, 4, 4}, {"abcd", "efgh", "", ""}},
      {"block with a short last read", "abcdef", {4, 4, 4}, {"abcd", "ef", ""}},
      {"header only", "", {4, 1}, {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = block(c.data, false);  // the stream keeps the name, as it keeps argv's
    WcodeInputStream* stream = openInputStream(name.c_str(), true);
    for (size_t i = 0; i < c.reads.size(); ++i) EXPECT_EQ(read(stream, c.reads[i]), c.expected[i]);
  }
  file("plain.w", "abcdef");
  WcodeInputStream* stream = openInputStream("plain.w", false);
  EXPECT_EQ(read(stream, 4), "abcd");
  EXPECT_EQ(read(stream, 4), "ef");
  EXPECT_EQ(read(stream, 4), "");
}

// Nothing of the block beyond its mapped size or inside its header is taken for data.
TEST_F(InputStreamTest, BadHeadersAndMissingPlacesEndTheRun) {
  struct Case {
    const char* what;
    uint32_t size, endOffset;
    const char* id;
  };
  // Valid end offsets run from 12, the header's size, to the block's size, so 11 and 33 lie just
  // outside for a block of 32. The block of 8 is refused before its end offset is looked at.
  const Case cases[] = {
      {"end inside the header", 32, 11, "KJT4021"},
      {"end past the block", 32, 33, "KJT4021"},
      {"block smaller than a header", 8, 0, "KJT4021"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = block("", false, c.size, c.endOffset);
    EXPECT_EXIT((reportOnStderr(), openInputStream(name.c_str(), true)),
                testing::ExitedWithCode(16), c.id);
  }
  EXPECT_EXIT((reportOnStderr(), openInputStream("NOSUCHBLOCK", true)),
              testing::ExitedWithCode(16), "KJT4019");
  EXPECT_EXIT((reportOnStderr(), openInputStream("nosuch.w", false)),
              testing::ExitedWithCode(16), "KJT4019");
  // The block says that it goes on in a spill file, but none is written.
  std::string spilledName = block("ab", true);
  WcodeInputStream* spilled = openInputStream(spilledName.c_str(), true);
  // A read that ends exactly on the block's end does not open the spill file yet, so the missing
  // file shows only at the next read.
  EXPECT_EQ(read(spilled, 2), "ab");
  EXPECT_EXIT((reportOnStderr(), read(spilled, 1)), testing::ExitedWithCode(16), "KJT4019");
}

TEST_F(InputStreamTest, TheSpillPathFollowsTmp) {
  struct Case {
    const char* tmp;  // null: unset
    const char* path;
  };
  // Only the first directory of the list counts, quotes keep a semicolon inside it, and a
  // backslash at its end is not doubled. Without a directory the bare name remains.
  const Case cases[] = {
      {"\"d:\\with;semi\";e:\\next", "d:\\with;semi\\s.w"},
      {"d:\\first;e:\\second", "d:\\first\\s.w"},
      {"d:\\ends\\", "d:\\ends\\s.w"},
      {"", "s.w"},
      {nullptr, "s.w"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmp ? c.tmp : "(unset)");
    if (c.tmp) setenv("TMP", c.tmp, 1);
    else unsetenv("TMP");
    char path[261];
    inputSpillPath(path, sizeof path, "s.w");
    EXPECT_STREQ(path, c.path);
    // An empty TMP gives the same path as an unset one, but its value is not null.
    EXPECT_EQ(getEnvironmentValue("TMP") == nullptr, c.tmp == nullptr);
  }
  char path[261];
  // The quote is never closed, which makes the value malformed.
  setenv("TMP", "\"d:\\open", 1);
  EXPECT_EXIT((reportOnStderr(), inputSpillPath(path, sizeof path, "s.w")),
              testing::ExitedWithCode(16), "KJT4023");
  setenv("TMP", std::string(256, 'd').c_str(), 1);  // 256 + 3 + 1 is still below 261
  inputSpillPath(path, sizeof path, "s.w");
  // 256 characters, the backslash and the 3 of the name make 260, which with the terminator fill
  // the buffer exactly.
  EXPECT_EQ(std::strlen(path), 260u);
  // One character more makes the path 261 long and leaves no room for the terminator.
  setenv("TMP", std::string(257, 'd').c_str(), 1);
  EXPECT_EXIT((reportOnStderr(), inputSpillPath(path, sizeof path, "s.w")),
              testing::ExitedWithCode(16), "KJT4023");
}

}  // namespace
