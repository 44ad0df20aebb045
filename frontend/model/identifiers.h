// The identifier table and the external-name table, and the string pool of name texts.
#pragma once
#include <cstddef>
#include <cstdint>

struct DeclRecord;

struct NameCell {
  DeclRecord* first;  // the newest declaration of the name; none: the cell is empty
  NameCell* next;     // the next cell of the bucket
};

struct ExternName {
  DeclRecord* owner;
  const char* name;   // pooled
  uint8_t flags;      // bit 0: set by #pragma map
};

struct ExternCell {
  ExternName* first;
  ExternCell* next;
};

inline constexpr uint32_t identifierBucketCount = 4231;
inline constexpr uint32_t cellsPerBlock = 100;
inline constexpr uint32_t stringPoolChunkSize = 4095;

struct IdentifierTables {
  NameCell* identTable = nullptr;     // one head cell per bucket
  ExternCell* externTable = nullptr;
  NameCell* nameCellBlock = nullptr;  // the block that fresh cells are carved from
  uint32_t nameCellsUsed = cellsPerBlock;
  ExternCell* externCellBlock = nullptr;
  uint32_t externCellsUsed = cellsPerBlock;
  char* poolNext = nullptr;           // the string pool's current chunk
  uint32_t poolFree = 0;
  uint32_t anonymousNameCounter = 0;
};
extern IdentifierTables identifierTables;

void initIdentifierTables();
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
// A terminated copy of length bytes that lives until the end of the run.
const char* stringPoolCopy(const char* text, size_t length);
// Records with a generated ("#1", "#2" ...) or a given name, entered in no table.
DeclRecord* newAnonymousDecl();
DeclRecord* newNamedDecl(const char* text);
