/*
 * Turns the code of the current segment into LEDATA32 records in the shared record buffer. Bytes
 * enter through putCodeByte, which the encoder reaches through the code sink, and a fixup of a
 * field already written is either settled in the field or staged as a subrecord. closeCodeRecord
 * ends the record and copies the staged FIXUPP32 records behind it, so the fixups follow the data
 * they refer to. openCodeRecords must run before the rest, and one record is open at a time: code
 * that writes a record of another segment closes the open one first and reopens it at the code
 * offset afterwards.
 */
#include "output/code_records.h"

#include <cstring>

#include "base/back_end_seam.h"
#include "base/messages.h"
#include "byte_access.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/operand_descriptors.h"
#include "model/module_tables.h"
#include "model/static_data.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "output/code_sink.h"
#include "output/fixup_targets.h"
#include "output/object_writer.h"

OpenCodeRecord openCodeRecord;
FixupStaging fixupStaging;

namespace {

// Room a new code record needs: header, a full record's data and the checksum.
constexpr uint32_t codeRecordRoom = 3 + 2 + 4 + maxCodeRecordData + 1;

uint8_t* bufferAt(uint32_t position) { return objectWriter.buffer.start + position; }


// The limit itself counts as a usable byte, hence the + 1: a cursor standing on the limit still
// has one byte left.
uint32_t bytesLeft() {
  const RecordBuffer& buffer = objectWriter.buffer;
  return uint32_t(buffer.limit - buffer.cursor) + 1;
}

// The offset within the open record's data of a field of width bytes written there.
uint32_t recordDataOffset(uint32_t position, uint32_t width) {
  // The data starts behind the type and length (3), the segment index (1 or 2) and the code offset
  // (4). With the header at 0 and a one-byte index that is position 8, so a field at position 9
  // has offset 1. The whole field must already be written, so fixups are added after the bytes
  // they cover; the 64-bit sum cannot wrap.
  const OpenCodeRecord& r = openCodeRecord;
  uint32_t dataStart = r.headerPosition + 3 + (r.twoByteIndex ? 2 : 1) + 4;
  if (position < dataStart || uint64_t(position) + width > dataStart + r.dataLength)
    writerInternalError(__LINE__);
  return position - dataStart;
}

// An offset of -1 means that the symbol has not been placed yet.
int32_t offsetOf(const SymbolEntry* symbol, uint8_t selector) {
  return selector == PENDING_LABEL_OFFSET ? symbol->labelOffset : symbol->procedureOffset;
}

// Adds (offset - base) to the 32-bit field now, or once the symbol is placed.
void resolveOrWait(uint32_t position, SymbolEntry* symbol, int32_t base, uint8_t selector) {
  // The offset is added to what the field holds, so an addend put there by the encoder survives. A
  // field of -1 with offset 0 and base 4 becomes -5. For an unplaced symbol the field stays as it
  // is and the same sum is left to the pending reference.
  int32_t offset = offsetOf(symbol, selector);
  if (offset == -1) {
    addPendingReference(position, symbol, base, OffsetSelector(selector), false);
    return;
  }
  uint8_t* field = bufferAt(position);
  storeU32(field, loadU32(field) + uint32_t(offset) - uint32_t(base));
}

// ---- Staging ------------------------------------------------------------------------

void beginStagedRecord() {
  // Writes the type byte and skips the two length bytes, which finishStagedRecord fills in once
  // the contents are known.
  FixupStaging& s = fixupStaging;
  s.recordStart = s.length;
  s.bytes[s.length] = RECORD_FIXUPP32;
  s.length += 3;
}

// Completes the record being filled; one without subrecords is dropped.
void finishStagedRecord() {
  FixupStaging& s = fixupStaging;
  uint32_t contents = s.length - s.recordStart - 3;
  if (contents == 0) {
    s.length = s.recordStart;
    return;
  }
  // The closing zero is the checksum byte, and the length counts it: one subrecord of 7 bytes
  // gives a length of 8.
  s.bytes[s.length++] = 0;
  storeU16(s.bytes + s.recordStart + 1, uint16_t(contents + 1));
}

// Leaves an empty record begun, so a subrecord can be appended at once without a test for the
// first one.
void resetStaging() {
  fixupStaging.length = 0;
  beginStagedRecord();
}

// The area starts with a 3-byte record header even when nothing is staged, so more than 3 bytes
// means at least one subrecord.
bool stagingHoldsSubrecords() { return fixupStaging.length > 3; }

// Copies the staged records behind the code record, flushing between them when full.
void copyStagedRecords(bool flushed) {
  // The last record has no length until it is finished, and the loop below steps from record to
  // record by those lengths.
  finishStagedRecord();
  const FixupStaging& s = fixupStaging;
  for (uint32_t start = 0; start < s.length;) {
    uint32_t size = 3 + (uint32_t(s.bytes[start + 1]) | uint32_t(s.bytes[start + 2]) << 8);
    if (bytesLeft() < size) flushRecordBuffer();
    // The staged bytes already include header and checksum, so they are copied as they are,
    // without beginRecord and endRecord.
    for (uint32_t i = 0; i < size; ++i) putRecordByte(s.bytes[start + i]);
    start += size;
  }
  // When the code record in front has just been flushed, its fixups are flushed as well, however
  // few they are.
  if (flushed) flushRecordBuffer();
  else flushRecordBufferWhenFull();
  resetStaging();
}

// ---- The open record ------------------------------------------------------------------

void openRecordAtCodeOffset() {
  OpenCodeRecord& r = openCodeRecord;
  // Room for the largest record, 1034 bytes, is secured before the header is written. The record
  // can then grow to its full data without a flush that would split it or move the fields its
  // positions refer to.
  if (bytesLeft() < codeRecordRoom) flushRecordBuffer();
  r.headerPosition = recordBufferPosition();
  beginRecord(RECORD_LEDATA32);
  putRecordIndex(r.segmentIndex);
  putRecordNumber(r.codeOffset);
  // An index of 0x80 or more takes two bytes in the header; recordDataOffset needs this to find
  // where the data starts.
  r.twoByteIndex = r.segmentIndex >= 0x80;
}

bool flushWhenFull() {
  // The comparison is signed, so a cursor beyond the limit counts as full too.
  if (objectWriter.buffer.limit - objectWriter.buffer.cursor > ptrdiff_t(recordFlushReserve))
    return false;
  flushRecordBuffer();
  return true;
}

// ---- Fixups -------------------------------------------------------------------------

bool hasFar16Linkage(const SymbolEntry* target) {
  return target && (target->linkage == LINKAGE_CODE_FAR16_CDECL || target->linkage == LINKAGE_CODE_FAR16_PASCAL ||
                    target->linkage == LINKAGE_CODE_FAR16_FASTCALL);
}

// The result is the first byte of the subrecord without the data offset; the low two bits are
// clear in each value and receive the offset's high bits. The range check comes first because the
// kind indexes the table.
uint8_t locatOf(const SymbolEntry* target, int kind) {
  static constexpr uint8_t locats[] = {0xE4, 0xA4, 0xE4, 0xC8, 0xE4, 0xC8, 0xEC};
  if (kind < 0 || kind > FIXUP_FAR32) writerInternalError(__LINE__);
  if (kind == FIXUP_FAR16 && hasFar16Linkage(target)) return 0xCC;
  return locats[kind];
}

// A procedure or label of a code segment; false when the field is settled without a
// subrecord (a call within the procedure's own segment).
bool codeSymbolTarget(SymbolEntry* target, uint32_t position, int kind, FixupTarget& out) {
  uint32_t entry = codeSegmentEntryOf(target);
  bool label = target->storageClass == STORAGE_LABEL;
  uint8_t selector = label ? PENDING_LABEL_OFFSET : PENDING_PROCEDURE_OFFSET;
  // The processor counts a call's displacement from the end of its 4-byte field, hence base 4.
  // Both ends move together with the segment, so no fixup is needed. Labels do not take this way.
  if (!label && kind == FIXUP_SELF_RELATIVE && entry == openCodeRecord.codeSegment) {
    resolveOrWait(position, target, 4, selector);
    return false;
  }
  // The offset goes into the field itself and not into the subrecord, so the subrecord can be
  // staged at once even when the target is still to be placed and the field is patched later.
  resolveOrWait(position, target, 0, selector);
  // A procedure of the main code segment takes the form without displacement.
  out = label || entry != 0 ? codeFieldTarget(target) : FixupTarget{0x9C, 0, 0};
  return true;
}

// Kinds 0, 1 and 6 by the target table; the displacement of a common or an external is
// already in the field.
bool symbolTarget(SymbolEntry* target, uint32_t position, int kind, FixupTarget& out) {
  if (target == nullptr) writerInternalError(__LINE__);
  switch (target->storageClass) {
    case STORAGE_EXTERNAL_DEFINITION:
    case STORAGE_THUNK:
    case STORAGE_LABEL: return codeSymbolTarget(target, position, kind, out);
    // Whatever the encoder left in the field is cleared, as it would otherwise be added to the
    // external's address: 0xFFFFFFF0 becomes 0.
    case STORAGE_EXTERNAL_REFERENCE: storeU32(bufferAt(position), 0); break;
    default: break;
  }
  out = fixupTargetOf(target, 0);
  return true;
}

FixupTarget externalProcedureTarget(SymbolEntry* target, uint32_t position) {
  if (target == nullptr || target->storageClass != STORAGE_EXTERNAL_REFERENCE) writerInternalError(__LINE__);
  storeU32(bufferAt(position), 0);
  return FixupTarget{0x26, procedureExternalIndex(target), 0};
}

// The fix data of a fixup kind; false when no subrecord is written.
bool targetOfKind(SymbolEntry* target, uint32_t position, int kind, FixupTarget& out) {
  // The code offset and the two selector kinds ignore the target, which may be null for them; the
  // others stop with an internal error on a null target.
  switch (kind) {
    case FIXUP_SYMBOL_OFFSET:
    case FIXUP_SELF_RELATIVE: return symbolTarget(target, position, kind, out);
    case FIXUP_FAR32:
      // A 16-bit external's selector is its own segment's, not the flat group's.
      if (hasFar16Linkage(target) && target->storageClass == STORAGE_EXTERNAL_REFERENCE) {
        out = externalProcedureTarget(target, position);
        return true;
      }
      return symbolTarget(target, position, kind, out);
    case FIXUP_CODE_OFFSET:
      // The field already holds an offset in the current code segment; the choice here is only
      // what it is relative to, the main segment or the extra segment's own index.
      if (openCodeRecord.codeSegment == 0) out = FixupTarget{0x9C, 0, 0};
      else out = FixupTarget{0x94, openCodeRecord.segmentIndex, 0};
      return true;
    case FIXUP_DATA_SELECTOR: out = FixupTarget{0x9D, 0, 0}; return true;
    case FIXUP_FAR16: out = externalProcedureTarget(target, position); return true;
    case FIXUP_CODE_SELECTOR: out = FixupTarget{0x9C, 0, 0}; return true;
    default: writerInternalError(__LINE__);
  }
}

uint32_t fieldWidthOf(int kind) {
  return kind == FIXUP_DATA_SELECTOR || kind == FIXUP_CODE_SELECTOR ? 2 : 4;
}

// ---- The code sink --------------------------------------------------------------------

// A record holds at most maxCodeRecordData bytes: whoever writes code closes it in time.
void putCodeByte(uint8_t byte) {
  // dataLength starts again with each record while codeOffset runs on through the segment; both
  // must advance with each byte, or fixup offsets and the next record's start would drift.
  if (openCodeRecord.dataLength == maxCodeRecordData) writerInternalError(__LINE__);
  putRecordByte(byte);
  ++openCodeRecord.dataLength;
  ++openCodeRecord.codeOffset;
}

int32_t sinkSymbolOffset(const SymbolEntry* symbol, uint8_t selector) { return offsetOf(symbol, selector); }

CodeSegmentPlace sinkProcedureSegment(const SymbolEntry* procedure) {
  uint32_t entry = codeSegmentEntryOf(procedure);
  return CodeSegmentPlace{uint16_t(codeSegmentIndexOf(entry)), entry == 0};
}

// Connects the encoder to the open record. The entries read openCodeRecord when they are called,
// so they stay valid from one record to the next.
void fillCodeSink() {
  codeSink.putByte = putCodeByte;
  codeSink.fieldPosition = recordBufferPosition;
  codeSink.codeOffset = [] { return openCodeRecord.codeOffset; };
  codeSink.recordDataLength = [] { return openCodeRecord.dataLength; };
  codeSink.addCodeFixup = addCodeFixup;
  codeSink.addFixupSubrecord = [](const uint8_t* bytes, size_t length) {
    addFixupSubrecord(bytes, uint32_t(length));
  };
  codeSink.addPendingReference = [](uint32_t position, SymbolEntry* symbol, int32_t base,
                                    uint8_t selector, uint8_t width) {
    // The sink's width is reduced to a flag that is false for a 32-bit field, the same value
    // resolveOrWait passes.
    addPendingReference(position, symbol, base, OffsetSelector(selector), width != PENDING_FIELD32);
  };
  codeSink.symbolOffset = sinkSymbolOffset;
  codeSink.procedureSegment = sinkProcedureSegment;
  codeSink.thunkSegment = [](const SymbolEntry* thunk) {
    return CodeSegmentPlace{uint16_t(extraSegmentIndex(EXTRA_CODE16, thunk->definitionValue)), false};
  };
}

}  // namespace

void openCodeRecords() {
  // The state is cleared before the record is opened, because its header takes segment index and
  // code offset from it: a module starts in segment 1 at offset 0. The record buffer must already
  // be set up.
  openCodeRecord = OpenCodeRecord{};
  resetStaging();
  fillCodeSink();
  openRecordAtCodeOffset();
}

// Expects an open record. After a record with data was closed without a successor, headerPosition
// still points at it, and another close would rewind over it.
void closeCodeRecord(bool openNext) {
  OpenCodeRecord& r = openCodeRecord;
  if (r.dataLength != 0) {
    endRecord();
    r.twoByteIndex = false;
    bool flushed = flushWhenFull();
    if (stagingHoldsSubrecords()) copyStagedRecords(flushed);
  } else {
    // Moving the cursor back to the type byte removes the header from the output. endRecord is not
    // called on this path, so the open mark is cleared by hand.
    objectWriter.buffer.cursor = bufferAt(r.headerPosition);
    objectWriter.recordOpen = false;
  }
  r.dataLength = 0;
  if (openNext) openRecordAtCodeOffset();
}

void addFixupSubrecord(const uint8_t* bytes, uint32_t length) {
  FixupStaging& s = fixupStaging;
  // Splits by the largest possible subrecord, not by the length at hand. With 7-byte subrecords,
  // 143 of them give 3 + 1001 + 14 = 1018, which still fits; 144 give 1025, so the 145th starts a
  // new record.
  if (s.length - s.recordStart + largestFixupSubrecord > maxFixupRecordSize) {
    finishStagedRecord();
    beginStagedRecord();
  }
  // Room for the subrecord and the record's checksum.
  if (uint64_t(s.length) + length + 1 > fixupStagingSize) writerInternalError(__LINE__);
  std::memcpy(s.bytes + s.length, bytes, length);
  s.length += length;
}

void addCodeFixup(SymbolEntry* target, uint32_t position, int kind) {
  uint8_t locat = locatOf(target, kind);
  // Computed before targetOfKind, which may change the field: a position outside the written data
  // stops here and nothing is overwritten.
  uint32_t dataOffset = recordDataOffset(position, fieldWidthOf(kind));
  FixupTarget fix{};
  // A call within the segment ends here; its field is settled or waits for the procedure's offset.
  if (!targetOfKind(target, position, kind, fix)) return;
  uint8_t subrecord[maxFixupSubrecordLength];
  addFixupSubrecord(subrecord, putFixupSubrecord(subrecord, locat, dataOffset, fix));
}

void writeDataDirective(const InstructionNode* node) {
  static constexpr struct {
    uint8_t opcode, bytes;
  } widths[] = {{OPC_DB, 1}, {OPC_DW, 2}, {OPC_DD, 4}, {OPC_DQ, 0}, {OPC_DT, 0}};
  // 0xFF marks an opcode missing from the table; 0 cannot serve, since it is the size given for DQ
  // and DT.
  uint8_t bytes = 0xFF;
  for (const auto& row : widths)
    if (row.opcode == node->opcode) bytes = row.bytes;
  if (bytes == 0xFF) writerInternalError(__LINE__);
  // A DD of a label or of a symbol's address is a 32-bit offset with its fixup.
  SymbolEntry* target = nullptr;
  if (bytes == 4 && node->kind2 == OPK_LABEL) target = node->symbol;
  bool address = node->kind2 == OPK_SYMBOL_ADDRESS || node->kind2 == OPK_STATIC_MEMORY;
  if (bytes == 4 && address && node->symbol && node->symbol->storageClass > 2) target = node->symbol;
  uint32_t value = node->kind1 == KIND1_IMMEDIATE ? uint32_t(node->operand1.immediate)
                                                  : uint32_t(node->displacement);
  // The label's offset is added to the field by the fixup, so the field must start from zero: a
  // label at 0x1C gives 0x1C.
  if (node->kind2 == OPK_LABEL) value = 0;
  // Taken before the bytes go out, while the fixup is added after them, as the field must lie
  // within the record's data by then.
  uint32_t position = recordBufferPosition();
  for (uint8_t i = 0; i < bytes; ++i) putCodeByte(uint8_t(value >> (8 * i)));
  if (target) addCodeFixup(target, position, FIXUP_SYMBOL_OFFSET);
}

void putCodeWord32(uint32_t value) {
  for (int i = 0; i < 4; ++i) putCodeByte(uint8_t(value >> (8 * i)));
}

void writeFar16EntryThunk(const SymbolEntry* procedure) {
  const SymbolEntry* thunk = procedure->thunk;
  if (thunk == nullptr) writerInternalError(__LINE__);
  // The thunk lies in another segment and needs records of its own. Closing first also puts the
  // staged fixups directly behind the code they belong to.
  closeCodeRecord(false);
  static constexpr uint8_t farJump[] = {0x66, 0xEA, 0, 0, 0, 0, 0, 0, 0xCB};
  flushRecordBufferWhenFull();
  beginRecord(RECORD_LEDATA32);
  putRecordIndex(extraSegmentIndex(EXTRA_CODE16, thunk->definitionValue));
  putRecordNumber(uint32_t(thunk->offset));
  for (uint8_t byte : farJump) putRecordByte(byte);
  endRecord();
  // A 16:32 pointer at data offset 2 to the procedure, frame and target its segment.
  beginRecord(RECORD_FIXUPP32);
  putRecordByte(0xEC);
  putRecordByte(0x02);
  putRecordByte(0x00);
  uint32_t segment = codeSegmentIndexOf(codeSegmentEntryOf(procedure));
  putRecordIndex(segment);
  putRecordIndex(segment);
  // This position is that of the displacement inside the fixup record, not of a code field. The
  // procedure's offset is added there, at once or when it is placed, and the jump's pointer bytes
  // stay zero.
  uint32_t displacement = recordBufferPosition();
  putRecordNumber(0);
  resolveOrWait(displacement, const_cast<SymbolEntry*>(procedure), 0, PENDING_PROCEDURE_OFFSET);
  endRecord();
  flushRecordBufferWhenFull();
  openRecordAtCodeOffset();
}

bool zolHasOptionalPart(const ZolAttributes& z) { return z.word != 0 && z.optionalSymbol != 0; }

uint32_t zolOptionalSymbolOffset(const ZolAttributes& z) {
  // A negative number still means that the optional part is present, with 0 in place of an offset;
  // only the number 0 leaves the part out.
  if (z.optionalSymbol < 0) return 0;
  const SymbolEntry* symbol = symbolByNumber(z.optionalSymbol);
  if (symbol == nullptr) writerInternalError(__LINE__);
  return uint32_t(symbol->offset);
}

// For example 0x100 from the attributes, 0x40 from the frame, 2 for bit 0 of symbolFlags and 1 for
// the first block combine to 0x143.
uint32_t zolBlockFlags(const SymbolEntry* procedure, const ZolFrame& frame, bool first) {
  return uint32_t(procedure->zolAttributes->value) | frame.flags | (procedure->symbolFlags & 1 ? 2 : 0) |
         (first ? 1 : 0);
}

namespace {

constexpr uint32_t zol3SegmentIndex = SEGMENT_FIRST_MODEL + 2;


// Writes the fixed 28 bytes in order and then the optional 12. The caller must have made room in
// the open record, since the fixups need their fields in it.
void putZolWords(const SymbolEntry* procedure, const ZolFrame& frame, uint32_t blockOffset) {
  const ZolAttributes& z = *procedure->zolAttributes;
  bool optional = zolHasOptionalPart(z);
  uint32_t field = recordBufferPosition();
  putCodeWord32(0);
  if (z.frameDescription) addCodeFixup(z.frameDescription, field, FIXUP_SYMBOL_OFFSET);
  putCodeWord32(zolBlockFlags(procedure, frame, !openCodeRecord.zolBlockWritten));
  for (uint32_t i = 0; i < zolProcedureTagLength; ++i)
    putCodeByte(i < moduleInfo.infoText5.length ? uint8_t(moduleInfo.infoText5.text[i]) : 0);
  putCodeWord32(frame.incomingParameterSize);
  field = recordBufferPosition();
  // Code offset of the name, which follows the block: a block at 4 with the optional part gives 4
  // + 28 + 12 = 44.
  putCodeWord32(blockOffset + zolBlockSize + (optional ? zolOptionalPartSize : 0));
  addCodeFixup(nullptr, field, FIXUP_CODE_OFFSET);
  putCodeWord32(frame.frameSize);
  uint32_t last = 0;
  // The two attribute bytes fill the low half; the high half is the distance from the block's
  // start to the optional part, 28, or 0 without one.
  if (z.word != 0) last = uint32_t(z.bytes[0]) | uint32_t(z.bytes[1]) << 8 | (optional ? zolBlockSize : 0) << 16;
  putCodeWord32(last);
  if (!optional) return;
  putCodeWord32(zolOptionalSymbolOffset(z));
  putCodeWord32(z.optionalWords[0]);
  putCodeWord32(z.optionalWords[1]);
}

// The ZOL3 entry of a block: the procedure offset and the block's code offset.
void writeZol3Entry(const SymbolEntry* procedure, uint32_t blockOffset) {
  OpenCodeRecord& r = openCodeRecord;
  beginRecord(RECORD_LEDATA32);
  putRecordIndex(zol3SegmentIndex);
  putRecordNumber(r.zol3Length);
  // Written as a plain number with no pending reference, so the procedure must have been placed
  // before its block is written.
  putRecordNumber(uint32_t(procedure->procedureOffset));
  putRecordNumber(blockOffset);
  endRecord();
  static constexpr uint8_t fixups[] = {0xE4, 0x04, 0x04, 0x01, 0x01, 0xE4, 0x08, 0x04, 0x01, 0x01};
  beginRecord(RECORD_FIXUPP32);
  for (uint8_t byte : fixups) putRecordByte(byte);
  endRecord();
  // The next block's entry starts behind this one's two 4-byte numbers.
  r.zol3Length += 8;
  flushRecordBufferWhenFull();
}

}  // namespace

void writeZolProcedureBlock(const SymbolEntry* procedure, const ZolFrame& frame) {
  if (!writesZolModel() || objectWriter.segmentModel != MODEL_ZOL || procedure->zolAttributes == nullptr)
    return;
  // A procedure without a name gets an empty one, which still takes its terminating zero byte.
  const char* name = procedure->name ? procedure->name : "";
  uint32_t nameLength = uint32_t(std::strlen(name));
  // The whole block stays in one record, its name with it.
  uint32_t size = zolBlockSize + (zolHasOptionalPart(*procedure->zolAttributes) ? zolOptionalPartSize : 0) +
                  nameLength + 1;
  if (size > maxCodeRecordData) writerInternalError(__LINE__);
  if (openCodeRecord.dataLength + size > maxCodeRecordData) closeCodeRecord(true);
  uint32_t blockOffset = openCodeRecord.codeOffset;
  putZolWords(procedure, frame, blockOffset);
  // The bound includes the terminating zero, which the size above counts as well.
  for (uint32_t i = 0; i <= nameLength; ++i) putCodeByte(uint8_t(name[i]));
  // Set after putZolWords, which reads it to flag the module's first block.
  openCodeRecord.zolBlockWritten = true;
  // Puts the block and its fixups out before the records of the ZOL3 segment begin; the code goes
  // on in a new record afterwards.
  closeCodeRecord(false);
  writeZol3Entry(procedure, blockOffset);
  openRecordAtCodeOffset();
}
