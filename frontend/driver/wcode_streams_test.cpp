#include "driver/wcode_streams.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "byte_access.h"
#include "driver/frontend_main.h"
#include "driver/wcode_outputs.h"
#include "shared_stream_header.h"

namespace {

constexpr char tagVariable[] = "MQZ7_STREAMS_TEST_TAG";

// A death statement runs in a fresh copy of this program that repeats the test up to
// the statement. Names built from the first process's id, handed on in the
// environment, are the same in both copies, so the parent removes what either made.
const std::string& runTag() {
  static const std::string tag = [] {
    if (const char* inherited = std::getenv(tagVariable)) return std::string(inherited);
    std::string own = std::to_string(getpid());
    setenv(tagVariable, own.c_str(), 1);
    return own;
  }();
  return tag;
}

std::string testName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

std::string blockVeltixName(const std::string& name) { return "\\SHAREMEM\\" + name; }

// The reporter prints on standard output; a death test matches the captured stderr.
void startReporter() {
  std::fflush(stdout);
  dup2(2, 1);
  initFrontEnd();
  initDiagnostics();
}

std::string fatal(const char* id) { return std::string("severe error ") + id + ":"; }

std::vector<uint8_t> pattern(uint32_t length, uint32_t first) {
  std::vector<uint8_t> bytes(length);
  for (uint32_t i = 0; i < length; ++i) bytes[i] = uint8_t(first + i * 7);
  return bytes;
}

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (const char* tmp = std::getenv("TMP")) savedTmp_ = tmp;
    hadTmp_ = std::getenv("TMP") != nullptr;
    dir_ = "/tmp/mqz7-streams-" + runTag() + "-" + testName();
    mkdir(dir_.c_str(), 0700);  // a death test's copy finds it made
    setenv("TMP", dir_.c_str(), 1);
  }
  void TearDown() override {
    for (const Block& block : blocks_) {
      if (block.base) vtxFreeMem(block.base);
      vtxRemoveSharedMem(blockVeltixName(block.name).c_str());
    }
    std::filesystem::remove_all(dir_);
    if (hadTmp_) setenv("TMP", savedTmp_.c_str(), 1);
    else unsetenv("TMP");
  }

  // Unique within the run, and the same in a death test's copy.
  std::string newName() {
    std::string name = "S" + runTag() + "." + testName() + "." + std::to_string(++counter_);
    blocks_.push_back({name, nullptr});
    return name;
  }
  // The driver's part: a block with the capacity at offset 4 (a death test's copy
  // attaches to the block its parent made).
  uint8_t* makeBlock(const std::string& name, uint32_t size, uint32_t capacity) {
    std::string veltix = blockVeltixName(name);
    void* base = nullptr;
    VtxRc rc = vtxAllocSharedMem(veltix.c_str(), size, &base);
    uint32_t existing = 0;
    if (rc == VTX_RC_ALREADY_EXISTS) rc = vtxGetSharedMem(veltix.c_str(), &base, &existing);
    EXPECT_EQ(rc, VTX_RC_OK) << name;
    for (Block& block : blocks_)
      if (block.name == name) block.base = base;
    auto* bytes = static_cast<uint8_t*>(base);
    if (bytes && size >= 8) storeU32(bytes + 4, capacity);
    return bytes;
  }
  std::string hostPath(const std::string& name) const { return dir_ + "/" + name; }
  std::vector<uint8_t> readFile(const std::string& name) const {
    std::ifstream in(hostPath(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // A file of the temporary directory that takes no bytes (a death test's copy finds
  // it made).
  void pointAtFullDevice(const std::string& name) const {
    std::error_code error;
    std::filesystem::create_symlink("/dev/full", hostPath(name), error);
  }

  struct Block {
    std::string name;
    void* base;
  };
  std::vector<Block> blocks_;
  std::string dir_;
  int counter_ = 0;
  std::string savedTmp_;
  bool hadTmp_ = false;
};

using StreamDeathTest = StreamTest;

struct SpillCase {
  uint32_t capacity;
  std::vector<uint32_t> writes;
};

TEST_F(StreamTest, BlockTakesWhatFitsAndTheSpillFileTheRest) {
  const SpillCase cases[] = {
      {12, {5, 0, 3}},            // no room at all: the first write spills
      {52, {100, 7}},             // 40 bytes of room: block exactly full, 60 bytes spill
      {42, {12, 12, 12, 12}},     // the third record straddles the end of the block
      {36, {12, 12}},             // exactly full: nothing spills
      {36, {12, 12, 1}},          // the next byte does
      {64, {0, 10, 0}},           // empty writes take nothing
  };
  constexpr uint32_t blockSize = 64;
  for (const SpillCase& c : cases) {
    SCOPED_TRACE("capacity " + std::to_string(c.capacity));
    std::string name = newName();
    uint8_t* block = makeBlock(name, blockSize, c.capacity);
    ASSERT_NE(block, nullptr);
    SharedStreamHeader header{block};
    header.setWord0(0xFFFFFFFF);
    std::memset(block + 8, 0x77, 4);

    WcodeOutputStream* stream = openOutputStream(name.c_str(), true, 65536);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->file, nullptr);
    EXPECT_EQ(header.word0(), 0u);
    EXPECT_EQ(header.endOffset(), sharedStreamHeaderSize);
    EXPECT_FALSE(header.spilled());

    std::vector<uint8_t> written;
    for (uint32_t length : c.writes) {
      std::vector<uint8_t> bytes = pattern(length, uint32_t(written.size()));
      EXPECT_EQ(writeOutputStream(bytes.data(), length, stream), length);
      written.insert(written.end(), bytes.begin(), bytes.end());
    }
    closeOutputStream(stream);

    uint32_t inBlock = std::min<uint32_t>(uint32_t(written.size()), c.capacity - 12);
    bool spilled = written.size() > inBlock;
    EXPECT_EQ(header.endOffset(), sharedStreamHeaderSize + inBlock);
    EXPECT_EQ(header.spilled(), spilled);
    EXPECT_EQ(block[9], 0x77);
    EXPECT_EQ(block[11], 0x77);
    EXPECT_EQ(std::vector<uint8_t>(header.data(), header.data() + inBlock),
              std::vector<uint8_t>(written.begin(), written.begin() + inBlock));
    EXPECT_EQ(std::filesystem::exists(hostPath(name)), spilled);
    if (spilled) {
      EXPECT_EQ(readFile(name), std::vector<uint8_t>(written.begin() + inBlock, written.end()));
    }
  }
}

TEST_F(StreamTest, FileStreamIsAFileInTmpAndNoBlock) {
  std::string name = newName();
  WcodeOutputStream* stream = openOutputStream(name.c_str(), false, 65536);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->block, nullptr);
  std::vector<uint8_t> first = pattern(300, 1), second = pattern(5, 9);
  EXPECT_EQ(writeOutputStream(first.data(), 300, stream), 300u);
  EXPECT_EQ(writeOutputStream(second.data(), 0, stream), 0u);
  EXPECT_EQ(writeOutputStream(second.data(), 5, stream), 5u);
  closeOutputStream(stream);
  first.insert(first.end(), second.begin(), second.end());
  EXPECT_EQ(readFile(name), first);
  void* base = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(vtxGetSharedMem(blockVeltixName(name).c_str(), &base, &size), VTX_RC_FILE_NOT_FOUND);
}

TEST_F(StreamTest, SpillPathIsInTheFirstTmpDirectory) {
  const struct {
    const char* tmp;  // null: unset
    const char* path;
  } cases[] = {
      {nullptr, "N.w"},
      {"c:\\tmp", "c:\\tmp\\N.w"},
      {"c:\\tmp\\", "c:\\tmp\\N.w"},
      {"\"c:\\my;dir\";d:\\x", "c:\\my;dir\\N.w"},
      {"a;b", "a\\N.w"},
  };
  for (const auto& c : cases) {
    if (c.tmp) setenv("TMP", c.tmp, 1);
    else unsetenv("TMP");
    char buffer[spillPathLimit];
    outputSpillPath(buffer, sizeof buffer, "N.w");
    EXPECT_STREQ(buffer, c.path) << (c.tmp ? c.tmp : "unset");
  }
  // 255 + '\' + 4 characters: the longest path that fits.
  setenv("TMP", std::string(255, 'd').c_str(), 1);
  char buffer[spillPathLimit];
  outputSpillPath(buffer, sizeof buffer, "abcd");
  EXPECT_EQ(std::strlen(buffer), 260u);
}

TEST_F(StreamDeathTest, MalformedOrLongTmpEndsTheRun) {
  const std::string tmps[] = {"\"c:\\open;x", std::string(255, 'd')};
  for (const std::string& tmp : tmps) {
    EXPECT_EXIT(
        {
          startReporter();
          setenv("TMP", tmp.c_str(), 1);
          char buffer[spillPathLimit];
          outputSpillPath(buffer, sizeof buffer, "abcde");
        },
        ::testing::ExitedWithCode(12), fatal("KJT0634"))
        << tmp;
  }
}

TEST_F(StreamDeathTest, BlockThatIsMissingOrDoesNotHoldItsCapacityEndsTheRun) {
  const struct {
    uint32_t size;  // 0: no block
    uint32_t capacity;
  } cases[] = {{0, 0}, {64, 11}, {64, 65}, {4, 12}};
  for (const auto& c : cases) {
    std::string name = newName();
    if (c.size) makeBlock(name, c.size, c.capacity);
    EXPECT_EXIT(
        {
          startReporter();
          openOutputStream(name.c_str(), true, 65536);
        },
        ::testing::ExitedWithCode(12), fatal("KJT0632"))
        << c.size << " " << c.capacity;
  }
}

TEST_F(StreamDeathTest, FileOrSpillFileThatCannotBeOpenedEndsTheRun) {
  std::string name = newName();
  makeBlock(name, 64, 12);
  setenv("TMP", (dir_ + "/missing").c_str(), 1);
  // The stream path names no file: the text reads well without one.
  EXPECT_EXIT(
      {
        startReporter();
        openOutputStream(name.c_str(), false, 0);
      },
      ::testing::ExitedWithCode(12),
      fatal("KJT0632") + " The shared memory or file for the driver block or a W-code stream "
                         "cannot be opened\\.\n");
  EXPECT_EXIT(
      {
        startReporter();
        WcodeOutputStream* stream = openOutputStream(name.c_str(), true, 0);
        writeOutputStream("x", 1, stream);
      },
      ::testing::ExitedWithCode(12), fatal("KJT0632"));
}

TEST_F(StreamDeathTest, FailedWriteEndsTheRun) {
  std::string name = newName();
  makeBlock(name, 64, 12);
  pointAtFullDevice(name);
  for (bool sharedMemory : {false, true}) {
    EXPECT_EXIT(
        {
          startReporter();
          WcodeOutputStream* stream = openOutputStream(name.c_str(), sharedMemory, 0);
          std::vector<uint8_t> bytes(65536);  // more than the file's buffer
          writeOutputStream(bytes.data(), uint32_t(bytes.size()), stream);
        },
        ::testing::ExitedWithCode(12), fatal("KJT0635"))
        << (sharedMemory ? "spill file" : "file stream");
  }
}

TEST_F(StreamDeathTest, FailedCloseEndsTheRun) {
  std::string name = newName();
  pointAtFullDevice(name);
  EXPECT_EXIT(
      {
        startReporter();
        WcodeOutputStream* stream = openOutputStream(name.c_str(), false, 0);
        writeOutputStream("x", 1, stream);  // buffered: fails at the close
        closeOutputStream(stream);
      },
      ::testing::ExitedWithCode(12), fatal("KJT0633"));
}

// The fatal path closes the streams with closing records; the stream whose spill path
// failed must not try to spill again.
TEST_F(StreamDeathTest, SpillPathFailureIsReportedOnce) {
  std::string name = newName();
  makeBlock(name, 64, 12);
  EXPECT_EXIT(
      {
        startReporter();
        wcodeStreamTable.streams[0] = openOutputStream(name.c_str(), true, 0);
        setenv("TMP", "\"open", 1);
        writeOutputStream("x", 1, wcodeStreamTable.streams[0]);
      },
      ::testing::ExitedWithCode(12), "^\\(0:0\\) : " + fatal("KJT0634") + "[^\n]*\n$");
}

}  // namespace
