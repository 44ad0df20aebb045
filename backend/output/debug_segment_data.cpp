#include "output/debug_segment_data.h"

#include <cstdlib>
#include <cstring>

#include "base/messages.h"
#include "model/module_tables.h"
#include "model/symbol_entry.h"
#include "output/fixup_targets.h"
#include "output/module_header.h"

DebugSegmentData debugSegmentData;

namespace {

constexpr uint8_t LOCAT_OFFSET32 = 0xE4, LOCAT_SELECTOR = 0xC8;
// Type, length, a one-byte segment index, the offset and the checksum around the data.
constexpr uint32_t dataRecordFrame = 3 + 1 + 4 + 1;
constexpr uint32_t maxDataRecordLength = 0xFFFF - 6;
// What the FIXUPP32 records of a data record may take: per fixup, and once for them all.
constexpr uint32_t fixupRoomPerEntry = 11, fixupRoomOnce = 10;

RecordBuffer& debugBuffer() { return debugSegmentData.buffer; }

uint32_t debugPosition() { return uint32_t(debugBuffer().cursor - debugBuffer().start); }

uint64_t debugRoom() { return uint64_t(debugBuffer().limit - debugBuffer().cursor) + 1; }

uint8_t* reserveDebugBytes(uint32_t count) {
  RecordBuffer& buffer = debugBuffer();
  if (buffer.start == nullptr || debugRoom() < count) writerInternalError(__LINE__);
  uint8_t* bytes = buffer.cursor;
  buffer.cursor += count;
  return bytes;
}

void putDebugByte(uint8_t value) { *reserveDebugBytes(1) = value; }

void storeField(uint8_t* field, uint32_t value, uint32_t width) {
  for (uint32_t i = 0; i < width; ++i) field[i] = uint8_t(value >> (8 * i));
}

uint32_t loadField(const uint8_t* field, uint32_t width) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < width; ++i) value |= uint32_t(field[i]) << (8 * i);
  return value;
}

// The field of width bytes at a position of the debug buffer, within what is written.
uint8_t* debugField(uint32_t position, uint32_t width) {
  if (uint64_t(position) + width > debugPosition()) writerInternalError(__LINE__);
  return debugBuffer().start + position;
}

void addToField(uint32_t position, uint32_t value, uint32_t width) {
  uint8_t* field = debugField(position, width);
  storeField(field, loadField(field, width) + value, width);
}

uint32_t beginDebugRecord(uint8_t type) {
  uint32_t start = debugPosition();
  *reserveDebugBytes(3) = type;
  return start;
}

void endDebugRecord(uint32_t start) {
  putDebugByte(0);  // the checksum is not computed
  uint32_t length = debugPosition() - start - 3;
  if (length > 0xFFFF) writerInternalError(__LINE__);
  storeField(debugBuffer().start + start + 1, length, 2);
}

// ---- Label differences ----------------------------------------------------------------

// CV keeps its differences in 16 bits.
uint32_t differenceWidth() { return optionValues[OPTION_DEBUG_INFO] == 2 ? 2 : 4; }

bool isDefinedProcedure(const SymbolEntry* symbol) {
  return symbol->storageClass == STORAGE_EXTERNAL_DEFINITION || symbol->storageClass == STORAGE_THUNK;
}

// A procedure's difference counts from its procedure offset, anything else's from its
// label offset; -1 while it is not placed.
int32_t startValueOf(const SymbolEntry* start) {
  return isDefinedProcedure(start) ? start->procedureOffset : start->labelOffset;
}

void appendLabelDifference(const LabelDifference& entry) {
  appendToGrowingList(debugSegmentData.labelDifferences, entry, labelDifferenceGrowth);
}

// Resolves the differences whose both ends are placed; the others move down, in order.
// At the module end (everything) an end still unplaced is QWEMITB message 6.
void resolveLabelDifferences(bool everything) {
  LabelDifferences& list = debugSegmentData.labelDifferences;
  int32_t kept = 0;
  for (int32_t i = 0; i <= list.last; ++i) {
    const LabelDifference& entry = list.entries[i];
    int32_t start = startValueOf(entry.start), end = entry.end->labelOffset;
    if (start != -1 && end != -1) {
      addToField(entry.position, uint32_t(end) - uint32_t(start), differenceWidth());
      continue;
    }
    if (everything) writerInternalError(__LINE__);
    list.entries[kept++] = entry;
  }
  list.last = kept - 1;
}

// One difference of a data record whose data begins at dataPosition: settled now, or
// kept until both ends are placed. An end ahead is never left to a fixup: the linker's
// address of the end counts from the FLAT group, the start's offset from its segment.
void placeLabelDifference(const DebugLabelDifference& difference, uint32_t dataPosition, uint32_t dataLength) {
  uint32_t width = differenceWidth();
  if (difference.start == nullptr || difference.end == nullptr) writerInternalError(__LINE__);
  if (uint64_t(difference.offset) + width > dataLength) writerInternalError(__LINE__);
  uint32_t position = dataPosition + difference.offset;
  int32_t start = startValueOf(difference.start), end = difference.end->labelOffset;
  if (start == -1 || end == -1) {
    appendLabelDifference(LabelDifference{position, difference.start, difference.end});
    return;
  }
  storeField(debugField(position, width), uint32_t(end) - uint32_t(start), width);
}

// ---- Room in the buffer ---------------------------------------------------------------

bool debugListsEmpty() {
  return debugSegmentData.pendingReferences.last < 0 && debugSegmentData.labelDifferences.last < 0;
}

void writeDebugBuffer() {
  RecordBuffer& buffer = debugBuffer();
  if (buffer.cursor != buffer.start) writeTempFileBytes(buffer.start, debugPosition());
  buffer.cursor = buffer.start;
}

void growDebugBuffer() {
  growBuffer(debugBuffer(), debugBufferGrowth);
}

// Room for count bytes: what can be resolved is; the buffer goes to the temporary file
// when nothing in it waits any longer, and grows while something does.
void makeDebugRoom(uint64_t count) {
  if (debugBuffer().start == nullptr) writerInternalError(__LINE__);
  if (debugRoom() >= count) return;
  resolveLabelDifferences(false);
  resolvePendingReferences(debugSegmentData.pendingReferences, debugBuffer());
  if (debugListsEmpty()) writeDebugBuffer();
  while (debugRoom() < count) growDebugBuffer();
}

// An LEDATA32 record of a debug segment at its running length, which grows by the
// record's data; the position of the data in the buffer.
uint32_t writeDebugDataRecord(uint32_t segment, uint32_t& runningLength, const uint8_t* bytes, uint32_t length) {
  if (length > maxDataRecordLength || segment >= 0x80) writerInternalError(__LINE__);
  uint32_t record = beginDebugRecord(RECORD_LEDATA32);
  putDebugByte(uint8_t(segment));
  storeField(reserveDebugBytes(4), runningLength, 4);
  uint32_t data = debugPosition();
  if (length != 0) std::memcpy(reserveDebugBytes(length), bytes, length);
  endDebugRecord(record);
  runningLength += length;
  return data;
}

uint64_t dataRecordSize(uint32_t length) { return uint64_t(length) + dataRecordFrame; }

// ---- Fixups ---------------------------------------------------------------------------

// A procedure or label: its field takes the offset now, or once the symbol is placed.
void resolveOrWait(uint32_t position, SymbolEntry* symbol) {
  bool procedure = isDefinedProcedure(symbol);
  int32_t offset = procedure ? symbol->procedureOffset : symbol->labelOffset;
  if (offset != -1) {
    addToField(position, uint32_t(offset), 4);
    return;
  }
  OffsetSelector selector = procedure ? OFFSET_OF_PROCEDURE : OFFSET_OF_LABEL;
  appendToGrowingList(debugSegmentData.pendingReferences, PendingReference{position, symbol, 0, selector, 0},
                      pendingReferenceGrowth);
}

// The target of a 32-bit offset to symbol, whose field lies at position.
FixupTarget offsetTargetOf(SymbolEntry* symbol, uint32_t position) {
  if (!isDefinedProcedure(symbol) && symbol->storageClass != STORAGE_LABEL) return fixupTargetOf(symbol, 0);
  resolveOrWait(position, symbol);
  return codeFieldTarget(symbol);
}

// The selector of symbol: the form of its 32-bit offset without the displacement, the
// segment of CONST32 named explicitly.
FixupTarget selectorTargetOf(const SymbolEntry* symbol) {
  struct SelectorForm {
    uint8_t offsetForm, selectorForm;
    uint32_t datum;  // 0: the offset form's
  };
  static constexpr SelectorForm forms[] = {
      {0x99, 0x9D, 0},                // the DATA32 regions, by target thread 1
      {0x9A, 0x94, SEGMENT_CONST32},  // CONST32
      {0x90, 0x94, 0},                // extra and 16-bit segments, extra code segments
      {0x98, 0x9C, 0},                // the main code segment, by target thread 0
      {0x92, 0x92, 0},                // the @BSS commons
      {0x96, 0x96, 0},                // other commons and externals
  };
  FixupTarget target = fixupTargetOf(symbol, 0);
  for (const SelectorForm& form : forms) {
    if (form.offsetForm != target.fixData) continue;
    return FixupTarget{form.selectorForm, form.datum != 0 ? form.datum : target.datum, target.displacement};
  }
  writerInternalError(__LINE__);
}

void checkFixupField(uint32_t offset, uint32_t width, uint32_t dataLength) {
  if (uint64_t(offset) + width > dataLength) writerInternalError(__LINE__);
}

}  // namespace

void allocDebugSegmentData() {
  DebugSegmentData& d = debugSegmentData;
  if (d.buffer.start != nullptr) return;  // option 'd' given again
  d.buffer.start = d.buffer.cursor = allocateEntries<uint8_t>(debugBufferSize);
  d.buffer.limit = d.buffer.start + debugBufferSize - 1;
  d.pendingReferences =
      PendingReferences{allocateEntries<PendingReference>(pendingReferenceCapacity), -1, pendingReferenceCapacity};
  d.labelDifferences =
      LabelDifferences{allocateEntries<LabelDifference>(labelDifferenceCapacity), -1, labelDifferenceCapacity};
}

void writeTypesData(const uint8_t* bytes, uint32_t length) {
  makeDebugRoom(dataRecordSize(length));
  writeDebugDataRecord(objectWriter.layout.symbolsIndex + 1, moduleLengths.typesLength, bytes, length);
}

void writeSymbolsData(const uint8_t* bytes, uint32_t length, const DebugFixup* fixups, int32_t fixupCount,
                      const DebugLabelDifference* differences, int32_t differenceCount) {
  if (fixupCount < 0 || differenceCount < 0) writerInternalError(__LINE__);
  // The FIXUPP32 records follow their data record at once: room for all of them is made
  // first, so that no write of the buffer falls between them (nor before a field of the
  // data record gets its pending reference).
  makeDebugRoom(dataRecordSize(length) + fixupRoomPerEntry * size_t(fixupCount) + fixupRoomOnce);
  uint32_t data = writeDebugDataRecord(objectWriter.layout.symbolsIndex, moduleLengths.symbolsLength, bytes, length);
  for (int32_t i = 0; i < differenceCount; ++i) placeLabelDifference(differences[i], data, length);
  writeDebugFixups(fixups, fixupCount, data, length);
}

void writeDebugFixups(const DebugFixup* fixups, int32_t count, uint32_t dataPosition, uint32_t dataLength) {
  if (count <= 0) return;
  uint32_t record = beginDebugRecord(RECORD_FIXUPP32);
  uint32_t contents = 0;
  const SymbolEntry* named = nullptr;  // the symbol a selector entry refers to
  for (int32_t i = 0; i < count; ++i) {
    if (contents >= maxDebugFixupContents) {
      endDebugRecord(record);
      record = beginDebugRecord(RECORD_FIXUPP32);
      contents = 0;
    }
    const DebugFixup& fixup = fixups[i];
    uint8_t subrecord[maxFixupSubrecordLength];
    uint32_t length = 0;
    if (fixup.symbol != nullptr) {
      checkFixupField(fixup.offset, 4, dataLength);
      FixupTarget target = offsetTargetOf(fixup.symbol, dataPosition + fixup.offset);
      length = putFixupSubrecord(subrecord, LOCAT_OFFSET32, fixup.offset, target);
      named = fixup.symbol;
    } else {
      if (named == nullptr) writerInternalError(__LINE__);
      checkFixupField(fixup.offset, 2, dataLength);
      length = putFixupSubrecord(subrecord, LOCAT_SELECTOR, fixup.offset, selectorTargetOf(named));
    }
    std::memcpy(reserveDebugBytes(length), subrecord, length);
    contents += length;
  }
  endDebugRecord(record);
}

void finishDebugSegmentData() {
  DebugSegmentData& d = debugSegmentData;
  if (d.buffer.start == nullptr) return;
  resolveLabelDifferences(true);
  resolvePendingReferences(d.pendingReferences, d.buffer);
  if (d.pendingReferences.last >= 0) writerInternalError(__LINE__);
  writeDebugBuffer();
}

void resetDebugSegmentData() {
  DebugSegmentData& d = debugSegmentData;
  std::free(d.buffer.start);
  std::free(d.pendingReferences.entries);
  std::free(d.labelDifferences.entries);
  d = DebugSegmentData{};
}
