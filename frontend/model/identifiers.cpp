#include "model/identifiers.h"

#include <cstdio>
#include <cstring>

#include "base/arena.h"
#include "model/declarations.h"

IdentifierTables identifierTables;

namespace {

uint32_t identifierBucket(const char* text, size_t length) {
  uint32_t h = 0;
  for (size_t i = 0; i < length; ++i) h = h * 65599u + uint8_t(text[i]);
  return h % identifierBucketCount;
}

uint32_t externalBucket(const char* text, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum += uint8_t(text[i]);
  return sum % identifierBucketCount;
}

// The stored name matches when it holds the length bytes and ends right after them.
// It is never read past its own terminator.
bool sameName(const char* stored, const char* text, size_t length) {
  if (!stored) return false;
  for (size_t i = 0; i < length; ++i)
    if (stored[i] == '\0' || stored[i] != text[i]) return false;
  return stored[length] == '\0';
}

// Walks a bucket; not found, the cell is the first empty one before the last cell,
// or else the last cell. Both tables have cells whose first entry carries a name.
template <typename Cell>
bool findInBucket(Cell* cell, const char* text, size_t length, Cell*& found) {
  Cell* empty = nullptr;
  for (;;) {
    if (cell->first && sameName(cell->first->name, text, length)) {
      found = cell;
      return true;
    }
    if (!cell->next) break;
    if (!cell->first && !empty) empty = cell;
    cell = cell->next;
  }
  found = empty ? empty : cell;
  return false;
}

// An occupied cell returned by a failed search is its bucket's last: chain a fresh one.
template <typename Cell>
Cell* freeCellAt(Cell* cell, Cell* (*newCell)()) {
  if (!cell->first) return cell;
  cell->next = newCell();
  return cell->next;
}

template <typename Cell>
Cell* carveCell(Cell*& block, uint32_t& used) {
  if (used == cellsPerBlock) {
    block = permanentArray<Cell>(cellsPerBlock);
    used = 0;
  }
  return &block[used++];
}

DeclRecord* newDeclNamed(const char* text, size_t length) {
  const char* name = stringPoolCopy(text, length);
  DeclRecord* record = newDeclRecord();
  record->name = name;
  return record;
}

}  // namespace

void initIdentifierTables() {
  identifierTables = IdentifierTables{};
  identifierTables.identTable = static_cast<NameCell*>(checkedCalloc(identifierBucketCount, sizeof(NameCell)));
  identifierTables.externTable =
      static_cast<ExternCell*>(checkedCalloc(identifierBucketCount, sizeof(ExternCell)));
  identifierTables.anonymousNameCounter = 1;
}

bool lookupIdentifier(const char* text, size_t length, NameCell*& cell) {
  return findInBucket(&identifierTables.identTable[identifierBucket(text, length)], text, length, cell);
}

bool internIdentifier(const char* text, size_t length, NameCell*& cell, const char*& pooledText) {
  if (lookupIdentifier(text, length, cell)) {
    pooledText = cell->first->name;
    return true;
  }
  cell = freeCellAt(cell, newNameCell);
  // A text that starts with '"' (a string literal) is pooled already.
  pooledText = (length > 0 && text[0] == '"') ? text : stringPoolCopy(text, length);
  return false;
}

bool internExternalName(const char* text, size_t length, ExternCell*& cell, const char*& pooledText) {
  ExternCell* head = &identifierTables.externTable[externalBucket(text, length)];
  if (findInBucket(head, text, length, cell)) {
    pooledText = cell->first->name;
    return true;
  }
  cell = freeCellAt(cell, newExternCell);
  pooledText = stringPoolCopy(text, length);
  return false;
}

NameCell* newNameCell() { return carveCell(identifierTables.nameCellBlock, identifierTables.nameCellsUsed); }

ExternCell* newExternCell() {
  return carveCell(identifierTables.externCellBlock, identifierTables.externCellsUsed);
}

ExternName* newExternNameEntry(ExternCell* cell, const char* name, bool mapFlag) {
  ExternName* entry = permanentArray<ExternName>(1);
  entry->name = name;
  entry->flags = mapFlag ? 1 : 0;
  cell->first = entry;
  return entry;
}

const char* stringPoolCopy(const char* text, size_t length) {
  // A text that would fill a whole chunk gets a block of its own (no chunk ever has
  // that much room left), and the current chunk keeps its free bytes for later texts.
  if (length >= stringPoolChunkSize - 1) return permanentCopy(text, length);
  IdentifierTables& t = identifierTables;
  if (length + 1 > t.poolFree) {
    t.poolNext = static_cast<char*>(permanentAlloc(stringPoolChunkSize, 1));
    t.poolFree = stringPoolChunkSize;
  }
  char* copy = t.poolNext;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  t.poolNext += length + 1;
  t.poolFree -= uint32_t(length + 1);
  return copy;
}

DeclRecord* newAnonymousDecl() {
  char text[16];
  int length = std::snprintf(text, sizeof text, "#%d", int(identifierTables.anonymousNameCounter++));
  return newDeclNamed(text, size_t(length));
}

DeclRecord* newNamedDecl(const char* text) { return newDeclNamed(text, std::strlen(text)); }

DeclRecord* newNameEntry(const char* text, size_t length, int16_t kind) {
  NameCell* cell = nullptr;
  const char* pooled = nullptr;
  internIdentifier(text, length, cell, pooled);
  DeclRecord* record = newDeclRecord();
  record->name = pooled;
  record->nameCell = cell;
  record->type.code = kind;
  return record;
}
