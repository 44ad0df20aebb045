// W-code symbol numbering.
#pragma once
#include <cstdint>

struct DeclRecord;

// Symbol numbers 1 to 42 are the pointer-access classes; the first symbol gets 43.
inline constexpr uint32_t firstSymbolNumber = 43;

struct SymbolNumbering {
  uint32_t symbolCounter = 0;
  // The static-data areas of the unit: static objects (and writeable string literals)
  // and read-only string literals longer than 16 bytes, with their label numbers and
  // running end offsets.
  int32_t staticDataLabel = 0;
  int32_t readOnlyStringLabel = 0;
  uint32_t staticDataEnd = 0;
  uint32_t readOnlyStringEnd = 0;
};
extern SymbolNumbering symbolNumbering;

void initSymbolNumbering();
// The static-data areas as a parse starts them: labels 1 and 2, both empty.
void resetStaticDataLayout();
// The next symbol number for a declaration; _Builtin functions and typedef names get
// none. (Its sub-symbols come with the symbol records.)
void assignSymbolNumber(DeclRecord* decl);
// The declaration's size from its type, and its storage marked allocated. (The layout
// of parameters and automatic objects comes with the symbol records.)
void allocateStorage(DeclRecord* decl);
