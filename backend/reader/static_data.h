// Static data as the reader hands it on: the literal table and the initial values of
// static variables, kept for the object writer.
#pragma once
#include <cstddef>
#include <cstdint>

struct SymbolEntry;

struct LiteralEntry {
  SymbolEntry* symbol;  // the storage that holds the literal, or null for a plain value
  uint8_t value[16];    // integers and addresses: the value sign-extended in the first word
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

// One DATA record: repeat copies of an item at an offset into a symbol.
struct StaticDataItem {
  StaticDataItem* next;
  SymbolEntry* symbol;  // null for a record of symbol 0 that ends a run of bit-fields
  int32_t symbolNumber;
  int32_t offset;
  uint32_t itemSize;
  uint32_t repeat;
  uint8_t dataType;
  const uint8_t* value;
  uint32_t valueLength;
};
struct StaticData {
  StaticDataItem* first = nullptr;
  StaticDataItem* last = nullptr;
};
extern StaticData staticData;

// Literal number (0: the next free number) of a data type, placement (1: the literal
// pool), item size, repeat count and value bytes.
void newStaticData(int32_t number, uint8_t dataType, uint8_t placement, uint32_t size,
                   uint32_t count, const uint8_t* value, size_t valueLength);
// repeat 0 counts as 1.
void defineStaticData(int32_t symbolNumber, int32_t offset, uint8_t dataType, uint32_t itemSize,
                      uint32_t repeat, const uint8_t* value, size_t valueLength);

// Back to the state at program start, for the tests.
void resetStaticData();
