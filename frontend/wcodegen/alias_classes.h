// Alias classes: what the optimizing back end is told about which stores may change
// which values. At optimisation level 0 only the names of the pointer-access classes
// that the unit used are written.
#pragma once
#include <cstdint>

// The names of the pointer-access classes by class number; 0 and 43 to 56 are never
// written.
inline constexpr int aliasClassNameCount = 57;
extern const char* const aliasClassNames[aliasClassNameCount];

struct AliasClassState {
  bool used[43] = {};  // by pointer-access class 1 to 42
};
extern AliasClassState aliasClasses;

// Marks a pointer-access class (1 to 42) as used by an indirect access.
void markAliasClassUsed(int32_t accessClass);
// The SYM records (class 32) of the used pointer-access classes, to the header stream.
void emitAliasClassNames();
// The alias information of the unit. The alias sets and classes of the declarations
// are not built yet: this writes the class names only, as level 0 does.
void emitAliasRecords();
