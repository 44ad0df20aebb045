// The debug-segment data: $$TYPES and $$SYMBOLS records at their running lengths, the
// fixups of each target and the selectors, label differences in each state, the
// FIXUPP32 split, room made by writing the buffer out or growing it, the module end's
// resolution, and a module with debug records read back by omfdump.
#include "output/debug_segment_data.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "codegen/instruction_table.h"
#include "model/symbol_entry.h"
#include "omf_dump.h"
#include "output/code_records.h"
#include "output/code_sink.h"
#include "output/fixup_targets.h"
#include "output/module_header.h"
#include "output/object_test_records.h"
#include "output/procedure_encoding.h"

namespace {

// Fixture for cases that share one process-wide writer state: a case starts a module, writes debug
// records through the real entry points, then parses what sits in the debug buffer or has reached
// the temporary file and compares bytes. Table-driven cases call SetUp and TearDown themselves in
// every round, on top of the calls the framework makes, so both must bear running twice in a row.
class DebugSegmentDataTest : public ObjectModuleTest {
 protected:
  void SetUp() override {
    ObjectModuleTest::SetUp();
    resetDebugSegmentData();
    resetProcedureEncoding();
    moduleLengths = ModuleLengths{};
    fixupNumbering = FixupNumbering{};
    // Option values are global and outlive a case; a segment model left over from an earlier one
    // would change the expected segment indexes.
    for (OptionLetter option : {OPTION_SEGMENT_MODEL, OPTION_ENTRY_DESCRIPTOR, OPTION_PROCESSOR,
                                 OPTION_SAVE_SEGMENTS, OPTION_ENTRY_NAME})
      optionValues[option] = 0;
    // Form 1 makes label differences 32 bits wide; differenceWidth reads the option at each use,
    // and only the value 2 gives 16 bits.
    optionValues[OPTION_DEBUG_INFO] = 1;
  }
  void TearDown() override {
    resetDebugSegmentData();
    ObjectModuleTest::TearDown();
    // The hooks are cleared as well, so a later case cannot put bytes into a code record of this
    // one.
    codeSink = CodeSink{};
    std::remove(tempPath().c_str());  // the next case of a table makes its own
  }
  // The module set up with debug information of form 1 (HLL) or 2 (CV).
  void beginDebugModule(int32_t form = 1) {
    // SetUp resets this option to 1, so the form has to be set after it. The buffers come last but
    // before any write, because makeDebugRoom ends in an internal error while the buffer has no
    // start.
    optionValues[OPTION_DEBUG_INFO] = form;
    beginModule();
    allocDebugRecordBuffers();
  }
  // Copies the bytes from start up to the cursor, so the result stays valid when a later write
  // moves, empties or frees the buffer.
  static Bytes debugBufferContents() {
    const RecordBuffer& buffer = debugSegmentData.buffer;
    return Bytes(buffer.start, buffer.cursor);
  }
  // What reached the temporary file and what the debug buffer still holds.
  Bytes debugStream() const { return join({readFileBytes(tempPath()), debugBufferContents()}); }
  // One $$SYMBOLS record of size zero bytes with fixups and differences.
  static void writeSymbols(uint32_t size, const std::vector<DebugFixup>& fixups,
                           const std::vector<DebugLabelDifference>& differences = {}) {
    // The data is zero so that a field reads back as exactly the offset or difference put into it:
    // resolving a waiting field adds to what is already there.
    Bytes bytes(size, 0);
    writeSymbolsData(bytes.data(), size, fixups.data(), int32_t(fixups.size()), differences.data(),
                     int32_t(differences.size()));
  }
  // The limit points at the last usable byte, not behind it, hence the 1: a fresh buffer gives
  // 65535 + 1 = 65536. This must agree with debugRoom, or the cases that fill the buffer to its
  // edge miss that edge.
  static uint32_t roomLeft() {
    const RecordBuffer& buffer = debugSegmentData.buffer;
    return uint32_t(buffer.limit - buffer.cursor) + 1;
  }
};

SymbolEntry symbolOf(uint8_t storageClass, uint8_t segmentCode = 0, int32_t offset = 0, int32_t index = 0) {
  SymbolEntry s{};
  s.storageClass = storageClass, s.segmentCode = segmentCode, s.offset = offset, s.externalIndex = index;
  return s;
}
// An offset of -1 makes a label that is not placed yet; a case places it later by assigning
// labelOffset.
SymbolEntry labelAt(int32_t offset) {
  SymbolEntry s = symbolOf(STORAGE_LABEL);
  s.labelOffset = offset;
  return s;
}
// The storage class makes isDefinedProcedure true, so procedureOffset is the value used and -1
// there means not placed. Segment number 0 stands for the main code segment.
SymbolEntry procedureAt(int32_t offset, uint8_t segmentNumber = 0) {
  SymbolEntry s = symbolOf(STORAGE_EXTERNAL_DEFINITION);
  s.procedureOffset = offset, s.segmentNumber = segmentNumber;
  return s;
}

// Skips the one-byte segment index and the four-byte offset in front of the data. Use it on
// LEDATA32 records only, since contents shorter than five bytes would put the start behind the
// end.
Bytes dataOf(const Record& record) { return Bytes(record.contents.begin() + 5, record.contents.end()); }

// The two segments count their lengths apart: the second $$TYPES record starts at 3, behind the
// first one's three bytes, although a $$SYMBOLS record lies between them. $$TYPES has the index
// after $$SYMBOLS in each model.
TEST_F(DebugSegmentDataTest, RecordsTakeTheirSegmentAndRunningLengthInEachModel) {
  const struct {
    int32_t model;
    uint8_t symbols;
  } models[] = {{0, 5}, {SEGMENT_MODEL_KJT, 8}, {SEGMENT_MODEL_ZOL, 9}};
  for (const auto& m : models) {
    SCOPED_TRACE(m.model);
    SetUp();
    // Set between SetUp, which zeroes the option, and the start of the module.
    optionValues[OPTION_SEGMENT_MODEL] = m.model;
    beginDebugModule();
    const uint8_t types[] = {1, 2, 3};
    writeTypesData(types, 3);
    writeSymbols(2, {});
    allocDebugRecordBuffers();  // the option given again keeps what is buffered
    writeTypesData(types, 2);
    std::vector<Record> records = recordsOf(debugBufferContents());
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].contents, join({{uint8_t(m.symbols + 1)}, le32(0), {1, 2, 3}}));
    EXPECT_EQ(records[1].contents, join({{m.symbols}, le32(0), {0, 0}}));
    EXPECT_EQ(records[2].contents, join({{uint8_t(m.symbols + 1)}, le32(3), {1, 2}}));
    EXPECT_EQ(moduleLengths.typesLength, 5u);
    EXPECT_EQ(moduleLengths.symbolsLength, 2u);
    TearDown();
  }
}

// A symbol's 32-bit offset at data offset 0 and its selector at 4.
TEST_F(DebugSegmentDataTest, FixupsTakeTheTargetTableAndTheSelectorForms) {
  struct Case {
    const char* what;
    SymbolEntry target;
    Bytes offsetFixup, selectorFixup;
    uint32_t field;  // the offset field afterwards
  };
  const uint8_t extraCode = 7, extraData = 8;  // behind the six fixed segments
  SymbolEntry named = symbolOf(STORAGE_STATIC, SEG_NAMED, 8);
  named.segmentNumber = 2;
  // A target's offset travels in one of two places. For data it is the displacement in the fixup,
  // region base included: 0x100 + 8 = 0x108 for DATA32 and 0x40 + 8 = 0x48 for CONST32, and the
  // field stays 0. For placed procedures and labels the field itself takes the offset, and the
  // fixup's displacement is 0 or absent.
  Case cases[] = {
      {"DATA32, second region", symbolOf(STORAGE_PUBLIC, SEG_DATA32_PUBLIC, 8),
       join({{0xE4, 0, 0x99}, le32(0x108)}), {0xC8, 4, 0x9D}, 0},
      {"CONST32, read-only statics", symbolOf(STORAGE_STATIC, SEG_CONST32, 8), join({{0xE4, 0, 0x9A}, le32(0x48)}),
       {0xC8, 4, 0x94, 3}, 0},
      {"BSS32", symbolOf(STORAGE_STATIC, SEG_BSS32, 8), join({{0xE4, 0, 0x92, 12}, le32(8)}),
       join({{0xC8, 4, 0x92, 12}, le32(8)}), 0},
      {"extra data segment", named, join({{0xE4, 0, 0x90, extraData}, le32(8)}), {0xC8, 4, 0x94, extraData}, 0},
      {"data external", symbolOf(STORAGE_DATA_EXTERNAL, 0, 0, 2), {0xE4, 0, 0x96, 2}, {0xC8, 4, 0x96, 2}, 0},
      {"procedure external", symbolOf(STORAGE_EXTERNAL_REFERENCE, 0, 0, 2), {0xE4, 0, 0x96, 5},
       {0xC8, 4, 0x96, 5}, 0},
      {"procedure, main segment", procedureAt(0x50), join({{0xE4, 0, 0x98}, le32(0)}), {0xC8, 4, 0x9C}, 0x50},
      {"procedure, extra segment", procedureAt(0x50, 1), {0xE4, 0, 0x94, extraCode}, {0xC8, 4, 0x94, extraCode},
       0x50},
      {"label, main segment", labelAt(0x24), join({{0xE4, 0, 0x98}, le32(0)}), {0xC8, 4, 0x9C}, 0x24},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    defineSegmentName(1, SegmentKind::Code, "XCODE", 5);
    defineSegmentName(2, SegmentKind::Data, "XDATA", 5);
    beginDebugModule();
    // The bases are put in by hand once the module has begun, so the expected displacements do not
    // depend on any allocated data.
    objectWriter.regions = DataRegionBases{{0, 0x100, 0x200, 0x300}, {0, 0x40, 0x80}};
    fixupNumbering = FixupNumbering{};
    // Procedure externals are numbered behind the data externals: index 2 becomes 2 + 3 = 5, while
    // the data external keeps 2. The BSS32 static names the common with index 12.
    fixupNumbering.dataExternalCount = 3, fixupNumbering.bssCommonIndex = 12;
    // The null symbol asks for the selector of the target before it. The six data bytes are the
    // 32-bit offset and the 16-bit selector.
    writeSymbols(6, {{0, &c.target}, {4, nullptr}});
    std::vector<Record> records = recordsOf(debugBufferContents());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(dataOf(records[0]), join({le32(c.field), {0, 0}}));
    EXPECT_EQ(records[1].type, 0x9D);
    EXPECT_EQ(records[1].contents, join({c.offsetFixup, c.selectorFixup}));
    TearDown();
  }
}

TEST_F(DebugSegmentDataTest, BadFixupsAndDifferencesAreInternalError6) {
  beginDebugModule();
  SymbolEntry label = labelAt(0), automatic = symbolOf(STORAGE_AUTOMATIC);
  // With 8 data bytes, a 4-byte field at 6 ends at 10 and a difference at 5 ends at 9, both too
  // far. The field at 1024 does fit its 1028 bytes, so that case gets past the data length check
  // and is refused while the fixup is built.
  const struct {
    const char* what;
    std::vector<DebugFixup> fixups;
    std::vector<DebugLabelDifference> differences;
    uint32_t size = 8;
  } cases[] = {
      {"a selector before any symbol", {{0, nullptr}}, {}},
      {"a field past the data", {{6, &label}}, {}},
      {"a field beyond the locat's reach", {{1024, &label}}, {}, 1028},
      {"a target outside the table", {{0, &automatic}}, {}},
      {"a difference past the data", {}, {{&label, &label, 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The exit check matches standard error only, so standard output is sent there first. The
    // statement runs in a child process, which leaves this process's buffer as it was and lets the
    // rounds share one module.
    EXPECT_EXIT((dup2(2, 1), writeSymbols(c.size, c.fixups, c.differences)), testing::ExitedWithCode(16),
                "KJT4005  QWEMITB");
  }
}

// Differences at data offsets 0, 4, 8 and 12 of one record: both ends placed, a procedure
// start, the end ahead, the start ahead. An end ahead waits like a start ahead: a fixup to
// it would add the FLAT group's offset of the code to a difference of segment offsets.
TEST_F(DebugSegmentDataTest, LabelDifferencesIn32BitsSettleNowOrOnceBothEndsArePlaced) {
  beginDebugModule();
  SymbolEntry blockStart = labelAt(0x10), blockEnd = labelAt(0x30);
  SymbolEntry procedure = procedureAt(0x100), procedureEnd = labelAt(0x140);
  SymbolEntry ahead = labelAt(-1), laterStart = labelAt(-1), laterEnd = labelAt(-1);
  // The first two settle at once, 0x30 - 0x10 = 0x20 and 0x140 - 0x100 = 0x40; the other two
  // fields stay 0.
  writeSymbols(16, {},
               {{&blockStart, &blockEnd, 0},
                {&procedure, &procedureEnd, 4},
                {&blockStart, &ahead, 8},
                {&laterStart, &laterEnd, 12}});
  std::vector<Record> records = recordsOf(debugBufferContents());
  ASSERT_EQ(records.size(), 1u) << "no fixup: both waiting differences stay in the list";
  EXPECT_EQ(dataOf(records[0]), join({le32(0x20), le32(0x40), le32(0), le32(0)}));
  EXPECT_EQ(debugSegmentData.pendingReferences.last, -1);
  EXPECT_EQ(debugSegmentData.labelDifferences.last, 1);
  // The list holds pointers to these symbols, so assigning the offsets is enough to place them,
  // and the symbols must live until the data is finished.
  ahead.labelOffset = 0x90, laterStart.labelOffset = 0x200, laterEnd.labelOffset = 0x260;
  finishDebugSegmentData();
  EXPECT_EQ(debugSegmentData.labelDifferences.last, -1);
  records = recordsOf(readFileBytes(tempPath()));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(dataOf(records[0]), join({le32(0x20), le32(0x40), le32(0x90 - 0x10), le32(0x60)}));
  EXPECT_TRUE(debugBufferContents().empty());
}

TEST_F(DebugSegmentDataTest, CvKeepsDifferencesIn16BitsAndWaitsForAnEndAhead) {
  beginDebugModule(2);
  SymbolEntry start = labelAt(0x10), end = labelAt(0x1234), ahead = labelAt(-1);
  // The filler shows both the width and the way of writing. A difference settled at once replaces
  // its field: 0x1234 - 0x10 = 0x1224, stored as 24 12. One that waited is added: 0xAAAA + 0x10 =
  // 0xAABA, stored as BA AA. The last two bytes stay untouched.
  Bytes bytes = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  const DebugLabelDifference differences[] = {{&start, &end, 0}, {&start, &ahead, 2}};
  writeSymbolsData(bytes.data(), 6, nullptr, 0, differences, 2);
  std::vector<Record> records = recordsOf(debugBufferContents());
  ASSERT_EQ(records.size(), 1u) << "no fixup: the difference waits in the list";
  EXPECT_EQ(dataOf(records[0]), (Bytes{0x24, 0x12, 0xAA, 0xAA, 0xAA, 0xAA}));
  ahead.labelOffset = 0x20;
  finishDebugSegmentData();
  EXPECT_EQ(dataOf(recordsOf(readFileBytes(tempPath()))[0]), (Bytes{0x24, 0x12, 0xBA, 0xAA, 0xAA, 0xAA}));
}

TEST_F(DebugSegmentDataTest, TheFixupRecordSplitsOnceItHolds1014Bytes) {
  beginDebugModule();
  SymbolEntry label = labelAt(0x40), ahead = labelAt(-1);
  std::vector<DebugFixup> fixups;
  // A fixup here takes seven bytes: two of locat, one of fix data and four of displacement. The
  // limit is tested before a fixup is added: 144 of them make 1008 bytes, below 1014, so the 145th
  // still goes in and brings the record to 1015; the 146th opens a new one.
  for (uint32_t i = 0; i < 144; ++i) fixups.push_back({4 * i, &label});
  // Two fixups to a label ahead are the 145th and the 146th: seven bytes each.
  fixups.push_back({4 * 144, &ahead});
  fixups.push_back({4 * 145, &ahead});
  writeSymbols(4 * 146, fixups, {});
  std::vector<Record> records = recordsOf(debugBufferContents());
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].contents.size(), 145u * 7);
  uint32_t last = 4 * 145;
  // The field's offset is 580, or 0x244: its high bits go into the first locat byte, giving 0xE6,
  // and 0x44 is the second.
  EXPECT_EQ(records[2].contents, join({{uint8_t(0xE4 | last >> 8), uint8_t(last), 0x98}, le32(0)}));
  EXPECT_EQ(debugSegmentData.pendingReferences.last, 1);
}

TEST_F(DebugSegmentDataTest, ARecordBeyondTheRoomLeftWritesTheBufferOutOrGrowsIt) {
  for (bool waiting : {false, true}) {
    SCOPED_TRACE(waiting ? "a difference waits" : "nothing waits");
    SetUp();
    beginDebugModule();
    SymbolEntry start = labelAt(0), end = labelAt(waiting ? -1 : 8);
    writeSymbols(8, {}, {{&start, &end, 0}});
    // Each filler record takes 1009 bytes, so while 2000 are free the loop never makes room
    // itself. It stops below 2000, and the 2000-byte record asks for 2000 + 9 + 10 = 2019.
    Bytes filler(1000, 0x11);
    while (roomLeft() >= 2000) writeTypesData(filler.data(), 1000);
    size_t before = debugBufferContents().size();
    writeSymbols(2000, {});
    std::vector<Record> inMemory = recordsOf(debugBufferContents());
    if (waiting) {
      EXPECT_EQ(access(tempPath().c_str(), F_OK), -1) << "nothing written while a field waits";
      EXPECT_EQ(debugBufferContents().size(), before + 2009);
      // One growth step doubles the first allocation, and the limit is again the last usable byte.
      EXPECT_EQ(debugSegmentData.buffer.limit - debugSegmentData.buffer.start, 2 * 65536 - 1);
    } else {
      EXPECT_EQ(readFileBytes(tempPath()).size(), before);
      ASSERT_EQ(inMemory.size(), 1u);
      EXPECT_EQ(inMemory[0].contents.size(), 2005u);
    }
    // Places the end in the waiting round and changes nothing in the other, so both rounds must
    // finish with the same first record.
    end.labelOffset = 8;
    finishDebugSegmentData();
    std::vector<Record> all = recordsOf(readFileBytes(tempPath()));
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(dataOf(all[0]), join({le32(8), le32(0)}));
    EXPECT_EQ(dataOf(all.back()).size(), 2000u);
    TearDown();
  }
}

// Room for a data record and its FIXUPP32 is made at once: the buffer is never written
// out between them, where the data record would leave with a field still waiting.
TEST_F(DebugSegmentDataTest, AFixupRecordStaysBehindItsDataRecord) {
  beginDebugModule();
  Bytes filler(1000, 0x11);
  while (roomLeft() >= 1009 + 100) writeTypesData(filler.data(), 1000);
  // The data record takes size + 9 bytes and leaves 30, while eight fixups of seven bytes need 56
  // plus the record's frame. The request covers both records, so the earlier ones are written out
  // before the data record is begun.
  uint32_t size = roomLeft() - 9 - 30;  // the data record fits, its fixups do not
  SymbolEntry ahead = labelAt(-1);
  std::vector<DebugFixup> fixups;
  for (uint32_t i = 0; i < 8; ++i) fixups.push_back({4 * i, &ahead});
  writeSymbols(size, fixups);
  std::vector<Record> inMemory = recordsOf(debugBufferContents());
  ASSERT_EQ(inMemory.size(), 2u) << "both in the buffer, the earlier records written out";
  EXPECT_EQ(inMemory[0].type, 0xA1);
  EXPECT_EQ(inMemory[1].type, 0x9D);
  // All eight fields wait for this one label; the check below reads the first two.
  ahead.labelOffset = 0x77;
  finishDebugSegmentData();
  std::vector<Record> all = recordsOf(readFileBytes(tempPath()));
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[all.size() - 2].type, 0xA1);
  EXPECT_EQ(all.back().type, 0x9D);
  Bytes data = dataOf(all[all.size() - 2]);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 8), join({le32(0x77), le32(0x77)}));
}

TEST_F(DebugSegmentDataTest, AnEndStillUnplacedAtTheModuleEndIsInternalError6) {
  SymbolEntry start = labelAt(0), ahead = labelAt(-1), procedure = procedureAt(-1);
  const struct {
    const char* what;
    std::vector<DebugFixup> fixups;
    std::vector<DebugLabelDifference> differences;
  } cases[] = {
      {"a fixup's label", {{0, &ahead}}, {}},
      {"a fixup's procedure", {{0, &procedure}}, {}},
      {"a difference's start", {}, {{&procedure, &start, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The exit happens in a child process, so the waiting entries remain in this one and must be
    // cleared before the next round.
    SetUp();
    beginDebugModule();
    writeSymbols(4, c.fixups, c.differences);
    // Writing accepts the unplaced symbols; only finishing refuses them, a difference while the
    // list is resolved and a fixup by its reference still being pending.
    EXPECT_EXIT((dup2(2, 1), finishDebugSegmentData()), testing::ExitedWithCode(16), "KJT4005  QWEMITB");
    TearDown();
  }
}

TEST_F(DebugSegmentDataTest, AModuleWithDebugRecordsIsAcceptedByOmfdump) {
  segmentsByCode[SEG_DATA32].allocatedSize = 4;
  beginDebugModule();
  SymbolEntry data = symbolOf(STORAGE_STATIC, SEG_DATA32, 0);
  SymbolEntry procedure = procedureAt(-1), end = labelAt(-1);
  const uint8_t types[] = {0x02, 0x00, 0x81, 0x00};
  writeTypesData(types, 4);
  // The fields are the procedure's offset at 2, its selector at 6, the data offset at 8 and the
  // difference at 12, which ends exactly at 16. Procedure and end are not placed yet, as when
  // debug records are written ahead of the code.
  writeSymbols(16, {{2, &procedure}, {6, nullptr}, {8, &data}}, {{&procedure, &end, 12}});
  procedure.procedureOffset = 0;
  for (uint8_t byte : {0x55, 0x8B, 0xEC, 0x5D, 0xC3}) codeSink.putByte(byte);
  // Five code bytes were put, so the end label lies just behind the last one and the difference
  // becomes 5 - 0.
  end.labelOffset = 5;
  closeCodeRecord(false);
  // Until this call the debug records exist only in their buffer, so it has to come before the
  // object file is assembled.
  finishDebugSegmentData();
  writeModuleHeader();
  assembleObjectFile();
  // A module end record is added by hand so that the dump reads a closed module.
  Bytes module = join({readFileBytes(objectPath_), omfRecord(0x8B, {0})});
  std::string out, err;
  EXPECT_EQ(dumpObjectModule(module, OmfDumpOptions{}, &out, &err), 0) << err << out;
  EXPECT_EQ(err, "");
  EXPECT_NE(out.find("LEDATA32 segment 5 \"$$SYMBOLS\" offset 0x00000000 length 16"), std::string::npos) << out;
  EXPECT_NE(out.find("FIXUP at 006 selector"), std::string::npos) << out;
}

}  // namespace
