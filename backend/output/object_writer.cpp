/*
 * Collects object records in a memory buffer and assembles the object file from them. The code
 * records are produced first although the header precedes them in the file, so full code buffers
 * go to a temporary file and the last one stays in memory while the header is built in a buffer of
 * its own. The final step writes the header, the temporary file's bytes and the kept tail, in that
 * order. Fields that wait for an offset are patched in memory only, so a buffer with unresolved
 * references grows instead of being written. All state lives in objectWriter, and the module must
 * be begun before records are put.
 */
#include "output/object_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/back_end_seam.h"
#include "base/messages.h"
#include "byte_access.h"
#include "model/module_tables.h"
#include "model/static_data.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "output/code_records.h"
#include "output/debug_segment_data.h"
#include "reader/input_streams.h"

ObjectWriter objectWriter;

// Callers pass their own __LINE__, so the message tells which check failed.
void writerInternalError(int32_t line) {
  reportMessage(MOD_QWEMITB, msg::KJT4005, line, 0);
  backEndExit(16);  // not reached: severity 16 ends the run
}

void writerOutOfMemory() {
  reportMessage(MOD_NONE, msg::KJT4004, 0, 0);
  backEndExit(16);
}

namespace {


[[noreturn]] void fileFailure(const msg::MessageId& message, int32_t line) {
  reportMessage(MOD_QWEMITB, message, line, 0);
  backEndExit(16);
}

[[noreturn]] void fileMessage(const msg::MessageId& message, const char* fileName) {
  pushMessageInsert(fileName ? fileName : "");
  reportMessage(MOD_NONE, message, 0, 0);
  backEndExit(16);
}


// Room for count more bytes up to and including the limit.
uint8_t* reserveRecordBytes(uint32_t count) {
  RecordBuffer& buffer = objectWriter.buffer;
  // limit is the last usable byte, not one past it, hence the + 1: with cursor at limit one byte
  // still fits. In a full buffer cursor is limit + 1, the difference of -1 wraps to 0 after the
  // addition, and even a single byte is refused.
  if (buffer.cursor == nullptr || uint64_t(buffer.limit - buffer.cursor) + 1 < count)
    writerInternalError(__LINE__);
  uint8_t* field = buffer.cursor;
  buffer.cursor += count;
  return field;
}

// Writes bytes to the output handle: a full disk or a short write is message 33, any
// other failure QWEMITB 16.
void writeOutput(const uint8_t* bytes, size_t count) {
  uint32_t written = 0;
  VtxRc rc = vtxWrite(objectWriter.outputHandle, bytes, uint32_t(count), &written);
  if (rc == VTX_RC_DISK_FULL || (rc == VTX_RC_OK && written < count))
    fileMessage(msg::KJT4032, objectWriter.outputName);
  if (rc != VTX_RC_OK) fileFailure(msg::KJT4015, __LINE__);
}

// A new file only: a name that exists is never taken over, nor later removed. The file
// goes with the process should the run end before the object file is complete.
void createTempFile() {
  ObjectWriter& w = objectWriter;
  // The process number keeps runs that share a directory apart: directory /tmp and process 1234
  // give /tmp\BD1234.
  std::snprintf(w.tempPath, sizeof w.tempPath, "%.*s\\BD%u", int(w.tempDirectoryLength),
                w.tempDirectory, unsigned(w.processId));
  VtxRc rc = vtxCreateTemporaryFile(w.tempPath, true, &w.outputHandle);
  if (rc != VTX_RC_OK) reportObjectFileError(rc, w.tempPath, true);
  w.outputName = w.tempPath;
}

// The result is -1 while the label or procedure has no offset yet; resolvePendingReferences tests
// for that value.
int32_t symbolOffset(const PendingReference& reference) {
  return reference.offsetSelector == OFFSET_OF_LABEL ? reference.symbol->labelOffset
                                                     : reference.symbol->procedureOffset;
}

// Adds offset minus base to what the field already holds, so an addend stored there survives. With
// offset 0x120, base 0x100 and 4 in the field the result is 0x24. A backward distance wraps to its
// two's complement: offset 0x10 and base 0x20 add 0xFFFFFFF0. A byte field keeps the low eight
// bits, so the distance must suit it before that form is chosen.
void resolveReference(const PendingReference& reference, int32_t offset, const RecordBuffer& buffer) {
  uint32_t width = reference.width ? 1 : 4;
  if (uint64_t(reference.bufferOffset) + width > uint64_t(buffer.cursor - buffer.start)) writerInternalError(__LINE__);
  uint8_t* field = buffer.start + reference.bufferOffset;
  uint32_t addend = uint32_t(offset) - uint32_t(reference.base);
  if (reference.width) *field = uint8_t(*field + addend);
  else storeU32(field, loadU32(field) + addend);
}

void growRecordBuffer() {
  ObjectWriter& w = objectWriter;
  // Only the code buffer grows: the header is written with nothing pending.
  if (w.buffer.start != w.allocation) writerInternalError(__LINE__);
  // realloc may move the block, so allocation and its size are taken again from the buffer
  // afterwards.
  growBuffer(w.buffer, recordBufferGrowth);
  w.allocation = w.buffer.start;
  w.allocationSize = uint32_t(w.buffer.limit - w.buffer.start) + 1;
}

void writeRecordBuffer() {
  ObjectWriter& w = objectWriter;
  // The open record's length is filled in where it lies; it may not leave half-built.
  if (w.recordOpen) writerInternalError(__LINE__);
  // Once written, these bytes are out of reach of resolveReference; flushRecordBuffer therefore
  // comes here only with no reference pending.
  writeTempFileBytes(w.buffer.start, recordBufferPosition());
  w.buffer.cursor = w.buffer.start;
  // The window is set to recordWindowSize while the allocation keeps its size, so openObjectFile
  // may find room for the header behind the code.
  w.buffer.limit = w.buffer.start + recordWindowSize - 1;
}

}  // namespace

void writeTempFileBytes(const uint8_t* bytes, size_t count) {
  ObjectWriter& w = objectWriter;
  // The temporary file is created at the first flush, so a module that fits the buffer has none.
  // After openObjectFile the handle is the object file's, and header flushes take this same path
  // into it.
  if (w.outputHandle < 0) createTempFile();
  writeOutput(bytes, count);
  w.tempFileUsed = true;
}

namespace {

// Copies window by window through the header's buffer, whose contents must have been written out
// already. The kept code tail lies outside that window and is not overwritten. A file that is an
// exact multiple of the window ends with a read of zero bytes, which writes nothing.
void copyTempFile() {
  ObjectWriter& w = objectWriter;
  if (vtxSetFilePosition(w.tempHandle, 0) != VTX_RC_OK) fileFailure(msg::KJT4014, __LINE__);
  uint32_t got = 0;
  do {
    if (vtxRead(w.tempHandle, w.buffer.start, recordWindowSize, &got) != VTX_RC_OK)
      fileFailure(msg::KJT4015, __LINE__);
    writeOutput(w.buffer.start, got);
  } while (got == recordWindowSize);
  if (vtxClose(w.tempHandle) != VTX_RC_OK) fileFailure(msg::KJT4016, __LINE__);
  w.tempHandle = -1;
  vtxDeleteFile(w.tempPath);
}

// Reads segmentModel, so the model must be chosen before this count is taken.
int32_t countExtraExternals() {
  bool entryName = optionValues[OPTION_ENTRY_NAME] != 0 || (optionValues[OPTION_ENTRY_DESCRIPTOR] == 0 && unitDefinesMainProcedure());
  bool zolName = objectWriter.segmentModel == MODEL_ZOL && moduleInfo.infoText3.length != 0;
  return int32_t(entryName) + int32_t(zolName);
}

DataRegionSizes currentDataRegionSizes() {
  // The data stream's records all reach the segments of the static data, so the first
  // region holds nothing of its own.
  return DataRegionSizes{
      {0, segmentsByCode[SEG_DATA32_PUBLIC].allocatedSize, segmentsByCode[SEG_DATA32].allocatedSize,
       segmentsByCode[SEG_DATA32_STAT].allocatedSize},
      {segmentsByCode[SEG_LITERAL_POOL].allocatedSize, segmentsByCode[SEG_CONST32].allocatedSize}};
}

// Indexes count from zero; a highestIndex of -1 gives a count of 0.
uint32_t segment16Count(Segment16Kind kind) { return uint32_t(segment16Tables[kind].highestIndex + 1); }

void numberModuleSegments() {
  // The order of the counts is the order in which the groups are numbered, and must match the
  // ExtraSegmentGroup values that extraSegmentIndex uses.
  const uint32_t count[extraSegmentGroupCount] = {
      uint32_t(segmentNames.codeCount), uint32_t(segmentNames.dataCount),
      segment16Count(SEG16_DATA),       segment16Count(SEG16_CONST),
      segment16Count(SEG16_ZERO),       uint32_t(symbolTable.thunkSegments.count)};
  objectWriter.extraSegments = numberExtraSegments(objectWriter.layout.lastFixedIndex, count);
}

uint32_t alignUp(uint32_t value, uint32_t alignment) {
  // The sum is made in 64 bits so that it can't wrap before the division. For example, 13 aligned
  // to 16 is 28 / 16 * 16 = 16. An alignment of zero is not allowed.
  return uint32_t((uint64_t(value) + alignment - 1) / alignment * alignment);
}

}  // namespace

// Returns the first match, looking through the defined procedures before the second list; null
// when the unit has no main procedure.
const SymbolEntry* mainProcedure() {
  for (SymbolListKind kind : {LIST_DEFINED_PROCEDURES, LIST_SECOND_PROCEDURES}) {
    const SymbolList& list = symbolLists[kind];
    for (int32_t i = 0; i < list.count; ++i)
      if (list.items[i]->symbolFlags & SYM_MAIN_PROCEDURE) return list.items[i];
  }
  return nullptr;
}

bool unitDefinesMainProcedure() { return mainProcedure() != nullptr; }

// ---- Segments -------------------------------------------------------------------

SegmentModel segmentModelFor(int32_t option) {
  if (option == SEGMENT_MODEL_KJT) return MODEL_KJT;
  // A request for ZOL is granted only when writesZolModel agrees; otherwise it falls through to
  // the plain model.
  if (option == SEGMENT_MODEL_ZOL && writesZolModel()) return MODEL_ZOL;
  return MODEL_PLAIN;
}

// The two debug segments follow the model's own, at symbols and symbols + 1. Without them the last
// fixed index is symbols - 1, which is how allocDebugRecordBuffers recognizes that they were not
// numbered.
SegmentLayout segmentLayoutFor(SegmentModel model, bool debugSegments) {
  static constexpr uint32_t modelSegments[] = {0, 3, 4};  // plain, KJT, ZOL
  uint32_t count = modelSegments[model];
  uint32_t symbols = SEGMENT_FIRST_MODEL + count;
  return SegmentLayout{count, symbols, debugSegments ? symbols + 1 : symbols - 1};
}

// Gives the groups consecutive index ranges behind the fixed segments. With a last fixed index of
// 9 and counts 2, 0, 1 the first three groups begin at 10, 12 and 12: an empty group shares its
// start with the next one, so first means nothing without count.
ExtraSegments numberExtraSegments(uint32_t lastFixedIndex,
                                  const uint32_t (&count)[extraSegmentGroupCount]) {
  ExtraSegments segments{};
  uint32_t next = lastFixedIndex + 1;
  for (int group = 0; group < extraSegmentGroupCount; ++group) {
    segments.first[group] = next;
    segments.count[group] = count[group];
    next += count[group];
  }
  return segments;
}

uint32_t extraSegmentIndex(ExtraSegmentGroup group, uint32_t position) {
  const ExtraSegments& segments = objectWriter.extraSegments;
  if (position >= segments.count[group]) writerInternalError(__LINE__);
  return segments.first[group] + position;
}

// Each region begins at the aligned end of the one before. Data sizes 0, 10, 20 with alignment 16
// give bases 0, 0, 16 and 48. The third constants base marks the aligned end of the two sized
// regions.
DataRegionBases dataRegionBasesFor(const DataRegionSizes& sizes, uint32_t alignment) {
  DataRegionBases bases{};
  for (int region = 1; region < 4; ++region)
    bases.data[region] = alignUp(bases.data[region - 1] + sizes.data[region - 1], alignment);
  for (int region = 1; region < 3; ++region)
    bases.constants[region] =
        alignUp(bases.constants[region - 1] + sizes.constants[region - 1], alignment);
  return bases;
}

// ---- Paths ----------------------------------------------------------------------

void setObjectPath(const char* path) {
  // Only the pointer is kept, so the caller's text must outlive the writer's use of it.
  objectWriter.objectPath = path;
  findTempDirectory();
}

// Takes the first directory of TMP: a quoted value runs to the closing quote, another one to the
// first semicolon, and either to the end if that character is missing. One trailing separator is
// dropped because createTempFile adds its own, so "C:\my temp\";D:\x yields C:\my temp. An unset
// or empty value means the current directory.
void findTempDirectory() {
  ObjectWriter& w = objectWriter;
  w.processId = vtxQueryProcessId();
  const char* value = getEnvironmentValue("TMP");
  std::string_view text = value ? value : "";
  if (!text.empty() && text[0] == '"') {
    text.remove_prefix(1);
    text = text.substr(0, text.find('"'));
  } else {
    text = text.substr(0, text.find(';'));
  }
  if (text.empty()) text = ".";
  else if (text.back() == '\\' || text.back() == '/') text.remove_suffix(1);
  // A longer directory would be another directory once cut: the run stops instead.
  if (text.size() > maxTempDirectoryLength) fileFailure(msg::KJT4023, __LINE__);
  std::memcpy(w.tempDirectory, text.data(), text.size());
  w.tempDirectory[text.size()] = 0;
  w.tempDirectoryLength = uint32_t(text.size());
}

// ---- Record framing -------------------------------------------------------------

void beginRecord(uint8_t type) {
  if (objectWriter.recordOpen) writerInternalError(__LINE__);
  // Kept as an offset because a pointer would go stale if the buffer moved. The two length bytes
  // after the type are left for endRecord to fill.
  objectWriter.openRecord = recordBufferPosition();
  uint8_t* header = reserveRecordBytes(3);
  header[0] = type;
  objectWriter.recordOpen = true;
}

void putRecordByte(uint8_t value) { *reserveRecordBytes(1) = value; }

void putRecordWord(uint16_t value) { storeU16(reserveRecordBytes(2), value); }

void putRecordNumber(uint32_t value) { storeU32(reserveRecordBytes(4), value); }

// An index below 0x80 takes one byte; a larger one takes two, high part first with the top bit set
// as the mark. So 0x7F is written 7F, 0x80 as 80 80 and 0x123 as 81 23.
void putRecordIndex(uint32_t index) {
  if (index > maxRecordIndex) writerInternalError(__LINE__);
  if (index < 0x80) {
    putRecordByte(uint8_t(index));
    return;
  }
  putRecordByte(uint8_t(0x80 | index >> 8));
  putRecordByte(uint8_t(index));
}

// A name beyond maxRecordNameLength is cut and the count byte gives the cut length. An empty name
// is just a zero count, and its text pointer is not read.
void putRecordName(const char* text, size_t length) {
  uint32_t kept = uint32_t(std::min<size_t>(length, maxRecordNameLength));
  putRecordByte(uint8_t(kept));
  uint8_t* characters = reserveRecordBytes(kept);
  if (kept != 0) std::memcpy(characters, text, kept);
}

void endRecord() {
  if (!objectWriter.recordOpen) writerInternalError(__LINE__);
  putRecordByte(0);  // the checksum is not computed
  // The length covers the contents and the checksum byte but not the three header bytes: two bytes
  // of contents make a record of six bytes with length 3.
  uint32_t length = recordBufferPosition() - objectWriter.openRecord - 3;
  if (length > 0xFFFF) writerInternalError(__LINE__);
  storeU16(objectWriter.buffer.start + objectWriter.openRecord + 1, uint16_t(length));
  objectWriter.recordOpen = false;
}

void finishRecord() {
  endRecord();
  // The flush waits until the record is closed, since writeRecordBuffer stops the run on an open
  // one.
  flushRecordBufferWhenFull();
}

void writeRecord(uint8_t type, std::initializer_list<uint8_t> contents) {
  beginRecord(type);
  for (uint8_t byte : contents) putRecordByte(byte);
  finishRecord();
}

uint32_t recordBufferPosition() {
  return uint32_t(objectWriter.buffer.cursor - objectWriter.buffer.start);
}

void flushRecordBufferWhenFull() {
  const RecordBuffer& buffer = objectWriter.buffer;
  // Flushing while recordFlushReserve bytes remain leaves room for what is put before the next
  // check; reserveRecordBytes itself does not grow the buffer but ends the run.
  if (buffer.limit - buffer.cursor <= ptrdiff_t(recordFlushReserve)) flushRecordBuffer();
}

// ---- Pending references -----------------------------------------------------------

void growBuffer(RecordBuffer& buffer, uint32_t growth) {
  size_t size = size_t(buffer.limit - buffer.start) + 1;
  // The cursor is carried over as a distance, because the old pointers are invalid once realloc
  // has moved the block.
  size_t cursor = size_t(buffer.cursor - buffer.start);
  auto* grown = static_cast<uint8_t*>(reallocateEntries(buffer.start, size + growth));
  buffer.start = grown;
  buffer.cursor = grown + cursor;
  buffer.limit = grown + size + growth - 1;
}

void* reallocateEntries(void* entries, size_t bytes) {
  void* grown = std::realloc(entries, bytes);
  if (grown == nullptr) writerOutOfMemory();
  return grown;
}

// Patches each reference whose offset is known and packs the others to the front in their order.
// kept does not pass i, so no unread entry is overwritten. If only the second of three is still
// unknown, it moves to entry 0 and last becomes 0; an empty list has last at -1.
void resolvePendingReferences(PendingReferences& list, const RecordBuffer& buffer) {
  int32_t kept = 0;
  for (int32_t i = 0; i <= list.last; ++i) {
    int32_t offset = symbolOffset(list.entries[i]);
    if (offset == -1) list.entries[kept++] = list.entries[i];
    else resolveReference(list.entries[i], offset, buffer);
  }
  list.last = kept - 1;
}

// bufferOffset counts from the current buffer.start. It stays right when the buffer grows, and the
// buffer is restarted only once the list is empty.
void addPendingReference(uint32_t bufferOffset, SymbolEntry* symbol, int32_t base,
                         OffsetSelector selector, bool byteField) {
  appendToGrowingList(objectWriter.pendingReferences,
                      PendingReference{bufferOffset, symbol, base, uint8_t(selector), uint8_t(byteField)},
                      pendingReferenceGrowth);
}

// ---- Flushing and the object file ---------------------------------------------------

void flushRecordBuffer() {
  // Resolving comes first, as it decides between the two ways out: one reference left over keeps
  // the whole buffer in memory.
  resolvePendingReferences(objectWriter.pendingReferences, objectWriter.buffer);
  if (objectWriter.pendingReferences.last >= 0) growRecordBuffer();
  else writeRecordBuffer();
}

void keepAwaitedLabels() {
  PendingReferences& list = objectWriter.pendingReferences;
  resolvePendingReferences(list, objectWriter.buffer);
  // What remains after resolving are references to offsets still unknown. Those to labels mark
  // their symbol as kept; those to procedures need no mark here.
  for (int32_t i = 0; i <= list.last; ++i)
    if (list.entries[i].offsetSelector == OFFSET_OF_LABEL) list.entries[i].symbol->labelKept = 1;
}

void resolveEveryPendingReference() {
  resolvePendingReferences(objectWriter.pendingReferences, objectWriter.buffer);
  if (objectWriter.pendingReferences.last >= 0) writerInternalError(__LINE__);
}

// Sets the last code records aside and turns the writer to the header. Pending references must be
// resolved before this, because their offsets count from the buffer.start that is replaced here.
void openObjectFile() {
  ObjectWriter& w = objectWriter;
  w.codeRecordTail = CodeRecordTail{w.buffer.start, w.buffer.cursor};
  // Noted now because header flushes set tempFileUsed too, and assembleObjectFile must copy the
  // temporary file only if code went into it.
  w.tempFileUsedAtHeader = w.tempFileUsed;
  uint8_t* behindCursor = w.buffer.cursor + 1;
  // The header goes into the rest of the code allocation if a whole window fits there, else into a
  // block of its own. Either way it can't overlap the code tail.
  if (w.allocation + w.allocationSize - behindCursor >= ptrdiff_t(recordWindowSize)) {
    w.buffer.start = behindCursor;
  } else {
    w.headerBlock = allocateEntries<uint8_t>(recordWindowSize);
    w.buffer.start = w.headerBlock;
  }
  w.buffer.cursor = w.buffer.start;
  w.buffer.limit = w.buffer.start + recordWindowSize - 1;
  // The temporary file's handle is put by for copyTempFile; it is negative if nothing was flushed.
  w.tempHandle = w.outputHandle;
  w.outputHandle = -1;
  VtxRc rc = vtxCreateOutputFile(w.objectPath, &w.objectFile);
  if (rc != VTX_RC_OK) reportObjectFileError(rc, w.objectPath, false);
  w.outputHandle = w.objectFile.handle;
  w.outputName = w.objectPath;
}

void assembleObjectFile() {
  ObjectWriter& w = objectWriter;
  // Earlier parts of the header may have been flushed to the object file already; this is the
  // remainder, and it must go out before copyTempFile reuses the buffer.
  if (recordBufferPosition() != 0) writeOutput(w.buffer.start, recordBufferPosition());
  if (w.tempFileUsedAtHeader) copyTempFile();
  const CodeRecordTail& tail = w.codeRecordTail;
  writeOutput(tail.start, size_t(tail.end - tail.start));
  if (vtxClose(w.outputHandle) != VTX_RC_OK) fileFailure(msg::KJT4016, __LINE__);
  // Marks the handle as closed, so that resetObjectWriter does not close it a second time.
  w.outputHandle = -1;
  // An object of a run with errors would take the place of a sound one.
  if (highestSeverity >= errorSeverity) {
    vtxDiscardOutputFile(&w.objectFile);
    return;
  }
  VtxRc rc = vtxCommitOutputFile(&w.objectFile);
  if (rc != VTX_RC_OK) reportObjectFileError(rc, w.objectPath, false);
}

namespace {

bool namesFile(const char* name, size_t length, const VtxFileInfo& file) {
  VtxFileInfo info{};
  std::string path(name, length);
  // Compares the files themselves rather than their names, so two spellings of one path still
  // match. A name that can't be queried matches nothing.
  return vtxQueryPathFileInfo(path.c_str(), &info) == VTX_RC_OK && vtxSameFile(info, file);
}

}  // namespace

void refuseInputAsObject() {
  const char* path = objectWriter.objectPath;
  VtxFileInfo object{};
  // If the object path can't be queried there is no existing file to compare with the inputs.
  if (path == nullptr || vtxQueryPathFileInfo(path, &object) != VTX_RC_OK) return;
  const char* source = messageContext.sourceName;
  bool input = source != nullptr && namesFile(source, std::strlen(source), object);
  for (int32_t i = 0; i < sourceFiles.sourceFileNameCount && !input; ++i)
    input = sourceFiles.sourceFileNames[i].text &&
            namesFile(sourceFiles.sourceFileNames[i].text, sourceFiles.sourceFileNames[i].length,
                      object);
  if (input) fileMessage(msg::KJT4033, path);
}

void reportObjectFileError(VtxRc error, const char* fileName, bool temporary) {
  // The message of each error: for the object file and for the temporary file.
  struct ErrorMessages {
    VtxRc error;
    const msg::MessageId* object;
    const msg::MessageId* temporary;  // null: QWEMITB message 15
  };
  static const ErrorMessages table[] = {
      {VTX_RC_FILE_NOT_FOUND, &msg::KJT4028, &msg::KJT4028},
      {VTX_RC_PATH_NOT_FOUND, &msg::KJT4028, &msg::KJT4028},
      {VTX_RC_INVALID_NAME, &msg::KJT4028, &msg::KJT4028},
      {VTX_RC_FILENAME_TOO_LONG, &msg::KJT4028, &msg::KJT4028},
      {VTX_RC_ACCESS_DENIED, &msg::KJT4029, &msg::KJT4029},
      {VTX_RC_WRITE_PROTECT, &msg::KJT4029, &msg::KJT4029},
      {VTX_RC_OPEN_FAILED, &msg::KJT4030, nullptr},
      {VTX_RC_SHARING_VIOLATION, &msg::KJT4031, nullptr},
      {VTX_RC_DISK_FULL, &msg::KJT4032, &msg::KJT4032},
  };
  for (const ErrorMessages& row : table) {
    // An error without a row, or with a null message for this kind of file, ends in the general
    // failure below the loop. A sharing violation on the temporary file is such a case.
    if (row.error != error) continue;
    const msg::MessageId* message = temporary ? row.temporary : row.object;
    if (message) fileMessage(*message, fileName);
    break;
  }
  fileFailure(msg::KJT4014, __LINE__);
}

// ---- Module set-up ----------------------------------------------------------------

void beginObjectModule() {
  refuseInputAsObject();
  ObjectWriter& w = objectWriter;
  w.segmentModel = segmentModelFor(optionValues[OPTION_SEGMENT_MODEL]);
  w.layout = segmentLayoutFor(w.segmentModel, optionValues[OPTION_DEBUG_INFO] != 0);
  w.dataAlignment = optionValues[OPTION_PROCESSOR] == PROCESSOR_4 ? 16 : 4;
  w.regions = dataRegionBasesFor(currentDataRegionSizes(), w.dataAlignment);
  startGeneratedConstants();
  w.extraExternalCount = countExtraExternals();
  w.allocation = w.buffer.start = w.buffer.cursor = allocateEntries<uint8_t>(recordBufferSize);
  w.allocationSize = recordBufferSize;
  w.buffer.limit = w.buffer.start + recordBufferSize - 1;
  w.pendingReferences =
      PendingReferences{allocateEntries<PendingReference>(pendingReferenceCapacity), -1,
                        pendingReferenceCapacity};
  openFirstCodeRecord();
  numberModuleSegments();
}

// The first LEDATA32 record of the main code segment at offset 0, the FIXUPP32 staging
// area and the encoder's code sink.
void openFirstCodeRecord() { openCodeRecords(); }

void allocDebugRecordBuffers() {
  allocDebugSegmentData();
  ObjectWriter& w = objectWriter;
  if (w.allocation == nullptr) {  // before the module begins: the fixed layout
    w.layout = segmentLayoutFor(segmentModelFor(optionValues[OPTION_SEGMENT_MODEL]), true);
    return;
  }
  // Debug segments that already have numbers are left alone. Otherwise they go behind the extra
  // segments, whose numbers stay as they are: with extras at 10 to 12, symbolsIndex moves from 10
  // to 13.
  if (w.layout.lastFixedIndex > w.layout.symbolsIndex || w.layout.debugAfterExtras) return;
  constexpr int last = extraSegmentGroupCount - 1;
  w.layout.symbolsIndex = w.extraSegments.first[last] + w.extraSegments.count[last];
  w.layout.debugAfterExtras = true;
}

// Closes what is open and frees the three owned blocks. buffer.start is not freed, as it may point
// into the middle of allocation. Assigning a new ObjectWriter at the end clears the old pointers,
// so a repeated call finds nothing to release.
void resetObjectWriter() {
  ObjectWriter& w = objectWriter;
  if (w.outputHandle >= 0) vtxClose(w.outputHandle);
  if (w.tempHandle >= 0) vtxClose(w.tempHandle);
  std::free(w.allocation);
  std::free(w.headerBlock);
  std::free(w.pendingReferences.entries);
  w = ObjectWriter{};
}
