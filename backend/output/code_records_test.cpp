// The code records: records closed with and without data, FIXUPP32 records staged and
// split, fixups of every kind and target, the target table, data directives, the 16-bit
// entry thunk, and instructions encoded into a record checked against nasm and omfdump.
#include "output/code_records.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/messages.h"
#include "codegen/instruction_list.h"
#include "codegen/operand_descriptors.h"
#include "codegen/virtual_registers.h"
#include "model/module_tables.h"
#include "model/static_data.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "omf_dump.h"
#include "output/code_sink.h"
#include "output/fixup_targets.h"
#include "output/instruction_encoder.h"
#include "output/nasm_oracle.h"
#include "output/object_module_fixture.h"
#include "output/object_test_records.h"
#include "output/object_writer.h"
#include "platform_test_support.h"

namespace {

// Gives each test a fresh module state, an extra code segment reached by segment number 1, and one
// symbol each for a defined procedure, a label and an external procedure. Tests call beginModule
// themselves, so they can set options before the first record opens.
class CodeRecordsTest : public ObjectModuleTest {
 protected:
  void SetUp() override {
    ObjectModuleTest::SetUp();
    fixupNumbering = FixupNumbering{};
    // One extra code segment, named by segment number 1: segment index 5.
    defineSegmentName(1, SegmentKind::Code, "XCODE", 5);
    procedure.storageClass = STORAGE_EXTERNAL_DEFINITION;
    label.storageClass = STORAGE_LABEL;
    external.storageClass = STORAGE_EXTERNAL_REFERENCE;
    // Procedure externals are numbered behind the data externals: with three of those, index 2
    // becomes 5 in a subrecord.
    external.externalIndex = 2;
  }
  void TearDown() override {
    ObjectModuleTest::TearDown();
    // The sink is global and would otherwise keep its connection to the code records after the
    // test.
    codeSink = CodeSink{};
  }
  static void putBytes(std::initializer_list<uint8_t> bytes) {
    // Goes through the sink as the encoder does, so the record's length and the code offset
    // advance with the bytes.
    for (uint8_t b : bytes) codeSink.putByte(b);
  }
  // The field of a fixup: its position, four bytes of value.
  static uint32_t putField(uint32_t value) {
    // The position is that of the first byte, read before the value goes out. The value must be in
    // the record before addCodeFixup is called, which rejects a field outside the data.
    uint32_t position = recordBufferPosition();
    for (uint8_t b : le32(value)) codeSink.putByte(b);
    return position;
  }

  // The offsets are left unplaced here; a test sets them when the symbol is to have an address.
  SymbolEntry procedure{}, label{}, external{};
};

TEST_F(CodeRecordsTest, ARecordWithDataIsFramedAndAnEmptyOneLeavesNothing) {
  beginModule();
  closeCodeRecord(true);  // empty: its header goes, another opens in its place
  putBytes({0x90, 0xC3});
  closeCodeRecord(true);
  closeCodeRecord(false);
  // Length 8 counts the index, the 4-byte offset, two bytes of code and the checksum. The two
  // empty records, one before and one after, left no header behind.
  EXPECT_EQ(bufferContents(), join({{0xA1, 0x08, 0x00, 0x01}, le32(0), {0x90, 0xC3, 0x00}}));
  EXPECT_FALSE(objectWriter.recordOpen);
  // No record is open here, but the last one was empty, so its header position equals the cursor
  // and the rewind changes nothing.
  closeCodeRecord(true);  // the next record starts at the code offset reached
  putBytes({0xC3});
  closeCodeRecord(false);
  Bytes bytes = bufferContents();
  // The first record takes 3 + 8 = 11 bytes. The second starts at offset 2, behind the two code
  // bytes already written.
  EXPECT_EQ((Bytes(bytes.begin() + 11, bytes.end())),
            join({{0xA1, 0x07, 0x00, 0x01}, le32(2), {0xC3, 0x00}}));
}

TEST_F(CodeRecordsTest, ATwoByteSegmentIndexMakesTheFullRecordOneByteLonger) {
  beginModule();
  // The record opened by beginModule already has its header for segment 1. As it is empty, the
  // close below discards that header and writes a new one from the changed state.
  openCodeRecord.segmentIndex = 200;
  openCodeRecord.codeOffset = 0x10;
  closeCodeRecord(true);
  for (uint32_t i = 0; i < maxCodeRecordData; ++i) codeSink.putByte(uint8_t(i));
  closeCodeRecord(false);
  Bytes bytes = bufferContents();
  // The length is 2 + 4 + 1024 + 1 = 1031, or 0x407, stored low byte first. With the 3 bytes in
  // front that makes 1034, exactly the room that is checked before a record opens.
  ASSERT_EQ(bytes.size(), 3u + 1031u);
  EXPECT_EQ((Bytes(bytes.begin(), bytes.begin() + 9)), join({{0xA1, 0x07, 0x04, 0x80, 200}, le32(0x10)}));
  EXPECT_EQ(openCodeRecord.codeOffset, 0x10 + maxCodeRecordData);
}

TEST_F(CodeRecordsTest, FullRecordsSpillWholeToTheTemporaryFile) {
  beginModule();
  openCodeRecord.segmentIndex = 200;  // the longest header
  closeCodeRecord(true);
  // A first record of 780 bytes leaves, 125 full records later, 1032 bytes: no flush,
  // yet too few for another full record.
  constexpr int count = 300;  // more than the first buffer and several windows
  for (int record = 0; record < count; ++record) {
    // The short first record shifts all later ones, so that the space left at some point falls
    // just below the 1034 bytes a new record needs and the check made at opening has to flush.
    uint32_t size = record == 0 ? 780 : maxCodeRecordData;
    for (uint32_t i = 0; i < size; ++i) codeSink.putByte(uint8_t(record));
    closeCodeRecord(true);
  }
  closeCodeRecord(false);
  // The flushed records are in the temporary file and the rest is still in the buffer; joined,
  // they must read as one unbroken run of records.
  Bytes all = join({readFileBytes(tempPath()), bufferContents()});
  std::vector<Record> records = recordsOf(all);
  ASSERT_EQ(records.size(), size_t(count));
  for (int record = 0; record < count; ++record) {
    // Six bytes come before the data, the two-byte index and the offset, so contents[6] is the
    // first data byte. The record number is cut to 8 bits there, as 300 records exceed a byte.
    EXPECT_EQ(records[record].contents.size(), 6u + (record == 0 ? 780 : maxCodeRecordData));
    EXPECT_EQ(records[record].contents[6], uint8_t(record));
  }
}

TEST_F(CodeRecordsTest, AByteBeyondAFullRecordIsInternalError6) {
  beginModule();
  for (uint32_t i = 0; i < maxCodeRecordData; ++i) codeSink.putByte(0x90);
  // The exit test matches standard error, so dup2 sends standard output there as well. The
  // statement runs in a child process; the record here stays full and is closed normally below.
  EXPECT_EXIT((dup2(2, 1), codeSink.putByte(0x90)), testing::ExitedWithCode(16), "KJT4005  QWEMITB");
  closeCodeRecord(true);
  codeSink.putByte(0xC3);  // the next record takes it
  EXPECT_EQ(openCodeRecord.dataLength, 1u);
}

TEST_F(CodeRecordsTest, The145thSevenByteSubrecordBeginsASecondFixupRecord) {
  beginModule();
  // Placing the label first means that each field is settled at once and none is left pending.
  label.labelOffset = 0x40;
  // 145 fields take 580 bytes, well within one code record, so only the fixups have to be split.
  for (int i = 0; i < 145; ++i) addCodeFixup(&label, putField(0), FIXUP_SYMBOL_OFFSET);
  closeCodeRecord(false);
  std::vector<Record> records = recordsOf(bufferContents());
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].type, 0xA1);
  EXPECT_EQ(records[1].type, 0x9D);
  // 144 subrecords of 7 bytes make 1008 bytes of contents. Another one could reach 3 + 1008 + 14 =
  // 1025 bytes, above the limit of 1024.
  EXPECT_EQ(records[1].contents.size(), 7u * 144);
  // The last field starts at data offset 576, or 0x240: the high bits 2 go into the first byte,
  // making it 0xE6, and 0x40 into the second. The offset does not start again in the second fixup
  // record.
  EXPECT_EQ(records[2].contents, (Bytes{0xE4 | (144 * 4) >> 8, uint8_t(144 * 4), 0x98, 0, 0, 0, 0}));
  // Every field received the label's offset.
  EXPECT_EQ((Bytes(records[0].contents.end() - 4, records[0].contents.end())), le32(0x40));
}

TEST_F(CodeRecordsTest, ACallWithinTheSegmentIsSettledWithoutASubrecord) {
  beginModule();
  // A copy that is placed at offset 0, while the fixture's procedure stays unplaced, so the two
  // calls take the two ways through resolveOrWait.
  SymbolEntry earlier = procedure;
  earlier.procedureOffset = 0;
  codeSink.putByte(0xE8);
  // The field holds minus its own code offset. Adding the target 0 and subtracting the field's 4
  // bytes gives -5, back to the start of the 5-byte call.
  addCodeFixup(&earlier, putField(uint32_t(-1)), FIXUP_SELF_RELATIVE);  // field at code 1
  codeSink.putByte(0xE8);
  addCodeFixup(&procedure, putField(uint32_t(-6)), FIXUP_SELF_RELATIVE);  // still ahead
  closeCodeRecord(false);
  // Neither call writes a subrecord, so the code record stands alone.
  ASSERT_EQ(recordsOf(bufferContents()).size(), 1u);
  // One reference waits, at index 0: that of the second call. The first was settled directly.
  EXPECT_EQ(objectWriter.pendingReferences.last, 0);
  procedure.procedureOffset = 0x30;  // placed later in the segment
  // The field leaves the buffer for the temporary file while its reference is open, so the final
  // value has to show up in the file.
  flushRecordBuffer();
  std::string temp = tempPath();
  resetObjectWriter();
  Bytes written = readFileBytes(temp);
  // The second field is at code offset 6: 0x30 - 6 - 4 gives 0x30 - 10. Length 0x10 is 1 + 4 + 10
  // + 1.
  EXPECT_EQ(written, join({{0xA1, 0x10, 0x00, 0x01}, le32(0), {0xE8}, le32(uint32_t(-5)), {0xE8},
                           le32(0x30 - 10), {0}}));
  std::remove(temp.c_str());
}

// One fixup of the field at data offset 1 of a record: the subrecord and the field.
struct FixupCase {
  const char* what;
  SymbolEntry target;
  int kind;
  uint32_t fieldBefore;
  Bytes subrecord;  // empty: none
  uint32_t fieldAfter;
  bool extraSegment = false;  // the current code segment is the extra one
};

SymbolEntry symbolOf(uint8_t storageClass, int32_t index = 0, uint8_t segmentCode = 0, int32_t offset = 0) {
  SymbolEntry s{};
  s.storageClass = storageClass;
  s.externalIndex = index;
  s.segmentCode = segmentCode;
  s.offset = offset;
  return s;
}
// Labels keep their offset in a different member from procedures and thunks, matching the choice
// offsetOf makes. Segment number 1 puts the symbol into the fixture's extra code segment.
SymbolEntry placed(uint8_t storageClass, int32_t at, uint8_t segmentNumber = 0, uint8_t linkage = 0) {
  SymbolEntry s = symbolOf(storageClass);
  (storageClass == STORAGE_LABEL ? s.labelOffset : s.procedureOffset) = at;
  s.segmentNumber = segmentNumber;
  s.linkage = linkage;
  return s;
}

TEST_F(CodeRecordsTest, EachFixupKindWritesItsSubrecordAndField) {
  const SymbolEntry proc = symbolOf(STORAGE_EXTERNAL_REFERENCE, 2);
  SymbolEntry far16 = proc;
  far16.linkage = LINKAGE_CODE_FAR16_PASCAL;
  // Data symbols carry their place in the subrecord and leave the field alone: region base 0x20
  // plus 0x10 gives 0x30. Code symbols are added to the field, so 4 with a label at 0x20 becomes
  // 0x24. Procedure externals clear it. Index 300, or 0x12C, is written in two bytes as 0x81 0x2C.
  FixupCase cases[] = {
      {"data, second region", symbolOf(STORAGE_PUBLIC, 0, SEG_DATA32_PUBLIC, 0x10), 0, 7,
       {0xE4, 1, 0x99, 0x30, 0, 0, 0}, 7},
      {"data external", symbolOf(STORAGE_DATA_EXTERNAL, 3), 0, 8, {0xE4, 1, 0x96, 3}, 8},
      {"near common", symbolOf(STORAGE_STATIC, 4, SEG_BSS32_PUBLIC), 0, 8, {0xE4, 1, 0x96, 4}, 8},
      {"common of index 300", symbolOf(STORAGE_STATIC, 300, SEG_BSS16_PUBLIC), 0, 8,
       {0xE4, 1, 0x96, 0x81, 0x2C}, 8},
      {"procedure external", proc, FIXUP_SELF_RELATIVE, 0xFFFFFFF0, {0xA4, 1, 0x96, 5}, 0},
      {"label, main segment", placed(STORAGE_LABEL, 0x20), 0, 4, {0xE4, 1, 0x98, 0, 0, 0, 0}, 0x24},
      {"label, extra segment", placed(STORAGE_LABEL, 0x20, 1), 0, 0, {0xE4, 1, 0x94, 5}, 0x20},
      {"label, 16:32", placed(STORAGE_LABEL, 0x20), FIXUP_FAR32, 0, {0xEC, 1, 0x98, 0, 0, 0, 0}, 0x20},
      {"procedure address", placed(STORAGE_EXTERNAL_DEFINITION, 0x50), 0, 0, {0xE4, 1, 0x9C}, 0x50},
      {"call into the extra segment", placed(STORAGE_EXTERNAL_DEFINITION, 0x50, 1), FIXUP_SELF_RELATIVE,
       0, {0xA4, 1, 0x94, 5}, 0x50},
      {"call from the extra segment", placed(STORAGE_EXTERNAL_DEFINITION, 0x50), FIXUP_SELF_RELATIVE,
       0, {0xA4, 1, 0x9C}, 0x50, true},
      {"code offset", {}, FIXUP_CODE_OFFSET, 9, {0xE4, 1, 0x9C}, 9},
      {"code offset, extra segment", {}, FIXUP_CODE_OFFSET, 9, {0xE4, 1, 0x94, 5}, 9, true},
      {"data selector", {}, FIXUP_DATA_SELECTOR, 0, {0xC8, 1, 0x9D}, 0},
      {"code selector", {}, FIXUP_CODE_SELECTOR, 0, {0xC8, 1, 0x9C}, 0},
      {"16-bit external, 16:16", far16, FIXUP_FAR16, 7, {0xCC, 1, 0x26, 5, 5}, 0},
      {"32-bit external", proc, FIXUP_FAR16, 7, {0xE4, 1, 0x26, 5, 5}, 0},
  };
  for (FixupCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own module, so the field is at data offset 1 each time and nothing staged
    // by the previous case remains.
    resetObjectWriter();
    beginModule();
    fixupNumbering.dataExternalCount = 3;
    objectWriter.regions.data[1] = 0x20;
    // Only the state changes to segment entry 1 with index 5; the header in the buffer keeps index
    // 1. That is enough here, because fixups look at the state, both indexes take one byte and the
    // header is not compared.
    if (c.extraSegment) openCodeRecord = OpenCodeRecord{0, 0, false, 0, 1, 5};
    // One byte in front of the field, so that a subrecord with a data offset of 0 would be
    // noticed.
    codeSink.putByte(0x90);
    uint32_t field = putField(c.fieldBefore);
    // The kinds that name the code or data segment itself are given a null target, which shows
    // that they do not look at it.
    bool symbol = c.kind != FIXUP_CODE_OFFSET && c.kind != FIXUP_DATA_SELECTOR && c.kind != FIXUP_CODE_SELECTOR;
    addCodeFixup(symbol ? &c.target : nullptr, field, c.kind);
    closeCodeRecord(false);
    std::vector<Record> records = recordsOf(bufferContents());
    ASSERT_EQ(records.size(), c.subrecord.empty() ? 1u : 2u);
    // Skips the index, the 4-byte offset and the byte 0x90 to reach the field.
    EXPECT_EQ((Bytes(records[0].contents.begin() + 6, records[0].contents.end())), le32(c.fieldAfter));
    if (!c.subrecord.empty()) {
      EXPECT_EQ(records[1].contents, c.subrecord);
    }
  }
}

TEST_F(CodeRecordsTest, UnknownKindsAndTargetsAreInternalError6) {
  beginModule();
  SymbolEntry automatic = symbolOf(STORAGE_AUTOMATIC);
  SymbolEntry oddRegion = symbolOf(STORAGE_STATIC, 0, 9);
  SymbolEntry definedProcedure = placed(STORAGE_EXTERNAL_DEFINITION, 0);
  // A single field serves all cases. The failing calls run in child processes, so nothing they
  // change reaches the next one.
  uint32_t field = putField(0);
  // Kind 7 is turned away by the range check in locatOf, the defined procedure because the 16-bit
  // form accepts external references alone, and the null target by symbolTarget. The automatic and
  // region kind 9 have no row in the target table.
  struct Bad {
    const char* what;
    SymbolEntry* target;
    int kind;
  } cases[] = {
      {"fixup kind 7", &label, 7},
      {"an automatic", &automatic, FIXUP_SYMBOL_OFFSET},
      {"region kind 9", &oddRegion, FIXUP_SYMBOL_OFFSET},
      {"a defined procedure as 16-bit external", &definedProcedure, FIXUP_FAR16},
      {"no symbol", nullptr, FIXUP_SYMBOL_OFFSET},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT((dup2(2, 1), addCodeFixup(c.target, field, c.kind)), testing::ExitedWithCode(16),
                "KJT4005  QWEMITB");
  }
  // Kind and target are valid here, but the record holds four data bytes, and a 4-byte field
  // starting at offset 2 would end at 6.
  EXPECT_EXIT((dup2(2, 1), addCodeFixup(&label, field + 2, FIXUP_SYMBOL_OFFSET)),
              testing::ExitedWithCode(16), "KJT4005  QWEMITB");
}

TEST_F(CodeRecordsTest, TheTargetTableByStorageClassAndRegion) {
  beginModule();
  // The bases all differ, so a wrong region shows in the displacement: offset 8 in the second
  // DATA32 region must give 0x108, and in the second CONST32 region 0x48.
  objectWriter.regions = DataRegionBases{{0, 0x100, 0x200, 0x300}, {0, 0x40, 0x80}};
  const uint32_t counts[extraSegmentGroupCount] = {1, 1, 1, 1, 1, 0};
  // One segment in each of five groups, numbered on from the four fixed ones, gives the indexes 5
  // to 9.
  objectWriter.extraSegments = numberExtraSegments(4, counts);  // 5 code, 6 data, 7-9 16-bit
  defineSegmentName(2, SegmentKind::Data, "XDATA", 5);
  fixupNumbering = FixupNumbering{};
  fixupNumbering.dataExternalCount = 3, fixupNumbering.bssCommonIndex = 12;
  fixupNumbering.zeroSegment16Commons = {7};  // the @BSS common of 16-bit segment 0
  struct Row {
    const char* what;
    SymbolEntry symbol;
    int32_t addend;
    FixupTarget expected;
  };
  SymbolEntry named = symbolOf(STORAGE_STATIC, 0, SEG_NAMED, 8);
  named.segmentNumber = 2;
  // The addend decides the form for commons and externals: a near common with addend 6 needs a
  // displacement, with 0 it takes the form without one. A procedure external adds its index 2 to
  // the three data externals, giving 5. The rows for defined code symbols have their offset in the
  // displacement, unlike addCodeFixup, which puts it into the field.
  Row rows[] = {
      {"second DATA32 region", symbolOf(STORAGE_PUBLIC, 0, SEG_DATA32_PUBLIC, 8), 0, {0x99, 0, 0x108}},
      {"third DATA32 region", symbolOf(STORAGE_STATIC, 0, SEG_DATA32, 8), 0, {0x99, 0, 0x208}},
      {"fourth DATA32 region", symbolOf(STORAGE_STATIC, 0, SEG_DATA32_STAT, 8), 0, {0x99, 0, 0x308}},
      {"first CONST32 region", symbolOf(STORAGE_STATIC, 0, SEG_LITERAL_POOL, 8), 0, {0x9A, 0, 8}},
      {"second CONST32 region", symbolOf(STORAGE_STATIC, 0, SEG_CONST32, 8), 0, {0x9A, 0, 0x48}},
      {"constants of code generation", symbolOf(STORAGE_STATIC, 0, 6, 8), 0, {0x9A, 0, 0x88}},
      {"BSS32", symbolOf(STORAGE_STATIC, 0, SEG_BSS32, 8), 0, {0x92, 12, 8}},
      {"near common", symbolOf(STORAGE_STATIC, 4, SEG_BSS32_PUBLIC), 6, {0x92, 4, 6}},
      {"near common, no displacement", symbolOf(STORAGE_STATIC, 4, SEG_BSS32_PUBLIC), 0, {0x96, 4, 0}},
      {"far common", symbolOf(STORAGE_STATIC, 5, SEG_BSS16_PUBLIC), -2, {0x96, 5, 0}},
      {"16-bit uninitialised static", symbolOf(STORAGE_STATIC, 0, SEG_BSS16_STATIC, 8), 0, {0x92, 7, 8}},
      {"extra data segment", named, 0, {0x90, 6, 8}},
      {"16-bit data", symbolOf(STORAGE_STATIC, 0, SEG_DATA16_STATIC, 8), 0, {0x90, 7, 8}},
      {"16-bit constant", symbolOf(STORAGE_STATIC, 0, 14, 8), 0, {0x90, 8, 8}},
      {"data external", symbolOf(STORAGE_DATA_EXTERNAL, 2), 4, {0x92, 2, 4}},
      {"procedure external", symbolOf(STORAGE_EXTERNAL_REFERENCE, 2), 0, {0x96, 5, 0}},
      {"procedure, main segment", placed(STORAGE_EXTERNAL_DEFINITION, 0x60), 0, {0x98, 0, 0x60}},
      {"procedure, extra segment", placed(STORAGE_THUNK, 0x60, 1), 0, {0x90, 5, 0x60}},
      {"label, main segment", placed(STORAGE_LABEL, 0x24), 0, {0x98, 0, 0x24}},
      {"label, extra segment", placed(STORAGE_LABEL, 0x24, 1), 0, {0x90, 5, 0x24}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FixupTarget got = fixupTargetOf(&row.symbol, row.addend);
    EXPECT_EQ(got.fixData, row.expected.fixData);
    // A target given by a thread has no datum of its own and a form without displacement ignores
    // that member, so each is compared only where it is used.
    if (!(got.fixData & FIX_TARGET_THREAD)) {
      EXPECT_EQ(got.datum, row.expected.datum);
    }
    if (!(got.fixData & FIX_NO_DISPLACEMENT)) {
      EXPECT_EQ(got.displacement, row.expected.displacement);
    }
  }
}

TEST_F(CodeRecordsTest, DataDirectivesWriteTheirBytesAndADdOfALabelItsFixup) {
  beginModule();
  label.labelOffset = 0x1C;
  InstructionNode db{}, dw{}, dd{}, dq{};
  db.opcode = OPC_DB, db.kind1 = KIND1_IMMEDIATE, db.operand1.immediate = 0x66;
  dw.opcode = OPC_DW, dw.kind1 = KIND1_IMMEDIATE, dw.operand1.immediate = 0x1234;
  // No immediate is set, so the field starts at 0 and receives the label's offset 0x1C through its
  // fixup.
  dd.opcode = OPC_DD, dd.kind2 = OPK_LABEL, dd.symbol = &label;
  dq.opcode = OPC_DQ, dq.kind1 = KIND1_IMMEDIATE, dq.operand1.immediate = 5;
  for (const InstructionNode* node : {&db, &dw, &dd, &dq}) writeDataDirective(node);
  // DB, DW and DD write 1 + 2 + 4 bytes; DQ adds none even though it has a value.
  EXPECT_EQ(openCodeRecord.codeOffset, 7u);
  closeCodeRecord(false);
  std::vector<Record> records = recordsOf(bufferContents());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].contents, join({{0x01}, le32(0), {0x66, 0x34, 0x12}, le32(0x1C)}));
  // The DD starts behind the bytes of DB and DW, at data offset 3. The displacement is 0 because
  // the label's offset is in the field.
  EXPECT_EQ(records[1].contents, (Bytes{0xE4, 3, 0x98, 0, 0, 0, 0}));
}

TEST_F(CodeRecordsTest, TheEntryThunkJumpsFarToTheProcedureInItsSegment) {
  struct ThunkCase {
    const char* what;
    uint8_t segmentNumber;
    uint8_t thunkIndex;   // 16-bit code segment index
    uint8_t procedureIndex;
  } cases[] = {{"main code segment", 0, 5, 1}, {"extra code segment, linkage 8", 1, 6, 5}};
  for (const ThunkCase& c : cases) {
    SCOPED_TRACE(c.what);
    resetObjectWriter();
    beginModule();
    // The first group counts extra 32-bit code segments, the last one 16-bit code segments. An
    // extra code segment takes index 5 and moves the 16-bit one from 5 to 6.
    const uint32_t counts[extraSegmentGroupCount] = {c.segmentNumber, 0, 0, 0, 0, 1};
    objectWriter.extraSegments = numberExtraSegments(4, counts);
    SymbolEntry thunk = symbolOf(STORAGE_THUNK, 0, 0, 0x10);
    SymbolEntry far16 = placed(STORAGE_EXTERNAL_DEFINITION, 0x44, c.segmentNumber, LINKAGE_CODE_FAR16_PASCAL);
    far16.thunk = &thunk;
    // A byte of code before the thunk shows that the open record is completed ahead of the thunk's
    // records and not mixed with them.
    putBytes({0xC3});
    writeFar16EntryThunk(&far16);
    // The thunk's record starts at the thunk's own offset 0x10 and has length 1 + 4 + 9 + 1 =
    // 0x0F. The procedure is already placed, so 0x44 is in the fixup's displacement at once, while
    // the pointer in the code stays zero.
    Bytes expected = join({{0xA1, 0x07, 0x00, 0x01}, le32(0), {0xC3, 0x00},
                           {0xA1, 0x0F, 0x00, c.thunkIndex, 0x10, 0, 0, 0},
                           {0x66, 0xEA, 0, 0, 0, 0, 0, 0, 0xCB, 0x00},
                           {0x9D, 0x0A, 0x00, 0xEC, 0x02, 0x00, c.procedureIndex, c.procedureIndex},
                           le32(0x44), {0x00}});
    closeCodeRecord(false);  // the one opened behind the thunk, still empty
    EXPECT_EQ(bufferContents(), expected);
  }
}

// ---- End to end ----------------------------------------------------------------------

TEST_F(CodeRecordsTest, EncodedInstructionsGiveNasmsBytesInRecordsOmfdumpAccepts) {
  beginModule();
  // Already placed, so the call back to it is settled while it is encoded and leaves no subrecord.
  procedure.procedureOffset = 0;  // the procedure the code begins with
  // Without data externals the procedure external keeps its own index, 1.
  fixupNumbering.dataExternalCount = 0;
  external.externalIndex = 1;
  InstructionNode code[] = {
      instruction(OPC_PUSH), immediate(OPC_MOV, REG_EAX, 7), immediate(OPC_ADD, REG_ECX, 5),
      callOf(&procedure),    callOf(&external),                    instruction(OPC_RET)};
  code[0].kind1 = KIND1_REGISTER, code[0].register1 = REG_EBP;
  for (InstructionNode& node : code) encodeInstruction(&node, false);
  closeCodeRecord(false);
  std::vector<Record> records = recordsOf(bufferContents());
  ASSERT_EQ(records.size(), 2u);
  Bytes data(records[0].contents.begin() + 5, records[0].contents.end());
  if (nasmIsInstalled()) {
    // The external call's field is cleared, which is the same as a call to the next instruction,
    // so call $+5 gives equal bytes. The comparison is left out where nasm is not installed; the
    // record checks still run.
    Bytes nasm = nasmBytes("entry: push ebp\nmov eax, 7\nadd ecx, 5\ncall entry\ncall $+5\nret", 0);
    EXPECT_EQ(data, nasm);
  }
  // Push, mov, add and the first call take 1 + 5 + 3 + 5 = 14 bytes. The second call's opcode is
  // at 14, so its field has data offset 15.
  EXPECT_EQ(records[1].contents, (Bytes{0xA4, 15, 0x96, 1}));
  // The records are wrapped into a whole module, so that the dump checks their framing and indexes
  // in context and not just the bytes.
  Bytes module = moduleAroundCode(bufferContents(), uint32_t(data.size()));
  std::string out, err;
  EXPECT_EQ(dumpObjectModule(module, OmfDumpOptions{true}, &out, &err), 0) << err << out;
  EXPECT_EQ(err, "");
}

}  // namespace

namespace {

TEST_F(CodeRecordsTest, TheZolBlockFollowsItsProcedureAndHasItsEntryInZol3) {
  optionValues[OPTION_SEGMENT_MODEL] = SEGMENT_MODEL_ZOL;
  beginModule();
  SymbolEntry description = symbolOf(STORAGE_STATIC, 0, SEG_DATA32, 8);
  // The word is 1 and the optional symbol number -1, both nonzero, so the optional part is
  // written; being negative, the number gives a symbol offset of 0.
  ZolAttributes attributes{0x100, &description, 1, {0xAA, 0xBB}, -1, {0x11, 0x22}};
  procedure.name = "_f";
  procedure.procedureOffset = 0;
  procedure.symbolFlags = 1;
  procedure.zolAttributes = &attributes;
  static const char text5[] = "ABCDEF";
  // Six characters, of which a procedure's block takes the first four.
  moduleInfo.infoText5 = InfoText{text5, 6};
  // Four bytes of code put the block at code offset 4, so its offsets cannot be confused with
  // offsets from the record's start at 0.
  putBytes({0x55, 0x8B, 0xEC, 0xC3});
  writeZolProcedureBlock(&procedure, ZolFrame{0x40, 0x18, 8});
  closeCodeRecord(false);
  std::vector<Record> records = recordsOf(bufferContents());
  // The code with its block, the block's fixups, the ZOL3 entry and that entry's fixups. The code
  // record opened afterwards is empty and disappears on closing.
  ASSERT_EQ(records.size(), 4u);
  // The flags are 0x100 | 0x40 | 2 | 1 = 0x143. The name's offset is 44, and the 28 behind the two
  // attribute bytes is where the optional part starts within the block.
  Bytes block = join({le32(0), le32(0x143), {'A', 'B', 'C', 'D'}, le32(8), le32(4 + 28 + 12), le32(0x18),
                      {0xAA, 0xBB, 28, 0}, le32(0), le32(0x11), le32(0x22), {'_', 'f', 0}});
  EXPECT_EQ(records[0].contents, join({{0x01}, le32(0), {0x55, 0x8B, 0xEC, 0xC3}, block}));
  // The first fixup is for the frame description, at the block's start; the second is for the
  // name's offset, 16 bytes further on at 20.
  EXPECT_EQ(records[1].contents, (Bytes{0xE4, 4, 0x99, 8, 0, 0, 0, 0xE4, 20, 0x9C}));
  // The entry starts at 0 in its segment and holds the procedure's offset 0 and the block's offset
  // 4.
  EXPECT_EQ(records[2].contents, join({{0x07}, le32(0), le32(0), le32(4)}));
  EXPECT_EQ(records[3].contents, (Bytes{0xE4, 4, 4, 1, 1, 0xE4, 8, 4, 1, 1}));
  EXPECT_EQ(openCodeRecord.zol3Length, 8u);
  // Without the ZOL model nothing is written.
  objectWriter.segmentModel = MODEL_PLAIN;
  // The procedure still has its attributes, so it is the segment model alone that makes the call
  // return before it touches the buffer.
  size_t before = bufferContents().size();
  writeZolProcedureBlock(&procedure, ZolFrame{});
  EXPECT_EQ(bufferContents().size(), before);
}

}  // namespace
