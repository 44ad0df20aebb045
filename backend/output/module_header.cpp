/*
 * Writes the front of an object module as OMF records: names, segments, groups, publics,
 * externals, commons and initialised data. The records refer to one another by index, and an index
 * comes only from the order in which entries are written, so a table and the loops that count
 * through it must change together. numberModuleNames settles the external indexes first;
 * enterCommons then runs twice over the same lists, once to number and once to write. Segment
 * lengths and late externals come from shared state that code generation fills, so
 * writeModuleHeader belongs after the code stream is finished. Long lists are split into records
 * by ListRun.
 */
#include "output/module_header.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/messages.h"
#include "codegen/comment_records.h"
#include "model/module_tables.h"
#include "model/static_data.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "output/code_records.h"
#include "output/fixup_targets.h"
#include "output/object_writer.h"
#include "output/procedure_encoding.h"

// Holds the debug segment lengths that writeDebugSegments puts into their SEGDEF records, so they
// must be final before writeModuleHeader runs.
ModuleLengths moduleLengths;

namespace {

inline constexpr uint32_t maxListContents = 1020;
// With the checksum byte that follows, 1023 bytes of contents make a record length of 1024.
inline constexpr uint32_t maxNamesContents = 1023;

void writeModuleName() {
  beginRecord(RECORD_THEADR);
  const InfoText* name =
      sourceFiles.sourceFileNameCount > 0 ? &sourceFiles.sourceFileNames[0] : nullptr;
  if (name && name->text && name->length != 0) putRecordName(name->text, name->length);
  else putRecordName("", 1);  // one zero byte as the name
  finishRecord();
}

// The comment images as the data stream left them; the last one's length is set now.
void writeCommentImages() {
  const CommentRecords& comments = commentRecords;
  for (int32_t i = 0; i <= comments.highestIndex; ++i) {
    const uint8_t* image = comments.images[i];
    // All images but the last carry their length in bytes 1 and 2, low byte first; the last may
    // still have been growing, so its length comes from the text count.
    uint32_t length = i == comments.highestIndex ? uint32_t(comments.lastTextCount) + 3
                                                 : uint32_t(image[1] | image[2] << 8);
    beginRecord(image[0]);
    // The stored length counts the checksum, which is left out of the copy. A length of 8 copies
    // bytes 3 to 9, seven bytes.
    for (uint32_t at = 3; at + 1 < length + 3; ++at) putRecordByte(image[at]);
    finishRecord();
  }
}

// Class 0x9F asks the linker to search a default library. The name runs to the end of the record
// without a length byte, hence the byte loop instead of putRecordName.
void writeLibraryComments() {
  for (int32_t i = 0; i < defaultLibraryTable.defaultLibraryCount; ++i) {
    const DefaultLibrary& library = defaultLibraryTable.defaultLibraries[i];
    beginRecord(RECORD_COMENT);
    putRecordByte(0x40), putRecordByte(0x9F);
    for (uint32_t at = 0; at < library.length && at < maxRecordNameLength; ++at)
      putRecordByte(uint8_t(library.name[at]));
    finishRecord();
  }
}

void writeOptionComments() {
  if (optionValues[OPTION_SAVE_SEGMENTS] != 0) writeRecord(RECORD_COMENT, {0x40, 0xA0, 0x04});
  // Class 0xA1 names the debug format. Form 2 is tested first because any other nonzero form takes
  // the HLL signature; form 0 writes neither.
  if (optionValues[OPTION_DEBUG_INFO] == 2) writeRecord(RECORD_COMENT, {0x80, 0xA1, 0x01, 'C', 'V', 0x00});
  else if (optionValues[OPTION_DEBUG_INFO] != 0) writeRecord(RECORD_COMENT, {0x80, 0xA1, 0x01, 'H', 'L', 'L', 0x00});
}

// ---- Names ------------------------------------------------------------------------

// A run of records of one type, each opened with the prefix bytes; an entry that the
// caller counts as size bytes closes the record first when the contents would pass the
// limit.
class ListRun {
 public:
  ListRun(uint8_t type, std::initializer_list<uint8_t> prefix, uint32_t limit = maxListContents)
      : type_(type), prefix_(prefix), limit_(limit) {}
  // Callers go in a fixed order: make_room, then the entry's bytes, then counted. With a limit of
  // 1020 and 1015 bytes used, a 6-byte entry closes the record and opens the next one. An entry
  // larger than the limit is still written, alone in its record. Since only this method opens a
  // record, an empty list produces none.
  void make_room(uint32_t size) {
    if (open_ && contents_ + size > limit_) close();
    if (open_) return;
    beginRecord(type_);
    for (uint8_t byte : prefix_) putRecordByte(byte);
    open_ = true, contents_ = uint32_t(prefix_.size());
  }
  // Kept apart from make_room because a caller may ask for a different size than it then writes,
  // as PublicRun and writeDataRecordFixups do.
  void counted(uint32_t size) { contents_ += size; }
  // The prefix of the records opened from now on; the open one is closed.
  void restart(std::vector<uint8_t> prefix) {
    close();
    prefix_ = std::move(prefix);
  }
  // May be called with no record open, so callers can close a run without knowing whether it wrote
  // anything.
  void close() {
    if (open_) finishRecord();
    open_ = false;
  }

 private:
  uint8_t type_;
  std::vector<uint8_t> prefix_;
  uint32_t limit_;
  bool open_ = false;
  uint32_t contents_ = 0;
};

// One LNAMES run, restarted before a name would take the contents past 1023 bytes.
class NameRun {
 public:
  void add(std::string_view name) {
    // One byte more than the name, for its length byte. An empty name still costs that byte and
    // still takes an index.
    uint32_t size = uint32_t(std::min<size_t>(name.size(), maxRecordNameLength)) + 1;
    run_.make_room(size);
    putRecordName(name.data(), name.size());
    run_.counted(size);
  }
  void close() { run_.close(); }

 private:
  ListRun run_{RECORD_LNAMES, {}, maxNamesContents};
};

// Name indexes count from 1 in this order, and the NAME_ constants, the literals 6, 7 and 8 in
// writeFixedSegments and the group names 9 and 10 in writeGroupsAndThreads all depend on it.
// Insert nothing in the middle.
constexpr std::string_view plainNames[] = {"CODE",   "DATA",   "CONST",   "BSS",   "CODE32",
                                           "DATA32", "CONST32", "BSS32", "DGROUP", "FLAT"};
constexpr std::string_view kjtNames[] = {"KJT_CLASS", "KJT1", "KJT2", "KJT3"};
constexpr std::string_view zolNames[] = {"ZOL_CLASS", "ZOL1", "ZOL2", "ZOL3", "ZOL4"};
// Class and segment names alternate; writeDebugSegments relies on both this order and the count.
constexpr std::string_view debugNames[] = {"DEBSYM", "$$SYMBOLS", "DEBTYP", "$$TYPES"};
// The model class is 11 because the ten plain names come first; without a segment model that index
// falls to the first debug name or the first extra name.
constexpr uint32_t NAME_CODE_CLASS = 1, NAME_DATA_CLASS = 2, NAME_CONST_CLASS = 3,
                   NAME_BSS_CLASS = 4, NAME_CODE_SEGMENT = 5, NAME_MODEL_CLASS = 11;

bool debugSegments() { return optionValues[OPTION_DEBUG_INFO] != 0; }

// The ZOL model replaces the code segment's name in place, so later indexes do not move. The debug
// names must stay last, since writeDebugSegments finds them by counting back from the end.
std::vector<std::string_view> fixedNames() {
  std::vector<std::string_view> names(std::begin(plainNames), std::end(plainNames));
  if (objectWriter.segmentModel == MODEL_ZOL) {
    names[NAME_CODE_SEGMENT - 1] = "ZOQCODE";
    names.insert(names.end(), std::begin(zolNames), std::end(zolNames));
  } else if (objectWriter.segmentModel == MODEL_KJT) {
    names.insert(names.end(), std::begin(kjtNames), std::end(kjtNames));
  }
  if (debugSegments()) names.insert(names.end(), std::begin(debugNames), std::end(debugNames));
  return names;
}

// The names of one kind of segment name by their index in the kind's table.
std::vector<std::string_view> segmentNamesOf(SegmentKind kind, int32_t count) {
  // A slot for which no name is found stays an empty string instead of being dropped: it still
  // gets an LNAMES entry and a segment, so the segments behind it keep their numbers.
  std::vector<std::string_view> names(static_cast<size_t>(count));
  for (int32_t number = 1; number < segmentNames.numberCount; ++number) {
    const SegmentName& name = segmentNames.byNumber[number];
    if (name.kind == kind && name.index >= 0 && name.index < count && name.name)
      names[size_t(name.index)] = name.name;
  }
  return names;
}

// A 16-bit segment of the four lists: its name, length and class name index.
struct Segment16 {
  std::string_view name;
  uint32_t length;
  uint32_t classIndex;
};

// The order of this list is the order of both the names and the segment records. The class indexes
// data16Class, + 1 and + 2 match DATA16, CONST16 and BSS16 as writeExtraNamesAndSegments adds
// them.
std::vector<Segment16> segments16(uint32_t data16Class) {
  std::vector<Segment16> segments;
  struct List {
    Segment16Kind kind;
    uint32_t classIndex;
    bool keepsLength;
  };
  const List lists[] = {{SEG16_DATA, data16Class, true},
                        {SEG16_CONST, data16Class + 1, true},
                        {SEG16_ZERO, data16Class + 2, false}};
  for (const List& list : lists) {
    const Segment16Table& table = segment16Tables[list.kind];
    for (int32_t i = 0; i <= table.highestIndex; ++i) {
      const DataSegment& segment = table.segments[i];
      segments.push_back({std::string_view(segment.name ? segment.name : "", segment.nameLength),
                          list.keepsLength ? segment.allocatedSize : 0, list.classIndex});
    }
  }
  const Segment16Names& code = symbolTable.thunkSegments;
  for (int32_t i = 0; i < code.count; ++i)
    segments.push_back({code.segments[i].name ? code.segments[i].name : "", code.segments[i].size,
                        NAME_CODE_CLASS});
  return segments;
}

// ---- Segments ---------------------------------------------------------------------

uint32_t alignUp(uint32_t value, uint32_t alignment) {
  // Rounds up to a multiple, so 13 with alignment 4 becomes 16. The alignment must not be zero.
  return uint32_t((uint64_t(value) + alignment - 1) / alignment * alignment);
}

// The ACBP byte holds the alignment in its top three bits; all four values share public
// combination and 32-bit use. An alignment outside the cases has no encoding here and is an
// internal error.
uint8_t codeAcbp() {
  switch (procedureEncoding.codeAlignment) {
    case 0:
    case 1: return 0x29;
    case 2: return 0x49;
    case 4: return 0xA9;
    case 16: return 0x69;
  }
  writerInternalError(__LINE__);
}

uint32_t alignedCodeLength(uint32_t length) {
  // Lengths are rounded to at least 4 even when the segment itself is byte or word aligned: 6
  // bytes of code give a length of 8, or 16 with alignment 16.
  return alignUp(length, procedureEncoding.codeAlignment == 16 ? 16 : 4);
}

uint8_t dataAcbp() { return optionValues[OPTION_PROCESSOR] == PROCESSOR_4 ? 0x69 : 0xA9; }

// The length a code segment's table entry recorded (entry 0 the main segment).
uint32_t codeSegmentLength(uint32_t entry) {
  const auto& table = procedureEncoding.codeSegments;
  // With only the main segment, its end is the current code offset; the saved offsets count once
  // there are several segments.
  if (entry == 0 && table.size() <= 1) return openCodeRecord.codeOffset;
  // A named code segment without a table entry still gets its record, with length 0, so that the
  // numbering holds.
  return entry < table.size() ? table[entry].savedCodeOffset : 0;
}

// Each call takes the next segment index, so the order of calls is the segment numbering. The
// closing zero is the overlay name index, for none.
void writeSegment(uint8_t acbp, uint32_t length, uint32_t nameIndex, uint32_t classIndex) {
  beginRecord(RECORD_SEGDEF32);
  putRecordByte(acbp);
  putRecordNumber(length);
  putRecordIndex(nameIndex);
  // The 16-bit classes may lie past 127 behind many segment names: an index, not a byte.
  putRecordIndex(classIndex);
  putRecordByte(0);
  finishRecord();
}

// The debug names close the fixed names: class, segment, class, segment.
void writeDebugSegments() {
  // Steps back over the four debug names. Without a model the first free index is 15, which gives
  // classes 11 and 13 and segments 12 and 14.
  uint32_t symbolsClass = firstFreeNameIndex() - uint32_t(std::size(debugNames));
  writeSegment(0xA9, moduleLengths.symbolsLength, symbolsClass + 1, symbolsClass);
  writeSegment(0xA9, moduleLengths.typesLength, symbolsClass + 3, symbolsClass + 2);
}

void writeFixedSegments() {
  const ObjectWriter& w = objectWriter;
  uint32_t a = w.dataAlignment;
  // The first four segments are code, data, constants and BSS, indexes 1 to 4, which the group and
  // thread records name by number.
  writeSegment(codeAcbp(), alignedCodeLength(codeSegmentLength(0)), NAME_CODE_SEGMENT, NAME_CODE_CLASS);
  // The last region's base plus its size is the length of the whole segment, since the regions are
  // laid out one behind another. A base of 32 and 10 bytes, aligned to 4, give 44.
  writeSegment(dataAcbp(), alignUp(w.regions.data[3] + segmentsByCode[SEG_DATA32_STAT].allocatedSize, a),
               6, NAME_DATA_CLASS);
  writeSegment(dataAcbp(), alignUp(w.regions.constants[2] + segmentsByCode[SEG_GENERATED_CONSTANTS].allocatedSize, a),
               7, NAME_CONST_CLASS);
  // The BSS segment stays empty: uninitialised 32-bit data is declared through COMDEF records.
  writeSegment(dataAcbp(), 0, 8, NAME_BSS_CLASS);
  uint32_t nameIndex = NAME_MODEL_CLASS + 1;
  if (w.segmentModel == MODEL_KJT) {
    for (uint32_t length : {0u, 12u, 0u}) writeSegment(0xA9, length, nameIndex++, NAME_MODEL_CLASS);
  } else if (w.segmentModel == MODEL_ZOL) {
    // Eight bytes are just what writeZolEntryDescriptor fills, so this condition and the one there
    // must stay the same.
    uint32_t zol1 = optionValues[OPTION_ENTRY_DESCRIPTOR] != 0 && unitDefinesMainProcedure() ? 8 : 0;
    for (uint32_t length : {zol1, 0u, openCodeRecord.zol3Length, 0u})
      writeSegment(0xA9, length, nameIndex++, NAME_MODEL_CLASS);
  }
  // Debug segments go either here or behind the extra segments, as the layout recorded. The choice
  // shifts the index of every extra segment, so it has to agree with the indexes already used in
  // fixups.
  if (debugSegments() && !w.layout.debugAfterExtras) writeDebugSegments();
}

// Names and segments behind the fixed ones, numbered in the same order; the debug
// segments last when they came after the module began.
void writeExtraNamesAndSegments() {
  auto codeNames = segmentNamesOf(SegmentKind::Code, segmentNames.codeCount);
  auto dataNames = segmentNamesOf(SegmentKind::Data, segmentNames.dataCount);
  NameRun run;
  for (auto* list : {&codeNames, &dataNames})
    for (std::string_view name : *list) run.add(name);
  run.close();
  // With 11 the first free index, two code names and one data name take 11 to 13, the three 16-bit
  // classes 14 to 16, and the 16-bit segment names start at 17.
  uint32_t data16Class = firstFreeNameIndex() + uint32_t(codeNames.size() + dataNames.size());
  std::vector<Segment16> sixteen = segments16(data16Class);
  if (!sixteen.empty()) {
    for (std::string_view name : {"DATA16", "CONST16", "BSS16"}) run.add(name);
    run.close();
    for (const Segment16& segment : sixteen) run.add(segment.name);
    run.close();
  }
  writeFixedSegments();
  uint32_t nameIndex = firstFreeNameIndex();
  // Entry 0 of the code segment table is the main segment, so named segment i is entry i + 1.
  for (uint32_t i = 0; i < codeNames.size(); ++i)
    writeSegment(codeAcbp(), alignedCodeLength(codeSegmentLength(i + 1)), nameIndex++, NAME_CODE_CLASS);
  for (uint32_t i = 0; i < dataNames.size(); ++i) {
    // A named segment without static data has no entry in the table and gets length 0.
    uint32_t length = int32_t(i) < namedDataSegments.count ? namedDataSegments.segments[i].allocatedSize : 0;
    writeSegment(dataAcbp(), alignUp(length, objectWriter.dataAlignment), nameIndex++, NAME_DATA_CLASS);
  }
  // Steps over the three 16-bit class names. When there are no 16-bit segments those names were
  // not written, but then the loop below does not run either.
  nameIndex += 3;
  // 0x40 is a word-aligned private segment with 16-bit use.
  for (const Segment16& segment : sixteen) writeSegment(0x40, segment.length, nameIndex++, segment.classIndex);
  if (debugSegments() && objectWriter.layout.debugAfterExtras) writeDebugSegments();
}

void writeNamesAndSegments() {
  NameRun run;
  for (std::string_view name : fixedNames()) run.add(name);
  run.close();
  writeExtraNamesAndSegments();
}

void writeGroupsAndThreads() {
  // Name 9, DGROUP, holds segments 4, 2 and 3: BSS, data and constants. Name 10, FLAT, has no
  // members. They become groups 1 and 2.
  writeRecord(RECORD_GRPDEF, {0x09, 0xFF, 0x04, 0xFF, 0x02, 0xFF, 0x03});
  writeRecord(RECORD_GRPDEF, {0x0A});
  // Sets the fixup threads: target threads 0, 1 and 2 are segments 1, 2 and 3, frame thread 0 is
  // the frame of the location itself, and frame thread 1 is group 2, FLAT. Fix data such as 0x98
  // has meaning only through these threads, so this record must come before any fixup that uses
  // them.
  writeRecord(RECORD_FIXUPP32, {0x00, 0x01, 0x01, 0x02, 0x02, 0x03, 0x50, 0x45, 0x02});
}

// An OMF index takes one byte up to 127 and two from 128 on.
uint32_t indexSize(uint32_t index) { return index < 0x80 ? 1 : 2; }

std::string_view outputName(const SymbolEntry* symbol) {
  return symbol->name ? std::string_view(symbol->name) : std::string_view();
}

// ---- Publics ------------------------------------------------------------------------

inline constexpr uint32_t maxPublicContents = 118;

// A run of PUBDEF32 records; a new one begins for another base segment, or before a name
// would take 7 + its length + the contents past 118 bytes.
class PublicRun {
 public:
  void add(uint32_t group, uint32_t segment, std::string_view name, int32_t offset, uint32_t typeIndex) {
    uint32_t length = uint32_t(std::min<size_t>(name.size(), maxRecordNameLength));
    // Base group and segment stand once at the head of a PUBDEF record, so a change of either
    // needs a new record. Segment indexes start at 1, so the initial 0 makes the first name set a
    // prefix.
    if (segment != segment_ || group != group_) {
      if (segment > maxRecordIndex) writerInternalError(__LINE__);
      std::vector<uint8_t> prefix{uint8_t(group)};
      // A two-byte index has its high bits first with the top bit set: segment 300, 0x12C, becomes
      // 0x81 0x2C.
      if (segment >= 0x80) prefix.push_back(uint8_t(0x80 | segment >> 8));
      prefix.push_back(uint8_t(segment));
      run_.restart(std::move(prefix));
      segment_ = segment, group_ = group;
    }
    // Asks for one byte more than is counted below. An entry has a length byte, the name, a 4-byte
    // offset and the type index, so a 10-letter name with a one-byte type index counts 16 but must
    // find 17 free; seven of them fit behind a 2-byte prefix.
    run_.make_room(6 + length + recordIndexSize(typeIndex));
    putRecordName(name.data(), name.size());
    putRecordNumber(uint32_t(offset));
    putRecordIndex(typeIndex);
    run_.counted(length + 5 + recordIndexSize(typeIndex));
  }
  void close() { run_.close(); }

 private:
  ListRun run_{RECORD_PUBDEF32, {}, maxPublicContents};
  uint32_t segment_ = 0, group_ = 0;
};


// Where a public lies: its base segment and offset.
using PublicPlace = void (*)(const SymbolEntry* symbol, uint32_t* segment, int32_t* offset);

void writePublics(PublicRun& run, uint32_t group, const SymbolEntry* const* items, int32_t count,
                  PublicPlace place) {
  for (int32_t i = 0; i < count; ++i) {
    uint32_t segment = 0;
    int32_t offset = 0;
    place(items[i], &segment, &offset);
    run.add(group, segment, outputName(items[i]), offset, items[i]->debugTypeIndex);
  }
  // Ends the record at the end of each list. The prefix stays in the run, so a following list with
  // the same base opens its record with the right one.
  run.close();
}

void procedurePlace(const SymbolEntry* symbol, uint32_t* segment, int32_t* offset) {
  *segment = codeSegmentIndexOf(codeSegmentEntryOf(symbol));
  *offset = symbol->procedureOffset;
}

// Data publics lie where a fixup to them points.
void dataPlace(const SymbolEntry* symbol, uint32_t* segment, int32_t* offset) {
  // A target given by thread has no segment index in its datum; for data publics such a target
  // means the DATA32 segment.
  FixupTarget target = fixupTargetOf(symbol, 0);
  *segment = target.fixData & FIX_TARGET_THREAD ? SEGMENT_DATA32 : target.datum;
  *offset = target.displacement;
}

// Also used by dataFixupTarget, which sends far pointers to a procedure to its thunk.
void thunkPlace(const SymbolEntry* symbol, uint32_t* segment, int32_t* offset) {
  *segment = extraSegmentIndex(EXTRA_CODE16, symbol->definitionValue);
  *offset = symbol->offset;
}

void writePublicNames() {
  PublicRun run;
  auto symbols = [](SymbolListKind kind) { return std::pair(symbolLists[kind].items, symbolLists[kind].count); };
  auto data = [](int kind) { return std::pair(dataSymbolLists[kind].items, dataSymbolLists[kind].count); };
  const struct {
    std::pair<SymbolEntry**, int32_t> list;
    uint32_t group;
    PublicPlace place;
  } runs[] = {
      {symbols(LIST_DEFINED_PROCEDURES), 0, procedurePlace},
      {data(SEG_DATA32_PUBLIC), GROUP_DGROUP, dataPlace},
      {symbols(LIST_SECOND_PROCEDURES), 0, procedurePlace},
      {data(SEG_NAMED), 0, dataPlace},
      {data(SEG_DATA16_PUBLIC), 0, dataPlace},
      {symbols(LIST_THUNKS), 0, thunkPlace},
  };
  for (const auto& r : runs) writePublics(run, r.group, r.list.first, r.list.second, r.place);
}

// ---- Externals and commons ----------------------------------------------------------


// One name with its debug type index (0 when none).
void addExternalName(ListRun& run, std::string_view name, uint32_t typeIndex = 0) {
  uint32_t length = uint32_t(std::min<size_t>(name.size(), maxRecordNameLength));
  // The size is exact: length byte, name and type index, so "main" without a type takes 6 bytes.
  run.make_room(length + 1 + recordIndexSize(typeIndex));
  putRecordName(name.data(), name.size());
  putRecordIndex(typeIndex);
  run.counted(length + 1 + recordIndexSize(typeIndex));
}

// The extra external names: the entry name, and the ZOL model's name.
std::vector<std::string_view> extraExternalNames() {
  // Called once to count the names for firstCommonIndex and again to write them. The options and
  // the main procedure must give the same answer both times, or the commons would be written under
  // other indexes than the ones assigned.
  std::vector<std::string_view> names;
  if (optionValues[OPTION_ENTRY_NAME] != 0 || (optionValues[OPTION_ENTRY_DESCRIPTOR] == 0 && unitDefinesMainProcedure()))
    names.emplace_back(moduleInfo.infoText2.text ? moduleInfo.infoText2.text : "",
                       moduleInfo.infoText2.length);
  if (objectWriter.segmentModel == MODEL_ZOL && moduleInfo.infoText3.length != 0)
    names.emplace_back(moduleInfo.infoText3.text, moduleInfo.infoText3.length);
  return names;
}

// Writes the data externals, the procedure externals numbered with the module and the
// extra names, in the order of their indexes.
void writeExternals() {
  const SymbolList& data = symbolLists[LIST_SECOND_DATA];
  const SymbolList& procedures = symbolLists[LIST_EXTERNAL_REFERENCES];
  ListRun run(RECORD_EXTDEF, {});
  for (int32_t i = 0; i < data.count; ++i)
    addExternalName(run, outputName(data.items[i]), data.items[i]->debugTypeIndex);
  // Stops at the count fixed by numberModuleNames, not at the list's end: entries added since are
  // numbered behind the commons and left to writeLateExternals.
  for (int32_t i = 0; i < fixupNumbering.numberedProcedureExternals; ++i)
    addExternalName(run, outputName(procedures.items[i]), procedures.items[i]->debugTypeIndex);
  for (std::string_view name : extraExternalNames()) addExternalName(run, name);
  run.close();
}

// Procedure externals made while the code was generated: numbered behind the commons, so
// they follow the COMDEF records.
void writeLateExternals() {
  const SymbolList& procedures = symbolLists[LIST_EXTERNAL_REFERENCES];
  if (procedures.count <= fixupNumbering.numberedProcedureExternals) return;
  ListRun run(RECORD_EXTDEF, {});
  // Starts at the first entry not yet numbered; the first one written here has index
  // lateExternalBase.
  for (int32_t i = fixupNumbering.numberedProcedureExternals; i < procedures.count; ++i)
    addExternalName(run, outputName(procedures.items[i]), procedures.items[i]->debugTypeIndex);
  run.close();
}

uint32_t externalIndexOf(int32_t number) {
  // Only data externals and external procedures have an index of this kind; any other symbol, or
  // an unknown number, is an internal error. A procedure's externalIndex is just its place in its
  // own list, hence the separate call for it.
  const SymbolEntry* symbol = symbolByNumber(number);
  if (symbol == nullptr) writerInternalError(__LINE__);
  if (symbol->storageClass == STORAGE_DATA_EXTERNAL) return uint32_t(symbol->externalIndex);
  if (symbol->storageClass == STORAGE_EXTERNAL_REFERENCE) return procedureExternalIndex(symbol);
  writerInternalError(__LINE__);
}

void writeWeakExternals() {
  if (moduleInfo.symbolPairCount == 0) return;
  ListRun run(RECORD_COMENT, {0x40, 0xA8});
  for (int32_t i = 0; i < moduleInfo.symbolPairCount; ++i) {
    uint32_t weak = externalIndexOf(moduleInfo.symbolPairs[i].first);
    uint32_t fallback = externalIndexOf(moduleInfo.symbolPairs[i].second);
    // Both indexes are reserved together, so a pair of weak external and fallback is never split
    // between two records.
    run.make_room(indexSize(weak) + indexSize(fallback));
    putRecordIndex(weak);
    putRecordIndex(fallback);
    run.counted(indexSize(weak) + indexSize(fallback));
  }
  run.close();
}

inline constexpr uint32_t commonSelectionFlag = 1u << 30;

// The COMDEF entries in their order, numbered on from the externals.
class Commons {
 public:
  // writing false: the entries are only numbered.
  Commons(uint32_t firstIndex, bool writing) : next_(firstIndex), writing_(writing) {}
  // selectable: the entry's flags may list it in the selected commons.
  void far_entry(std::string_view name, uint32_t size, SymbolEntry* symbol, bool selectable) {
    if (!entry(name, symbol, selectable)) return;
    // Far commons are given as one element, whose size follows 0x81 as a 16-bit value.
    putRecordByte(0x61), putRecordByte(0x01), putRecordByte(0x81);
    putRecordWord(uint16_t(size));
  }
  void near_entry(std::string_view name, uint32_t size, SymbolEntry* symbol) {
    if (!entry(name, symbol, symbol != nullptr)) return;
    // Near commons have a single size, here 0x88 followed by four bytes.
    putRecordByte(0x62), putRecordByte(0x88);
    putRecordNumber(size);
  }
  // The index of the latest entry. Before any entry it is one less than the first index, so the +
  // 1 in numberModuleNames is also right for a module without commons.
  uint32_t last_index() const { return next_ - 1; }
  void close_run() { run_.close(); }
  const std::vector<uint32_t>& selected() const { return selected_; }

 private:
  // Whether the entry's data type and length are to be written.
  bool entry(std::string_view name, SymbolEntry* symbol, bool selectable) {
    ++ordinal_;
    // The numbering pass stores each symbol's index and writes nothing; the writing pass stores
    // none. The lists must therefore be the same in both passes, or the records would not match
    // the stored indexes.
    if (!writing_) {
      if (symbol) symbol->externalIndex = int32_t(next_);
      ++next_;
      return false;
    }
    uint32_t length = uint32_t(std::min<size_t>(name.size(), maxRecordNameLength));
    uint32_t typeIndex = symbol ? symbol->debugTypeIndex : 0;
    // The 8 covers the name's length byte and the type and size bytes. A near entry needs 7 and a
    // far one 6, so the count runs slightly high and the limit is kept.
    run_.make_room(length + 8 + recordIndexSize(typeIndex));
    putRecordName(name.data(), name.size());
    putRecordIndex(typeIndex);
    run_.counted(length + 8 + recordIndexSize(typeIndex));
    // A null symbol is passed only with selectable false, so the flags are never read through it.
    if (selectable && (symbol->symbolFlags & commonSelectionFlag)) selected_.push_back(ordinal_);
    ++next_;
    return true;
  }
  ListRun run_{RECORD_COMDEF, {}};
  uint32_t next_;
  bool writing_;
  uint32_t ordinal_ = 0;
  std::vector<uint32_t> selected_;
};

// "@BSS" and a number of the process and the 16-bit segment: equal for the statics of a
// segment, different between segments and between modules.
std::string bss16Name(uint32_t segment) {
  // Process 5 and segment 2 give 5 * 65536 + 2, the name "@BSS327682". The 64-bit shift keeps the
  // high bits of a large process number.
  return "@BSS" + std::to_string(uint64_t(objectWriter.processId) << 16 | segment);
}

// A procedure called from 16-bit code (each has its thunk) may return a floating value
// through a static that code generation makes in the @BSS common's storage, after the
// commons are numbered.
bool mayMakeCompilerStatics() { return symbolLists[LIST_THUNKS].count != 0; }

// Decided when the commons are numbered, and kept for the header.
bool hasBssCommon() {
  // Statics made after the numbering can change the conditions below, but adding or dropping the
  // entry now would shift every late external.
  if (fixupNumbering.numbered) return fixupNumbering.bssCommonReserved;
  return symbolTable.uninitialisedDataSize != 0 || bss32StaticCount != 0 || mayMakeCompilerStatics();
}

// Takes the first source name, such as "@BSSt.c", and falls back to the process number when there
// is no name.
std::string bss32Name() {
  const InfoText* module =
      sourceFiles.sourceFileNameCount > 0 ? &sourceFiles.sourceFileNames[0] : nullptr;
  if (module && module->text && module->length != 0)
    return "@BSS" + std::string(module->text, module->length);
  return "@BSS" + std::to_string(objectWriter.processId);
}

// The ordinals count COMDEF entries from 1 and are not external indexes.
void writeSelectedCommons(const std::vector<uint32_t>& ordinals) {
  if (ordinals.empty()) return;
  ListRun run(RECORD_COMENT, {0x40, 0xC0});
  for (uint32_t ordinal : ordinals) {
    run.make_room(indexSize(ordinal));
    putRecordIndex(ordinal);
    run.counted(indexSize(ordinal));
  }
  run.close();
}

// The COMDEF entries in their order: numbered (writing false) or written.
void enterCommons(Commons& commons) {
  // Far publics, 16-bit statics, near publics and last the @BSS common: this order defines the
  // indexes. Far and near entries go into separate records because the run is closed between them.
  const DataSymbolList& far = dataSymbolLists[SEG_BSS16_PUBLIC];
  for (int32_t i = 0; i < far.count; ++i)
    commons.far_entry(outputName(far.items[i]), far.items[i]->size, far.items[i], true);
  const DataSymbolList& statics16 = dataSymbolLists[SEG_BSS16_STATIC];
  for (int32_t i = 0; i < statics16.count; ++i) {
    SymbolEntry* symbol = statics16.items[i];
    const Segment16Table& table = segment16Tables[SEG16_ZERO];
    uint32_t size = symbol->definitionValue <= table.highestIndex
                        ? table.segments[symbol->definitionValue].allocatedSize : 0;
    commons.far_entry(bss16Name(symbol->definitionValue), size, symbol, false);
    // The segment's other statics are reached through the same common.
    std::vector<uint32_t>& segmentCommons = fixupNumbering.zeroSegment16Commons;
    // Indexed by segment number; a segment without a common keeps 0.
    if (segmentCommons.size() <= symbol->definitionValue) segmentCommons.resize(symbol->definitionValue + 1u);
    segmentCommons[symbol->definitionValue] = uint32_t(symbol->externalIndex);
  }
  commons.close_run();
  const DataSymbolList& near = dataSymbolLists[SEG_BSS32_PUBLIC];
  for (int32_t i = 0; i < near.count; ++i)
    commons.near_entry(outputName(near.items[i]), near.items[i]->size, near.items[i]);
  if (hasBssCommon()) {
    // The size is read when the entry is written, so it includes statics added after the
    // numbering. There is no symbol to hold the index, so it is taken from last_index.
    commons.near_entry(bss32Name(), symbolTable.uninitialisedDataSize, nullptr);
    fixupNumbering.bssCommonIndex = commons.last_index();
  }
  commons.close_run();
}

void writeCommons() {
  Commons commons(fixupNumbering.firstCommonIndex, true);
  enterCommons(commons);
  writeSelectedCommons(commons.selected());
}

// ---- Static data ------------------------------------------------------------------

inline constexpr uint32_t maxDataFixupContents = 1014;

// The 16:16 pointer's fix data in place of a 32-bit offset's: frame thread 0.
uint8_t farFixData(uint8_t fixData) { return uint8_t(fixData & ~0x10); }

// Names the symbols whose addend fixupTargetOf already deals with: data externals and data in the
// two public BSS segments. Adding it again in dataFixupTarget would count it twice.
bool takesAddendItself(const SymbolEntry* symbol) {
  if (symbol->storageClass == STORAGE_DATA_EXTERNAL) return true;
  bool data = symbol->storageClass == STORAGE_PUBLIC || symbol->storageClass == STORAGE_STATIC;
  return data && (symbol->segmentCode == SEG_BSS32_PUBLIC || symbol->segmentCode == SEG_BSS16_PUBLIC);
}

FixupTarget dataFixupTarget(const DataFixup& fixup) {
  if (fixup.target == nullptr) writerInternalError(__LINE__);
  const SymbolEntry* symbol = fixup.target;
  FixupTarget target = fixupTargetOf(symbol, fixup.addend);
  // Added as unsigned, so that a negative addend or a wrap is well defined: displacement 0x20 and
  // addend 8 give 0x28.
  if (!takesAddendItself(symbol)) target.displacement = int32_t(uint32_t(target.displacement) + uint32_t(fixup.addend));
  // Near pointers and external procedures are complete here; the rest only adapts far pointers to
  // symbols defined in this module.
  if (!fixup.far || symbol->storageClass == STORAGE_EXTERNAL_REFERENCE) return target;
  // 16-bit code enters a procedure defined here through its entry thunk.
  if (symbol->thunk) {
    uint32_t segment = 0;
    int32_t offset = 0;
    thunkPlace(symbol->thunk, &segment, &offset);
    // Fix data 0x00 names frame and target by segment index, so the pointer gets the thunk's own
    // 16-bit segment as its selector.
    return FixupTarget{0x00, segment, int32_t(uint32_t(offset) + uint32_t(fixup.addend))};
  }
  // 0x98 is the code segment seen from the FLAT frame. A far pointer needs the segment itself as
  // frame, so the threads are replaced by an explicit index. Other targets only change from frame
  // thread 1 to 0.
  if (target.fixData == 0x98) return FixupTarget{0x00, SEGMENT_CODE, target.displacement};
  target.fixData = farFixData(target.fixData);
  return target;
}

void writeDataRecordFixups(const DataChunk& chunk) {
  if (chunk.fixups == nullptr || chunk.fixups->first == nullptr) return;
  ListRun run(RECORD_FIXUPP32, {}, maxDataFixupContents);
  for (const DataFixup* fixup = chunk.fixups->first; fixup; fixup = fixup->next) {
    // A fixup's location counts from the start of the data record before it, so these records must
    // directly follow the chunk they patch.
    uint32_t field = uint32_t(fixup->location - chunk.data);
    uint8_t bytes[maxFixupSubrecordLength];
    // 0xCC marks a 16:16 pointer and 0xE4 a 32-bit offset.
    uint32_t length = putFixupSubrecord(bytes, fixup->far ? 0xCC : 0xE4, field, dataFixupTarget(*fixup));
    // Unlike other runs, this one checks only whether the limit is reached: at 1013 bytes one more
    // subrecord still goes in, at 1014 a new record starts.
    run.make_room(1);  // a new record once the contents have reached the limit
    for (uint32_t i = 0; i < length; ++i) putRecordByte(bytes[i]);
    run.counted(length);
  }
  run.close();
}

void writeDataBlock(const DataChunk& chunk, uint32_t segment, uint32_t base) {
  beginRecord(chunk.kind == CHUNK_ITERATED ? RECORD_LIDATA32 : RECORD_LEDATA32);
  putRecordIndex(segment);
  // The chunk's offset is relative to its region; the base moves it to the region's place in the
  // shared segment.
  putRecordNumber(base + chunk.segmentOffset);
  for (const uint8_t* at = chunk.data; at < chunk.lastWritten; ++at) putRecordByte(*at);
  finishRecord();
  writeDataRecordFixups(chunk);
}

void writeSegmentData(const DataSegment& segment, uint32_t index, uint32_t base) {
  for (const DataChunk* chunk = segment.firstChunk; chunk; chunk = chunk->next)
    writeDataBlock(*chunk, index, base);
}

void writeZolEntryDescriptor() {
  // ZOL1 exists, and has room for the descriptor, in the ZOL model only.
  if (objectWriter.segmentModel != MODEL_ZOL) return;
  if (optionValues[OPTION_ENTRY_DESCRIPTOR] == 0 || !unitDefinesMainProcedure()) return;
  // Eight bytes at offset 0 of ZOL1: the value 2, then a zero field that the fixup below fills.
  writeRecord(RECORD_LEDATA32, {SEGMENT_FIRST_MODEL, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0});
  uint32_t offset = uint32_t(mainProcedure()->procedureOffset);  // there is one: checked above
  // Patches the 32-bit field at offset 4 with the main procedure's address, using the FLAT frame
  // and the code segment's thread. The displacement is stored low byte first: 0x1234 becomes 34 12
  // 00 00.
  writeRecord(RECORD_FIXUPP32, {0xE4, 0x04, 0x98, uint8_t(offset), uint8_t(offset >> 8),
                                uint8_t(offset >> 16), uint8_t(offset >> 24)});
}

}  // namespace

void writeStaticDataRecords() {
  const DataRegionBases& bases = objectWriter.regions;
  // The bases must be the ones used for the segment lengths in writeFixedSegments and for fixups
  // into these regions.
  writeSegmentData(segmentsByCode[SEG_DATA32_PUBLIC], SEGMENT_DATA32, bases.data[1]);
  writeSegmentData(segmentsByCode[SEG_DATA32], SEGMENT_DATA32, bases.data[2]);
  writeSegmentData(segmentsByCode[SEG_DATA32_STAT], SEGMENT_DATA32, bases.data[3]);
  // The literal pool opens the constant segment, so its base is 0; an empty pool is skipped.
  if (segmentsByCode[SEG_LITERAL_POOL].allocatedSize != 0)
    writeSegmentData(segmentsByCode[SEG_LITERAL_POOL], SEGMENT_CONST32, 0);
  writeSegmentData(segmentsByCode[SEG_CONST32], SEGMENT_CONST32, bases.constants[1]);
  writeSegmentData(segmentsByCode[SEG_GENERATED_CONSTANTS], SEGMENT_CONST32, bases.constants[2]);
  for (int32_t i = 0; i < namedDataSegments.count; ++i)
    writeSegmentData(namedDataSegments.segments[i], extraSegmentIndex(EXTRA_DATA, uint32_t(i)), 0);
  // Only the data and constant kinds have contents to write; the 16-bit zero segments exist as
  // commons.
  for (auto [kind, group] : {std::pair{SEG16_DATA, EXTRA_DATA16}, std::pair{SEG16_CONST, EXTRA_CONST16}})
    for (int32_t i = 0; i <= segment16Tables[kind].highestIndex; ++i)
      writeSegmentData(segment16Tables[kind].segments[i], extraSegmentIndex(group, uint32_t(i)), 0);
  writeZolEntryDescriptor();
}

// Rebuilt from the options and the model on each call, so neither may change once an index has
// been used. The ZOL model with debug names has 10 + 5 + 4 names and gives 20.
uint32_t firstFreeNameIndex() { return uint32_t(fixedNames().size()) + 1; }

void numberModuleNames() {
  FixupNumbering& n = fixupNumbering;
  // The first call decides; later ones, such as the one in writeModuleHeader, keep indexes that
  // fixups may already contain.
  if (n.numbered) return;
  const SymbolList& data = symbolLists[LIST_SECOND_DATA];
  const SymbolList& procedures = symbolLists[LIST_EXTERNAL_REFERENCES];
  for (const SymbolList* list : {&data, &procedures})
    for (int32_t i = 0; i < list->count; ++i) list->items[i]->externalIndex = i + 1;
  n.dataExternalCount = data.count;
  n.numberedProcedureExternals = procedures.count;
  // Three data externals, two procedures and one extra name make the first common index 7.
  n.firstCommonIndex = uint32_t(data.count + procedures.count) + uint32_t(extraExternalNames().size()) + 1;
  Commons commons(n.firstCommonIndex, false);
  enterCommons(commons);
  n.bssCommonReserved = hasBssCommon();
  n.lateExternalBase = commons.last_index() + 1;
  // Set last, because hasBssCommon answers from bssCommonReserved as soon as this is true.
  n.numbered = true;
}

void writeModuleHeader() {
  // Must come before any record is written, since the records below read the counts and indexes it
  // fixes.
  numberModuleNames();
  openObjectFile();
  writeModuleName();
  writeCommentImages();
  writeLibraryComments();
  writeOptionComments();
  writeNamesAndSegments();
  writeGroupsAndThreads();
  writePublicNames();
  writeExternals();
  writeWeakExternals();
  writeCommons();
  writeLateExternals();
  // The link pass separator: the records a linker needs in its first pass end here, and the data
  // follows.
  writeRecord(RECORD_COMENT, {0x40, 0xA2, 0x01});
  writeStaticDataRecords();
}
