// Static data of the unit: the literal table, the data symbols placed in their segments,
// their initial bytes in per-segment chains of DataChunks with the fixups of address
// initialisers, and the data listing's text of every item. The object writer and the
// listing writer read them at the end of the unit.
#pragma once
#include <cstddef>
#include <cstdint>

struct SymbolEntry;

struct LiteralEntry {
  SymbolEntry* symbol;  // the storage that holds the literal, or null for a plain value
  uint8_t value[16];    // integers and addresses: the value sign-extended in the first word;
                        // data type 23: the previous literal of the pending-size chain
  uint32_t size;
  uint8_t dataType;
  uint8_t placement;
  bool defined;
};
struct LiteralTable {
  LiteralEntry* entries = nullptr;  // by literal number
  int32_t capacity = 0;
  int32_t highestNumber = 0;
};
extern LiteralTable literalTable;
// The entry of a number, or null when no literal of that number was defined.
const LiteralEntry* literalByNumber(int32_t number);

// Where a data symbol lives (its segmentCode).
enum DataSegmentCode : uint8_t {
  SEG_DATA32 = 1,         // initialised statics
  SEG_DATA32_STAT = 2,    // "@STAT" literals stored as initialised data
  SEG_CONST32 = 3,        // read-only initialised statics
  SEG_BSS32 = 4,          // zero statics and floating literals equal to zero
  SEG_LITERAL_POOL = 5,   // "@CONS" literals (CONST32)
  SEG_GENERATED_CONSTANTS = 6,  // "@CONS" literals made while generating code (CONST32)
  SEG_BSS32_PUBLIC = 7,
  SEG_DATA32_PUBLIC = 8,
  SEG_NAMED = 10,         // a named data segment
  SEG_DATA16_STATIC = 11,
  SEG_BSS16_STATIC = 13,
  SEG_BSS16_PUBLIC = 15,
  SEG_DATA16_PUBLIC = 16,
  dataSegmentCodeCount = 17
};

struct DataFixup {
  DataFixup* next;
  SymbolEntry* target;  // null for data type 22
  int32_t addend;
  uint8_t* location;    // the 4 data bytes that the address fills
  SymbolEntry* dataSymbol;
  uint8_t far;          // a 16:16 pointer (the data symbol's data type is 25)
};
struct FixupList {
  DataFixup* first;
  DataFixup* last;
};

inline constexpr uint32_t dataChunkCapacity = 1023;
enum DataChunkKind : uint8_t { CHUNK_PLAIN = 0, CHUNK_ITERATED = 1 };
// Plain chunks hold the bytes from segmentOffset on; iterated chunks hold blocks of a
// 32-bit repeat count, a 16-bit block count (0), an 8-bit content length and the content.
struct DataChunk {
  uint8_t* lastWritten;   // one past the last byte written
  DataChunk* next;
  uint32_t segmentOffset; // of the chunk's first data byte
  uint32_t endOffset;     // the segment offset that the chunk's data reaches
  uint8_t* lastUsable;    // one past the data area
  uint8_t* nextFree;
  FixupList* fixups;
  uint8_t kind;
  uint8_t data[dataChunkCapacity];
};

// A segment that stores data: its chunk chain, the next free offset for a new symbol and
// how far initial data has been written. Zero-data segments use the allocated size only.
struct DataSegment {
  DataChunk* firstChunk;
  DataChunk* currentChunk;
  uint32_t allocatedSize;
  uint32_t writtenSize;
  const char* name;
  uint8_t nameLength;
};
// The segments of codes 1, 2, 3, 5, 7 and 8 by their code (code 4 is the symbol table's
// uninitialised-data area).
extern DataSegment segmentsByCode[dataSegmentCodeCount];
// Named data segments by the index of their name among the data segment names.
struct NamedDataSegments {
  DataSegment* segments = nullptr;
  int32_t count = 0;
};
extern NamedDataSegments namedDataSegments;
// The 16-bit segments ("SEG16_" names), a symbol's definitionValue is its index.
struct Segment16Table {
  DataSegment* segments = nullptr;
  int32_t highestIndex = -1;
  int32_t capacity = 0;
};
enum Segment16Kind : uint8_t { SEG16_DATA, SEG16_ZERO, SEG16_CONST, segment16KindCount };
extern Segment16Table segment16Tables[segment16KindCount];

// The data symbols of each segment code, and the lists of a named segment's publics and
// statics and of the 16-bit constants (some kept only for the listing).
enum DataListKind : uint8_t {
  DATA_LIST_NAMED_STATICS = dataSegmentCodeCount,
  DATA_LIST_CONST16,
  dataListCount
};
struct DataSymbolList {
  SymbolEntry** items = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
};
extern DataSymbolList dataSymbolLists[dataListCount];
extern int32_t bss32StaticCount;  // code 4 symbols, counted with or without a listing

// Listing text of a data symbol, one block after another.
struct ListingTextBlock {
  char* writePosition;
  ListingTextBlock* next;
  char* lastUsable;  // one past the text area
  char* text;
};
// The string length of a datum that is no literal or holds no NUL.
inline constexpr uint32_t noStringLength = UINT32_MAX;
// The per-symbol state that the static data keeps on a SymbolEntry.
struct DataSymbolState {
  DataChunk* firstChunk;
  ListingTextBlock* firstText;
  ListingTextBlock* currentText;
  uint32_t listedBytes;
  uint32_t stringLength = noStringLength;  // pool literals: the value's length as a C string
  int32_t listPosition;
};
DataSymbolState& dataStateOf(SymbolEntry* symbol);
const DataSymbolState* findDataState(const SymbolEntry* symbol);

// Literal number (0: the next free number) of a data type, placement (1: the literal
// pool), item size, repeat count and value bytes.
void newStaticData(int32_t number, uint8_t dataType, uint8_t placement, uint32_t size,
                   uint32_t count, const uint8_t* value, size_t valueLength);
// Bytes with the alignment at the end of a segment of the given allocated size, which
// then ends behind them; their offset. A segment (or the object's data or constant
// segment that it is a region of) past 2147483647 bytes ends the run with the size
// message.
uint32_t appendToSegment(uint32_t& allocatedSize, uint32_t alignment, uint64_t bytes);
// One DATA record: repeat copies (0 counts as 1) of an item at an offset into a symbol.
// A public datum without data of its own: a near common.
void placeNearCommon(SymbolEntry* symbol);
// A static the back end makes while generating code: in the @BSS common's storage.
void placeCompilerStatic(SymbolEntry* symbol);
// A 16-bit static without data of its own: in a 16-bit segment of uninitialised data.
void placeZeroStatic16(SymbolEntry* symbol);
// A public 16-bit datum without data of its own, placed by the symbol table: a far common.
void enterFarCommon(SymbolEntry* symbol);
void defineStaticData(int32_t symbolNumber, int32_t offset, uint8_t dataType, uint32_t itemSize,
                      uint32_t repeat, const uint8_t* value, size_t valueLength);
// The end of the unit: every literal and data place of the pending-size chain receives
// its final value.
void finishLiteralChains(uint32_t finalValue);

// From the start of the object module on, new "@CONS" literals are the constants made
// while generating code: a region of their own from offset 0, after the others.
void startGeneratedConstants();

// Back to the state at program start, for the tests.
void resetStaticData();
