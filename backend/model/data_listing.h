// The data listing's text of every data item, kept on its symbol as a chain of
// ListingTextBlocks for the listing writer, and what it asks of the static data.
#pragma once
#include <cstddef>
#include <cstdint>

struct SymbolEntry;

// Appends the text of one item of a symbol at an offset into it: a line of zeros for
// the bytes not listed before it, then the item's directive and operand.
void listDataItem(SymbolEntry* symbol, uint8_t dataType, uint32_t offset, uint32_t itemSize,
                  uint32_t repeat, const uint8_t* value, size_t valueLength);
void resetDataListing();

// From the static data: whether items of a data type are bytes copied as they are; the containing variable of a part (the part offsets added to
// the offset); the storage of a literal; the target of an address item of data type 20,
// 21 or 22 (null for 22) and its addend; the listing name of a static; word 0 plus the
// frame offset of the automatic symbol of word 1.
bool isByteBlockType(uint8_t dataType);
SymbolEntry* containingVariable(SymbolEntry* symbol, int64_t* offset);
SymbolEntry* literalSymbolOf(uint32_t number);
SymbolEntry* addressTarget(uint8_t dataType, uint32_t word0, uint32_t word1, int32_t* addend);
void giveListingName(SymbolEntry* symbol);
int32_t frameOffsetValue(uint32_t word0, uint32_t word1);
