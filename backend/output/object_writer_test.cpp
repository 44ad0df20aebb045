// The object writer's frame: record framing, references resolved at a flush, the
// temporary record file and the object file's assembly, the temporary directory, the
// open-error messages and the segment numbering of the three models.
#include "output/object_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/messages.h"
#include "model/module_tables.h"
#include "model/static_data.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "output/code_records.h"
#include "output/object_module_fixture.h"
#include "platform_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, the
// same as an empty file, so the tests also check sizes or whether the file exists.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The bytes of a filler record (type 0x88).
std::string fillerBytes(uint32_t count, char fill) {
  // The length counts the checksum but not the three bytes in front, so count = 10 gives length 11
  // and 14 bytes in the file. The closing '\0' is appended as a character of its own and is part
  // of the string.
  uint32_t length = count + 1;
  return std::string{'\x88', char(length), char(length >> 8)} + std::string(count, fill) + '\0';
}

Bytes bufferContents() { return recordBufferContents(); }

// Tests call beginModule themselves, since several of them must first set options, segment names
// or symbol lists that the module's set-up reads.
class ObjectWriterTest : public ObjectModuleTest {
 protected:
  // The first code record, still empty, is put away so that the tests write records of
  // their own.
  void beginModule() {
    // Hides the base fixture's function of the same name, hence the qualified call.
    ObjectModuleTest::beginModule();
    closeCodeRecord(false);
  }
  // A record of count bytes of fill, whole.
  static void fillerRecord(uint32_t count, uint8_t fill) {
    // Ends with endRecord and not finishRecord, so a filler never flushes by itself and each test
    // decides when the buffer is written. The caller must leave count + 4 bytes free, and count +
    // 1 must fit the 16-bit length.
    beginRecord(0x88);
    for (uint32_t i = 0; i < count; ++i) putRecordByte(fill);
    endRecord();
  }
};

TEST_F(ObjectWriterTest, RecordsAreFramedWithTheirLengthAndAZeroChecksum) {
  beginModule();
  beginRecord(0xA1);
  putRecordIndex(1);
  putRecordNumber(0x12345678);
  putRecordWord(0xBEEF);
  endRecord();
  beginRecord(0x8A);
  endRecord();
  // The first length is 8: one index byte, four of the number, two of the word and the checksum.
  // The record without contents still has length 1 for its checksum.
  EXPECT_EQ(bufferContents(), (Bytes{0xA1, 0x08, 0x00, 0x01, 0x78, 0x56, 0x34, 0x12, 0xEF, 0xBE,
                                     0x00, 0x8A, 0x01, 0x00, 0x00}));
}

TEST_F(ObjectWriterTest, IndexesTakeOneByteBelow128AndTwoUpTo15Bits) {
  // The two-byte form puts the high seven bits first with bit 7 set, then the low eight: 0x1234
  // gives 0x80 | 0x12 = 0x92, then 0x34. 128 is the first value that needs it, and 0x7FFF the last
  // that fits.
  const struct {
    uint32_t index;
    Bytes bytes;
  } cases[] = {{0, {0x00}}, {127, {0x7F}}, {128, {0x80, 0x80}}, {0x1234, {0x92, 0x34}},
               {0x7FFF, {0xFF, 0xFF}}};
  beginModule();
  for (const auto& c : cases) {
    // Rewound so that the contents compared are those of this case alone.
    objectWriter.buffer.cursor = objectWriter.buffer.start;
    putRecordIndex(c.index);
    EXPECT_EQ(bufferContents(), c.bytes) << c.index;
  }
  // EXPECT_EXIT matches only what the child process writes to stderr, so dup2 first sends its
  // stdout there. 0x8000 is one above maxRecordIndex.
  EXPECT_EXIT((dup2(2, 1), putRecordIndex(0x8000)), testing::ExitedWithCode(16),
              "KJT4005  QWEMITB");
}

TEST_F(ObjectWriterTest, NameLongerThan255BytesIsCutInItsLengthByte) {
  beginModule();
  std::string name(300, 'n');
  // Index 254 is the 255th character, the last that survives the cut.
  name[254] = 'L';
  beginRecord(0x80);
  putRecordName(name.data(), name.size());
  endRecord();
  Bytes bytes = bufferContents();
  ASSERT_EQ(bytes.size(), 3u + 1 + 255 + 1);
  // 257 is the length byte, 255 characters and the checksum. The characters start at bytes[4], so
  // name[254] lands in bytes[258], which is 3 + 255.
  EXPECT_EQ(bytes[1] | bytes[2] << 8, 257);
  EXPECT_EQ(bytes[3], 255);
  EXPECT_EQ(bytes[3 + 255], 'L') << "the last byte kept";
  EXPECT_EQ(bytes.back(), 0);
}

TEST_F(ObjectWriterTest, WritesPastTheLimitAndFlushesOfAnOpenRecordAreInternalErrors) {
  beginModule();
  beginRecord(0xA1);
  // The flush runs in the child process, so here the record stays open and the test can go on with
  // it.
  EXPECT_EXIT((dup2(2, 1), flushRecordBuffer()), testing::ExitedWithCode(16), "KJT4005");
  // The limit is itself usable: a write with the cursor on it succeeds, and the next one fails.
  objectWriter.buffer.cursor = objectWriter.buffer.limit;
  putRecordByte(1);  // the last usable byte
  EXPECT_EXIT((dup2(2, 1), putRecordByte(2)), testing::ExitedWithCode(16), "KJT4005");
}

TEST_F(ObjectWriterTest, FlushResolvesPlacedOffsetsAndKeepsTheBufferWhileOthersWait) {
  beginModule();
  // The offsets of ahead stay zero for now, and the first flush treats them as not yet placed.
  SymbolEntry placed{}, ahead{}, procedure{};
  placed.labelOffset = 0x100;
  procedure.procedureOffset = 0x40;
  beginRecord(0xA1);
  uint32_t field32 = recordBufferPosition();
  putRecordNumber(uint32_t(-4));  // the part the encoder knew: minus its own offset
  uint32_t field8 = recordBufferPosition();
  putRecordByte(0xFE);
  uint32_t waiting = recordBufferPosition();
  putRecordNumber(7);
  uint32_t call = recordBufferPosition();
  putRecordNumber(0);
  endRecord();
  // Resolution adds to what the field holds: -4 + (0x100 - 4) = 0xF8.
  addPendingReference(field32, &placed, 4, OFFSET_OF_LABEL, false);
  addPendingReference(waiting, &ahead, 0, OFFSET_OF_LABEL, false);
  // The 8-bit field wraps: 0xFE + (0x100 - 0xF0) = 0x10E, of which 0x0E is stored.
  addPendingReference(field8, &placed, 0xF0, OFFSET_OF_LABEL, true);
  addPendingReference(call, &procedure, 0, OFFSET_OF_PROCEDURE, false);
  // This field is the second byte of the 32-bit one at waiting. Both additions can be checked
  // apart because 7 + 0x20 carries nothing into that byte.
  addPendingReference(waiting + 1, &ahead, 2, OFFSET_OF_PROCEDURE, true);
  uint32_t capacity = uint32_t(objectWriter.buffer.limit - objectWriter.buffer.start);
  Bytes before = bufferContents();

  flushRecordBuffer();
  Bytes after = bufferContents();
  ASSERT_EQ(after.size(), before.size()) << "nothing written while a label is ahead";
  EXPECT_EQ(after[field32] | after[field32 + 1] << 8, 0x100 - 4 - 4);
  EXPECT_EQ(after[field8], uint8_t(0xFE + 0x100 - 0xF0));
  EXPECT_EQ(after[call], 0x40);
  EXPECT_EQ(after[waiting], 7);
  // With references left over, the buffer grows by recordBufferGrowth instead of being written. It
  // may move while growing, so sizes and fields are compared by distance from its start and not by
  // address.
  EXPECT_EQ(uint32_t(objectWriter.buffer.limit - objectWriter.buffer.start), capacity + 65536);
  const PendingReferences& kept = objectWriter.pendingReferences;
  // Two of the five entries remain, moved down to places 0 and 1 from places 1 and 4.
  ASSERT_EQ(kept.last, 1);
  EXPECT_EQ(kept.entries[0].bufferOffset, waiting) << "kept in their order";
  EXPECT_EQ(kept.entries[1].bufferOffset, waiting + 1);
  EXPECT_FALSE(std::filesystem::exists(tempPath()));

  // Both offsets are needed, since one waiting entry selects the label offset and the other the
  // procedure offset of the same symbol.
  ahead.labelOffset = 0x20;
  ahead.procedureOffset = 0x30;
  flushRecordBuffer();
  EXPECT_EQ(objectWriter.pendingReferences.last, -1);
  EXPECT_EQ(recordBufferPosition(), 0u);
  // The limit is the last usable byte, so a distance of 65535 means 65536 bytes.
  EXPECT_EQ(objectWriter.buffer.limit - objectWriter.buffer.start, 65535) << "the 64 KB window";
  std::string written = readFile(tempPath());
  ASSERT_EQ(written.size(), before.size());
  EXPECT_EQ(uint8_t(written[waiting]), 7 + 0x20);
  EXPECT_EQ(uint8_t(written[waiting + 1]), 0x30 - 2);
}

TEST_F(ObjectWriterTest, PendingListGrowsPastItsFirstCapacity) {
  beginModule();
  SymbolEntry label{};
  beginRecord(0xA1);
  // One entry more than the first capacity: the append that finds last + 1 equal to 2000 enlarges
  // the list to 3000.
  for (int i = 0; i < pendingReferenceCapacity + 1; ++i) {
    addPendingReference(recordBufferPosition(), &label, 0, OFFSET_OF_LABEL, true);
    putRecordByte(uint8_t(i));
  }
  endRecord();
  EXPECT_EQ(objectWriter.pendingReferences.capacity, pendingReferenceCapacity + pendingReferenceGrowth);
  label.labelOffset = 1;
  flushRecordBuffer();
  std::string written = readFile(tempPath());
  ASSERT_EQ(written.size(), 3u + pendingReferenceCapacity + 1 + 1);
  // The last field lies behind the three framing bytes and 2000 others. It held 2000 cut to 8
  // bits, and the label offset 1 was added. Its entry was the one that made the list grow, so this
  // also shows that it arrived intact.
  EXPECT_EQ(uint8_t(written[3 + pendingReferenceCapacity]), uint8_t(pendingReferenceCapacity + 1));
}

TEST_F(ObjectWriterTest, ObjectFileIsHeaderThenSpilledRecordsThenTheTail) {
  beginModule();
  fillerRecord(2000, 's');
  flushRecordBuffer();
  ASSERT_TRUE(std::filesystem::exists(tempPath())) << "made on the first write";
  fillerRecord(10, 't');
  openObjectFile();
  EXPECT_EQ(objectWriter.headerBlock, nullptr) << "the header fits behind the tail";
  // Written last but placed first in the file: from openObjectFile on, records belong to the
  // header.
  fillerRecord(5, 'h');
  assembleObjectFile();
  std::string object = readFile(objectPath_);
  // Each filler takes four bytes beyond its contents: 5 + 4 for the header, 2000 + 4 spilled, 10 +
  // 4 in the tail.
  ASSERT_EQ(object.size(), 9u + 2004 + 14);
  EXPECT_EQ(object.substr(3, 5), "hhhhh");
  EXPECT_EQ(object.substr(9 + 3, 2000), std::string(2000, 's'));
  EXPECT_EQ(object.substr(9 + 2004 + 3, 10), std::string(10, 't'));
  EXPECT_FALSE(std::filesystem::exists(tempPath())) << "removed at the end";
}

TEST_F(ObjectWriterTest, HeaderFlushedOnTheWayGoesStraightToTheObjectFile) {
  beginModule();
  fillerRecord(100, 's');
  flushRecordBuffer();
  fillerRecord(100, 't');
  openObjectFile();
  // A filler takes 1004 bytes and the loop goes on only while more than 1030 remain, so the next
  // one fits. It stops exactly where flushRecordBufferWhenFull starts to write.
  while (objectWriter.buffer.limit - objectWriter.buffer.cursor > ptrdiff_t(recordFlushReserve))
    fillerRecord(1000, 'h');
  // Taken before the flush empties the buffer. It holds header records only: the tail of 't' bytes
  // stays in memory, outside these contents, until the assembly.
  Bytes firstPart = bufferContents();
  flushRecordBufferWhenFull();
  fillerRecord(1, 'i');
  Bytes secondPart = bufferContents();
  assembleObjectFile();
  std::string expected(firstPart.begin(), firstPart.end());
  expected.append(secondPart.begin(), secondPart.end());
  // Both header parts come before the spilled record, although that record was written to the
  // temporary file long before them.
  expected += fillerBytes(100, 's') + fillerBytes(100, 't');
  EXPECT_EQ(readFile(objectPath_), expected);
  EXPECT_FALSE(std::filesystem::exists(tempPath()));
}

TEST_F(ObjectWriterTest, RecordsThatNeverFillTheBufferNeedNoTemporaryFile) {
  beginModule();
  fillerRecord(60000, 'a');
  // The two records take 60004 + 20004 = 80008 of the 131072 bytes, which leaves 51064. The header
  // therefore gets a block of its own, and the records stay in memory as the tail.
  fillerRecord(20000, 'b');  // less than 64 KB left behind the cursor
  openObjectFile();
  EXPECT_NE(objectWriter.headerBlock, nullptr);
  fillerRecord(1, 'h');
  assembleObjectFile();
  std::string object = readFile(objectPath_);
  ASSERT_EQ(object.size(), 5u + 60004 + 20004);
  EXPECT_EQ(object[3], 'h');
  EXPECT_EQ(object[5 + 3], 'a');
  EXPECT_EQ(object[5 + 60004 + 3], 'b');
  EXPECT_FALSE(std::filesystem::exists(tempPath()));
}

TEST_F(ObjectWriterTest, SpilledRecordsOfSeveralWindowsAreCopiedWhole) {
  beginModule();
  std::string expected;
  for (int window = 0; window < 3; ++window) {
    // The fill character differs per window, so a window copied twice, left out or out of order
    // would show in the comparison.
    while (objectWriter.buffer.limit - objectWriter.buffer.cursor > ptrdiff_t(recordFlushReserve))
      fillerRecord(1000, uint8_t('0' + window));
    Bytes spilled = bufferContents();
    expected += std::string(spilled.begin(), spilled.end());
    flushRecordBufferWhenFull();
  }
  // No header record is written and nothing is left in the buffer, so the object file consists of
  // the spilled records alone.
  openObjectFile();
  assembleObjectFile();
  EXPECT_EQ(readFile(objectPath_), expected);
}

TEST_F(ObjectWriterTest, AnExistingTemporaryFileIsNeitherTakenNorRemoved) {
  // This is the name that the writer builds for its temporary file: BD and the process identifier.
  dir_.write("BD" + std::to_string(getpid()), "theirs");
  beginModule();
  fillerRecord(1, 'x');
  EXPECT_EXIT((dup2(2, 1), flushRecordBuffer()), testing::ExitedWithCode(16), "KJT4014  QWEMITB");
  // The child process shares the file system, so a file that it had overwritten or removed would
  // be noticed here.
  EXPECT_EQ(readFile(tempPath()), "theirs");
}

TEST_F(ObjectWriterTest, FullDiskWhileWritingTheObjectFileIsMessage33) {
  // On Linux this device can be opened but refuses writes as if the disk were full, so the failure
  // comes in the assembly and not in openObjectFile.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  beginModule();
  objectWriter.objectPath = "/dev/full";
  fillerRecord(1, 'x');
  openObjectFile();
  // The printed code is one below the message number: message 33 appears as KJT4032, as message 6
  // appears as KJT4005.
  EXPECT_EXIT((dup2(2, 1), assembleObjectFile()), testing::ExitedWithCode(16),
              "KJT4032: .*/dev/full");
}

TEST_F(ObjectWriterTest, ObjectFileInAMissingDirectoryIsMessage29WithItsName) {
  beginModule();
  std::string missing = dir_.path() + "/none/unit.obj";
  // The writer is given a bare pointer, so the string must live until openObjectFile has used it.
  objectWriter.objectPath = missing.c_str();
  EXPECT_EXIT((dup2(2, 1), openObjectFile()), testing::ExitedWithCode(16),
              "KJT4028: .*none/unit.obj");
}

TEST_F(ObjectWriterTest, TemporaryDirectoryComesFromTmp) {
  const struct {
    const char* tmp;
    const char* directory;
  } cases[] = {
      {nullptr, "."},
      {"", "."},
      {"C:\\TMP", "C:\\TMP"},
      {"C:\\TMP\\", "C:\\TMP"},
      {"/var/tmp/", "/var/tmp"},
      {"\\", ""},
      {"first;second", "first"},
      {";second", "."},
      {"\"C:\\my temp\\\";other", "C:\\my temp"},
      {"\"unclosed\\", "unclosed"},
  };
  // The separator is dropped after the text is chosen, and "." stands in only for a text that was
  // empty before that: "\" ends up empty, while ";second" gives ".". A backslash before the
  // closing quote does not escape it, and a missing closing quote lets the text run to its end.
  for (const auto& c : cases) {
    ScopedEnv tmp("TMP", c.tmp);
    findTempDirectory();
    EXPECT_STREQ(objectWriter.tempDirectory, c.directory) << (c.tmp ? c.tmp : "unset");
    EXPECT_EQ(objectWriter.tempDirectoryLength, std::strlen(c.directory));
  }
  EXPECT_EQ(objectWriter.processId, uint32_t(getpid()));
  // One character more than maxTempDirectoryLength.
  ScopedEnv tooLong("TMP", std::string(256, 'd').c_str());
  EXPECT_EXIT((dup2(2, 1), findTempDirectory()), testing::ExitedWithCode(16), "KJT4023");
}

TEST_F(ObjectWriterTest, OpenErrorsGiveTheMessagesOfTheirFile) {
  const struct {
    VtxRc error;
    bool temporary;
    const char* output;
  } cases[] = {
      {VTX_RC_FILE_NOT_FOUND, false, "KJT4028: .*a.obj"},
      {VTX_RC_PATH_NOT_FOUND, true, "KJT4028: .*a.obj"},
      {VTX_RC_INVALID_NAME, false, "KJT4028: .*a.obj"},
      {VTX_RC_FILENAME_TOO_LONG, true, "KJT4028: .*a.obj"},
      {VTX_RC_ACCESS_DENIED, false, "KJT4029: .*a.obj"},
      {VTX_RC_WRITE_PROTECT, true, "KJT4029: .*a.obj"},
      {VTX_RC_OPEN_FAILED, false, "KJT4030: .*a.obj"},
      {VTX_RC_OPEN_FAILED, true, "KJT4014  QWEMITB"},
      {VTX_RC_SHARING_VIOLATION, false, "KJT4031: .*a.obj"},
      {VTX_RC_SHARING_VIOLATION, true, "KJT4014  QWEMITB"},
      {VTX_RC_DISK_FULL, true, "KJT4032: .*a.obj"},
      {VTX_RC_ALREADY_EXISTS, false, "KJT4014  QWEMITB"},
  };
  // The temporary flag changes the outcome only for some errors: a failed open or a sharing
  // violation names the object file but is an internal QWEMITB message for the temporary one. A
  // full disk names the file even when it is the temporary one.
  for (const auto& c : cases)
    EXPECT_EXIT((dup2(2, 1), reportObjectFileError(c.error, "a.obj", c.temporary)),
                testing::ExitedWithCode(16), c.output)
        << c.error << (c.temporary ? " temporary" : " object");
}

TEST(SegmentLayout, FixedIndexesOfTheModels) {
  // The symbols index follows the four common segments and those of the model: 4 + 3 + 1 = 8 for
  // option 100, 4 + 4 + 1 = 9 for 101. It is set without debug information too, but then
  // lastFixedIndex stops just before it. Option 102 falls back to the plain model.
  const struct {
    int32_t option;
    bool debug;
    uint32_t symbols, lastFixed;
  } cases[] = {
      {0, false, 5, 4},   {0, true, 5, 6},    {100, false, 8, 7},
      {100, true, 8, 9},  {101, false, 9, 8}, {101, true, 9, 10},
      {102, true, 5, 6},
  };
  for (const auto& c : cases) {
    SegmentLayout layout = segmentLayoutFor(segmentModelFor(c.option), c.debug);
    EXPECT_EQ(layout.symbolsIndex, c.symbols) << c.option << " debug " << c.debug;
    EXPECT_EQ(layout.lastFixedIndex, c.lastFixed) << c.option << " debug " << c.debug;
  }
}

TEST_F(ObjectWriterTest, ExtraSegmentsAreNumberedOnBehindTheFixedOnes) {
  // Options and segment names come before beginModule, which numbers the segments from them. Three
  // model segments and two debug segments make 9 the last fixed index, so the extra ones start at
  // 10.
  optionValues[OPTION_SEGMENT_MODEL] = 100;
  optionValues[OPTION_DEBUG_INFO] = 1;
  defineSegmentName(1, SegmentKind::Code, "CODE_A", 6);
  defineSegmentName(2, SegmentKind::Code, "CODE_B", 6);
  defineSegmentName(3, SegmentKind::Data, "DATA_A", 6);
  beginModule();
  EXPECT_EQ(extraSegmentIndex(EXTRA_CODE, 0), 10u);
  EXPECT_EQ(extraSegmentIndex(EXTRA_CODE, 1), 11u);
  EXPECT_EQ(extraSegmentIndex(EXTRA_DATA, 0), 12u);
  EXPECT_EQ(objectWriter.extraSegments.first[EXTRA_CODE16], 13u) << "no 16-bit segments";
  EXPECT_EXIT((dup2(2, 1), extraSegmentIndex(EXTRA_DATA, 1)), testing::ExitedWithCode(16),
              "KJT4005");

  // A group's first index is the one before it plus that group's count, so an empty group shares
  // its index with the next: behind 4 come 5, 5 + 0, 5 + 1, 6 + 2, 8 + 0 and 8 + 1.
  const uint32_t counts[extraSegmentGroupCount] = {0, 1, 2, 0, 1, 3};
  ExtraSegments numbered = numberExtraSegments(4, counts);
  EXPECT_EQ((std::vector<uint32_t>(numbered.first, numbered.first + extraSegmentGroupCount)),
            (std::vector<uint32_t>{5, 5, 6, 8, 8, 9}));
}

TEST_F(ObjectWriterTest, DebugBuffersSetTheSymbolsIndexOfTheModel) {
  for (auto [option, symbols] : {std::pair{0, 5u}, {100, 8u}, {101, 9u}}) {
    optionValues[OPTION_SEGMENT_MODEL] = option;
    // Called without beginModule, so the layout has to come from the option alone. The last fixed
    // index is that of $$TYPES, one behind $$SYMBOLS.
    allocDebugRecordBuffers();
    EXPECT_EQ(objectWriter.layout.symbolsIndex, symbols) << option;
    EXPECT_EQ(objectWriter.layout.lastFixedIndex, symbols + 1) << option;
  }
}

TEST(DataRegions, EachBaseIsRaisedToTheDataAlignment) {
  // With alignment 4, data runs 0 + 6 raised to 8, 8 + 0 = 8, and 8 + 17 = 25 raised to 28; the
  // constants run 0 + 5 raised to 8, and 8 + 9 = 17 raised to 20. With 16 the data step 16 + 17 =
  // 33 goes to 48. The last data size, 3, moves no base.
  DataRegionSizes sizes{{6, 0, 17, 3}, {5, 9}};
  DataRegionBases four = dataRegionBasesFor(sizes, 4);
  EXPECT_EQ((std::vector<uint32_t>(four.data, four.data + 4)), (std::vector<uint32_t>{0, 8, 8, 28}));
  EXPECT_EQ((std::vector<uint32_t>(four.constants, four.constants + 3)),
            (std::vector<uint32_t>{0, 8, 20}));
  DataRegionBases sixteen = dataRegionBasesFor(sizes, 16);
  EXPECT_EQ((std::vector<uint32_t>(sixteen.data, sixteen.data + 4)),
            (std::vector<uint32_t>{0, 16, 16, 48}));
}

TEST_F(ObjectWriterTest, ExtraExternalsCountTheEntryNameAndTheZolName) {
  // Declared outside the loop because the symbol list is given its address.
  SymbolEntry mainProcedure{};
  mainProcedure.symbolFlags = SYM_MAIN_PROCEDURE;
  const struct {
    bool definesMain;
    int32_t sharedLibrary, zolEntry, model;
    const char* zolName;
    int32_t expected;
  } cases[] = {
      {false, 0, 0, 0, "", 0},    {true, 0, 0, 0, "", 1},   {true, 0, 1, 0, "", 0},
      {false, 1, 1, 0, "", 1},    {false, 0, 0, 101, "z", 1}, {true, 0, 0, 101, "z", 2},
      {false, 0, 0, 100, "z", 0},
  };
  for (const auto& c : cases) {
    resetObjectWriter();
    // Without this, the main procedure appended in an earlier case would still be listed in those
    // that define none.
    resetSymbolTables();
    if (c.definesMain) appendToSymbolList(LIST_DEFINED_PROCEDURES, &mainProcedure);
    optionValues[OPTION_ENTRY_NAME] = c.sharedLibrary;
    optionValues[OPTION_ENTRY_DESCRIPTOR] = c.zolEntry;
    optionValues[OPTION_SEGMENT_MODEL] = c.model;
    moduleInfo.infoText3 = InfoText{c.zolName, uint32_t(std::strlen(c.zolName))};
    beginModule();
    EXPECT_EQ(objectWriter.extraExternalCount, c.expected)
        << c.definesMain << c.sharedLibrary << c.zolEntry << c.model;
  }
}

}  // namespace
