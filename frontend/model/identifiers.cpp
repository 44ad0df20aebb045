#include "model/identifiers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/arena.h"
#include "base/front_end_state.h"
#include "model/declarations.h"

IdentifierTables identifierTables;

namespace {

template <typename Cell>
void allocateHeads(NameTable<Cell>& table, uint32_t bucketCount) {
  table.heads = static_cast<Cell*>(checkedCalloc(bucketCount, sizeof(Cell)));
  table.bucketCount = bucketCount;
  table.chainedCells = 0;
  // An empty head that no name has taken stays in a bucket of its own when the table grows.
  for (uint32_t i = 0; i < bucketCount; ++i) table.heads[i].hash = i;
}

template <typename Cell>
Cell* headOf(NameTable<Cell>& table, uint32_t hash) {
  return &table.heads[hash % table.bucketCount];
}

// Chains every cell behind the head of its bucket in the doubled table. The cells of old
// bucket i go to new bucket i or i + the old count, each keeping its order, so that the
// first cell of a name stays first.
template <typename Cell>
void growTable(NameTable<Cell>& table) {
  Cell* old = table.heads;
  uint32_t oldCount = table.bucketCount;
  table.retired[table.retiredCount++] = old;
  allocateHeads(table, oldCount * 2);
  for (uint32_t i = 0; i < oldCount; ++i) {
    Cell* tails[2] = {&table.heads[i], &table.heads[i + oldCount]};
    for (Cell* cell = &old[i]; cell;) {
      Cell* next = cell->next;
      // An occupied cell goes where its name is looked up; an empty one where the name
      // it was handed to will be.
      if (cell->first) cell->hash = nameHash(cell->first->name, std::strlen(cell->first->name));
      Cell*& tail = tails[cell->hash % table.bucketCount == i ? 0 : 1];
      cell->next = nullptr;
      tail->next = cell;
      tail = cell;
      ++table.chainedCells;
      cell = next;
    }
  }
}

// Past two chained cells a bucket: the chains stay short however many names there are.
// (A growth leaves the table with a little more than one chained cell a bucket.)
template <typename Cell>
void growWhenFull(NameTable<Cell>& table) {
  if (table.chainedCells > uint64_t(table.bucketCount) * 2 && table.retiredCount < tableGrowthLimit)
    growTable(table);
}

template <typename Cell>
void releaseTable(NameTable<Cell>& table) {
  std::free(table.heads);
  for (uint32_t i = 0; i < table.retiredCount; ++i) std::free(table.retired[i]);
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

template <typename Cell>
Cell* carveCell(NameTable<Cell>& table) {
  if (table.cellsUsed == cellsPerBlock) {
    table.cellBlock = permanentArray<Cell>(cellsPerBlock);
    table.cellsUsed = 0;
  }
  return &table.cellBlock[table.cellsUsed++];
}

// The search of a name in its bucket. Not found, the cell is the empty one that the
// name takes (a fresh one chained when the bucket has none), marked with its hash.
template <typename Cell>
bool findOrTakeCell(NameTable<Cell>& table, const char* text, size_t length, Cell*& cell) {
  growWhenFull(table);
  uint32_t hash = nameHash(text, length);
  if (findInBucket(headOf(table, hash), text, length, cell)) return true;
  if (cell->first) {
    cell->next = carveCell(table);
    ++table.chainedCells;
    cell = cell->next;
  }
  cell->hash = hash;
  return false;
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
  allocateHeads(identifierTables.identTable, identifierBucketCount);
  allocateHeads(identifierTables.externTable, identifierBucketCount);
  identifierTables.anonymousNameCounter = 1;
}

void releaseIdentifierTables() {
  releaseTable(identifierTables.identTable);
  releaseTable(identifierTables.externTable);
  identifierTables = IdentifierTables{};
}

// The multiplicative hash, with its bits mixed so that names which differ only in their
// last bytes spread over any bucket count, not only over a prime one.
uint32_t nameHash(const char* text, size_t length) {
  uint32_t h = 0;
  for (size_t i = 0; i < length; ++i) h = h * 65599u + uint8_t(text[i]);
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

bool lookupIdentifier(const char* text, size_t length, NameCell*& cell) {
  NameTable<NameCell>& table = identifierTables.identTable;
  return findInBucket(headOf(table, nameHash(text, length)), text, length, cell);
}

bool internIdentifier(const char* text, size_t length, NameCell*& cell, const char*& pooledText) {
  if (findOrTakeCell(identifierTables.identTable, text, length, cell)) {
    pooledText = cell->first->name;
    return true;
  }
  // A text that starts with '"' (a string literal) is pooled already.
  pooledText = (length > 0 && text[0] == '"') ? text : stringPoolCopy(text, length);
  return false;
}

bool internExternalName(const char* text, size_t length, ExternCell*& cell, const char*& pooledText) {
  if (findOrTakeCell(identifierTables.externTable, text, length, cell)) {
    pooledText = cell->first->name;
    return true;
  }
  pooledText = stringPoolCopy(text, length);
  return false;
}

NameCell* newNameCell() { return carveCell(identifierTables.identTable); }

ExternCell* newExternCell() { return carveCell(identifierTables.externTable); }

void removeExternalName(ExternName* entry) {
  if (!entry || !entry->name) return;
  NameTable<ExternCell>& table = identifierTables.externTable;
  for (ExternCell* cell = headOf(table, nameHash(entry->name, std::strlen(entry->name))); cell; cell = cell->next)
    if (cell->first == entry) cell->first = nullptr;
  *entry = ExternName{};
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

namespace {
const bool stateReleaseRegistered = registerStateRelease(releaseIdentifierTables);
}  // namespace
