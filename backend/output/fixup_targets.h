// What a fixup to a symbol names: the fix data byte of a 32-bit offset, the target datum
// and the displacement, chosen by the symbol's storage class and, for static data, by the
// region it lies in (its segmentCode). Data fixups and code fixups share it.
#pragma once
#include <cstdint>
#include <vector>

struct SymbolEntry;

inline constexpr uint8_t STORAGE_DATA_EXTERNAL = 6;

// The numbers the module header gives that no symbol carries: how many data externals
// come before the procedure externals, and the index of the BSS32 storage's common.
struct FixupNumbering {
  int32_t dataExternalCount = 0;
  uint32_t bssCommonIndex = 0;
  // Set once the module's names are numbered: the procedure externals known then, the
  // index of the first common, and where the procedure externals made later begin.
  bool numbered = false;
  bool bssCommonReserved = false;
  int32_t numberedProcedureExternals = 0;
  uint32_t firstCommonIndex = 0;
  uint32_t lateExternalBase = 0;
  // The "@BSS" common of each 16-bit segment of uninitialised statics, by segment number.
  std::vector<uint32_t> zeroSegment16Commons;
};
extern FixupNumbering fixupNumbering;

struct FixupTarget {
  uint8_t fixData;
  uint32_t datum;        // written when the fix data asks for a target datum
  int32_t displacement;  // written when the fix data asks for one
};

// Fix data bits: a frame thread (no frame datum), a target thread (no target datum), no
// displacement.
inline constexpr uint8_t FIX_FRAME_THREAD = 0x80, FIX_TARGET_THREAD = 0x08, FIX_NO_DISPLACEMENT = 0x04;

// The target of a fixup to symbol; addend is the displacement a common or an external
// carries. Any other storage class or region is QWEMITB message 6.
FixupTarget fixupTargetOf(const SymbolEntry* symbol, int32_t addend);
// The external index of a procedure external: behind the data externals, or behind the
// commons for one made after the numbering (which still carries its list position plus 2).
uint32_t procedureExternalIndex(const SymbolEntry* symbol);
// The code-segment table entry of a procedure or label (0: the main code segment) and
// the segment index of an entry.
uint32_t codeSegmentEntryOf(const SymbolEntry* symbol);
uint32_t codeSegmentIndexOf(uint32_t entry);
// A procedure or label whose field holds its offset itself: target thread 0 with a
// displacement of 0 in the main code segment, else its segment named explicitly.
FixupTarget codeFieldTarget(const SymbolEntry* symbol);
// The bytes of fix data, datums and displacement; the number written (at most 9).
uint32_t putFixupTarget(uint8_t* bytes, const FixupTarget& target);
// A whole subrecord: the locat, high byte first, with the field's offset within the
// record's data in its low ten bits (a larger offset is QWEMITB message 6), then the
// target; the number of bytes written (at most maxFixupSubrecordLength).
inline constexpr uint32_t maxFixupSubrecordLength = 2 + 9;
uint32_t putFixupSubrecord(uint8_t* bytes, uint8_t locat, uint32_t dataOffset, const FixupTarget& target);
