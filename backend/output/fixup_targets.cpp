/*
 * Maps a symbol and an addend to the fix data byte, target datum and displacement of a fixup, then
 * writes them as record bytes. fixupTargetOf selects by storage class: static data goes through
 * the region table, procedures and labels through their code segment, externals through their
 * index. putFixupSubrecord places the locat in front and leaves the rest to putFixupTarget, which
 * emits just the parts the fix data byte asks for. The datums and bases come from fixupNumbering
 * and objectWriter.regions, so those numbers must be set before a target is requested. A symbol
 * that fits no case ends in writerInternalError.
 */
#include "output/fixup_targets.h"

#include "base/messages.h"
#include "model/static_data.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "output/object_writer.h"

FixupNumbering fixupNumbering;

namespace {

// Where a static datum's target datum comes from, and what its displacement adds.
enum class Datum : uint8_t { THREAD, BSS_COMMON, OWN_INDEX, ZERO16_COMMON, NAMED_SEGMENT, DATA16, CONST16 };
enum class Adds : uint8_t { NOTHING, DATA_BASE, CONSTANT_BASE, ADDEND };

// base is read only for DATA_BASE and CONSTANT_BASE rows; the others carry 0 there.
struct RegionRow {
  uint8_t regionKind;
  uint8_t fixData;
  Datum datum;
  Adds adds;
  uint8_t base;  // the region base's slot
};

// The static-data rows by region kind (the symbol's segmentCode).
constexpr RegionRow regionRows[] = {
    {SEG_DATA32_PUBLIC, 0x99, Datum::THREAD, Adds::DATA_BASE, 1},
    {SEG_DATA32, 0x99, Datum::THREAD, Adds::DATA_BASE, 2},
    {SEG_DATA32_STAT, 0x99, Datum::THREAD, Adds::DATA_BASE, 3},
    {SEG_LITERAL_POOL, 0x9A, Datum::THREAD, Adds::CONSTANT_BASE, 0},
    {SEG_CONST32, 0x9A, Datum::THREAD, Adds::CONSTANT_BASE, 1},
    {SEG_GENERATED_CONSTANTS, 0x9A, Datum::THREAD, Adds::CONSTANT_BASE, 2},
    {SEG_BSS32, 0x92, Datum::BSS_COMMON, Adds::NOTHING, 0},
    {SEG_BSS32_PUBLIC, 0x92, Datum::OWN_INDEX, Adds::ADDEND, 0},  // near common
    {SEG_BSS16_PUBLIC, 0x92, Datum::OWN_INDEX, Adds::ADDEND, 0},  // far common
    {SEG_BSS16_STATIC, 0x92, Datum::ZERO16_COMMON, Adds::NOTHING, 0},
    {SEG_NAMED, 0x90, Datum::NAMED_SEGMENT, Adds::NOTHING, 0},
    {SEG_DATA16_STATIC, 0x90, Datum::DATA16, Adds::NOTHING, 0},
    {14, 0x90, Datum::CONST16, Adds::NOTHING, 0},  // 16-bit constants
    {SEG_DATA16_PUBLIC, 0x90, Datum::DATA16, Adds::NOTHING, 0},
};

uint32_t namedDataSegmentIndex(const SymbolEntry* symbol) {
  const SegmentName* name = segmentNameOf(symbol->segmentNumber);
  if (name == nullptr || name->kind != SegmentKind::Data) writerInternalError(__LINE__);
  return extraSegmentIndex(EXTRA_DATA, uint32_t(name->index));
}

uint32_t datumOf(const RegionRow& row, const SymbolEntry* symbol) {
  switch (row.datum) {
    // The 0 is never written: the THREAD rows use 0x99 and 0x9A, which both have FIX_TARGET_THREAD
    // set.
    case Datum::THREAD: return 0;
    case Datum::BSS_COMMON: return fixupNumbering.bssCommonIndex;
    case Datum::OWN_INDEX: return uint32_t(symbol->externalIndex);
    case Datum::ZERO16_COMMON: {
      const std::vector<uint32_t>& commons = fixupNumbering.zeroSegment16Commons;
      // definitionValue is the 16-bit segment number here. An entry of 0 means that segment has no
      // common, so it fails instead of becoming a datum.
      if (symbol->definitionValue >= commons.size() || commons[symbol->definitionValue] == 0) writerInternalError(__LINE__);
      return commons[symbol->definitionValue];
    }
    case Datum::NAMED_SEGMENT: return namedDataSegmentIndex(symbol);
    case Datum::DATA16: return extraSegmentIndex(EXTRA_DATA16, symbol->definitionValue);
    case Datum::CONST16: return extraSegmentIndex(EXTRA_CONST16, symbol->definitionValue);
  }
  writerInternalError(__LINE__);
}

// A common or an external without a positive displacement takes the form without one.
FixupTarget withAddend(uint8_t fixData, uint32_t datum, int32_t addend) {
  // With 0x92 an addend of 0 gives 0x96 and no displacement bytes, while an addend of 8 keeps 0x92
  // and writes four bytes holding 8.
  if (addend <= 0) return FixupTarget{uint8_t(fixData | FIX_NO_DISPLACEMENT), datum, 0};
  return FixupTarget{fixData, datum, addend};
}

FixupTarget staticTarget(const SymbolEntry* symbol, int32_t addend) {
  const DataRegionBases& bases = objectWriter.regions;
  for (const RegionRow& row : regionRows) {
    if (row.regionKind != symbol->segmentCode) continue;
    uint32_t datum = datumOf(row, symbol);
    // Just the ADDEND rows use the caller's addend; the others displace by the symbol's own
    // offset, with its region base added where the row names one.
    switch (row.adds) {
      case Adds::ADDEND: return withAddend(row.fixData, datum, addend);
      case Adds::DATA_BASE:
        return FixupTarget{row.fixData, datum, int32_t(uint32_t(symbol->offset) + bases.data[row.base])};
      case Adds::CONSTANT_BASE:
        return FixupTarget{row.fixData, datum,
                           int32_t(uint32_t(symbol->offset) + bases.constants[row.base])};
      case Adds::NOTHING: return FixupTarget{row.fixData, datum, symbol->offset};
    }
  }
  writerInternalError(__LINE__);
}

// A procedure or label at offset: target thread 0 in the main code segment, else the
// segment named explicitly.
FixupTarget codeTarget(const SymbolEntry* symbol, int32_t offset) {
  uint32_t entry = codeSegmentEntryOf(symbol);
  if (entry == 0) return FixupTarget{0x98, 0, offset};
  return FixupTarget{0x90, codeSegmentIndexOf(entry), offset};
}

}  // namespace

uint32_t procedureExternalIndex(const SymbolEntry* symbol) {
  const FixupNumbering& n = fixupNumbering;
  // With 3 data externals, procedure external 2 gets index 5. For a late one, with 5 numbered
  // procedure externals and lateExternalBase 20, externalIndex 7 gives 20 + (7 - 2 - 5) = 20 and 8
  // gives 21.
  if (!n.numbered || symbol->externalIndex <= n.numberedProcedureExternals)
    return uint32_t(n.dataExternalCount + symbol->externalIndex);
  return n.lateExternalBase + uint32_t(symbol->externalIndex - 2 - n.numberedProcedureExternals);
}

uint32_t codeSegmentEntryOf(const SymbolEntry* symbol) {
  if (symbol->segmentNumber == 0) return 0;
  const SegmentName* name = segmentNameOf(symbol->segmentNumber);
  if (name == nullptr || name->kind != SegmentKind::Code) writerInternalError(__LINE__);
  // The 1 added keeps entry 0 free for the main code segment; codeSegmentIndexOf takes it off
  // again.
  return uint32_t(name->index) + 1;
}

uint32_t codeSegmentIndexOf(uint32_t entry) {
  return entry == 0 ? SEGMENT_CODE : extraSegmentIndex(EXTRA_CODE, entry - 1);
}

FixupTarget fixupTargetOf(const SymbolEntry* symbol, int32_t addend) {
  switch (symbol->storageClass) {
    case STORAGE_PUBLIC:
    case STORAGE_STATIC: return staticTarget(symbol, addend);
    case STORAGE_DATA_EXTERNAL: return withAddend(0x92, uint32_t(symbol->externalIndex), addend);
    case STORAGE_EXTERNAL_REFERENCE:
      return FixupTarget{0x96, procedureExternalIndex(symbol), 0};
    case STORAGE_EXTERNAL_DEFINITION:
    case STORAGE_THUNK: return codeTarget(symbol, symbol->procedureOffset);
    case STORAGE_LABEL: return codeTarget(symbol, symbol->labelOffset);
    default: writerInternalError(__LINE__);
  }
}

FixupTarget codeFieldTarget(const SymbolEntry* symbol) {
  uint32_t entry = codeSegmentEntryOf(symbol);
  if (entry == 0) return FixupTarget{0x98, 0, 0};
  return FixupTarget{0x94, codeSegmentIndexOf(entry), 0};
}

uint32_t putFixupTarget(uint8_t* bytes, const FixupTarget& target) {
  uint32_t length = 0;
  auto putIndex = [&](uint32_t index) {
    if (index > maxRecordIndex) writerInternalError(__LINE__);
    // Index 0x7F is one byte; 0x123 becomes 81 23.
    if (index >= 0x80) bytes[length++] = uint8_t(0x80 | index >> 8);
    bytes[length++] = uint8_t(index);
  };
  bytes[length++] = target.fixData;
  // An explicit frame by segment, group or external index names the target's datum too.
  bool frameDatum = !(target.fixData & FIX_FRAME_THREAD) && (target.fixData >> 4 & 7) < 3;
  // 0x92 has the frame thread bit, so datum 5 with displacement 0x10 comes out as 92 05 10 00 00
  // 00. The byte 0x04 has neither thread bit, so its datum is written twice, as frame and as
  // target.
  if (frameDatum) putIndex(target.datum);
  if (!(target.fixData & FIX_TARGET_THREAD)) putIndex(target.datum);
  if (!(target.fixData & FIX_NO_DISPLACEMENT))
    for (int i = 0; i < 4; ++i) bytes[length++] = uint8_t(uint32_t(target.displacement) >> (8 * i));
  return length;
}

uint32_t putFixupSubrecord(uint8_t* bytes, uint8_t locat, uint32_t dataOffset, const FixupTarget& target) {
  if (dataOffset > 0x3FF) writerInternalError(__LINE__);
  // The locat's low two bits must be clear on entry, as they take bits 8 and 9 of the offset: 0xE4
  // with offset 0x123 gives E5 23.
  bytes[0] = uint8_t(locat | dataOffset >> 8);
  bytes[1] = uint8_t(dataOffset);
  return 2 + putFixupTarget(bytes + 2, target);
}
