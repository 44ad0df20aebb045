// The data of the two debug segments, $$SYMBOLS and $$TYPES: their LEDATA32 records with
// fixups and label differences, kept in a buffer of their own until the module end.
#pragma once
#include <cstdint>

#include "output/object_writer.h"

struct SymbolEntry;

inline constexpr uint32_t debugBufferSize = 65536;    // the first allocation
inline constexpr uint32_t debugBufferGrowth = 65536;  // while a field waits for an offset
inline constexpr int32_t labelDifferenceCapacity = 2000;
inline constexpr int32_t labelDifferenceGrowth = 1000;
// A FIXUPP32 record of the debug buffer takes no further subrecord once its contents
// have reached this many bytes.
inline constexpr uint32_t maxDebugFixupContents = 1014;

// A field of the debug buffer that becomes (label offset of end - start value): the
// start's procedure offset when it is a procedure, else its label offset.
struct LabelDifference {
  uint32_t position;  // from the debug buffer's start
  SymbolEntry* start;
  SymbolEntry* end;
};
struct LabelDifferences {
  LabelDifference* entries = nullptr;
  int32_t last = -1;
  int32_t capacity = 0;
};

struct DebugSegmentData {
  RecordBuffer buffer;  // complete LEDATA32 and FIXUPP32 records of the debug segments
  PendingReferences pendingReferences;  // positions from the debug buffer's start
  LabelDifferences labelDifferences;
};
extern DebugSegmentData debugSegmentData;

// What the debug-information builders hand over with a $$SYMBOLS record. A fixup of the
// field at offset within the record's bytes to symbol; a null symbol asks for the 16-bit
// selector of the symbol named before it.
struct DebugFixup {
  uint32_t offset;
  SymbolEntry* symbol;
};
// The field at offset becomes (end - start), as in LabelDifference.
struct DebugLabelDifference {
  SymbolEntry* start;
  SymbolEntry* end;
  uint32_t offset;
};

// The debug buffer and its two lists, once debug information is asked for (a second call
// keeps what they hold).
void allocDebugSegmentData();
// A $$TYPES record of length bytes at the segment's running length.
void writeTypesData(const uint8_t* bytes, uint32_t length);
// A $$SYMBOLS record at the segment's running length, with the FIXUPP32 records of its
// fixups; a label difference is settled now, or at the module end once both its ends are
// placed (never by a fixup, which would count the end from the FLAT group).
void writeSymbolsData(const uint8_t* bytes, uint32_t length, const DebugFixup* fixups, int32_t fixupCount,
                      const DebugLabelDifference* differences, int32_t differenceCount);
// The FIXUPP32 records behind the $$SYMBOLS data record of dataLength bytes whose data
// begins at dataPosition of the debug buffer.
void writeDebugFixups(const DebugFixup* fixups, int32_t count, uint32_t dataPosition, uint32_t dataLength);

// At the module end: every label difference and reference of the debug records resolved,
// and the records still in the debug buffer written to the temporary record file.
void finishDebugSegmentData();
// Back to the state at program start, for the tests.
void resetDebugSegmentData();
