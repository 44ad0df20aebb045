// The identifier table and the external-name table, and the string pool of name texts.
#pragma once
#include <cstddef>
#include <cstdint>

struct DeclRecord;

struct NameCell {
  DeclRecord* first;  // the newest declaration of the name; none: the cell is empty
  NameCell* next;     // the next cell of the bucket
  uint32_t hash;      // of the name the cell was last handed to: its bucket when the table grows
};

struct ExternName {
  DeclRecord* owner;
  const char* name;   // pooled
  uint8_t flags;      // bit 0: set by #pragma map
};

struct ExternCell {
  ExternName* first;
  ExternCell* next;
  uint32_t hash;
};

inline constexpr uint32_t identifierBucketCount = 4231;  // at start-up; each growth doubles it
inline constexpr uint32_t cellsPerBlock = 100;
inline constexpr uint32_t stringPoolChunkSize = 4095;
// 4231 doubled 19 times is the largest bucket count that 32 bits hold.
inline constexpr uint32_t tableGrowthLimit = 19;

// A bucket is its head cell followed by a chain of carved cells. Cells never move:
// when the chained cells outnumber twice the buckets, the table doubles, every cell (the
// old head cells too) is chained anew into the bucket of its hash, and the old head array
// stays as it is, retired but alive.
template <typename Cell>
struct NameTable {
  Cell* heads = nullptr;
  uint32_t bucketCount = 0;
  uint32_t chainedCells = 0;  // the cells chained behind the heads
  Cell* retired[tableGrowthLimit] = {};
  uint32_t retiredCount = 0;
  Cell* cellBlock = nullptr;  // the block that fresh cells are carved from
  uint32_t cellsUsed = cellsPerBlock;
};

struct IdentifierTables {
  NameTable<NameCell> identTable;
  NameTable<ExternCell> externTable;
  char* poolNext = nullptr;           // the string pool's current chunk
  uint32_t poolFree = 0;
  uint32_t anonymousNameCounter = 0;
};
extern IdentifierTables identifierTables;

void initIdentifierTables();
// Frees the head arrays (the current and the retired ones) for a test's next start.
void releaseIdentifierTables();
// The hash of a name; a table's bucket is the hash modulo its bucket count.
uint32_t nameHash(const char* text, size_t length);
// The lookups return found; not found, the cell is an empty one of the name's bucket,
// or else the bucket's last cell. The text need not be terminated.
bool lookupIdentifier(const char* text, size_t length, NameCell*& cell);
// Not found: the cell is empty (a fresh one chained when needed) and the pooled text a
// copy, except for a text starting with '"', which is pooled already. The caller
// enters the new declaration.
bool internIdentifier(const char* text, size_t length, NameCell*& cell, const char*& pooledText);
// A new record of the given kind for an interned name, not yet linked into its cell.
DeclRecord* newNameEntry(const char* text, size_t length, int16_t kind);
// The same on externTable; a new name is always copied.
bool internExternalName(const char* text, size_t length, ExternCell*& cell, const char*& pooledText);
NameCell* newNameCell();
ExternCell* newExternCell();
// Enters a new entry as the cell's first; the caller sets its owner.
ExternName* newExternNameEntry(ExternCell* cell, const char* name, bool mapFlag);
// Takes the entry out of the external-name table (its cell becomes empty) and clears it.
void removeExternalName(ExternName* entry);
// A terminated copy of length bytes that lives until the end of the run.
const char* stringPoolCopy(const char* text, size_t length);
// Records with a generated ("#1", "#2" ...) or a given name, entered in no table.
DeclRecord* newAnonymousDecl();
DeclRecord* newNamedDecl(const char* text);
