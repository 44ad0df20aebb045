// The module end: the closing records of each segment model, the line numbers of every
// code segment in the paired and the tabled forms, MODEND32 by the main procedure, and a
// reference never placed; every module is assembled and checked by omfdump.
#include "output/module_end.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "codegen/instruction_table.h"
#include "model/module_tables.h"
#include "model/symbol_entry.h"
#include "omf_dump.h"
#include "output/code_records.h"
#include "output/code_sink.h"
#include "output/fixup_targets.h"
#include "output/module_header.h"
#include "output/object_module_fixture.h"
#include "output/object_test_records.h"
#include "output/object_writer.h"
#include "output/procedure_encoding.h"

namespace {

std::string hex(const Bytes& bytes) {
  std::string text;
  for (uint8_t byte : bytes) text += "0123456789abcdef"[byte >> 4], text += "0123456789abcdef"[byte & 15], text += ' ';
  return text;
}

constexpr uint8_t LINNUM32 = 0x95, MODEND32 = 0x8B, LEDATA32 = 0xA1, FIXUPP32 = 0x9D;

class ModuleEndTest : public ObjectModuleTest {
 protected:
  void SetUp() override {
    ObjectModuleTest::SetUp();
    fixupNumbering = FixupNumbering{};
    moduleLengths = ModuleLengths{};
  }
  void TearDown() override {
    resetProcedureEncoding();
    codeSink = CodeSink{};
    ObjectModuleTest::TearDown();
  }
  void begin(int32_t model = 0) {
    optionValues[OPTION_SEGMENT_MODEL] = model;
    beginModule();
    beginProcedureEncoding(4);
  }
  static void code(std::initializer_list<uint8_t> bytes) {
    for (uint8_t byte : bytes) codeSink.putByte(byte);
  }
  // Line 10 at code offset 0, line 10 again from another listing line at 2, line 11 at 5.
  void lines() {
    lineTable.sourceLineTable =
        static_cast<SourceLineEntry*>(std::calloc(3, sizeof(SourceLineEntry)));
    lineTable.sourceLineCapacity = 3;
    const int32_t numbers[] = {10, 10, 11};
    for (int i = 0; i < 3; ++i) lineTable.sourceLineTable[i].line = numbers[i];
    lineTable.sourceLineTable[1].thirdOperand = 7;
    lineTable.currentLineIndex = 2;
    auto& entries = procedureEncoding.codeSegments[0].lines;
    entries = {{0, 0}, {1, 2}, {2, 5}};
    addPoolName(0, "t.c", 3);
  }
  // count line entries, entry i of line i % wrap + 1 at code offset i.
  static void numberedLines(uint32_t count, uint32_t wrap) {
    lineTable.sourceLineTable =
        static_cast<SourceLineEntry*>(std::calloc(count, sizeof(SourceLineEntry)));
    lineTable.sourceLineCapacity = int32_t(count);
    lineTable.currentLineIndex = int32_t(count) - 1;
    for (uint32_t i = 0; i < count; ++i) {
      lineTable.sourceLineTable[i].line = int32_t(i % wrap + 1);
      procedureEncoding.codeSegments[0].lines.push_back({i, i});
    }
  }
  // The module end and the object file, checked by omfdump; its records.
  std::vector<Record> finish() {
    writeModuleEnd();
    assembleObjectFile();
    Bytes file = readFileBytes(objectPath_);
    std::string out, err;
    EXPECT_EQ(dumpObjectModule(file, {}, &out, &err), 0) << err << out;
    dump_ = out;
    return recordsOf(file);
  }
  static std::vector<Record> ofType(const std::vector<Record>& records, uint8_t type) {
    std::vector<Record> kept;
    for (const Record& r : records)
      if (r.type == type) kept.push_back(r);
    return kept;
  }
  std::string dump_;
};

TEST_F(ModuleEndTest, EachModelClosesTheCodeStreamWithItsOwnRecords) {
  struct Case {
    int32_t model;
    std::vector<Record> tail;  // the records behind the code record, before MODEND32
  };
  // KJT2: start and end of the code and the module value; ZOL3: the module block's entry.
  const Case cases[] = {
      {0, {}},
      {100,
       {{LEDATA32, join({{6}, le32(0), le32(0), le32(3), le32(0x1234)})},
        {FIXUPP32, {0xE4, 0x00, 0x9C, 0xE4, 0x04, 0x9C}}}},
      {101,
       {{LEDATA32, join({{7}, le32(0), le32(0), le32(4)})},
        {FIXUPP32, {0xE4, 0x00, 0x04, 0x01, 0x01, 0xE4, 0x04, 0x04, 0x01, 0x01}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    TearDown();
    SetUp();
    moduleInfo.moduleValueWord = 0x1234;
    moduleInfo.moduleAttributeWord = 0x10;
    begin(c.model);
    code({0x90, 0x90, 0xC3});
    if (c.model == 101) code({0x90});  // the module block follows at offset 4
    std::vector<Record> records = finish();
    size_t at = 0;
    while (at < records.size() && records[at].contents != join({{1}, le32(0), {0x90}}) &&
           !(records[at].type == LEDATA32 && records[at].contents.size() > 5 && records[at].contents[0] == 1))
      ++at;
    ASSERT_LT(at, records.size());
    const Record& codeRecord = records[at];
    if (c.model == 101) {
      // The 28-byte block behind the code: 0, the module flags, the name field.
      Bytes block = join({le32(0), le32(0x241 | 0x10), Bytes(20, 0)});
      EXPECT_EQ(Bytes(codeRecord.contents.end() - 28, codeRecord.contents.end()), block);
    }
    std::vector<Record> tail(records.begin() + long(at) + 1, records.end() - 1);
    ASSERT_EQ(tail.size(), c.tail.size());
    for (size_t i = 0; i < tail.size(); ++i) {
      EXPECT_EQ(tail[i].type, c.tail[i].type) << i;
      EXPECT_EQ(tail[i].contents, c.tail[i].contents) << i;
    }
    EXPECT_EQ(records.back().type, MODEND32);
    EXPECT_EQ(records.back().contents, Bytes{0x01});
  }
}

TEST_F(ModuleEndTest, LineNumbersComeOnlyWithDebugInformationOrOptionG) {
  begin();
  lines();
  code({0x90, 0x90, 0x90, 0x90, 0x90, 0xC3});
  EXPECT_TRUE(ofType(finish(), LINNUM32).empty());
}

TEST_F(ModuleEndTest, LineNumbersInEachForm) {
  struct Case {
    int32_t debugForm, lineOption;
    Bytes contents;
  };
  const Bytes fileTable = join({le32(10), le32(3), le32(1), {3, 't', '.', 'c'}});
  const Case cases[] = {
      // paired: line and offset
      {2, 0, {0, 1, 10, 0, 0, 0, 0, 0, 10, 0, 2, 0, 0, 0, 11, 0, 5, 0, 0, 0}},
      // tabled: the first entry, one entry per line, the file-name table
      {0, 0,
       join({{0, 1}, {0, 0, 0, 0, 3, 0, 0, 0}, {10, 0, 1, 0}, le32(0), {10, 0, 1, 0}, le32(2),
             {11, 0, 1, 0}, le32(5), fileTable})},
      // full entries: the line again from another listing line is flagged 0x40
      {0, 1,
       join({{0, 1}, {0, 0, 2, 0, 3, 0, 0, 0}, {10, 0, 1, 0}, le32(0), le32(0), le32(0),
             {10, 0, 1, 0x40}, le32(0), le32(7), le32(2), {11, 0, 1, 0}, le32(0), le32(0), le32(5),
             fileTable})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.debugForm * 10 + c.lineOption);
    TearDown();
    SetUp();
    optionValues[OPTION_LINE_NUMBERS] = 1;
    optionValues[OPTION_DEBUG_INFO] = c.debugForm;
    optionValues[OPTION_EVERY_LINE] = c.lineOption;
    begin();
    lines();
    code({0x90, 0x90, 0x90, 0x90, 0x90, 0xC3});
    std::vector<Record> linnum = ofType(finish(), LINNUM32);
    ASSERT_EQ(linnum.size(), 1u);
    EXPECT_EQ(hex(linnum[0].contents), hex(c.contents));
  }
}

// Each record of a long run stays within 1024 bytes of contents and repeats group and
// segment; the entries and the file table all arrive.
TEST_F(ModuleEndTest, ALongLineRunContinuesInFurtherRecords) {
  optionValues[OPTION_LINE_NUMBERS] = 1;
  optionValues[OPTION_DEBUG_INFO] = 2;
  begin();
  constexpr uint32_t count = 400;
  numberedLines(count, count);
  for (uint32_t i = 0; i < count; ++i) code({0x90});
  std::vector<Record> linnum = ofType(finish(), LINNUM32);
  ASSERT_EQ(linnum.size(), 3u);  // 6 bytes an entry
  uint32_t entries = 0;
  for (const Record& r : linnum) {
    EXPECT_LE(r.contents.size(), 1024u);
    EXPECT_EQ(r.contents[0], 0);
    EXPECT_EQ(r.contents[1], 1);
    entries += uint32_t(r.contents.size() - 2) / 6;
  }
  EXPECT_EQ(entries, count);
}

// The first entry counts a run's lines in 16 bits: one more line than that begins a
// second run, in records of its own, with its own file-name table.
TEST_F(ModuleEndTest, MoreLinesThanARunCanCountGoOnInAFurtherRun) {
  optionValues[OPTION_LINE_NUMBERS] = 1;
  begin();
  numberedLines(0x10000, 1000);
  code({0xC3});
  addPoolName(0, "t.c", 3);
  finish();
  EXPECT_NE(dump_.find("        lines: entry type 0, 65535 entries\n"), std::string::npos);
  EXPECT_NE(dump_.find("        files: first line 1, 65535 entries, 1 files\n"), std::string::npos);
  size_t second = dump_.find("LINNUM32 group 0 segment 1 \"CODE32\"\n"
                             "        lines: entry type 0, 1 entries\n"
                             "        line 536 file 1 flags 00 offset 0x0000ffff\n"
                             "        files: first line 536, 1 entries, 1 files\n"
                             "        file 1 \"t.c\"\n");
  EXPECT_NE(second, std::string::npos);
}

TEST_F(ModuleEndTest, TheMainProcedureMarksTheModuleEnd) {
  SymbolEntry main{};
  main.storageClass = STORAGE_EXTERNAL_DEFINITION;
  main.symbolFlags = SYM_MAIN_PROCEDURE;
  appendToSymbolList(LIST_DEFINED_PROCEDURES, &main);
  optionValues[OPTION_ENTRY_DESCRIPTOR] = 1;  // no entry-name external
  begin();
  code({0xC3});
  main.procedureOffset = 0;
  EXPECT_EQ(finish().back().contents, Bytes{0x81});
}

// A reference to a label that the code never placed cannot be completed.
TEST_F(ModuleEndTest, AReferenceNeverPlacedIsAnInternalError) {
  begin();
  SymbolEntry label{};
  label.storageClass = STORAGE_LABEL;
  code({0xE9, 0, 0, 0, 0});
  addPendingReference(recordBufferPosition() - 4, &label, 4, OFFSET_OF_LABEL, false);
  EXPECT_EXIT(writeModuleEnd(), testing::ExitedWithCode(16), "");
}

// A run that fails once the temporary file exists takes it away with it.
TEST_F(ModuleEndTest, AFailedRunRemovesItsTemporaryFile) {
  begin();
  code({0xC3});
  const std::string temporary = tempPath();  // named by this process, not the death test's
  EXPECT_EXIT(
      {
        closeCodeRecord(false);
        flushRecordBuffer();
        if (access(temporary.c_str(), F_OK) != 0) std::exit(3);
        reportMessage(MOD_QWEMITB, msg::KJT4005, 1, 0);
      },
      testing::ExitedWithCode(16), "");
  EXPECT_NE(access(temporary.c_str(), F_OK), 0);
}

}  // namespace
