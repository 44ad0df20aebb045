// The module header: the module name, comments, names, segments, groups and threads of
// small hand-made units in the three models, and omfdump's reading of them.
#include "output/module_header.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/comment_records.h"
#include "codegen/instruction_table.h"
#include "model/compilation_state.h"
#include "model/symbol_entry.h"
#include "omf_dump.h"
#include "output/code_records.h"
#include "output/fixup_targets.h"
#include "output/debug_segment_data.h"
#include "output/object_test_records.h"
#include "output/procedure_encoding.h"
#include "wcode_format.h"

namespace {

// Runs the writer over global tables that a test fills by hand. Data flows one way: a test sets
// symbol lists, segment sizes and options, header() turns them into bytes, and the helpers split
// those bytes back into records to compare. Segment and name indexes follow from what the tables
// hold when the module begins, so the tables must be filled before header() is called.
class ModuleHeaderTest : public ObjectModuleTest {
 protected:
  void SetUp() override {
    ObjectModuleTest::SetUp();
    resetCommentRecords();
    resetProcedureEncoding();
    moduleLengths = ModuleLengths{};
    fixupNumbering = FixupNumbering{};
    // These options are globals, and a value left by one test would add segments, comments or
    // names to the next one's header.
    for (OptionLetter option : {OPTION_SEGMENT_MODEL, OPTION_DEBUG_INFO, OPTION_ENTRY_DESCRIPTOR,
                                 OPTION_PROCESSOR, OPTION_SAVE_SEGMENTS, OPTION_ENTRY_NAME})
      optionValues[option] = 0;
  }
  // The header of the unit as the tables stand, its code of codeLength bytes.
  Bytes header(uint32_t codeLength = 0) {
    // The order matters. beginModule fixes the region bases and segment indexes, and the code
    // length is stored only after the open code record is closed, so that the CODE32 segment
    // definition sees codeLength. A length of 10 comes out as 12 in the record, because lengths
    // are rounded up to the alignment.
    beginModule();
    closeCodeRecord(false);
    openCodeRecord.codeOffset = codeLength;
    writeModuleHeader();
    return bufferContents();
  }
  // Compares records by their contents, which leave out the type byte, the length word and the
  // checksum.
  static std::vector<Record> ofType(const Bytes& bytes, uint8_t type) {
    std::vector<Record> found;
    for (const Record& r : recordsOf(bytes))
      if (r.type == type) found.push_back(r);
    return found;
  }
  // The names of the LNAMES records in order.
  static std::vector<std::string> names(const Bytes& bytes) {
    // An LNAMES entry is a length byte and that many characters, so the walk steps by 1 plus the
    // length. Names run on across records, and OMF counts them from 1: element i of the result is
    // name index i + 1.
    std::vector<std::string> all;
    for (const Record& r : ofType(bytes, 0x96))
      for (size_t at = 0; at < r.contents.size(); at += 1 + r.contents[at])
        all.emplace_back(r.contents.begin() + at + 1, r.contents.begin() + at + 1 + r.contents[at]);
    return all;
  }
  // The module dumped by omfdump with an end record behind the header.
  static void expectDumpAccepts(const Bytes& bytes) {
    // The header has no end of its own, so a MODEND32 record without a start address closes the
    // module. Both a zero return and an empty error text are required.
    Bytes module = join({bytes, omfRecord(0x8B, {0})});
    std::string out, err;
    EXPECT_EQ(dumpObjectModule(module, OmfDumpOptions{}, &out, &err), 0) << err << out;
    EXPECT_EQ(err, "");
  }
};

// Name and class are written as one byte each, so this helper serves indexes up to 127 only.
// Larger ones take two bytes and are spelled out where a test needs them. The last zero is the
// overlay name index.
Bytes segdef(uint8_t acbp, uint32_t length, uint8_t name, uint8_t klass) {
  return omfRecord(0x99, join({{acbp}, le32(length), {name, klass, 0}}));
}

Bytes lnames(std::initializer_list<std::string_view> list) {
  Bytes contents;
  for (std::string_view name : list) {
    contents.push_back(uint8_t(name.size()));
    contents.insert(contents.end(), name.begin(), name.end());
  }
  return omfRecord(0x96, contents);
}

// The smallest module, byte for byte. ACBP 0xA9 is dword alignment (5 in the top three bits),
// public combination (2) and the 32-bit flag. DGROUP, name 9, takes segments 4, 2 and 3, and FLAT,
// name 10, lists none. The thread record sets target threads 0, 1 and 2 to segments 1, 2 and 3,
// frame thread 0 to the location's own frame (0x50) and frame thread 1 to group 2, FLAT (0x45
// 0x02). Later tests read their fixups against these threads.
TEST_F(ModuleHeaderTest, PlainUnitWritesTheFixedRecordsInOrder) {
  addPoolName(0, "t.c", 3);
  Bytes bytes = header(10);
  Bytes expected = join({
      omfRecord(0x80, {3, 't', '.', 'c'}),
      lnames({"CODE", "DATA", "CONST", "BSS", "CODE32", "DATA32", "CONST32", "BSS32", "DGROUP", "FLAT"}),
      segdef(0xA9, 12, 5, 1), segdef(0xA9, 0, 6, 2), segdef(0xA9, 0, 7, 3), segdef(0xA9, 0, 8, 4),
      Bytes{0x9A, 0x08, 0x00, 0x09, 0xFF, 0x04, 0xFF, 0x02, 0xFF, 0x03, 0x00},
      Bytes{0x9A, 0x02, 0x00, 0x0A, 0x00},
      Bytes{0x9D, 0x0A, 0x00, 0x00, 0x01, 0x01, 0x02, 0x02, 0x03, 0x50, 0x45, 0x02, 0x00},
      Bytes{0x88, 0x04, 0x00, 0x40, 0xA2, 0x01, 0x00}});
  EXPECT_EQ(bytes, expected);
  expectDumpAccepts(bytes);
}

// Without a pool name the module name is one character of value zero, not an empty string: length
// 3 covers the count byte 1, the zero and the checksum.
TEST_F(ModuleHeaderTest, UnnamedUnitHasAZeroByteName) {
  Bytes bytes = header();
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 6), (Bytes{0x80, 0x03, 0x00, 0x01, 0x00, 0x00}));
}

// Record 0 is the module name and records 1 to 5 are the comments, so finding LNAMES at 6 shows
// that nothing else slips in between. Libraries keep the order in which they were appended.
TEST_F(ModuleHeaderTest, CommentsFollowTheNameInTheirOrder) {
  appendCommentRecord("first", 5, 0);
  appendDefaultLibrary("LIBA", 4);
  appendDefaultLibrary("LIBB", 4);
  optionValues[OPTION_SAVE_SEGMENTS] = 1;
  optionValues[OPTION_DEBUG_INFO] = 2;
  std::vector<Record> records = recordsOf(header());
  ASSERT_GE(records.size(), 7u);
  const Bytes expected[] = {{0x80, 0xA4, 'f', 'i', 'r', 's', 't'}, {0x40, 0x9F, 'L', 'I', 'B', 'A'},
                            {0x40, 0x9F, 'L', 'I', 'B', 'B'},      {0x40, 0xA0, 0x04},
                            {0x80, 0xA1, 0x01, 'C', 'V', 0x00}};
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(records[1 + i].type, 0x88);
    EXPECT_EQ(records[1 + i].contents, expected[i]) << i;
  }
  EXPECT_EQ(records[6].type, 0x96);
}

// Debug setting 2 gives the CV form, while 1 gives HLL. The second comment counted here is the
// link pass separator.
TEST_F(ModuleHeaderTest, OtherDebugFormsWriteTheHllComment) {
  optionValues[OPTION_DEBUG_INFO] = 1;
  std::vector<Record> comments = ofType(header(), 0x88);
  ASSERT_EQ(comments.size(), 2u);
  EXPECT_EQ(comments[0].contents, (Bytes{0x80, 0xA1, 0x01, 'H', 'L', 'L', 0x00}));
}

// Name indexes shift with the model. The ten fixed names come first, then the model's class and
// segment names, then the four debug names. So $$SYMBOLS is name 12 in the plain model, 16 after
// the four KJT names and 17 after the five ZOL names, and its class is the name just before it.
TEST_F(ModuleHeaderTest, ModelsAndDebugSetTheNamesAndFixedSegments) {
  SymbolEntry mainProcedure{};
  mainProcedure.symbolFlags = SYM_MAIN_PROCEDURE;
  const std::vector<std::string> plain = {"CODE",   "DATA",    "CONST", "BSS",    "CODE32",
                                          "DATA32", "CONST32", "BSS32", "DGROUP", "FLAT"};
  const std::vector<std::string> debug = {"DEBSYM", "$$SYMBOLS", "DEBTYP", "$$TYPES"};
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  std::vector<std::string> zol = with(plain, {"ZOL_CLASS", "ZOL1", "ZOL2", "ZOL3", "ZOL4"});
  // Model 101 replaces the code segment's name in place, so index 5 still names the first segment
  // and the later indexes do not move.
  zol[4] = "ZOQCODE";
  const std::vector<std::string> kjt = with(plain, {"KJT_CLASS", "KJT1", "KJT2", "KJT3"});
  // Model and debug segments: ACBP 0xA9, name index, class index, length.
  using Segments = std::vector<Bytes>;
  const struct {
    int32_t model, debug;
    std::vector<std::string> names;
    Segments model_segments;
  } cases[] = {
      {0, 0, plain, {}},
      {0, 2, with(plain, debug), {segdef(0xA9, 40, 12, 11), segdef(0xA9, 24, 14, 13)}},
      {100, 0, kjt, {segdef(0xA9, 0, 12, 11), segdef(0xA9, 12, 13, 11), segdef(0xA9, 0, 14, 11)}},
      {100, 1, with(kjt, debug),
       {segdef(0xA9, 0, 12, 11), segdef(0xA9, 12, 13, 11), segdef(0xA9, 0, 14, 11),
        segdef(0xA9, 40, 16, 15), segdef(0xA9, 24, 18, 17)}},
      {101, 0, zol,
       {segdef(0xA9, 8, 12, 11), segdef(0xA9, 0, 13, 11), segdef(0xA9, 16, 14, 11),
        segdef(0xA9, 0, 15, 11)}},
      {101, 2, with(zol, debug),
       {segdef(0xA9, 8, 12, 11), segdef(0xA9, 0, 13, 11), segdef(0xA9, 16, 14, 11),
        segdef(0xA9, 0, 15, 11), segdef(0xA9, 40, 17, 16), segdef(0xA9, 24, 19, 18)}},
  };
  for (const auto& c : cases) {
    // The cases share global tables, so the fixture's reset is run again to keep the symbol list
    // and lengths of one case out of the next.
    SetUp();
    appendToSymbolList(LIST_DEFINED_PROCEDURES, &mainProcedure);
    optionValues[OPTION_SEGMENT_MODEL] = c.model;
    optionValues[OPTION_DEBUG_INFO] = c.debug;
    optionValues[OPTION_ENTRY_DESCRIPTOR] = 1;
    moduleLengths = ModuleLengths{40, 24};
    // Spelled out instead of calling header(), because the ZOL3 length has to be set after the
    // code record is closed and before the header is written. It shows up as the 16 in the third
    // ZOL segment, while 40 and 24 from moduleLengths become the lengths of $$SYMBOLS and $$TYPES.
    beginModule();
    closeCodeRecord(false);
    openCodeRecord.zol3Length = 16;
    writeModuleHeader();
    Bytes bytes = bufferContents();
    EXPECT_EQ(names(bytes), c.names) << c.model << ' ' << c.debug;
    std::vector<Record> segments = ofType(bytes, 0x99);
    // Four fixed segments always precede the model's and the debug ones, hence the offset of 4
    // below. The count must hold before the loop indexes by it.
    ASSERT_EQ(segments.size(), 4 + c.model_segments.size()) << c.model << ' ' << c.debug;
    for (size_t i = 0; i < c.model_segments.size(); ++i)
      EXPECT_EQ(omfRecord(0x99, segments[4 + i].contents), c.model_segments[i]) << c.model << ' ' << i;
    expectDumpAccepts(bytes);
  }
}

// Regions of one segment are laid end to end, each base rounded up, and the total is rounded
// again. By 4, data ends at 8 + 3 = 11 and is written as 12, and constants end at 17 and are
// written as 20. By 16 the ends are 19 and 33, giving 32 and 48. The 17 bytes of code become 20
// even with byte or word alignment. The top three ACBP bits carry the alignment: 1 byte, 2 word, 5
// dword, 3 paragraph.
TEST_F(ModuleHeaderTest, FixedSegmentLengthsFollowTheRegionsAndAlignments) {
  segmentsByCode[SEG_DATA32_PUBLIC].allocatedSize = 5;
  segmentsByCode[SEG_DATA32_STAT].allocatedSize = 3;
  segmentsByCode[SEG_LITERAL_POOL].allocatedSize = 9;
  segmentsByCode[SEG_CONST32].allocatedSize = 2;
  segmentsByCode[SEG_GENERATED_CONSTANTS].allocatedSize = 1;
  const struct {
    int32_t processor;
    uint32_t codeAlignment;
    uint8_t codeAcbp, dataAcbp;
    uint32_t code, data, constants;
  } cases[] = {
      // by 4: data bases 0, 0, 8, 8 (+3), constants 0, 12, 16 (+1); by 16: 16 (+3) and 32 (+1)
      {0, 0, 0x29, 0xA9, 20, 12, 20},
      {0, 1, 0x29, 0xA9, 20, 12, 20},
      {0, 2, 0x49, 0xA9, 20, 12, 20},
      {0, 4, 0xA9, 0xA9, 20, 12, 20},
      {4, 16, 0x69, 0x69, 32, 32, 48},
  };
  for (const auto& c : cases) {
    // Resets the writer and not the whole fixture, since the region sizes set above must last
    // through the cases.
    resetObjectWriter();
    optionValues[OPTION_PROCESSOR] = c.processor;
    procedureEncoding.codeAlignment = c.codeAlignment;
    std::vector<Record> segments = ofType(header(17), 0x99);
    ASSERT_GE(segments.size(), 4u);
    EXPECT_EQ(omfRecord(0x99, segments[0].contents), segdef(c.codeAcbp, c.code, 5, 1)) << c.codeAlignment;
    EXPECT_EQ(omfRecord(0x99, segments[1].contents), segdef(c.dataAcbp, c.data, 6, 2)) << c.processor;
    EXPECT_EQ(omfRecord(0x99, segments[2].contents), segdef(c.dataAcbp, c.constants, 7, 3));
    EXPECT_EQ(omfRecord(0x99, segments[3].contents), segdef(c.dataAcbp, 0, 8, 4));
  }
}

// Alignment 8 has no ACBP value here, unlike the 0, 1, 2, 4 and 16 used above, so writing the
// header ends the process with code 16.
TEST_F(ModuleHeaderTest, CodeAlignmentOutsideTheTableIsMessage6) {
  procedureEncoding.codeAlignment = 8;
  // EXPECT_EXIT matches its pattern against the child's standard error, so descriptor 1 is pointed
  // at descriptor 2 first to catch a message printed on standard output. This happens in the child
  // process and leaves the test runner's own output alone.
  EXPECT_EXIT((dup2(2, 1), header()), testing::ExitedWithCode(16), "KJT4005");
}

}  // namespace

namespace {

// Fields a test leaves alone read as zero or null. No constructor runs, so T must be a plain
// record for which all-zero bytes are a valid state.
template <class T>
T* zeroed(size_t count) {
  return static_cast<T*>(std::calloc(count, sizeof(T)));
}

// Option 'd' from the code stream, after the module began with the extra segment's
// index: the debug segments take the indexes behind it, and their SEGDEFs follow it.
TEST_F(ModuleHeaderTest, DebugSegmentsAskedForLateFollowTheExtraSegments) {
  initSymbolTables();
  defineSegmentName(1, SegmentKind::Data, "D", 1);
  namedDataSegments = NamedDataSegments{zeroed<DataSegment>(1), 1};
  // The debug option is still off here, so the module begins with no indexes reserved for debug
  // segments: 1 to 4 are the fixed ones and "D" takes 5. Turning the option on afterwards gives
  // $$SYMBOLS 6 and $$TYPES 7.
  beginModule();
  ASSERT_EQ(objectWriter.extraSegments.first[EXTRA_DATA], 5u);
  optionValues[OPTION_DEBUG_INFO] = 1;
  allocDebugRecordBuffers();
  EXPECT_EQ(objectWriter.layout.symbolsIndex, 6u);
  writeTypesData(reinterpret_cast<const uint8_t*>("\x01\x01\x00\x80"), 4);
  closeCodeRecord(false);
  writeModuleHeader();
  Bytes bytes = bufferContents();
  std::vector<Record> segments = ofType(bytes, 0x99);
  ASSERT_EQ(segments.size(), 7u);
  std::vector<std::string> all = names(bytes);
  // The name index lies behind the ACBP byte and the four length bytes, at offset 5, and counts
  // from 1. Reading a single byte is enough because this module has far fewer than 128 names.
  auto nameOf = [&](const Record& segdef) { return all[size_t(segdef.contents[5]) - 1]; };
  EXPECT_EQ(nameOf(segments[4]), "D");
  EXPECT_EQ(nameOf(segments[5]), "$$SYMBOLS");
  EXPECT_EQ(nameOf(segments[6]), "$$TYPES");
  // The name and class indexes are taken from the record itself, since the name was checked above.
  // What is tested is the length, the 4 bytes handed to writeTypesData, and the absent overlay
  // name.
  EXPECT_EQ(segments[6].contents, join({{0xA9}, le32(4), {segments[6].contents[5], segments[6].contents[6], 0}}));
  resetDebugSegmentData();
}

// Names number 148: ten fixed, C0 to C129 as 11 to 140, "D" as 141, the three 16-bit classes as
// 142 to 144, the three S16 as 145 to 147 and T16 as 148. From 128 on an index is written as two
// bytes, the high one with its top bit set, so 140 becomes 0x80, 140.
TEST_F(ModuleHeaderTest, ExtraAnd16BitSegmentsTakeTheNextNamesAndIndexes) {
  initSymbolTables();
  const int codeSegments = 130;  // the data segment's name index needs two bytes
  for (int i = 0; i < codeSegments; ++i) {
    std::string name = "C" + std::to_string(i);
    defineSegmentName(i + 1, SegmentKind::Code, name.data(), name.size());
  }
  defineSegmentName(codeSegments + 1, SegmentKind::Data, "D", 1);
  namedDataSegments = NamedDataSegments{zeroed<DataSegment>(1), 1};
  namedDataSegments.segments[0].allocatedSize = 5;
  for (Segment16Kind kind : {SEG16_DATA, SEG16_CONST, SEG16_ZERO}) {
    Segment16Table& table = segment16Tables[kind];
    table = Segment16Table{zeroed<DataSegment>(1), 0, 1};
    table.segments[0] = DataSegment{nullptr, nullptr, 6u + kind, 0, "S16", 3};
  }
  symbolTable.thunkSegments = Segment16Names{zeroed<Segment16Name>(1), 1, 1};
  symbolTable.thunkSegments.segments[0] = Segment16Name{"T16", 30};
  // Entry 0 stands for the fixed code segment and entry n for the code segment defined with number
  // n, hence one entry more than there are named segments.
  procedureEncoding.codeSegments.resize(codeSegments + 1);
  procedureEncoding.codeSegments[0].savedCodeOffset = 9;
  procedureEncoding.codeSegments[codeSegments].savedCodeOffset = 3;
  // The 1000 bytes given here do not appear in the result: once code segments have entries, the
  // first segment's length comes from entry 0, whose 9 rounds up to 12.
  Bytes bytes = header(1000);

  std::vector<std::string> all = names(bytes);
  ASSERT_EQ(all.size(), 10u + codeSegments + 1 + 3 + 4);
  EXPECT_EQ(all[10], "C0");
  EXPECT_EQ(all[10 + codeSegments], "D");
  EXPECT_EQ(std::vector<std::string>(all.end() - 7, all.end()),
            (std::vector<std::string>{"DATA16", "CONST16", "BSS16", "S16", "S16", "S16", "T16"}));
  std::vector<Record> lnames = ofType(bytes, 0x96);
  for (const Record& r : lnames) EXPECT_LE(r.contents.size(), 1023u);

  std::vector<Record> segments = ofType(bytes, 0x99);
  ASSERT_EQ(segments.size(), 4u + codeSegments + 1 + 4);
  EXPECT_EQ(segments[0].contents, join({{0xA9}, le32(12), {5, 1, 0}})) << "entry 0's length";
  EXPECT_EQ(segments[4].contents, join({{0xA9}, le32(0), {11, 1, 0}}));
  EXPECT_EQ(segments[4 + codeSegments - 1].contents, join({{0xA9}, le32(4), {0x80, 140, 1, 0}}));
  EXPECT_EQ(segments[4 + codeSegments].contents, join({{0xA9}, le32(8), {0x80, 141, 2, 0}}));
  // ACBP 0x40 is word alignment, private combination and no 32-bit flag. The third segment has
  // length 0 although its table entry holds a size, and T16 takes class 1, CODE, instead of a
  // 16-bit class.
  const Bytes sixteen[] = {join({{0x40}, le32(6), {0x80, 145, 0x80, 142, 0}}),
                           join({{0x40}, le32(8), {0x80, 146, 0x80, 143, 0}}),
                           join({{0x40}, le32(0), {0x80, 147, 0x80, 144, 0}}),
                           join({{0x40}, le32(30), {0x80, 148, 1, 0}})};
  for (size_t i = 0; i < std::size(sixteen); ++i)
    EXPECT_EQ(segments[4 + codeSegments + 1 + i].contents, sixteen[i]) << i;
  expectDumpAccepts(bytes);
}

}  // namespace

namespace {

// Symbols kept for the lists, named in the output.
struct NamedSymbols {
  std::vector<std::string> names;
  std::vector<SymbolEntry> symbols;
  // The symbols vector gets its full size at once, so the pointers that tests put into the symbol
  // lists stay valid. The object must outlive the header call and must not be copied, since a
  // copy's symbols would still point at the first object's names.
  NamedSymbols(size_t count, const std::string& stem, uint8_t storageClass) : symbols(count) {
    // Needed for correctness, not speed: the symbols keep c_str() pointers, and a short string
    // holds its characters inside the string object, so a reallocation of the vector would move
    // them.
    names.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      names.push_back(stem + std::to_string(i));
      symbols[i].name = names.back().c_str();
      symbols[i].storageClass = storageClass;
    }
  }
};

// The entries of EXTDEF contents: names with type index 0.
std::vector<std::string> externalNames(const std::vector<Record>& records) {
  // An entry is a length byte, the name and a one-byte type index, so the step is 2 plus the
  // length.
  std::vector<std::string> all;
  for (const Record& r : records)
    for (size_t at = 0; at < r.contents.size(); at += 2 + r.contents[at]) {
      all.emplace_back(r.contents.begin() + at + 1, r.contents.begin() + at + 1 + r.contents[at]);
      EXPECT_EQ(r.contents[at + 1 + r.contents[at]], 0) << "type index";
    }
  return all;
}

// Empty lists must produce no record at all, not a record without entries.
TEST_F(ModuleHeaderTest, UnitWithoutNamesWritesNoExternalOrCommonRecords) {
  Bytes bytes = header();
  for (uint8_t type : {0x91, 0x8C, 0xB0}) EXPECT_TRUE(ofType(bytes, type).empty()) << int(type);
  EXPECT_EQ(ofType(bytes, 0x88).size(), 1u) << "the link pass separator alone";
}

// Two ways of numbering meet here. A data external holds its final place, so the last one is 150,
// while an external procedure is counted from 1 within its own list and fixupTargetOf adds the
// number of data externals: procedure 9 has index 10 and becomes 160. The entry name comes last,
// as 301. The names fill several records, and numbering does not restart with a new record.
TEST_F(ModuleHeaderTest, ExternalsAreNumberedDataFirstAndRunOnAcrossRecords) {
  NamedSymbols data(150, "data_external_name_", STORAGE_DATA_EXTERNAL);
  NamedSymbols procedures(150, "procedure_external_", STORAGE_EXTERNAL_REFERENCE);
  for (SymbolEntry& s : data.symbols) appendToSymbolList(LIST_SECOND_DATA, &s);
  for (SymbolEntry& s : procedures.symbols) appendToSymbolList(LIST_EXTERNAL_REFERENCES, &s);
  optionValues[OPTION_ENTRY_NAME] = 1;
  moduleInfo.infoText2 = InfoText{"_entry", 6};
  Bytes bytes = header();
  std::vector<Record> records = ofType(bytes, 0x8C);
  ASSERT_GE(records.size(), 2u);
  for (const Record& r : records) EXPECT_LE(r.contents.size(), 1021u);
  std::vector<std::string> all = externalNames(records);
  ASSERT_EQ(all.size(), 301u);
  EXPECT_EQ(all[0], "data_external_name_0");
  EXPECT_EQ(all[150], "procedure_external_0");
  EXPECT_EQ(all[300], "_entry");
  EXPECT_EQ(data.symbols[149].externalIndex, 150);
  EXPECT_EQ(procedures.symbols[0].externalIndex, 1);
  EXPECT_EQ(fixupNumbering.dataExternalCount, 150);
  EXPECT_EQ(fixupTargetOf(&procedures.symbols[9], 0).datum, 160u) << "its place in the EXTDEF order";
  expectDumpAccepts(bytes);
}

// Pairs are given by symbol number but written by external index. Data comes first, so "datum" is
// 1, "weak" is 2 and "strong" is 3. The pairs (1, 2) and (3, 2) therefore become (2, 3) and (1,
// 3), both in one 0xA8 comment.
TEST_F(ModuleHeaderTest, WeakPairsNameTheExternalIndexes) {
  initSymbolTables();
  SymbolDefinition weak{};
  weak.number = 1, weak.name = "weak", weak.nameLength = 4, weak.storageClass = STORAGE_EXTERNAL_REFERENCE;
  SymbolDefinition fallback = weak;
  fallback.number = 2, fallback.name = "strong", fallback.nameLength = 6;
  SymbolDefinition datum = weak;
  datum.number = 3, datum.name = "datum", datum.nameLength = 5, datum.storageClass = STORAGE_DATA_EXTERNAL;
  sizeSymbolTables(DEF_SYMBOL_COUNT, 4);
  SymbolEntry* symbols[] = {defineSymbol(weak), defineSymbol(fallback), defineSymbol(datum)};
  appendToSymbolList(LIST_EXTERNAL_REFERENCES, symbols[0]);
  appendToSymbolList(LIST_EXTERNAL_REFERENCES, symbols[1]);
  appendToSymbolList(LIST_SECOND_DATA, symbols[2]);
  appendSymbolPair(1, 2);
  appendSymbolPair(3, 2);
  Bytes bytes = header();
  std::vector<Record> comments = ofType(bytes, 0x88);
  ASSERT_EQ(comments.size(), 2u);
  EXPECT_EQ(comments[0].contents, (Bytes{0x40, 0xA8, 2, 3, 1, 3}));
  expectDumpAccepts(bytes);
}

// Commons continue the numbering of the externals: "x0" is 1, far0 is 2, the two statics are 3 and
// 4, near0 and near1 are 5 and 6, and the common for the uninitialised data is 7. The 0xC0 comment
// counts among the commons alone, so indexes 2 and 6 appear there as 1 and 5.
TEST_F(ModuleHeaderTest, CommonsFollowTheExternalsInTheirOrder) {
  addPoolName(0, "m.c", 3);
  NamedSymbols external(1, "x", STORAGE_DATA_EXTERNAL);
  NamedSymbols far(1, "far", STORAGE_PUBLIC);
  NamedSymbols statics(2, "s", STORAGE_STATIC);
  NamedSymbols near(2, "near", STORAGE_PUBLIC);
  appendToSymbolList(LIST_SECOND_DATA, &external.symbols[0]);
  far.symbols[0].size = 6;
  far.symbols[0].symbolFlags = 1u << 30;
  near.symbols[0].size = 0x10000;
  near.symbols[1].symbolFlags = 1u << 30;
  auto add = [](DataSegmentCode code, NamedSymbols& list) {
    DataSymbolList& symbols = dataSymbolLists[code];
    symbols.items = zeroed<SymbolEntry*>(list.symbols.size());
    for (SymbolEntry& s : list.symbols) symbols.items[symbols.count++] = &s;
    symbols.capacity = symbols.count;
  };
  add(SEG_BSS16_PUBLIC, far);
  add(SEG_BSS16_STATIC, statics);
  add(SEG_BSS32_PUBLIC, near);
  statics.symbols[0].symbolFlags = 1u << 30;  // not a common of its own: never selected
  segment16Tables[SEG16_ZERO] = Segment16Table{zeroed<DataSegment>(1), 0, 1};
  // Each of the two 16-bit statics yields an entry with this segment's size of 20 and not its own
  // size, which is zero; both entries carry the same @BSS name.
  segment16Tables[SEG16_ZERO].segments[0].allocatedSize = 20;
  symbolTable.uninitialisedDataSize = 12;
  beginModule();
  closeCodeRecord(false);
  // Fixes the number that goes into the 16-bit common's name, 7 << 16 = 458752, so that the
  // expected name does not vary between runs.
  objectWriter.processId = 7;
  writeModuleHeader();
  Bytes bytes = bufferContents();

  std::vector<Record> commons = ofType(bytes, 0xB0);
  ASSERT_EQ(commons.size(), 2u) << "a far run and a near run";
  std::string bss16 = "@BSS" + std::to_string(7u << 16);
  // A far common is written as type 0x61, a count of one element, and the element size as 0x81
  // with two bytes, even for a size as small as 6.
  auto far16 = [](std::string_view name, uint16_t size) {
    Bytes entry{uint8_t(name.size())};
    entry.insert(entry.end(), name.begin(), name.end());
    return join({entry, {0, 0x61, 0x01, 0x81, uint8_t(size), uint8_t(size >> 8)}});
  };
  // A near common is type 0x62 with its size as 0x88 and four bytes, which near0's 0x10000 needs
  // since it does not fit in two.
  auto near32 = [](std::string_view name, uint32_t size) {
    Bytes entry{uint8_t(name.size())};
    entry.insert(entry.end(), name.begin(), name.end());
    return join({entry, {0, 0x62, 0x88}, le32(size)});
  };
  EXPECT_EQ(commons[0].contents, join({far16("far0", 6), far16(bss16, 20), far16(bss16, 20)}));
  EXPECT_EQ(commons[1].contents, join({near32("near0", 0x10000), near32("near1", 0), near32("@BSSm.c", 12)}));
  EXPECT_EQ(far.symbols[0].externalIndex, 2);
  EXPECT_EQ(statics.symbols[1].externalIndex, 4);
  EXPECT_EQ(near.symbols[1].externalIndex, 6);
  EXPECT_EQ(fixupNumbering.bssCommonIndex, 7u);
  std::vector<Record> comments = ofType(bytes, 0x88);
  ASSERT_EQ(comments.size(), 2u);
  EXPECT_EQ(comments[0].contents, (Bytes{0x40, 0xC0, 1, 5})) << "the far and the second near common";
  expectDumpAccepts(bytes);
}

}  // namespace

namespace {

// A PUBDEF32 entry: name, offset, type index 0.
Bytes publicEntry(std::string_view name, uint32_t offset) {
  Bytes entry{uint8_t(name.size())};
  entry.insert(entry.end(), name.begin(), name.end());
  return join({entry, le32(offset), {0}});
}

// A record has one base, a group and a segment index, so a change of segment starts a new record.
// Only the near data names a group, 1 for DGROUP. With 33-character names an entry takes 1 + 33 +
// 4 + 1 = 39 bytes: the second name reaches 7 + 33 + 2 + 39 = 81 and still fits, the third reaches
// 120 and opens a record.
TEST_F(ModuleHeaderTest, PublicsAreGroupedByBaseSegmentAndSplitPast118Bytes) {
  initSymbolTables();
  defineSegmentName(1, SegmentKind::Code, "XCODE", 5);
  defineSegmentName(2, SegmentKind::Data, "XDATA", 5);
  NamedSymbols procedures(3, std::string(32, 'p'), STORAGE_EXTERNAL_DEFINITION);
  for (size_t i = 0; i < 3; ++i) procedures.symbols[i].procedureOffset = int32_t(16 * i);
  for (SymbolEntry& s : procedures.symbols) appendToSymbolList(LIST_DEFINED_PROCEDURES, &s);
  NamedSymbols extra(1, "xp", STORAGE_EXTERNAL_DEFINITION);
  extra.symbols[0].segmentNumber = 1, extra.symbols[0].procedureOffset = 4;
  appendToSymbolList(LIST_SECOND_PROCEDURES, &extra.symbols[0]);
  NamedSymbols data(1, "d", STORAGE_PUBLIC);
  data.symbols[0].segmentCode = SEG_DATA32_PUBLIC, data.symbols[0].offset = 8;
  NamedSymbols named(1, "nd", STORAGE_PUBLIC);
  named.symbols[0].segmentCode = SEG_NAMED, named.symbols[0].segmentNumber = 2, named.symbols[0].offset = 2;
  NamedSymbols data16(2, "w", STORAGE_PUBLIC);
  for (size_t i = 0; i < 2; ++i)
    data16.symbols[i].segmentCode = SEG_DATA16_PUBLIC, data16.symbols[i].definitionValue = uint16_t(i);
  for (auto [code, list] : {std::pair{SEG_DATA32_PUBLIC, &data}, std::pair{SEG_NAMED, &named},
                            std::pair{SEG_DATA16_PUBLIC, &data16}}) {
    DataSymbolList& symbols = dataSymbolLists[code];
    symbols.items = zeroed<SymbolEntry*>(list->symbols.size());
    for (SymbolEntry& s : list->symbols) symbols.items[symbols.count++] = &s;
  }
  segment16Tables[SEG16_DATA] = Segment16Table{zeroed<DataSegment>(2), 1, 2};
  std::vector<Record> publics = ofType(header(), 0x91);

  // segments: 5 XCODE, 6 XDATA, 7 and 8 the 16-bit data segments
  std::string p = std::string(32, 'p');
  const Bytes expected[] = {
      join({{0, 1}, publicEntry(p + "0", 0), publicEntry(p + "1", 16)}),
      join({{0, 1}, publicEntry(p + "2", 32)}),  // 7 + 33 + 2 + 2 * 39 > 118
      join({{1, 2}, publicEntry("d0", 8)}),
      join({{0, 5}, publicEntry("xp0", 4)}),
      join({{0, 6}, publicEntry("nd0", 2)}),
      join({{0, 7}, publicEntry("w0", 0)}),
      join({{0, 8}, publicEntry("w1", 0)}),
  };
  ASSERT_EQ(publics.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(publics[i].contents, expected[i]) << i;
}

}  // namespace

namespace {

// A chunk of the given bytes at a segment offset, held by the test.
DataChunk dataChunk(uint32_t offset, const Bytes& bytes, DataChunkKind kind = CHUNK_PLAIN) {
  DataChunk chunk{};
  // The copy has no bounds check: the bytes must fit the chunk's own buffer.
  std::copy(bytes.begin(), bytes.end(), chunk.data);
  chunk.lastWritten = chunk.data + bytes.size();
  chunk.segmentOffset = offset;
  chunk.endOffset = offset + uint32_t(bytes.size());
  chunk.kind = kind;
  return chunk;
}

// Model 101 with an entry descriptor puts five records behind the separator: the data and its
// fixups, the iterated constants, then the descriptor in segment 5, ZOL1, with its fixup at offset
// 4. That fixup goes through target thread 0, the code segment, with main's offset 0x20 as
// displacement.
TEST_F(ModuleHeaderTest, StaticDataFollowsTheHeaderWithItsFixups) {
  SymbolEntry table{};  // a static of the third DATA32 region
  table.storageClass = STORAGE_STATIC, table.segmentCode = SEG_DATA32, table.offset = 4;
  SymbolEntry procedure{};
  procedure.storageClass = STORAGE_EXTERNAL_DEFINITION, procedure.procedureOffset = 0x20;
  procedure.symbolFlags = SYM_MAIN_PROCEDURE;
  appendToSymbolList(LIST_DEFINED_PROCEDURES, &procedure);
  procedure.name = "main";
  SymbolEntry common{};
  common.name = "c", common.size = 4;
  common.storageClass = STORAGE_PUBLIC, common.segmentCode = SEG_BSS32_PUBLIC;
  DataSymbolList& commons = dataSymbolLists[SEG_BSS32_PUBLIC];
  commons.items = zeroed<SymbolEntry*>(1);
  commons.items[commons.count++] = &common;
  segmentsByCode[SEG_DATA32_PUBLIC].allocatedSize = 6;  // the third region begins at 8
  segmentsByCode[SEG_DATA32].allocatedSize = 12;
  segmentsByCode[SEG_CONST32].allocatedSize = 5;

  DataChunk data = dataChunk(0, Bytes(12, 0));
  DataFixup fixups[3] = {};
  // Three pointers at offsets 0, 4 and 8 of the chunk, which the records find from the location
  // addresses inside data.data. The first gets displacement 14: region base 8, symbol offset 4,
  // addend 2. The last member is 1 for the second, which makes it a 16:16 pointer (0xCC) where the
  // others are 32-bit offsets (0xE4).
  fixups[0] = {&fixups[1], &table, 2, data.data + 0, nullptr, 0};
  fixups[1] = {&fixups[2], &procedure, 0, data.data + 4, nullptr, 1};
  fixups[2] = {nullptr, &common, 0, data.data + 8, nullptr, 0};
  FixupList list{&fixups[0], &fixups[2]};
  data.fixups = &list;
  segmentsByCode[SEG_DATA32].firstChunk = &data;
  // An iterated block: repeat 3 times, no nested blocks, one content byte, 0x55. It expands to 3
  // bytes from offset 2, which fills the region's size of 5.
  Bytes iterated = join({le32(3), {0, 0, 1, 0x55}});
  DataChunk constants = dataChunk(2, iterated, CHUNK_ITERATED);
  segmentsByCode[SEG_CONST32].firstChunk = &constants;
  optionValues[OPTION_SEGMENT_MODEL] = 101;
  optionValues[OPTION_ENTRY_DESCRIPTOR] = 1;

  Bytes bytes = header();
  std::vector<Record> records = recordsOf(bytes);
  // Static data begins right behind the link pass separator, so its index anchors the checks that
  // follow.
  size_t separator = 0;
  while (separator < records.size() && records[separator].contents != Bytes{0x40, 0xA2, 0x01}) ++separator;
  ASSERT_EQ(records.size(), separator + 6);
  EXPECT_EQ(records[separator + 1].type, 0xA1);
  EXPECT_EQ(records[separator + 1].contents, join({{SEGMENT_DATA32}, le32(8), Bytes(12, 0)}));
  EXPECT_EQ(records[separator + 2].type, 0x9D);
  EXPECT_EQ(records[separator + 2].contents,
            join({{0xE4, 0x00, 0x99}, le32(8 + 4 + 2),       // the region base, offset and addend
                  {0xCC, 0x04, 0x00, 0x01, 0x01}, le32(0x20),  // explicit frame and target
                  {0xE4, 0x08, 0x96, 0x01}}));                 // a common without displacement
  EXPECT_EQ(records[separator + 3].type, 0xA3);
  EXPECT_EQ(records[separator + 3].contents, join({{SEGMENT_CONST32}, le32(2), iterated}));
  EXPECT_EQ(records[separator + 4].contents, join({{5}, le32(0), {2, 0, 0, 0, 0, 0, 0, 0}}));
  EXPECT_EQ(records[separator + 5].contents, join({{0xE4, 0x04, 0x98}, le32(0x20)}));
  expectDumpAccepts(bytes);
}

}  // namespace

namespace {

// A literal made once the module has begun (code generation's) neither moves the
// regions fixed then nor lands on the read-only statics: it is a region of its own.
TEST_F(ModuleHeaderTest, ConstantsMadeWhileGeneratingCodeFollowTheOtherConstants) {
  commandLineState.optionArgumentIndex[CL_O] = 1;
  initSymbolTables();
  const Bytes one = {0, 0, 0x80, 0x3F}, two = {0, 0, 0, 0x40};
  // This literal takes 4 bytes, so the read-only statics start at 4 and end at 9, and the region
  // for later literals is fixed at 12 when the module begins. The second literal has offset 0 in
  // that region, hence displacement 12 and a segment length of 16.
  newStaticData(0, WDT_FLOATING, 1, 4, 1, one.data(), one.size());  // the first region
  segmentsByCode[SEG_CONST32].allocatedSize = 5;                     // the second, from 4
  beginModule();
  newStaticData(0, WDT_FLOATING, 1, 4, 1, two.data(), two.size());  // the third, from 12
  const SymbolEntry* made = literalByNumber(literalTable.highestNumber)->symbol;
  EXPECT_EQ(made->segmentCode, SEG_GENERATED_CONSTANTS);
  EXPECT_EQ(made->offset, 0);
  FixupTarget target = fixupTargetOf(made, 0);
  EXPECT_EQ(target.fixData, 0x9A);
  // 0x9A selects frame thread 1, FLAT, and target thread 2, the constants segment, so the
  // displacement counts from the start of that segment and not of the region.
  EXPECT_EQ(target.displacement, 12);

  // header() cannot be used here, because it would begin the module a second time after the
  // literal was placed.
  closeCodeRecord(false);
  writeModuleHeader();
  Bytes bytes = bufferContents();
  EXPECT_EQ(omfRecord(0x99, ofType(bytes, 0x99)[2].contents), segdef(0xA9, 16, 7, 3));
  std::vector<Bytes> constants;
  for (const Record& r : ofType(bytes, 0xA1))
    if (r.contents[0] == SEGMENT_CONST32) constants.push_back(r.contents);
  EXPECT_EQ(constants, (std::vector<Bytes>{join({{SEGMENT_CONST32}, le32(0), one}),
                                          join({{SEGMENT_CONST32}, le32(12), two})}));
  expectDumpAccepts(bytes);
  commandLineState.optionArgumentIndex[CL_O] = 0;
}

// A subrecord here is two bytes of location, one of fixup data and four of displacement. After 144
// of them the contents are 1008 bytes, still below the limit, so one more is added and the record
// closes at 1015. The other 110 go into a second record that refers to the same data block.
TEST_F(ModuleHeaderTest, DataFixupsStartANewRecordOnceTheContentsReach1014Bytes) {
  SymbolEntry target{};
  target.storageClass = STORAGE_STATIC, target.segmentCode = SEG_DATA32, target.offset = 0;
  // The location field holds a 10-bit offset into the preceding data record, so the 1020 bytes
  // stay within reach of one block's fixups.
  DataChunk chunk = dataChunk(0, Bytes(1020, 0));
  std::vector<DataFixup> fixups(255);
  for (size_t i = 0; i < fixups.size(); ++i)
    fixups[i] = {i + 1 < fixups.size() ? &fixups[i + 1] : nullptr, &target, 0, chunk.data + 4 * i,
                 nullptr, uint8_t(i == 1)};
  FixupList list{&fixups.front(), &fixups.back()};
  chunk.fixups = &list;
  segmentsByCode[SEG_DATA32].firstChunk = &chunk;
  segmentsByCode[SEG_DATA32].allocatedSize = 1020;
  Bytes bytes = header();
  std::vector<Record> records = ofType(bytes, 0x9D);
  ASSERT_EQ(records.size(), 3u) << "the threads and two of the block's";
  EXPECT_EQ(records[1].contents.size(), 1015u) << "145 subrecords of 7 bytes";
  EXPECT_EQ(records[2].contents.size(), (255u - 145) * 7);
  // The second subrecord is the pointer flagged at i == 1. Its size is also 7 bytes, so it does
  // not disturb the count, and 0x89 differs from the usual 0x99 in the frame thread alone.
  EXPECT_EQ(Bytes(records[1].contents.begin() + 7, records[1].contents.begin() + 10),
            (Bytes{0xCC, 0x04, 0x89})) << "a 16:16 pointer takes frame thread 0";
  expectDumpAccepts(bytes);
}

}  // namespace
