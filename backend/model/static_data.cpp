/*
 * Lays out static variables and literals in segments and keeps their bytes in chunks for the
 * object file. newStaticData numbers a literal and keeps its value in the table or gives it a
 * symbol with storage; defineStaticData takes the items of a variable, which go through defineItem
 * to be placed, listed and stored. A segment's allocatedSize is what placement has given out, its
 * writtenSize how far the stored bytes reach, and the gap between them is filled with zeros when
 * the next item is stored. Bit-fields gather in one pending word across calls, and places that
 * wait for a final size are patched by finishLiteralChains. resetStaticData returns the shared
 * state to its start.
 */
#include "model/static_data.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/arena.h"
#include "base/messages.h"
#include "byte_access.h"
#include "model/compilation_state.h"
#include "model/data_listing.h"
#include "model/frame_layout.h"
#include "model/symbol_table.h"
#include "wcode_format.h"

// The entries move when the table grows, so a pointer or reference into them holds only until the
// next new literal number.
LiteralTable literalTable;
// Indexed directly by segment code. Named and 16-bit segments have tables of their own below,
// because a code alone does not tell which of them is meant.
DataSegment segmentsByCode[dataSegmentCodeCount];
NamedDataSegments namedDataSegments;
Segment16Table segment16Tables[segment16KindCount];
DataSymbolList dataSymbolLists[dataListCount];
int32_t bss32StaticCount;

namespace {

// The placement value that sends a block literal to the pool; with another value it becomes an
// ordinary static.
constexpr uint8_t PLACEMENT_POOL = 1;
// The segment that takes new "@CONS" literals.
DataSegmentCode poolCode = SEG_LITERAL_POOL;
constexpr uint32_t iteratedThreshold = 13;  // repeated bytes above it are kept iterated
// Four bytes of repeat count, two of block count and one of content length, as putBlock writes
// them.
constexpr uint32_t blockHeaderSize = 7;
// The content length of a block is stored in one byte.
constexpr uint32_t largestBlockContent = 255;
// Both the size of the scratch buffer for a scalar and the room asked of a chunk before a plain
// item starts in it.
constexpr uint32_t plainItemRoom = 16;
constexpr uint32_t segment16Limit = 0x10000;
constexpr uint32_t segment16Reserve = 8;
constexpr int32_t segment16Growth = 50;
constexpr int32_t segment16IndexLimit = 242;
constexpr int32_t firstLiteralCapacity = 500;
constexpr int32_t announcedLiteralReserve = 51;  // entries beyond the announced count

// The argument is the source line of the failed check, which tells the many uses of this one
// message apart. Callers go on to use the value they have just tested, so they depend on this call
// not returning.
void unsupportedData(int line) { reportMessage(MOD_QWSYM, msg::KJT4005, line, 0); }
void outOfMemory() { reportMessage(MOD_NONE, msg::KJT4004, 0, 0); }

// The most bytes a static segment holds: what the target addresses.
constexpr uint64_t staticSegmentLimit = INT32_MAX;
// The widest alignment that the object writer gives a region of its segments.
constexpr uint64_t widestRegionAlignment = 16;

// The object's data segment holds the public, the other and the literal statics one after
// another, its constant segment the literal pool, the read-only statics and the constants
// of code generation: each segment's regions together stay within the limit.
constexpr DataSegmentCode segmentRegions[][3] = {
    {SEG_DATA32_PUBLIC, SEG_DATA32, SEG_DATA32_STAT},
    {SEG_LITERAL_POOL, SEG_CONST32, SEG_GENERATED_CONSTANTS},
};

// Used when a single segment is too large and when the regions that share an object segment are
// too large together.
void segmentBeyondLimit(int line) { reportMessage(MOD_QWSYM, msg::KJT4043, line, 0); }

// Adds up the regions as if each began at the widest alignment, which can overstate the end but
// not understate it. Sizes 5, 0 and 20 give 5, then nothing, then 16 + 20 = 36. The sum has 64
// bits, so three 32-bit sizes cannot wrap it.
bool regionsWithinLimit(const DataSegmentCode (&regions)[3]) {
  uint64_t end = 0;
  for (DataSegmentCode code : regions) {
    uint32_t size = segmentsByCode[code].allocatedSize;
    // An empty region takes no alignment padding either.
    if (size == 0) continue;
    end = (end + widestRegionAlignment - 1) / widestRegionAlignment * widestRegionAlignment + size;
  }
  return end <= staticSegmentLimit;
}

// The value bytes of a record; bytes that the record does not carry read as zero.
struct ItemValue {
  const uint8_t* bytes;
  size_t length;
  // Reading past the carried bytes gives zero, so callers can ask for the full item size of a
  // shortened value, or of one without bytes.
  uint8_t at(size_t i) const { return i < length ? bytes[i] : 0; }
  // The n-th little-endian group of four bytes, counted from 0. The top byte is widened to
  // unsigned first, since shifting an int of 0x80 or more by 24 would run into the sign bit.
  uint32_t word(size_t n) const {
    return at(4 * n) | at(4 * n + 1) << 8 | at(4 * n + 2) << 16 | uint32_t(at(4 * n + 3)) << 24;
  }
  // Looks at the carried bytes among the first count; a value without bytes counts as zero.
  bool zero(size_t count) const {
    for (size_t i = 0; i < count && i < length; ++i)
      if (bytes[i]) return false;
    return true;
  }
};

int32_t pendingSizeHead;  // the literal number that heads the pending-size chain
// A place in chunk data that takes the final value at the end of the unit. The address stays valid
// because chunks are arena objects that are linked together and not moved.
struct PendingPlace {
  PendingPlace* next;
  uint8_t* location;
};
PendingPlace* pendingPlaces;

// The bit-field word being gathered: its bits so far, its byte offset in the owner, the number of
// bits reached and the variable it belongs to.
struct BitFieldWord {
  uint32_t word;
  uint32_t offset;
  uint32_t bitsUsed;
  SymbolEntry* owner;
  // True while nothing is pending; the next field then starts a word at its own offset.
  bool newWord = true;
};
// Lives across calls of defineStaticData. Other items do not write it out, so the last word of a
// variable needs a later bit-field of another owner or the flush call with symbol number 0.
BitFieldWord bitField;

// The current 16-bit segment of each kind, for statics [0] and publics [1].
int32_t current16[segment16KindCount][2] = {{-1, -1}, {-1, -1}, {-1, -1}};

// A shift by the full 32 bits is undefined, hence the separate case. Three bits give 7.
uint32_t lowMask(uint32_t bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1; }

// Reads a 1-, 2- or 4-byte integer as signed whatever its declared type: a single byte 0xFF
// becomes -1. Other sizes are reported.
int32_t signExtended(ItemValue v, uint32_t size, int line) {
  switch (size) {
    case 1: return int8_t(v.at(0));
    case 2: return int16_t(v.at(0) | v.at(1) << 8);
    case 4: return int32_t(v.word(0));
    default: unsupportedData(line); return 0;
  }
}

// ---- Literal table ---------------------------------------------------------------

LiteralEntry& growLiteralTable(int32_t number) {
  // Makes sure that an entry exists for the number and returns it. The reference is good until the
  // next growth.
  if (number >= literalTable.capacity) {
    // Grows by half: number 500 in a table of 500 gives 750. The second operand matters for number
    // 1, where half rounds down to 0 and the capacity would not cover the number.
    int32_t capacity = std::max(number + number / 2, number + 1);
    // The first allocation also takes the announced literal count into account, so that a unit
    // which keeps to it needs no further reallocation.
    if (!literalTable.entries)
      capacity = std::max({capacity, firstLiteralCapacity,
                           std::min(symbolTable.announcedLiterals, int32_t(wcodeMaxLiteralNumber)) +
                               announcedLiteralReserve});
    void* grown = std::realloc(literalTable.entries, size_t(capacity) * sizeof(LiteralEntry));
    if (!grown) outOfMemory();
    literalTable.entries = static_cast<LiteralEntry*>(grown);
    // Numbers that are skipped must read as undefined, and literalByNumber tells that from a
    // zeroed entry.
    std::memset(static_cast<void*>(literalTable.entries + literalTable.capacity), 0,
                size_t(capacity - literalTable.capacity) * sizeof(LiteralEntry));
    literalTable.capacity = capacity;
  }
  if (number > literalTable.highestNumber) literalTable.highestNumber = number;
  return literalTable.entries[number];
}

// ---- Symbol lists ------------------------------------------------------------------

void appendToDataList(int kind, SymbolEntry* symbol) {
  // Appends to the list and notes the position in the symbol's data state. The capacity goes 0, 8,
  // 12, 18 and so on.
  DataSymbolList& list = dataSymbolLists[kind];
  if (list.count == list.capacity) {
    int32_t capacity = std::max(list.count + list.count / 2, 8);
    void* grown = std::realloc(list.items, size_t(capacity) * sizeof(SymbolEntry*));
    if (!grown) outOfMemory();
    list.items = static_cast<SymbolEntry**>(grown);
    list.capacity = capacity;
  }
  dataStateOf(symbol).listPosition = list.count;
  list.items[list.count++] = symbol;
}

// The list of a symbol placed under a code: some are kept only for the listing.
void enterInList(SymbolEntry* symbol, bool isPublic) {
  // The list number is the segment code, except that statics in named segments have a list apart
  // from the publics there.
  int kind = symbol->segmentCode;
  if (kind == SEG_NAMED && !isPublic) kind = DATA_LIST_NAMED_STATICS;
  // Symbols of these lists are left out when no listing is asked for; the other lists are filled
  // regardless.
  bool listingOnly = kind == SEG_DATA32_STAT || kind == SEG_CONST32 || kind == SEG_DATA16_STATIC ||
                     kind == DATA_LIST_NAMED_STATICS;
  if (!listingOnly || asmListingRequested()) appendToDataList(kind, symbol);
}

// ---- Chunks ---------------------------------------------------------------------------

DataChunk* newDataChunk(DataSegment& segment, uint8_t kind, uint32_t offset) {
  // Opens an empty chunk at a segment offset and makes it the current one. Earlier chunks stay
  // linked in order of creation but get no more bytes, since writing goes through currentChunk.
  auto* chunk = arenaNew<DataChunk>();
  chunk->kind = kind;
  chunk->segmentOffset = chunk->endOffset = offset;
  chunk->nextFree = chunk->lastWritten = chunk->data;
  chunk->lastUsable = chunk->data + dataChunkCapacity;
  if (segment.currentChunk) segment.currentChunk->next = chunk;
  else segment.firstChunk = chunk;
  segment.currentChunk = chunk;
  return chunk;
}

// Free bytes of storage, which for iterated chunks is not the number of segment bytes that can
// still be covered.
uint32_t roomOf(const DataChunk* chunk) { return uint32_t(chunk->lastUsable - chunk->nextFree); }

// The current chunk when it is of the kind, reaches the offset and has the room; else a
// new one at the offset.
DataChunk* chunkAt(DataSegment& segment, uint8_t kind, uint32_t offset, uint32_t room) {
  DataChunk* chunk = segment.currentChunk;
  // The offset test keeps a chunk contiguous: a jump in the segment offset, like a change of kind,
  // begins a new chunk.
  if (!chunk || chunk->kind != kind || chunk->endOffset != offset || roomOf(chunk) < room)
    chunk = newDataChunk(segment, kind, offset);
  return chunk;
}

// Moves past bytes that have been stored. The two counts differ for iterated data: one zero
// repeated 100 times takes 8 stored bytes and covers 100 bytes of the segment.
void advance(DataChunk* chunk, uint32_t bytes, uint64_t covered) {
  chunk->nextFree += bytes;
  chunk->lastWritten = chunk->nextFree;
  uint64_t end = chunk->endOffset + covered;
  // Segment offsets have 32 bits, so the sum is made in 64 bits and tested before it is narrowed.
  if (end > UINT32_MAX) unsupportedData(__LINE__);
  chunk->endOffset = uint32_t(end);
}

// count bytes at the end of the segment's current plain chunk, continuing in new plain
// chunks; the source gives the first ones, zeros follow.
void putPlainBytes(DataSegment& segment, const uint8_t* source, size_t sourceLength, uint32_t count) {
  DataChunk* chunk = segment.currentChunk;
  while (count) {
    // A full chunk is followed by one that starts where it ended, so a long value may be spread
    // over several chunks.
    if (!roomOf(chunk)) chunk = newDataChunk(segment, CHUNK_PLAIN, chunk->endOffset);
    uint32_t part = std::min(count, roomOf(chunk));
    // The part beyond the source is skipped rather than written, and so relies on the data of a
    // new chunk being zero. With 5 source bytes and a count of 8, 5 are copied and 3 skipped.
    size_t copied = std::min<size_t>(part, sourceLength);
    if (copied) std::memcpy(chunk->nextFree, source, copied);
    source += copied;
    sourceLength -= copied;
    advance(chunk, part, part);
    count -= part;
  }
}

// The block {repeat, 0 blocks, length, content} at the offset; the content's address.
uint8_t* putBlock(DataSegment& segment, uint32_t offset, uint32_t repeat, const uint8_t* content,
                  uint32_t length) {
  // Header and content are asked for together, because a block is not split between chunks.
  DataChunk* chunk = chunkAt(segment, CHUNK_ITERATED, offset, blockHeaderSize + length);
  uint8_t* block = chunk->nextFree;
  storeU32(block, repeat);
  storeU16(block + 4, 0);
  block[6] = uint8_t(length);
  std::memcpy(block + blockHeaderSize, content, length);
  // The stored length is added once, the covered length repeat times, widened so that the product
  // does not wrap.
  advance(chunk, blockHeaderSize + length, uint64_t(repeat) * length);
  return block + blockHeaderSize;
}

// Weighs the bytes that iteration would save. In a plain chunk one byte repeated 14 times saves 13
// and stays plain, while 15 times saves 14 and is iterated.
bool storedIterated(const DataSegment& segment, uint32_t size, uint32_t repeat) {
  if (size == 0 || size > largestBlockContent || repeat < 2) return false;
  uint64_t repeated = uint64_t(size) * (repeat - 1);
  // When the current chunk is already iterated, going on with it avoids a new chunk, so a saving
  // of 2 bytes is enough.
  bool iteratedNow = segment.currentChunk && segment.currentChunk->kind == CHUNK_ITERATED;
  return repeated > (iteratedNow ? 1 : iteratedThreshold);
}

// Zeros from the offset on, plain or as one iterated block.
void fillGap(DataSegment& segment, uint32_t offset, uint32_t gap, bool iterated) {
  // An empty gap must not open a chunk or write a block with repeat count 0.
  if (!gap) return;
  const uint8_t zero = 0;
  // The kind follows the item behind the gap, so that both can share a chunk.
  if (iterated) {
    putBlock(segment, offset, gap, &zero, 1);
    return;
  }
  // putPlainBytes writes to the current chunk whatever its kind, so a plain one is made current
  // first. A gap that fits into one chunk is not split.
  chunkAt(segment, CHUNK_PLAIN, offset, std::min(gap, dataChunkCapacity));
  putPlainBytes(segment, nullptr, 0, gap);
}

// ---- Fixups --------------------------------------------------------------------------




void addFixup(DataChunk* chunk, SymbolEntry* dataSymbol, uint8_t dataType, ItemValue value) {
  // Records that the 4 bytes at the chunk's write position need an address. It must run before
  // advance, which would move that position past the place.
  auto* fixup = arenaNew<DataFixup>();
  // Also works out the addend; the target stays null for WDT_ADDRESS_ONLY.
  fixup->target = addressTarget(dataType, value.word(0), value.word(1), &fixup->addend);
  fixup->location = chunk->nextFree;
  fixup->dataSymbol = dataSymbol;
  fixup->far = dataSymbol->dataType == WDT_FAR_POINTER;
  // The list is made with the first fixup, so chunks without addresses carry none. Appending at
  // the end keeps the fixups in the order in which they were added.
  if (!chunk->fixups) chunk->fixups = arenaNew<FixupList>();
  if (chunk->fixups->last) chunk->fixups->last->next = fixup;
  else chunk->fixups->first = fixup;
  chunk->fixups->last = fixup;
}

// Pushes at the front; the order does not matter, as the places all receive the same value.
void notePendingPlace(uint8_t* location) {
  auto* place = arenaNew<PendingPlace>();
  place->location = location;
  place->next = pendingPlaces;
  pendingPlaces = place;
}

// ---- Segments ------------------------------------------------------------------------

DataSegment& namedSegment(uint8_t segmentNumber) {
  // Finds the segment by its number and grows the table to reach it. Growth can move the table, so
  // a reference to one named segment does not outlive a call that asks for a new one.
  const SegmentName* name = segmentNameOf(segmentNumber);
  if (!name || name->kind != SegmentKind::Data) unsupportedData(__LINE__);
  if (name->index >= namedDataSegments.count) {
    int32_t count = name->index + 1;
    void* grown = std::realloc(namedDataSegments.segments, size_t(count) * sizeof(DataSegment));
    if (!grown) outOfMemory();
    namedDataSegments.segments = static_cast<DataSegment*>(grown);
    // Realloc leaves the added part undefined, and a segment has to start with no chunks and zero
    // sizes.
    std::memset(static_cast<void*>(namedDataSegments.segments + namedDataSegments.count), 0,
                size_t(count - namedDataSegments.count) * sizeof(DataSegment));
    namedDataSegments.count = count;
  }
  DataSegment& segment = namedDataSegments.segments[name->index];
  segment.name = name->name;
  return segment;
}

// Makes room for 50 more segments of one kind. The limit is tested against the highest indices of
// all kinds together.
void growSegment16Table(Segment16Table& table) {
  int32_t indices = 0;
  for (const Segment16Table& t : segment16Tables) indices += t.highestIndex;
  if (indices > segment16IndexLimit) reportMessage(MOD_QWSYM, msg::KJT4026, __LINE__, 0);
  int32_t capacity = table.capacity + segment16Growth;
  void* grown = std::realloc(table.segments, size_t(capacity) * sizeof(DataSegment));
  if (!grown) outOfMemory();
  table.segments = static_cast<DataSegment*>(grown);
  std::memset(static_cast<void*>(table.segments + table.capacity), 0,
              size_t(capacity - table.capacity) * sizeof(DataSegment));
  table.capacity = capacity;
}

// A new 16-bit segment, "SEG16_", the source-name stem and the module's 16-bit segment
// number in hexadecimal; its index.
int32_t openSegment16(Segment16Kind kind) {
  // The name counter is shared by the kinds, so two segments of one module do not get the same
  // number. With the counter at 26 the name is "SEG16_", the stem and "1a".
  Segment16Table& table = segment16Tables[kind];
  if (table.highestIndex + 1 == table.capacity) growSegment16Table(table);
  DataSegment& segment = table.segments[++table.highestIndex];
  char hex[16];
  int length = std::snprintf(hex, sizeof hex, "%x", unsigned(symbolTable.segment16Counter++));
  std::string_view stem(commandLineState.sourceNameStem, commandLineState.sourceNameStemLength);
  segment.name = joinPoolName({"SEG16_", stem, std::string_view(hex, size_t(length))});
  // The length field has one byte, so a longer name is recorded as 255.
  segment.nameLength = uint8_t(std::min<size_t>(std::strlen(segment.name), 255));
  return table.highestIndex;
}

// The current 16-bit segment of a kind for statics or publics, a new one when there is
// none or when the bytes would bring it within 8 bytes of 64 KB; true when it is new.
bool segment16For(Segment16Kind kind, bool isPublic, uint32_t bytes, int32_t* index) {
  // A reference into the table of current segments, so that opening a segment also makes it
  // current. Statics and publics of a kind do not share one.
  int32_t& current = current16[kind][isPublic];
  // At 65500 allocated bytes, 28 more give 65536 with the reserve and still fit; 29 open a new
  // segment. The alignment padding is not part of this sum.
  bool opened = current < 0 ||
                uint64_t(segment16Tables[kind].segments[current].allocatedSize) + segment16Reserve + bytes >
                    segment16Limit;
  if (opened) current = openSegment16(kind);
  *index = current;
  return opened;
}

// Indices come back from a symbol's definitionValue here, so they are tested before use.
DataSegment& segment16(Segment16Kind kind, int32_t index) {
  if (index < 0 || index > segment16Tables[kind].highestIndex) unsupportedData(__LINE__);
  return segment16Tables[kind].segments[index];
}

// Gives a symbol its offset at the end of the given size and moves that size on. Without an
// alignment the size decides, up to 4: size 2 gives 2, size 12 gives 4.
void placeAt(SymbolEntry* symbol, uint32_t& allocatedSize) {
  if (!symbol->alignment) symbol->alignment = uint8_t(std::min<uint32_t>(symbol->size, 4));
  symbol->offset = int32_t(appendToSegment(allocatedSize, symbol->alignment, symbol->size));
  symbol->placed = 1;
}

// Uninitialised data has no chunks; it is a running size, a count and, for the listing, a list.
void placeInBss32(SymbolEntry* symbol) {
  symbol->segmentCode = SEG_BSS32;
  placeAt(symbol, symbolTable.uninitialisedDataSize);
  ++bss32StaticCount;
  if (asmListingRequested()) appendToSymbolList(LIST_UNINITIALISED, symbol);
}

// Zero data outside the named segments: placed, neither stored nor listed.
void placeZeroData(SymbolEntry* symbol) {
  // A variable may have several items, and one that already has storage keeps it. The reverse does
  // not work: segmentOfPlaced reports a non-zero item for a symbol that was first placed here.
  if (symbol->placed) return;
  bool isPublic = symbol->storageClass == STORAGE_PUBLIC;
  if (symbol->symbolFlags & SYM_SEG16) {
    int32_t index;
    bool opened = segment16For(SEG16_ZERO, isPublic, symbol->size, &index);
    symbol->segmentCode = isPublic ? SEG_BSS16_PUBLIC : SEG_BSS16_STATIC;
    // The segment code names the kind, and the index kept here tells which segment of that kind it
    // is.
    symbol->definitionValue = uint16_t(index);
    placeAt(symbol, segment16(SEG16_ZERO, index).allocatedSize);
    // Publics are listed one by one. A static is listed when it opens a segment, so the list holds
    // one static for each such segment.
    if (isPublic || opened) appendToDataList(symbol->segmentCode, symbol);
    return;
  }
  if (!isPublic) return placeInBss32(symbol);
  placeNearCommon(symbol);
}



// Chooses the segment for data with contents, gives the symbol its offset and returns the segment.
// The 16-bit flag goes before a named segment, and that before the default segments.
DataSegment& placeData(SymbolEntry* symbol) {
  bool isPublic = symbol->storageClass == STORAGE_PUBLIC;
  DataSegment* segment;
  if (symbol->symbolFlags & SYM_SEG16) {
    int32_t index;
    segment16For(SEG16_DATA, isPublic, symbol->size, &index);
    symbol->segmentCode = isPublic ? SEG_DATA16_PUBLIC : SEG_DATA16_STATIC;
    symbol->definitionValue = uint16_t(index);
    segment = &segment16(SEG16_DATA, index);
  } else if (symbol->segmentNumber > 0) {
    symbol->segmentCode = SEG_NAMED;
    segment = &namedSegment(symbol->segmentNumber);
  } else {
    // A literal static arrives with SEG_DATA32_STAT already set and keeps it, unless it is public
    // or constant.
    if (isPublic) symbol->segmentCode = SEG_DATA32_PUBLIC;
    else if (symbol->symbolFlags & SYM_CONST) symbol->segmentCode = SEG_CONST32;
    else if (symbol->segmentCode != SEG_DATA32_STAT) symbol->segmentCode = SEG_DATA32;
    segment = &segmentsByCode[symbol->segmentCode];
  }
  // The name must be final before the symbol is entered and its items are listed.
  giveListingName(symbol);
  placeAt(symbol, segment->allocatedSize);
  enterInList(symbol, isPublic);
  return *segment;
}

// Repeats the choice that placeData made, from what it left in the symbol. Zero-data codes are not
// among the cases, since those segments hold no contents.
DataSegment& segmentOfPlaced(SymbolEntry* symbol) {
  switch (symbol->segmentCode) {
    case SEG_DATA32: case SEG_DATA32_STAT: case SEG_CONST32: case SEG_DATA32_PUBLIC:
      return segmentsByCode[symbol->segmentCode];
    case SEG_DATA16_STATIC: case SEG_DATA16_PUBLIC:
      return segment16(SEG16_DATA, symbol->definitionValue);
    case SEG_NAMED: return namedSegment(symbol->segmentNumber);
    default: unsupportedData(__LINE__); return segmentsByCode[0];
  }
}

// ---- Items ---------------------------------------------------------------------------

bool isZeroItem(const SymbolEntry* symbol, uint8_t dataType, uint32_t size, ItemValue value) {
  // Tells whether an item can do without stored bytes. Addresses, frame offsets and size places
  // count as non-zero whatever their bytes, because the final contents are worked out from them or
  // filled in later.
  switch (dataType) {
    case WDT_SYMBOL_ADDRESS: case WDT_LITERAL_ADDRESS: case WDT_ADDRESS_ONLY: case WDT_SIZE_PLACE:
    case WDT_FRAME_OFFSET:
      return false;
    default: break;
  }
  // From here on the type of the variable decides, not that of the item: pointers are judged by 4
  // bytes, and aggregates are stored even when they are all zeros.
  switch (symbol->dataType) {
    case WDT_FUNCTION_POINTER: case WDT_DWORD_PAIR: case WDT_POINTER: case WDT_FAR_POINTER: return value.zero(4);
    case WDT_STRUCTURE: case WDT_ARRAY: case WDT_UNION: return false;
    case WDT_FLOATING: case WDT_NULL_POINTER: return value.zero(value.length);
    default: return value.zero(size);
  }
}


// The content of a scalar item of up to 16 bytes.
void scalarContent(uint8_t dataType, uint32_t size, ItemValue value, uint8_t* out) {
  // The buffer must hold 16 bytes, and it is cleared in full so that the cases which return early
  // leave zeros behind their value.
  std::memset(out, 0, plainItemRoom);
  switch (dataType) {
    case WDT_ADDRESS_CONSTANT: case WDT_POINTER: case WDT_FAR_POINTER:
      if (size != 4) unsupportedData(__LINE__);
      storeU32(out, value.word(0));
      return;
    case WDT_SIGNED: case WDT_UNSIGNED:
      if (size != 1 && size != 2 && size != 4) unsupportedData(__LINE__);
      break;
    // Three bytes are allowed here, unlike for integers, because a pending bit-field word goes out
    // with as many bytes as its bits need.
    case WDT_UNSIGNED_BITFIELD:
      if (size < 1 || size > 4) unsupportedData(__LINE__);
      break;
    case WDT_FLOATING:
      if (size != 4 && size != 8 && size != 16) unsupportedData(__LINE__);
      break;
    case WDT_NULL_POINTER: if (size > plainItemRoom) unsupportedData(__LINE__); return;
    case WDT_FRAME_OFFSET:
      if (size != 4) unsupportedData(__LINE__);
      // Can assign a frame slot to the automatic symbol as a side effect.
      storeU32(out, uint32_t(frameOffsetValue(value.word(0), value.word(1))));
      return;
    default: unsupportedData(__LINE__);
  }
  // A value shorter than the size is filled up with zeros by at.
  for (uint32_t i = 0; i < size; ++i) out[i] = value.at(i);
}

// The content's source for the data types whose bytes are copied as they are.
ItemValue contentOf(uint8_t dataType, uint32_t size, ItemValue value, uint8_t* scratch) {
  // Blocks are used where they lie, without a copy, so their length is not bound by the 16 bytes
  // of scratch. The scalar result points into scratch and lasts as long as that buffer.
  if (isByteBlockType(dataType)) return value;
  // An empty source reads as zeros wherever it is stored.
  if (dataType == WDT_NULL_POINTER) return {nullptr, 0};
  scalarContent(dataType, size, value, scratch);
  return {scratch, size};
}

// These items leave 4 bytes to be filled later instead of having contents now.
bool needsPlace(uint8_t dataType) {
  return dataType == WDT_SYMBOL_ADDRESS || dataType == WDT_LITERAL_ADDRESS ||
         dataType == WDT_ADDRESS_ONLY || dataType == WDT_SIZE_PLACE;
}

void storeIteratedItem(DataSegment& segment, SymbolEntry* symbol, uint32_t place, uint8_t dataType,
                       uint32_t size, uint32_t repeat, ItemValue value) {
  // A block stores its content once, so there would be one location for the fixups of several
  // copies. A size place is possible, since patching that one content changes the copies alike.
  if (needsPlace(dataType) && dataType != WDT_SIZE_PLACE) unsupportedData(__LINE__);
  uint8_t scratch[plainItemRoom];
  uint8_t content[largestBlockContent] = {};
  ItemValue source = dataType == WDT_SIZE_PLACE ? ItemValue{nullptr, 0} : contentOf(dataType, size, value, scratch);
  // Copies through at to get the full item size, with zeros behind a short value.
  for (uint32_t i = 0; i < size; ++i) content[i] = source.at(i);
  uint8_t* stored = putBlock(segment, place, repeat, content, size);
  if (dataType == WDT_SIZE_PLACE) notePendingPlace(stored);
  DataSymbolState& state = dataStateOf(symbol);
  // Set after putBlock, which may have opened the chunk, and kept from the first item so that it
  // marks where the symbol begins.
  if (!state.firstChunk) state.firstChunk = segment.currentChunk;
}

// A 4-byte place that the fixup or the end of the unit fills.
void storePlace(DataSegment& segment, SymbolEntry* symbol, uint8_t dataType, ItemValue value) {
  // Takes a new chunk when fewer than 4 bytes are left: the value is later written through one
  // pointer and must not be split. The place is recorded before advance moves past it.
  DataChunk* chunk = segment.currentChunk;
  if (roomOf(chunk) < 4) chunk = newDataChunk(segment, CHUNK_PLAIN, chunk->endOffset);
  if (dataType == WDT_SIZE_PLACE) notePendingPlace(chunk->nextFree);
  else addFixup(chunk, symbol, dataType, value);
  advance(chunk, 4, 4);
}

void storePlainItem(DataSegment& segment, SymbolEntry* symbol, uint32_t place, uint8_t dataType,
                    uint32_t size, uint32_t repeat, ItemValue value) {
  // Asks for room for a scalar, which therefore stays in one chunk; longer blocks go on in further
  // chunks.
  DataChunk* chunk = chunkAt(segment, CHUNK_PLAIN, place, plainItemRoom);
  DataSymbolState& state = dataStateOf(symbol);
  if (!state.firstChunk) state.firstChunk = chunk;
  if (needsPlace(dataType)) {
    if (size != 4) unsupportedData(__LINE__);
    // Every copy is its own place with its own fixup or patch address.
    for (uint32_t i = 0; i < repeat; ++i) storePlace(segment, symbol, dataType, value);
    return;
  }
  uint8_t scratch[plainItemRoom];
  ItemValue source = contentOf(dataType, size, value, scratch);
  // Each round covers the full size, with zeros behind a shorter source.
  for (uint32_t i = 0; i < repeat; ++i)
    putPlainBytes(segment, source.bytes, std::min<size_t>(source.length, size), size);
}

// One item of a symbol at an offset into it: placed, listed and stored.
void defineItem(SymbolEntry* symbol, int64_t offset, uint8_t dataType, uint32_t size, uint32_t repeat,
                ItemValue value) {
  // Symbols of other storage classes have no data here, and their items are dropped without a
  // message.
  if (symbol->storageClass != STORAGE_PUBLIC && symbol->storageClass != STORAGE_STATIC) return;
  // An item lies inside its variable.
  if (offset < 0 || uint64_t(offset) + uint64_t(size) * repeat > symbol->size) unsupportedData(__LINE__);
  bool zero = isZeroItem(symbol, dataType, size, value);
  // Zeros in a named segment are stored like other data, so that the variable stays in the segment
  // it asked for.
  if (zero && (symbol->segmentNumber == 0 || symbol->symbolFlags & SYM_SEG16)) return placeZeroData(symbol);
  // The first item with contents places the variable; later ones go back to its segment.
  DataSegment& segment = symbol->placed ? segmentOfPlaced(symbol) : placeData(symbol);
  int64_t place = offset + symbol->offset;
  uint64_t end = uint64_t(place) + uint64_t(size) * repeat;
  if (place < 0 || end > UINT32_MAX) unsupportedData(__LINE__);
  if (asmListingRequested()) listDataItem(symbol, dataType, uint32_t(offset), size, repeat, value.bytes,
                                          value.length);
  // The listing above does not need chunks, so a run without an object file stops here and leaves
  // writtenSize as it was.
  if (!objectFileRequested()) return;
  // Decided before the gap is filled, because the gap takes the kind of the item.
  bool iterated = storedIterated(segment, size, repeat);
  // Covers alignment padding, skipped members and zero items that were not stored. With 8 bytes
  // written and an item due at 12, four zeros go first.
  if (place > int64_t(segment.writtenSize))
    fillGap(segment, segment.writtenSize, uint32_t(place - segment.writtenSize), iterated);
  if (iterated) storeIteratedItem(segment, symbol, uint32_t(place), dataType, size, repeat, value);
  else storePlainItem(segment, symbol, uint32_t(place), dataType, size, repeat, value);
  // Counts repeated bytes in full, also when they are stored as one block.
  segment.writtenSize = uint32_t(end);
}

// ---- Bit-fields ----------------------------------------------------------------------

void emitBitFieldWord(uint32_t bytes) {
  // Nothing goes out for an empty word. Otherwise the low bytes become an ordinary item of the
  // owner, with the same placing, listing and gap filling.
  if (!bytes || !bitField.owner) return;
  uint8_t word[4];
  storeU32(word, bitField.word);
  defineItem(bitField.owner, bitField.offset, WDT_UNSIGNED_BITFIELD, bytes, 1, {word, bytes});
}

// Rounds up to whole bytes: 9 bits need 2.
uint32_t pendingBytes() { return (bitField.bitsUsed + 7) / 8; }

// Writes what is pending and starts afresh. With nothing pending it writes nothing, so it can be
// called at any time.
void flushBitFields() {
  emitBitFieldWord(pendingBytes());
  bitField.word = 0;
  bitField.bitsUsed = 0;
  bitField.newWord = true;
}

// Adds one field to the pending word and writes words out as they fill up. Fields of a variable
// have to come in ascending order, because a word that has gone out is not changed again.
void packBitField(SymbolEntry* member, int64_t offset, uint32_t size, ItemValue value) {
  // From here on the offset counts from the start of the whole variable, which also becomes the
  // owner.
  SymbolEntry* owner = containingVariable(member, &offset);
  int32_t field = signExtended(value, size, __LINE__);
  uint32_t width = std::min<uint32_t>(member->bitWidth, 32);
  // Must come before the owner is replaced, or the old bits would be written into the new
  // variable.
  if (!bitField.newWord && bitField.owner != owner) flushBitFields();  // the last owner's word
  if (bitField.newWord) {
    bitField = BitFieldWord{};
    bitField.offset = uint32_t(offset);
  }
  bitField.owner = owner;
  bitField.newWord = false;
  // The distance in bits from the start of the pending word. A negative one is a field that lies
  // before it and is reported.
  int64_t shift = (offset - int64_t(bitField.offset)) * 8 + member->bitPosition;
  if (shift < 0) unsupportedData(__LINE__);
  // A field beyond the pending word: the word goes out, and a word of zeros behind it for
  // a gap of 64 bits or more (the rest of a longer gap is the item's gap).
  if (shift >= 32) {
    // Pending word at offset 0, field at offset 8: shift is 64. The pending bytes go out, offset
    // becomes 4 and shift 32; then a zero word goes out, offset becomes 8 and shift 0.
    emitBitFieldWord(pendingBytes());
    bitField.word = 0;
    bitField.offset += 4;
    shift -= 32;
    if (shift >= 32) {
      emitBitFieldWord(4);
      bitField.offset += uint32_t(4 * (shift / 32));
      shift %= 32;
    }
  }
  uint32_t end = uint32_t(shift) + width;
  // The sign bits of a negative field spill above it and are masked off below. For -1 with width 3
  // at shift 5, bits 5 to 31 are set and lowMask(8) leaves 5 to 7.
  bitField.word |= uint32_t(field) << shift;
  if (end < 32) {
    bitField.word &= lowMask(end);
    bitField.bitsUsed = end;
    return;
  }
  // The word is full. A field with shift 28 and width 8 ends at 36: its low 4 bits are in this
  // word, and its upper 4 start the next one with bitsUsed at 4.
  emitBitFieldWord(4);
  bitField.offset += 4;
  bitField.bitsUsed = end - 32;
  bitField.word = end == 32 ? 0 : uint32_t(int64_t(field) >> (32 - shift)) & lowMask(end - 32);
  // A field that ends exactly at bit 32 leaves nothing pending, so the next one may begin at any
  // offset.
  bitField.newWord = end == 32;
}

// The type alone is not enough; the symbol must also be a part of a variable.
bool isBitField(const SymbolEntry* symbol) {
  return symbol->isPart &&
         (symbol->dataType == WDT_SIGNED_BITFIELD || symbol->dataType == WDT_UNSIGNED_BITFIELD);
}

// Slot 0 is lent to a literal while newBlockLiteral defines its data; otherwise a null result
// makes defineStaticData flush the bit-fields.
SymbolEntry* symbolZero() { return symbolTable.indexCount > 0 ? symbolTable.index[0] : nullptr; }

// ---- Literals ------------------------------------------------------------------------

void keepIntegerValue(LiteralEntry& entry, ItemValue value, uint32_t size) {
  // Widens to 4 bytes with the sign: a byte 0xFF is kept as 0xFFFFFFFF. An integer literal has a
  // value but no symbol.
  storeU32(entry.value, uint32_t(signExtended(value, size, __LINE__)));
}

// The storage of a literal: "@CONS" in the literal pool, "@STAT" elsewhere; the number
// from the generated-name counter in hexadecimal.
SymbolEntry* literalSymbol(int32_t number, bool pool, uint8_t dataType, uint64_t size, uint8_t alignment) {
  // The size was multiplied in 64 bits and is tested before it goes into 32. With the counter at
  // 31 a pool literal is called "@CONS1f".
  if (size > UINT32_MAX) unsupportedData(__LINE__);
  char name[24];
  int length = std::snprintf(name, sizeof name, "%s%x", pool ? "@CONS" : "@STAT",
                             unsigned(symbolTable.generatedNameCounter++));
  SymbolEntry* symbol = newExternalSymbol(name, size_t(length), STORAGE_STATIC, 0);
  symbol->definedName = symbol->name;
  symbol->codeIndex = 0;
  symbol->dataType = dataType;
  symbol->size = uint32_t(size);
  symbol->alignment = alignment;
  symbol->literalNumber = number;
  if (pool) {
    symbol->symbolFlags |= SYM_CONST;
    // The pool of this moment; literals made after startGeneratedConstants get the other code.
    symbol->segmentCode = poolCode;
  }
  return symbol;
}

// Marks the symbol as placed and lists it. Callers give the offset and store the bytes afterwards.
void enterPoolLiteral(SymbolEntry* symbol, ItemValue value, uint32_t size, uint32_t count) {
  symbol->placed = 1;
  appendToDataList(poolCode, symbol);
  if (asmListingRequested()) listDataItem(symbol, symbol->dataType, 0, size, count, value.bytes, value.length);
}

// The pool place of a 4-byte aligned literal; with an object file the chunk that takes it.
DataChunk* placeInPool(SymbolEntry* symbol) {
  // Reserves padding and literal in one step and returns the chunk with its write position at the
  // literal, or null without an object file. The caller must store the bytes and advance over
  // them.
  DataSegment& pool = segmentsByCode[poolCode];
  uint32_t offset = pool.allocatedSize;
  symbol->offset = int32_t(appendToSegment(pool.allocatedSize, 4, symbol->size));
  // The whole range is filled here and by the caller, so a later item must not take it for a gap.
  pool.writtenSize = pool.allocatedSize;
  uint32_t pad = uint32_t(symbol->offset) - offset;
  DataChunk* chunk = nullptr;
  if (objectFileRequested()) {
    // At pool size 5 the pad is 3, and room is asked for both, so that padding and literal lie in
    // the same chunk.
    chunk = chunkAt(pool, CHUNK_PLAIN, offset, pad + symbol->size);
    advance(chunk, pad, pad);
    dataStateOf(symbol).firstChunk = chunk;
  }
  return chunk;
}

void newFloatingLiteral(LiteralEntry& entry, int32_t number, uint32_t size, ItemValue value) {
  if (size != 4 && size != 8 && size != 16) unsupportedData(__LINE__);
  // The table keeps the bytes too, whether or not an object file is written.
  for (uint32_t i = 0; i < size; ++i) entry.value[i] = value.at(i);
  // A zero is kept in the @BSS common's storage only while the commons are not numbered.
  bool zero = value.zero(size) && poolCode == SEG_LITERAL_POOL;
  entry.symbol = literalSymbol(number, !zero, WDT_FLOATING, size, 4);
  // The test is on bytes, so negative zero, with its sign bit set, goes to the pool.
  if (zero) return placeInBss32(entry.symbol);
  enterPoolLiteral(entry.symbol, value, size, 1);
  if (DataChunk* chunk = placeInPool(entry.symbol)) {
    std::memcpy(chunk->nextFree, entry.value, size);
    advance(chunk, size, size);
  }
}

void newAddressLiteral(LiteralEntry& entry, int32_t number, uint8_t dataType, ItemValue value) {
  entry.symbol = literalSymbol(number, true, dataType, 4, 4);
  enterPoolLiteral(entry.symbol, value, 4, 1);
  if (DataChunk* chunk = placeInPool(entry.symbol)) {
    // The fixup takes the write position, so it comes before advance. The 4 bytes themselves are
    // left for the fixup.
    addFixup(chunk, entry.symbol, dataType, value);
    advance(chunk, 4, 4);
  }
}

// count copies of size bytes at the segment's size, aligned for the symbol.
void storeLiteralBytes(SymbolEntry* symbol, DataSegment& segment, uint32_t size, uint32_t count,
                       ItemValue value) {
  // Like placeInPool, but for any alignment, for contents of several chunks and for repeated data.
  uint32_t offset = segment.allocatedSize;
  symbol->offset = int32_t(appendToSegment(segment.allocatedSize, symbol->alignment, uint64_t(size) * count));
  segment.writtenSize = segment.allocatedSize;
  uint32_t pad = uint32_t(symbol->offset) - offset;
  if (!objectFileRequested()) return;
  bool iterated = storedIterated(segment, size, count);
  // Padding takes a block of 8 bytes, the header and one zero. Asking for both blocks at once puts
  // them in one chunk, which is then the symbol's first.
  if (iterated) chunkAt(segment, CHUNK_ITERATED, offset, (pad ? 8 : 0) + blockHeaderSize + size);
  else chunkAt(segment, CHUNK_PLAIN, offset, pad + 1);
  fillGap(segment, offset, pad, iterated);
  // Taken after the padding and before the contents, which may run on into further chunks.
  dataStateOf(symbol).firstChunk = segment.currentChunk;
  if (iterated) {
    uint8_t content[largestBlockContent];
    for (uint32_t i = 0; i < size; ++i) content[i] = value.at(i);
    putBlock(segment, uint32_t(symbol->offset), count, content, size);
    return;
  }
  // Repeats too small to iterate, or items too long for a block, are written out copy by copy.
  for (uint32_t i = 0; i < count; ++i) putPlainBytes(segment, value.bytes, std::min<size_t>(value.length, size), size);
}

// Packs 16-bit constants into segments of their own kind. The test allows a segment to fill up to
// exactly 64 KB: at 65530 bytes with alignment 1, a size of 6 fits and 7 opens a new segment.
void newConstant16(SymbolEntry* symbol, uint32_t size, uint32_t count, ItemValue value) {
  int32_t& current = current16[SEG16_CONST][0];
  uint64_t padded = current < 0 ? 0
                                : segment16(SEG16_CONST, current).allocatedSize +
                                      paddingFor(segment16(SEG16_CONST, current).allocatedSize, symbol->alignment);
  if (current < 0 || padded + symbol->size > segment16Limit) current = openSegment16(SEG16_CONST);
  symbol->definitionValue = uint16_t(current);
  symbol->placed = 1;
  if (asmListingRequested()) {
    appendToDataList(DATA_LIST_CONST16, symbol);
    listDataItem(symbol, symbol->dataType, 0, size, count, value.bytes, value.length);
  }
  storeLiteralBytes(symbol, segment16(SEG16_CONST, current), size, count, value);
}

// A literal of the pool is stored directly; another one is defined as if it were a static variable
// of the program.
void newBlockLiteral(LiteralEntry& entry, int32_t number, uint8_t dataType, uint8_t placement,
                     uint32_t size, uint32_t count, ItemValue value) {
  uint8_t alignment = dataType == WDT_ARRAY && size > 3 ? 4 : 1;
  bool pool = placement == PLACEMENT_POOL;
  SymbolEntry* symbol = literalSymbol(number, pool, dataType, uint64_t(size) * count, alignment);
  entry.symbol = symbol;
  if (pool) {
    // The bytes past the value are zero, so a value shorter than its item ends in a NUL.
    size_t length = strnlen(reinterpret_cast<const char*>(value.bytes), std::min<size_t>(value.length, size));
    // The length is noted when a NUL ends the text within the item: "ab" in 3 bytes has length 2,
    // while "ab" in 2 bytes has no terminator and gets noStringLength.
    dataStateOf(symbol).stringLength = length < size ? uint32_t(length) : noStringLength;
    if (dataType == WDT_STRING16) return newConstant16(symbol, size, count, value);
    enterPoolLiteral(symbol, value, size, count);
    return storeLiteralBytes(symbol, segmentsByCode[poolCode], size, count, value);
  }
  symbol->segmentCode = SEG_DATA32_STAT;
  if (dataType == WDT_STRING16) symbol->symbolFlags |= SYM_SEG16;
  // The loan of slot 0 needs an index table, which may not exist yet.
  if (symbolTable.indexCount == 0) sizeSymbolTables(DEF_SYMBOL_COUNT, 0);
  SymbolEntry* saved = symbolTable.index[0];
  // The literal has no symbol number, so it stands in slot 0 during the call, where
  // defineStaticData finds it under number 0. The old entry must come back, or the next flush call
  // would define data instead.
  symbolTable.index[0] = symbol;
  defineStaticData(0, 0, dataType, size, count, value.bytes, value.length);
  symbolTable.index[0] = saved;
}

// ---- Portions of listing text ----------------------------------------------------------

}  // namespace

// Reserves bytes behind the padding and returns where they start. From size 5 with alignment 4, 8
// bytes start at 8 and leave the size at 13.
uint32_t appendToSegment(uint32_t& allocatedSize, uint32_t alignment, uint64_t bytes) {
  uint64_t start = uint64_t(allocatedSize) + paddingFor(allocatedSize, alignment);
  if (start + bytes > staticSegmentLimit) segmentBeyondLimit(__LINE__);
  // The new size is stored before the region check, because that check reads the sizes from the
  // segments and this may be one of them.
  allocatedSize = uint32_t(start + bytes);
  for (const auto& regions : segmentRegions)
    if (!regionsWithinLimit(regions)) segmentBeyondLimit(__LINE__);
  return uint32_t(start);
}

// Types whose bytes are taken as they are, at any length.
bool isByteBlockType(uint8_t dataType) {
  return isAggregateDataType(dataType) || dataType == WDT_STRING || dataType == WDT_STRING16;
}

// The containing variable of a part, the part offsets added to the offset.
SymbolEntry* containingVariable(SymbolEntry* symbol, int64_t* offset) {
  // A part at 4 within a part at 8 adds 12. A chain longer than the highest symbol number must run
  // in a circle, so the depth test ends it.
  for (int depth = 0; symbol->isPart; ++depth) {
    if (!symbol->related || depth > symbolTable.highestNumber) unsupportedData(__LINE__);
    *offset += symbol->offset;
    symbol = symbol->related;
  }
  return symbol;
}

// Integer and null literals live in the table without storage, so asking for their symbol is
// reported.
SymbolEntry* literalSymbolOf(uint32_t number) {
  const LiteralEntry* literal = literalByNumber(int32_t(number));
  if (!literal || !literal->symbol) unsupportedData(__LINE__);
  return literal->symbol;
}

// The target of an address item and its addend.
SymbolEntry* addressTarget(uint8_t dataType, uint32_t word0, uint32_t word1, int32_t* addend) {
  // Word 0 is a signed addend and word 1 the number of a symbol or literal. A part is replaced by
  // its variable: addend 2 to a part at offset 8 gives the variable and 10.
  int64_t sum = int32_t(word0);
  SymbolEntry* target = nullptr;
  if (dataType == WDT_SYMBOL_ADDRESS) {
    target = symbolByNumber(int32_t(word1));
    if (!target) unsupportedData(__LINE__);
    target = containingVariable(target, &sum);
    // Set on the variable, not on the part, since that is the symbol the fixup names.
    target->symbolFlags2 |= SYM2_ADDRESS_TAKEN;
  } else if (dataType == WDT_LITERAL_ADDRESS) {
    target = literalSymbolOf(word1);
  }
  *addend = int32_t(uint32_t(sum));
  return target;
}

// Puts the symbol number before a static's name, so that equal names stay apart: "count" with
// number 26 becomes "@1acount". The test for '@' leaves literal names alone and makes a second
// call harmless.
void giveListingName(SymbolEntry* symbol) {
  if (symbol->storageClass != STORAGE_STATIC || symbol->name[0] == '@') return;
  char hex[16];
  int length = std::snprintf(hex, sizeof hex, "%x", unsigned(symbol->number));
  symbol->name = joinPoolName({"@", std::string_view(hex, size_t(length)),
                               symbol->definedName ? symbol->definedName : ""});
}

// value word 0 plus the frame offset of the automatic symbol of value word 1, which gets
// a slot when it has none; its procedure is flagged.
int32_t frameOffsetValue(uint32_t word0, uint32_t word1) {
  SymbolEntry* local = symbolByNumber(int32_t(word1));
  if (!local) unsupportedData(__LINE__);
  // The offset is read below, so the slot has to be there first.
  if (!local->placed) assignFrameSlot(local);
  if (local->related) local->related->procFlags |= PROC_ATTRIBUTE;
  return int32_t(word0 + uint32_t(local->offset));
}

// The state is made on first use, so symbols without static data carry none.
DataSymbolState& dataStateOf(SymbolEntry* symbol) {
  if (!symbol->dataState) symbol->dataState = arenaNew<DataSymbolState>();
  return *symbol->dataState;
}

// The reading counterpart of dataStateOf: it returns null instead of making a state.
const DataSymbolState* findDataState(const SymbolEntry* symbol) { return symbol->dataState; }

// Gives null for numbers outside the table and for entries that were not defined. The pointer
// holds until the table grows.
const LiteralEntry* literalByNumber(int32_t number) {
  if (number <= 0 || number >= literalTable.capacity) return nullptr;
  const LiteralEntry& entry = literalTable.entries[number];
  return entry.defined ? &entry : nullptr;
}

// Defines a literal by number. Integers stay in the table, while floating values, addresses and
// blocks get a symbol with storage.
void newStaticData(int32_t number, uint8_t dataType, uint8_t placement, uint32_t size,
                   uint32_t count, const uint8_t* value, size_t valueLength) {
  // Number 0 asks for the next one after the highest used.
  if (number == 0) number = literalTable.highestNumber + 1;
  if (number < 0 || uint32_t(number) > wcodeMaxLiteralNumber) unsupportedData(__LINE__);
  LiteralEntry& entry = growLiteralTable(number);
  // A number that is defined again starts from an empty entry.
  entry = LiteralEntry{};
  entry.defined = true;
  entry.dataType = dataType;
  entry.size = size;
  entry.placement = placement;
  ItemValue bytes{value, value ? valueLength : 0};
  switch (dataType) {
    case WDT_ADDRESS_CONSTANT: case WDT_POINTER: case WDT_SIGNED: case WDT_UNSIGNED: case WDT_FAR_POINTER:
      return keepIntegerValue(entry, bytes, size);
    case WDT_FLOATING: return newFloatingLiteral(entry, number, size, bytes);
    case WDT_STRUCTURE: case WDT_ARRAY: case WDT_UNION: case WDT_STRING: case WDT_STRING16:
      return newBlockLiteral(entry, number, dataType, placement, size, count ? count : 1, bytes);
    case WDT_SYMBOL_ADDRESS: case WDT_LITERAL_ADDRESS: case WDT_ADDRESS_ONLY:
      return newAddressLiteral(entry, number, dataType, bytes);
    case WDT_SIZE_PLACE:
      // Until the final value is known, the entry's value holds the number of the previous head.
      // After literals 5 and 9 the head is 9, entry 9 links to 5 and entry 5 to 0.
      storeU16(entry.value, uint16_t(pendingSizeHead));
      pendingSizeHead = number;
      return;
    case WDT_NULL_POINTER: return;
    default: unsupportedData(__LINE__);
  }
}

// Takes one item of a variable. Number 0 means the literal lent to slot 0 or, with that slot
// empty, that the pending bit-fields are to be written.
void defineStaticData(int32_t symbolNumber, int32_t offset, uint8_t dataType, uint32_t itemSize,
                      uint32_t repeat, const uint8_t* value, size_t valueLength) {
  ItemValue bytes{value, value ? valueLength : 0};
  if (repeat == 0) repeat = 1;
  SymbolEntry* symbol = symbolNumber == 0 ? symbolZero() : symbolByNumber(symbolNumber);
  if (symbolNumber == 0 && !symbol) return flushBitFields();
  if (!symbol) unsupportedData(__LINE__);
  // Bit-fields branch off before the part is resolved, because packing needs the member's own bit
  // position and width.
  if (isBitField(symbol)) return packBitField(symbol, offset, itemSize, bytes);
  int64_t place = offset;
  symbol = containingVariable(symbol, &place);
  // An item without a type stands for the whole variable, so the offset of a part no longer
  // counts.
  if (dataType == WDT_NONE) {
    place = 0;
    dataType = symbol->dataType;
    itemSize = symbol->size;
    repeat = 1;
  }
  defineItem(symbol, place, dataType, itemSize, repeat, bytes);
}

// Gives the final value to the literals and data places that wait for it. It has to run before the
// chunks are written out, as it changes bytes inside them.
void finishLiteralChains(uint32_t finalValue) {
  // A bound on the steps, so that a chain which closes on itself still ends.
  int32_t links = literalTable.highestNumber;
  for (int32_t number = pendingSizeHead; number > 0 && number < literalTable.capacity && links-- > 0;) {
    LiteralEntry& entry = literalTable.entries[number];
    // The link shares its bytes with the value, so it is read before the value overwrites it.
    number = int16_t(loadU16(entry.value));
    storeU32(entry.value, finalValue);
    entry.dataType = WDT_UNSIGNED;
    entry.size = 4;
  }
  // Both chains are emptied, and a second call finds nothing to patch.
  pendingSizeHead = 0;
  for (PendingPlace* place = pendingPlaces; place; place = place->next) storeU32(place->location, finalValue);
  pendingPlaces = nullptr;
}

// From here on pool literals go to the segment of generated constants, and a floating zero is
// stored there too instead of in uninitialised data. The switch lasts until resetStaticData.
void startGeneratedConstants() { poolCode = SEG_GENERATED_CONSTANTS; }

// Frees the arrays that were grown with realloc. Chunks, fixups and pending places came from the
// arena and are merely dropped here.
void resetStaticData() {
  poolCode = SEG_LITERAL_POOL;
  std::free(literalTable.entries);
  literalTable = LiteralTable{};
  for (DataSegment& segment : segmentsByCode) segment = DataSegment{};
  std::free(namedDataSegments.segments);
  namedDataSegments = NamedDataSegments{};
  for (Segment16Table& table : segment16Tables) {
    std::free(table.segments);
    table = Segment16Table{};
  }
  // An index left over from the last unit would point into a freed segment table.
  for (auto& current : current16) current[0] = current[1] = -1;
  for (DataSymbolList& list : dataSymbolLists) {
    std::free(list.items);
    list = DataSymbolList{};
  }
  bss32StaticCount = 0;
  pendingSizeHead = 0;
  pendingPlaces = nullptr;
  // Bits still pending are discarded, not written.
  bitField = BitFieldWord{};
  resetDataListing();
}

// A near common is a COMDEF of its own, reached through its own index: no segment
// holds it, and the sizes of several are never added up.
void placeNearCommon(SymbolEntry* symbol) {
  // A second call would enter the symbol twice in the list.
  if (symbol->placed) return;
  symbol->segmentCode = SEG_BSS32_PUBLIC;
  if (!symbol->alignment) symbol->alignment = uint8_t(std::min<uint32_t>(symbol->size, 4));
  symbol->offset = 0;
  symbol->placed = 1;
  appendToDataList(SEG_BSS32_PUBLIC, symbol);
}

// Sets the code and the list entry; size, offset and the placed mark are left as they are.
void enterFarCommon(SymbolEntry* symbol) {
  symbol->segmentCode = SEG_BSS16_PUBLIC;
  appendToDataList(SEG_BSS16_PUBLIC, symbol);
}

// There is no test for an earlier placement, so a second call for the same symbol would reserve
// its size again.
void placeCompilerStatic(SymbolEntry* symbol) {
  if (!symbol->alignment) symbol->alignment = uint8_t(std::min<uint32_t>(symbol->size, 4));
  placeInBss32(symbol);
}

// The symbol must have SYM_SEG16 set beforehand; the flag, not this name, leads to a 16-bit
// segment.
void placeZeroStatic16(SymbolEntry* symbol) { placeZeroData(symbol); }
