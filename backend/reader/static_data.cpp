/*
 * Turns literals and DATA records into the tables that later stages read. newStaticData fills the
 * literalTable entry for a number and, for kinds that need storage, makes a symbol for it;
 * defineStaticData appends one item to the list in staticData. The two meet at aggregate literals
 * outside the pool, whose bytes pass through defineStaticData under symbol 0. Both tables are
 * globals that last until resetStaticData. The literal table can move when it grows, so a pointer
 * from literalByNumber holds only until the next literal is defined.
 */
#include "reader/static_data.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/arena.h"
#include "base/messages.h"
#include "byte_access.h"
#include "reader/module_tables.h"
#include "reader/symbol_table.h"
#include "wcode_format.h"

LiteralTable literalTable;
StaticData staticData;

namespace {

constexpr uint8_t PLACEMENT_POOL = 1;

void unsupportedData() { reportMessage(MOD_QWSYM, msg::KJT4005, 16, __LINE__, 0); }

LiteralEntry& literalSlot(int32_t number) {
  if (number >= literalTable.capacity) {
    // Room for 50 numbers beyond the one asked for keeps reallocations rare: number 7 in an empty
    // table gives 58 entries.
    int32_t capacity = number + 51;
    void* grown = std::realloc(literalTable.entries, size_t(capacity) * sizeof(LiteralEntry));
    if (!grown) reportMessage(MOD_NONE, msg::KJT4004, 16, 0, 0);
    literalTable.entries = static_cast<LiteralEntry*>(grown);
    // realloc leaves the added entries undefined. Zeroing them clears their defined flag, which
    // literalByNumber tests for numbers that were skipped.
    std::memset(static_cast<void*>(literalTable.entries + literalTable.capacity), 0,
                size_t(capacity - literalTable.capacity) * sizeof(LiteralEntry));
    literalTable.capacity = capacity;
  }
  if (number > literalTable.highestNumber) literalTable.highestNumber = number;
  return literalTable.entries[number];
}

// An integer or address literal keeps its value, sign-extended from 1 or 2 bytes.
void keepIntegerValue(LiteralEntry& entry, const uint8_t* value, size_t length, uint32_t size) {
  // Must come before the switch, whose loads read size bytes from value.
  if (length < size) unsupportedData();
  int32_t word = 0;
  switch (size) {
    // The signed casts extend the sign: the bytes ff ff of size 2 become 0xffffffff.
    case 1: word = int8_t(value[0]); break;
    case 2: word = int16_t(loadU16(value)); break;
    case 4: word = int32_t(loadU32(value)); break;
    default: unsupportedData();
  }
  storeU32(entry.value, uint32_t(word));
}

// The storage of a literal: "@CONS" in the literal pool, "@STAT" beside the static data;
// the number in hexadecimal.
SymbolEntry* literalSymbol(int32_t number, bool pool, uint8_t dataType, uint32_t size,
                           uint8_t alignment) {
  char name[24];
  int length = std::snprintf(name, sizeof name, "%s%x", pool ? "@CONS" : "@STAT", unsigned(number));
  SymbolEntry* symbol = newExternalSymbol(name, size_t(length), STORAGE_STATIC, 0);
  symbol->codeIndex = 0;
  symbol->dataType = dataType;
  symbol->size = size;
  symbol->alignment = alignment;
  symbol->literalNumber = number;
  if (pool) symbol->symbolFlags |= SYM_CONST;
  return symbol;
}

bool allZero(const uint8_t* value, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (value[i]) return false;
  return true;
}

}  // namespace

const LiteralEntry* literalByNumber(int32_t number) {
  if (number <= 0 || number >= literalTable.capacity) return nullptr;
  const LiteralEntry& entry = literalTable.entries[number];
  return entry.defined ? &entry : nullptr;
}

void newStaticData(int32_t number, uint8_t dataType, uint8_t placement, uint32_t size,
                   uint32_t count, const uint8_t* value, size_t valueLength) {
  if (number == 0) number = literalTable.highestNumber + 1;
  // Bounds the table as well, since literalSlot allocates up to whatever number it is given.
  if (number < 0 || uint32_t(number) > wcodeMaxLiteralNumber) unsupportedData();
  LiteralEntry& entry = literalSlot(number);
  // A number defined a second time keeps nothing of its first definition.
  entry = LiteralEntry{};
  entry.defined = true;
  entry.dataType = dataType;
  entry.size = size;
  entry.placement = placement;
  size_t kept = valueLength < sizeof entry.value ? valueLength : sizeof entry.value;
  switch (dataType) {
    case 1: case WDT_POINTER: case WDT_SIGNED: case WDT_UNSIGNED: case WDT_FAR_POINTER:
      keepIntegerValue(entry, value, valueLength, size);
      break;
    case WDT_FLOATING:
      if (size != 4 && size != 8 && size != 16) unsupportedData();
      std::memcpy(entry.value, value, kept);
      // The test is on the bytes, not the number: 0.0 gets a @STAT symbol, while -0.0 has its sign
      // bit set and gets a pooled @CONS one.
      entry.symbol = literalSymbol(number, !allZero(value, valueLength), dataType, size, 4);
      break;
    case WDT_STRUCTURE: case WDT_ARRAY: case WDT_UNION: case 27: case 92:
      entry.symbol = literalSymbol(number, placement == PLACEMENT_POOL, dataType, size * count,
                                   dataType == WDT_ARRAY && size > 3 ? 4 : 1);
      if (placement != PLACEMENT_POOL) {
        // Stored as the initial data of symbol 0 for the time of the call.
        SymbolEntry* saved = symbolTable.indexCount > 0 ? symbolTable.index[0] : nullptr;
        // Slot 0 must exist before it can be borrowed, even when no symbol has been defined yet.
        if (symbolTable.indexCount == 0) sizeSymbolTables(DEF_SYMBOL_COUNT, 0);
        symbolTable.index[0] = entry.symbol;
        defineStaticData(0, 0, dataType, size, count, value, valueLength);
        // Put back so that a later record of symbol 0 is not tied to this literal.
        symbolTable.index[0] = saved;
      }
      break;
    case WDT_SYMBOL_ADDRESS: case WDT_LITERAL_ADDRESS: case 22:
      entry.symbol = literalSymbol(number, true, dataType, 4, 4);
      break;
    // These get neither a symbol nor a value here; the entry is only marked defined, with zeros.
    case 23: case WDT_NULL_POINTER: break;
    default: unsupportedData();
  }
}

void defineStaticData(int32_t symbolNumber, int32_t offset, uint8_t dataType, uint32_t itemSize,
                      uint32_t repeat, const uint8_t* value, size_t valueLength) {
  auto* item = arenaNew<StaticDataItem>();
  // Slot 0 is read directly, because it holds a literal's symbol while newStaticData lends it.
  item->symbol = symbolNumber == 0 && symbolTable.indexCount > 0 ? symbolTable.index[0]
                                                                 : symbolByNumber(symbolNumber);
  item->symbolNumber = symbolNumber;
  item->offset = offset;
  item->dataType = dataType;
  item->itemSize = itemSize;
  item->repeat = repeat ? repeat : 1;
  item->value = reinterpret_cast<const uint8_t*>(arenaText(value, valueLength));
  item->valueLength = uint32_t(valueLength);
  // Appending at the tail keeps the items in the order of their records.
  if (staticData.last) staticData.last->next = item;
  else staticData.first = item;
  staticData.last = item;
}

void resetStaticData() {
  // Only the entries are on the heap; the items come from the arena, so dropping the list is
  // enough.
  std::free(literalTable.entries);
  literalTable = LiteralTable{};
  staticData = StaticData{};
}
