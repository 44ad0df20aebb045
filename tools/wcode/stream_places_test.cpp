// The program's commands over files and shared-memory blocks with spill files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "byte_access.h"
#include "platform_test_support.h"
#include "shared_stream_header.h"
#include "vtx.h"
#include "wcode_command.h"
#include "wcode_format.h"
#include "wcode_text.h"

namespace fs = std::filesystem;

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string asString(const WcodeBytes& bytes) { return {bytes.begin(), bytes.end()}; }

// Records enough to split a small block in the middle of one.
WcodeBytes sampleStream() {
  WcodeBytes stream;
  // Six records of 8 bytes and a closing one of 12 make 60 bytes, the size that the block cases
  // count on. The first two bytes of a record hold its length.
  for (uint32_t symbol = 43; symbol < 49; ++symbol) {
    uint8_t lod[8] = {};
    storeU16(lod, sizeof lod);
    lod[2] = OP_LOD;
    lod[3] = FmtSymRef;
    storeU32(lod + 4, symbol);
    stream.insert(stream.end(), lod, lod + sizeof lod);
  }
  uint8_t eof[12] = {12, 0, OP_EOF, FmtInt2};
  stream.insert(stream.end(), eof, eof + sizeof eof);
  return stream;
}

class WcodeCommand : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    // Each test gets a new fixture object, so the counter is static to keep counting across them.
    // Together with the process id it keeps the block names of tests and of parallel runs apart.
    static int serial = 0;
    block_ = "WCODET" + std::to_string(getpid()) + "." + std::to_string(serial++);
    vtxRemoveSharedMem(veltixBlock().c_str());
  }
  // The block outlives the vtxFreeMem of the program that made it, so it has to be removed by
  // name.
  void TearDown() override { vtxRemoveSharedMem(veltixBlock().c_str()); }

  std::string veltixBlock() const { return "\\SHAREMEM\\" + block_; }
  std::string spillFile() const { return dir_.path() + "/" + block_; }

  int run(const std::vector<std::string>& args) {
    out_.clear();
    err_.clear();
    return runWcode(args, &out_, &err_);
  }

  // The text of the stream as the dump of NAME prints it.
  std::string textOf(const std::string& name, const WcodeBytes& bytes) {
    // The name appears in the text's first line, so it must be the very argument the program is
    // given if the two texts are to match.
    std::string text;
    dumpWcodeStream(name, bytes, &text);
    return text;
  }

  TempDir dir_;
  // Must be declared after dir_, whose path it reads while being constructed. It points the
  // temporary directory at dir_, which is where spillFile() looks for the spill files.
  ScopedEnv tmp_{"TMP", dir_.path().c_str()};
  std::string block_;
  std::string out_, err_;
};

struct BlockCase {
  std::string capacitySuffix;
  uint32_t blockSize;  // for the sample stream of 60 bytes
};

TEST_F(WcodeCommand, BuildsBlocksThatSpillWhatDoesNotFitAndDumpsThemBack) {
  WcodeBytes stream = sampleStream();
  ASSERT_EQ(stream.size(), 60u);
  // The header takes 12 bytes of each block. A capacity of 30 leaves 18 for data, which is two
  // whole records and 2 bytes of the third; 12 leaves none, so all 60 bytes spill.
  const BlockCase cases[] = {
      {"", 72},       // just big enough
      {":72", 72},    // exactly full
      {":30", 30},    // split inside the third record
      {":12", 12},    // no room: everything in the spill file
      {":200", 200},  // room to spare
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.capacitySuffix);
    std::string name = "shm:" + block_;
    std::string text = textOf(name, stream);
    std::string textFile = dir_.write("stream.txt", text);
    ASSERT_EQ(run({"build", textFile, name + c.capacitySuffix}), 0) << err_;

    void* base = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(vtxGetSharedMem(veltixBlock().c_str(), &base, &size), VTX_RC_OK);
    SharedStreamHeader header{static_cast<uint8_t*>(base)};
    uint32_t inBlock = std::min<uint32_t>(c.blockSize - sharedStreamHeaderSize, stream.size());
    EXPECT_EQ(size, c.blockSize);
    EXPECT_EQ(header.word0(), 0u);
    EXPECT_EQ(header.endOffset(), sharedStreamHeaderSize + inBlock);
    EXPECT_EQ(header.spilled(), inBlock < stream.size());
    EXPECT_EQ(WcodeBytes(header.data(), header.data() + inBlock),
              WcodeBytes(stream.begin(), stream.begin() + inBlock));
    vtxFreeMem(base);
    if (inBlock < stream.size()) {
      EXPECT_EQ(readFile(spillFile()),
                asString(WcodeBytes(stream.begin() + inBlock, stream.end())));
    } else {
      EXPECT_FALSE(fs::exists(spillFile()));
    }

    // The dump has to join block and spill file again, since the text must equal that of the
    // unsplit stream.
    EXPECT_EQ(run({"dump", name}), 0) << err_;
    EXPECT_EQ(out_, text);
    // The next case builds under the same name, which fails while the block exists. A spill file
    // left from ":12" would also break the check that ":200" writes none.
    vtxRemoveSharedMem(veltixBlock().c_str());
    fs::remove(spillFile());
  }
}

TEST_F(WcodeCommand, FilesRoundTripAndSectionsGoToTheirOutputs) {
  WcodeBytes first = sampleStream();
  // A record of 5 bytes, then a length word of 0 that belongs to no record. The round trip must
  // keep those two bytes as well.
  WcodeBytes second = {5, 0, OP_BGN, FmtType, 2, 0, 0};  // and a stray zero length
  std::string a = dir_.write("a.w", asString(first));
  std::string b = dir_.write("b.wh", asString(second));
  ASSERT_EQ(run({"dump", a, b}), 0) << err_;
  EXPECT_EQ(out_, textOf(a, first) + textOf(b, second));

  std::string textFile = dir_.write("both.txt", out_);
  std::string a2 = dir_.path() + "/a2.w", b2 = dir_.path() + "/b2.wh";
  // The sections go to the outputs by their order: the text still names a and b, yet the bytes
  // land in a2 and b2.
  ASSERT_EQ(run({"build", textFile, a2, b2}), 0) << err_;
  EXPECT_EQ(readFile(a2), asString(first));
  EXPECT_EQ(readFile(b2), asString(second));
}

struct CommandCase {
  std::vector<std::string> args;
  int code;
  std::string message;  // a part of the standard error
};

TEST_F(WcodeCommand, ReportsUsageAndFailures) {
  std::string text = dir_.write("one.txt", "stream s\n0 ADD FmtBare\nend\n");
  std::string bad = dir_.write("bad.txt", "stream s\n0 ADD FmtBare\n4 FOO FmtBare\nend\n");
  std::string missing = dir_.path() + "/missing";
  // Arguments that cannot be used give the usage code, and a place or text that fails during the
  // work gives the error code. The capacities probe both limits: 11 is one less than the header,
  // and 4294967296 is one more than 32 bits hold. Giving two outputs for a text with one stream
  // counts as a usage fault too.
  const CommandCase cases[] = {
      {{}, wcodeUsageCode, "usage: wcode dump STREAM..."},
      {{"frob", "x"}, wcodeUsageCode, "usage:"},
      {{"dump"}, wcodeUsageCode, "usage:"},
      {{"build", text}, wcodeUsageCode, "usage:"},
      {{"dump", "shm:"}, wcodeUsageCode, "wcode: shm: needs the name of a block"},
      {{"build", text, "shm:" + block_ + ":11"},
       wcodeUsageCode,
       "wcode: capacity 11 must lie between 12"},
      {{"build", text, "shm:" + block_ + ":4294967296"}, wcodeUsageCode, "capacity 4294967296"},
      {{"build", text, "a", "b"}, wcodeUsageCode, "holds 1 streams, but 2 outputs are given"},
      {{"dump", missing}, wcodeErrorCode, "wcode: cannot open " + missing},
      {{"dump", "shm:" + block_},
       wcodeErrorCode,
       "wcode: no shared memory block \\SHAREMEM\\" + block_},
      {{"build", missing, "out"}, wcodeErrorCode, "wcode: cannot open " + missing},
      {{"build", bad, "out"}, wcodeErrorCode, "wcode: " + bad + ":3: unknown operator FOO"},
      {{"build", text, dir_.path() + "/no/such/dir"}, wcodeErrorCode, "wcode: cannot create"},
  };
  for (const CommandCase& c : cases) {
    EXPECT_EQ(run(c.args), c.code) << c.message;
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
  }
}

// A block as another program left it: its size and its header's offset and flag.
void makeBlock(const std::string& name, uint32_t size, uint32_t endOffset, bool spilled) {
  void* base = nullptr;
  // A failed ASSERT leaves only this helper, not the test that called it.
  ASSERT_EQ(vtxAllocSharedMem(name.c_str(), size, &base), VTX_RC_OK);
  SharedStreamHeader header{static_cast<uint8_t*>(base)};
  header.setEndOffset(endOffset);
  header.setSpilled(spilled);
  vtxFreeMem(base);
}

TEST_F(WcodeCommand, RefusesBrokenBlocks) {
  struct Case {
    uint32_t size, endOffset;
    bool spilled;
    std::string message;
  };
  // The header needs 12 bytes, so an end offset of 11 lies inside it, and 17 lies past the block's
  // 16. The third block is sound in itself, but its flag promises a spill file that was not
  // written. The message shows that file's path with a backslash, as it is before the conversion
  // for the host.
  const Case cases[] = {
      {16, 11, false, "of 16 bytes has no valid end-of-data offset"},
      {16, 17, false, "of 16 bytes has no valid end-of-data offset"},
      {16, 16, true, "cannot open " + dir_.path() + "\\" + block_},
  };
  for (const Case& c : cases) {
    makeBlock(veltixBlock(), c.size, c.endOffset, c.spilled);
    EXPECT_EQ(run({"dump", "shm:" + block_}), wcodeErrorCode);
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
    vtxRemoveSharedMem(veltixBlock().c_str());
  }
}

TEST_F(WcodeCommand, LeavesABlockThatExistsAlone) {
  // An end offset of 12 makes this an empty stream. The later dump therefore tells whether the
  // refused build changed it: a block that had been replaced would list the ADD record.
  makeBlock(veltixBlock(), 16, 12, false);
  std::string text = dir_.write("one.txt", "stream s\n0 ADD FmtBare\nend\n");
  EXPECT_EQ(run({"build", text, "shm:" + block_}), wcodeErrorCode);
  EXPECT_NE(err_.find(veltixBlock() + " exists already"), std::string::npos) << err_;
  ASSERT_EQ(run({"dump", "shm:" + block_}), 0) << err_;
  EXPECT_EQ(out_, "stream shm:" + block_ + "\nend\n");
}

}  // namespace
