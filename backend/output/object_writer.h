// The object module's frame: where the object file and its temporary record file live,
// the record buffer with the framing that every record shares, the fields that wait for
// a label or procedure offset, the segment numbering of the module, and the assembly of
// the object file at the end (header, then the spilled records, then those in memory).
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "omf_record_types.h"
#include "vtx.h"

struct SymbolEntry;

inline constexpr uint32_t recordBufferSize = 131072;   // the first allocation
inline constexpr uint32_t recordWindowSize = 65536;    // the buffer's use after a write
inline constexpr uint32_t recordBufferGrowth = 65536;  // while references are unresolved
// Producers flush once this many bytes or fewer remain behind a completed record.
inline constexpr uint32_t recordFlushReserve = 1030;
inline constexpr int32_t pendingReferenceCapacity = 2000;
inline constexpr int32_t pendingReferenceGrowth = 1000;
inline constexpr uint32_t maxTempDirectoryLength = 255;
inline constexpr uint32_t maxRecordIndex = 0x7FFF;  // two bytes with bit 7 of the first set
inline constexpr uint32_t maxRecordNameLength = 255;

// The writers' failures: QWEMITB message 6 with the writer's line, and message 5.
[[noreturn]] void writerInternalError(int32_t line);
[[noreturn]] void writerOutOfMemory();

// ---- Segments -------------------------------------------------------------------
enum SegmentModel : uint8_t { MODEL_PLAIN, MODEL_KJT, MODEL_ZOL };

// The fixed segment and group indexes.
enum : uint32_t {
  SEGMENT_CODE = 1,  // CODE32, ZOQCODE in the ZOL model
  SEGMENT_DATA32 = 2,
  SEGMENT_CONST32 = 3,
  SEGMENT_BSS32 = 4,
  SEGMENT_FIRST_MODEL = 5,  // KJT1 or ZOL1
};
enum : uint32_t { GROUP_DGROUP = 1, GROUP_FLAT = 2 };

struct SegmentLayout {
  uint32_t modelSegmentCount;  // KJT1-KJT3 or ZOL1-ZOL4
  uint32_t symbolsIndex;       // $$SYMBOLS; $$TYPES is the next index
  uint32_t lastFixedIndex;     // with the debug segments when they are written
  // Option 'd' came after the module began: the debug segments follow the extra ones,
  // whose indexes were given without them.
  bool debugAfterExtras = false;
};
// The model of option 'c'; qwplain has no ZOL model and takes 101 as the plain one.
SegmentModel segmentModelFor(int32_t option);
SegmentLayout segmentLayoutFor(SegmentModel model, bool debugSegments);

// The segments numbered on behind the fixed ones, in this order and without gaps.
enum ExtraSegmentGroup : uint8_t {
  EXTRA_CODE, EXTRA_DATA, EXTRA_DATA16, EXTRA_CONST16, EXTRA_BSS16, EXTRA_CODE16,
  extraSegmentGroupCount
};
struct ExtraSegments {
  uint32_t first[extraSegmentGroupCount];  // the index of each group's first segment
  uint32_t count[extraSegmentGroupCount];
};
// Numbers the groups from behind lastFixedIndex.
ExtraSegments numberExtraSegments(uint32_t lastFixedIndex,
                                  const uint32_t (&count)[extraSegmentGroupCount]);
// The index of a group's segment; QWEMITB message 6 for one the group does not have.
uint32_t extraSegmentIndex(ExtraSegmentGroup group, uint32_t position);

// ---- Static data regions --------------------------------------------------------
// DATA32 holds four regions one after another, CONST32 three, each base raised to the
// data alignment.
struct DataRegionSizes {
  uint32_t data[4];       // data-stream records, public data, statics, literal statics
  uint32_t constants[2];  // the literal pool, read-only statics
};
struct DataRegionBases {
  uint32_t data[4];       // data[0] is 0
  uint32_t constants[3];  // constants[0] is 0; [2]: constants made while generating code
};
DataRegionBases dataRegionBasesFor(const DataRegionSizes& sizes, uint32_t alignment);

// ---- The record buffer ------------------------------------------------------------
struct RecordBuffer {
  uint8_t* start = nullptr;
  uint8_t* cursor = nullptr;  // the next free byte
  uint8_t* limit = nullptr;   // the last usable byte
};
struct CodeRecordTail {
  const uint8_t* start = nullptr;
  const uint8_t* end = nullptr;
};

enum OffsetSelector : uint8_t { OFFSET_OF_LABEL = 0, OFFSET_OF_PROCEDURE = 1 };
// A field of the record buffer that waits for a label or procedure offset: resolution
// adds (offset - base) to what the field already holds.
struct PendingReference {
  uint32_t bufferOffset;  // from the buffer's start, so that the buffer may move
  SymbolEntry* symbol;
  int32_t base;
  uint8_t offsetSelector;
  uint8_t width;          // 0: a 32-bit field, otherwise an 8-bit one
};
struct PendingReferences {
  PendingReference* entries = nullptr;
  int32_t last = -1;
  int32_t capacity = 0;
};

struct ObjectWriter {
  const char* objectPath = nullptr;
  char tempDirectory[maxTempDirectoryLength + 1] = {};
  uint32_t tempDirectoryLength = 0;
  uint32_t processId = 0;
  char tempPath[maxTempDirectoryLength + 16] = {};  // directory, "\BD", process id
  VtxHandle outputHandle = -1;  // the temporary file, from the header on the object file
  const char* outputName = nullptr;  // the file that messages name
  VtxHandle tempHandle = -1;    // the temporary file once it is put aside
  // The object file, written beside the object path and put in its place when complete.
  VtxOutputFile objectFile;
  bool tempFileUsed = false;
  bool tempFileUsedAtHeader = false;
  RecordBuffer buffer;
  uint8_t* allocation = nullptr;   // where the buffer lies while the code is written
  uint32_t allocationSize = 0;
  uint8_t* headerBlock = nullptr;  // the header's own 64 KB when the code buffer is full
  uint32_t openRecord = 0;         // the position of the open record's type byte
  bool recordOpen = false;
  CodeRecordTail codeRecordTail;
  PendingReferences pendingReferences;
  SegmentModel segmentModel = MODEL_PLAIN;
  SegmentLayout layout{};
  ExtraSegments extraSegments{};
  uint32_t dataAlignment = 4;
  DataRegionBases regions{};
  int32_t extraExternalCount = 0;
};
extern ObjectWriter objectWriter;

// Remembers the object path given with option O and finds the temporary directory.
void setObjectPath(const char* path);
// The temporary directory (TMP: a quoted text, else up to the first ';'; "." when unset
// or empty; one trailing separator dropped) and the process identifier.
void findTempDirectory();

// Record framing: the type byte and a 16-bit length that endRecord fills in (the bytes
// behind it, the checksum byte 0 included). Every write is checked against the limit.
void beginRecord(uint8_t type);
void putRecordByte(uint8_t value);
void putRecordWord(uint16_t value);
void putRecordNumber(uint32_t value);  // 4 bytes, little-endian
// One byte below 128, else two with bit 7 of the first set; above maxRecordIndex is
// QWEMITB message 6.
void putRecordIndex(uint32_t index);
// The bytes that putRecordIndex takes for index.
inline uint32_t recordIndexSize(uint32_t index) { return index < 0x80 ? 1 : 2; }
// A length byte and the characters, cut to 255.
void putRecordName(const char* text, size_t length);
void endRecord();
// endRecord, then the flush rule.
void finishRecord();
// A whole record of the given contents, with the flush rule.
void writeRecord(uint8_t type, std::initializer_list<uint8_t> contents);
// The cursor's position from the buffer's start.
uint32_t recordBufferPosition();
// Flushes when recordFlushReserve bytes or fewer remain behind the cursor.
void flushRecordBufferWhenFull();

void addPendingReference(uint32_t bufferOffset, SymbolEntry* symbol, int32_t base,
                         OffsetSelector selector, bool byteField);
// Resolves the entries of a list of references whose offsets are known, into the buffer
// their positions count from; the others move down, in order.
void resolvePendingReferences(PendingReferences& list, const RecordBuffer& buffer);

// Entries reallocated to a size in bytes; message 5 when that fails.
void* reallocateEntries(void* entries, size_t bytes);
// count fresh entries; message 5 when that fails.
template <class T>
T* allocateEntries(size_t count) {
  return static_cast<T*>(reallocateEntries(nullptr, count * sizeof(T)));
}
// The buffer made growth bytes longer, its contents and the cursor's position kept.
void growBuffer(RecordBuffer& buffer, uint32_t growth);
// Appends to a list of entries, index of the last and capacity, growing it by growth.
template <class List, class Entry>
void appendToGrowingList(List& list, const Entry& entry, int32_t growth) {
  if (list.last + 1 == list.capacity) {
    int32_t capacity = list.capacity + growth;
    list.entries = static_cast<Entry*>(reallocateEntries(list.entries, size_t(capacity) * sizeof(Entry)));
    list.capacity = capacity;
  }
  list.entries[++list.last] = entry;
}

// Resolves what can be resolved; grows the buffer while references remain, otherwise
// writes it to the output (the temporary file, made on the first write).
void flushRecordBuffer();
// Writes bytes to the temporary record file, made on the first write.
void writeTempFileBytes(const uint8_t* bytes, size_t count);
// At a procedure's end: resolves what can be resolved, and keeps the labels that a
// reference still waits for beyond their procedure (labelKept).
void keepAwaitedLabels();
// Resolves every pending reference at the module end; one whose symbol was never placed
// is QWEMITB message 6.
void resolveEveryPendingReference();
// The records in memory become the code-record tail; the header is built next, in the
// rest of the buffer or in a block of its own, and the object file is opened.
void openObjectFile();
// The object file as header, spilled records and tail, put in the object path's place;
// the temporary file is removed. A run that ends before leaves the object path as it was.
void assembleObjectFile();
// An object path that names the source or one of the files it includes is refused
// (message 34) before anything is written.
void refuseInputAsObject();
// A failed open of the object file (temporary false) or of the temporary file.
[[noreturn]] void reportObjectFileError(VtxRc error, const char* fileName, bool temporary);

// Whether a defined procedure is the unit's main procedure.
bool unitDefinesMainProcedure();
// The unit's main procedure, or null.
const SymbolEntry* mainProcedure();

// The module's set-up once the symbol and data streams are read.
void beginObjectModule();
// The code records open their first record here once they exist.
void openFirstCodeRecord();
// The $$SYMBOLS and $$TYPES indexes once debug information is asked for.
void allocDebugRecordBuffers();

// Back to the state at program start, for the tests (files are closed, not removed).
void resetObjectWriter();
