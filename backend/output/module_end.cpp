#include "output/module_end.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "model/module_tables.h"
#include "model/static_data.h"
#include "output/code_records.h"
#include "output/code_sink.h"
#include "output/debug_segment_data.h"
#include "output/module_header.h"
#include "output/object_writer.h"
#include "output/procedure_encoding.h"

namespace {

// A LINNUM32 record is closed before an item would take its contents past this.
constexpr uint32_t maxLineRecordContents = 1024;
// The first entry of a tabled run announces its line entries in 16 bits.
constexpr size_t maxTabledRunLines = 0xFFFF;

void putRecordBytes(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) putRecordByte(bytes[i]);
}

// ---- The closing records of the segment models --------------------------------------

// KJT2 holds the start and the end of the code and the module's exception-information value.
void closeKjtModel() {
  closeCodeRecord(false);
  beginRecord(RECORD_LEDATA32);
  putRecordIndex(SEGMENT_FIRST_MODEL + 1);
  putRecordNumber(0);
  putRecordNumber(0);
  putRecordNumber(openCodeRecord.codeOffset);
  putRecordNumber(uint32_t(moduleInfo.moduleValueWord));
  endRecord();
  writeRecord(RECORD_FIXUPP32, {0xE4, 0x00, 0x9C, 0xE4, 0x04, 0x9C});
}

// Without procedure blocks the module has one block of its own behind the code, with its
// entry in ZOL3.
void writeZolModuleBlock() {
  if (openCodeRecord.dataLength + zolBlockSize > maxCodeRecordData) closeCodeRecord(true);
  uint32_t blockOffset = openCodeRecord.codeOffset;
  putCodeWord32(0);
  putCodeWord32(zolModuleFlags | uint32_t(moduleInfo.moduleAttributeWord));
  for (uint32_t i = 0; i < zolModuleNameLength; ++i)
    codeSink.putByte(i < moduleInfo.infoText5.length ? uint8_t(moduleInfo.infoText5.text[i]) : 0);
  closeCodeRecord(false);
  beginRecord(RECORD_LEDATA32);
  putRecordIndex(SEGMENT_FIRST_MODEL + 2);
  putRecordNumber(openCodeRecord.zol3Length);
  putRecordNumber(0);
  putRecordNumber(blockOffset);
  endRecord();
  writeRecord(RECORD_FIXUPP32, {0xE4, 0x00, 0x04, 0x01, 0x01, 0xE4, 0x04, 0x04, 0x01, 0x01});
  openCodeRecord.zol3Length += 8;
}

void closeCodeStream() {
  switch (objectWriter.segmentModel) {
    case MODEL_KJT: return closeKjtModel();
    case MODEL_ZOL:
      if (!openCodeRecord.zolBlockWritten) return writeZolModuleBlock();
      break;
    case MODEL_PLAIN: break;
  }
  closeCodeRecord(false);
}

// The current code segment's length goes to its table entry, where the header reads it.
void saveCurrentSegmentOffset() {
  auto& segments = procedureEncoding.codeSegments;
  if (openCodeRecord.codeSegment < segments.size())
    segments[openCodeRecord.codeSegment].savedCodeOffset = openCodeRecord.codeOffset;
}

// ---- Line numbers ------------------------------------------------------------------

// The LINNUM32 records of one code segment: items are added whole, a record closed and
// the next begun with the same group and segment before one would not fit.
class LineRecords {
 public:
  explicit LineRecords(uint32_t segmentIndex) : segmentIndex_(segmentIndex) {}
  ~LineRecords() { close(); }

  void item(const uint8_t* bytes, uint32_t count) {
    if (open_ && contents_ + count > maxLineRecordContents) close();
    if (!open_) begin();
    putRecordBytes(bytes, count);
    contents_ += count;
  }

 private:
  void begin() {
    flushRecordBufferWhenFull();
    beginRecord(RECORD_LINNUM32);
    putRecordIndex(0);
    putRecordIndex(segmentIndex_);
    contents_ = segmentIndex_ >= 0x80 ? 3 : 2;
    open_ = true;
  }
  void close() {
    if (!open_) return;
    endRecord();
    open_ = false;
  }

  uint32_t segmentIndex_;
  uint32_t contents_ = 0;
  bool open_ = false;
};

struct ItemBytes {
  uint8_t bytes[16];
  uint32_t count = 0;
  ItemBytes& put(uint32_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[count++] = uint8_t(value >> (8 * i));
    return *this;
  }
};

void add(LineRecords& records, const ItemBytes& item) { records.item(item.bytes, item.count); }

const SourceLineEntry& lineOf(const LineNumberEntry& entry) {
  return lineTable.sourceLineTable[entry.lineIndex];
}

uint8_t lineFlags(const LineNumberEntry& entry, bool fullEntries) {
  const SourceLineEntry& line = lineOf(entry);
  if (line.fileNumber != 0) return 0x80;
  if (!fullEntries || entry.lineIndex == 0) return 0;
  const SourceLineEntry& before = lineTable.sourceLineTable[entry.lineIndex - 1];
  return before.line == line.line && before.thirdOperand != line.thirdOperand ? 0x40 : 0;
}

void writePairedLines(const CodeSegmentEntry& segment) {
  LineRecords records(segment.segmentIndex);
  for (const LineNumberEntry& entry : segment.lines)
    add(records, ItemBytes{}.put(uint32_t(lineOf(entry).line), 2).put(entry.codeOffset, 4));
}

// One run in records of its own: the first entry, the line entries, then the file-name
// table.
void writeTabledRun(uint32_t segmentIndex, const LineNumberEntry* lines, uint32_t count) {
  LineRecords records(segmentIndex);
  bool full = optionValues[OPTION_EVERY_LINE] == 1;
  add(records, ItemBytes{}.put(0, 2).put(full ? 2 : 0, 1).put(0, 1).put(count, 2).put(0, 2));
  for (const LineNumberEntry* entry = lines; entry != lines + count; ++entry) {
    const SourceLineEntry& line = lineOf(*entry);
    ItemBytes item;
    item.put(uint32_t(line.line), 2).put(uint32_t(line.fileNumber + 1), 1).put(lineFlags(*entry, full), 1);
    if (full) item.put(uint32_t(line.word), 4).put(uint32_t(line.thirdOperand), 4);
    add(records, item.put(entry->codeOffset, 4));
  }
  uint32_t files =
      uint32_t(sourceFiles.sourceFileNameCount > 0 ? sourceFiles.sourceFileNameCount : 0);
  add(records, ItemBytes{}.put(uint32_t(lineOf(lines[0]).line), 4).put(count, 4).put(files, 4));
  for (uint32_t file = 0; file < files; ++file) {
    const InfoText& name = sourceFiles.sourceFileNames[file];
    uint8_t bytes[256];
    uint32_t length = name.text ? std::min<uint32_t>(name.length, 255) : 0;
    bytes[0] = uint8_t(length);
    if (length != 0) std::memcpy(bytes + 1, name.text, length);
    records.item(bytes, length + 1);
  }
}

// A segment with more lines than a run can announce gets further runs.
void writeTabledLines(const CodeSegmentEntry& segment) {
  const std::vector<LineNumberEntry>& lines = segment.lines;
  for (size_t first = 0; first < lines.size(); first += maxTabledRunLines)
    writeTabledRun(segment.segmentIndex, lines.data() + first,
                   uint32_t(std::min(lines.size() - first, maxTabledRunLines)));
}

bool lineNumbersWanted() {
  return (moduleLengths.symbolsLength != 0 || optionValues[OPTION_LINE_NUMBERS] != 0) &&
         lineTable.currentLineIndex != -1;
}

void writeLineNumbers() {
  for (const CodeSegmentEntry& segment : procedureEncoding.codeSegments) {
    if (segment.lines.empty()) continue;
    if (optionValues[OPTION_DEBUG_INFO] == 2) writePairedLines(segment);
    else writeTabledLines(segment);
  }
}

}  // namespace

void writeModuleEnd() {
  closeCodeStream();
  saveCurrentSegmentOffset();
  finishDebugSegmentData();
  resolveEveryPendingReference();
  if (lineNumbersWanted()) writeLineNumbers();
  flushRecordBufferWhenFull();
  writeRecord(RECORD_MODEND32, {uint8_t(unitDefinesMainProcedure() ? 0x81 : 0x01)});
  writeModuleHeader();
}
