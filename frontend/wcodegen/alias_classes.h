// Alias classes: what the optimizing back end is told about which stores may change
// which values. SYMB records define alias sets (symbol numbers), SYMA records alias
// classes (set numbers); a symbol record names the class that an access through the
// symbol may touch. 22 predefined sets and 23 predefined classes group the objects by
// type and the pointer-access classes 1 to 42 by the type they access; declarations
// whose address is taken, that are visible outside the unit or that are static get
// sets and classes of their own, numbered from 23 and 24 for the whole unit. At
// optimisation level 0 only the names of the pointer-access classes that the unit used
// are written.
//
// A set with more members than one record holds is written as several sets: the first
// keeps its number, the others take new ones, and every class that lists the set lists
// them all. The classes therefore wait until every set is written.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

struct IldNode;

// The names of the pointer-access classes by class number; 0 and 43 to 56 are never
// written.
inline constexpr int aliasClassNameCount = 57;
extern const char* const aliasClassNames[aliasClassNameCount];

// A count and a chain of numbers; a number added goes to the front of the chain, so
// a record lists the numbers in the reverse of the order they were added.
struct NumberCell {
  int32_t number;
  NumberCell* next;
};
struct NumberList {
  int32_t count;
  NumberCell* first;
};

// The members one SYMB or SYMA record holds.
inline constexpr int32_t numbersPerRecord = 4093;

inline constexpr int32_t firstAliasSet = 23;
inline constexpr int32_t firstAliasClass = 24;

struct AliasClassState {
  bool used[43] = {};  // by pointer-access class 1 to 42
  int32_t nextSet = firstAliasSet;
  int32_t nextClass = firstAliasClass;
  // The further sets a long set was written as, by the set's number.
  std::unordered_map<int32_t, std::vector<int32_t>> setPieces;
  // The classes that wait until every set is written, in the order they were made.
  std::vector<std::pair<int32_t, NumberList*>> waitingClasses;
};
extern AliasClassState aliasClasses;

// Marks a pointer-access class (1 to 42) as used by an indirect access.
void markAliasClassUsed(int32_t accessClass);
// The SYM records (class 32) of the used pointer-access classes, to the header stream.
void emitAliasClassNames();
// The alias sets and classes of the unit and of its declarations (which receive their
// classes), then the class names.
void emitAliasRecords();

// Adds a number to the list; no list makes one whose count is the number (an empty
// list is addNumber(nullptr, 0)).
NumberList* addNumber(NumberList* list, int32_t number);
// A SYMB or SYMA record straight into the header stream, not counted with its records;
// no list writes nothing.
void writeNumberListRecord(uint8_t opcode, int32_t number, const NumberList* list);
// Adds the symbol number of every referenced sub-symbol of the list.
void addReferencedSubSymbols(const IldNode* subSymbols, NumberList* numbers);
// Whether the containers [offset, offset + size) of two sub-symbols intersect.
bool subSymbolsOverlap(const IldNode* a, const IldNode* b);
