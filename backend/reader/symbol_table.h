// The back end's symbol table as the reader fills it: symbols and type entries by
// their W-code numbers, the number lists, the segment names, labels and the symbols
// the back end makes itself.
#pragma once
#include <cstddef>
#include <cstdint>

#include "model/symbol_entry.h"

// What a symbol definition record (SYM, FmtSymbolDef or FmtSymbolName) gives.
struct SymbolDefinition {
  int32_t number;
  const char* name;     // null for none
  size_t nameLength;
  uint32_t size;
  int32_t related;      // the related symbol; for a part its containing symbol
  uint32_t flags;
  uint32_t flags2;
  int32_t offset;       // parts: the offset within the containing symbol
  uint8_t dataType;
  uint8_t storageClass;
  uint8_t alignment;
  uint8_t segmentNumber;
  bool isPart;
  uint16_t bitPosition; // bit-field parts
  uint16_t bitWidth;
};

struct SymbolTable {
  SymbolEntry** index = nullptr;  // by number
  int32_t indexCount = 0;         // numbers below it may be defined
  int32_t highestNumber = 0;
  TypeEntry** types = nullptr;
  int32_t typeCount = 0;
  int32_t announcedSymbols = 0;
  int32_t announcedTypes = 0;
  int32_t announcedLiterals = 0;
  int32_t largestLabelCount = 0;
  SymbolEntry** labels = nullptr;  // this procedure's, by label number
  int32_t labelCapacity = 0;
  int32_t labelBase = 0;
  int32_t highestLabel = 0;
  SymbolEntry* labelList = nullptr;
  uint16_t generatedNameCounter = 0;
  uint8_t largestAlignment = 1;
  SymbolEntry* thunkCall = nullptr;    // "__KJT3216"
  SymbolEntry* thunkProlog = nullptr;  // "__KJTThunkProlog"
};
extern SymbolTable symbolTable;

// The numbered lists of SYMA and SYMB records.
struct NumberList {
  const int32_t* numbers;
  int32_t count;
};
struct NumberLists {
  NumberList* lists = nullptr;
  int32_t capacity = 0;
};
extern NumberLists numberListsA, numberListsB;

// The segment names of INFO attribute records: data and code segments share one
// 1-based numbering; each number maps to its kind's table and its index there.
enum class SegmentKind : uint8_t { None, Data, Code };
struct SegmentName {
  SegmentKind kind;
  int32_t index;  // in its kind's table
  const char* name;
};
struct SegmentNames {
  SegmentName* byNumber = nullptr;  // by the 1-based number; entry 0 unused
  int32_t numberCount = 0;
  int32_t dataCount = 0;
  int32_t codeCount = 0;
  int32_t announcedData = 0;  // DEF counts
  int32_t announcedCode = 0;
  int32_t announcedBytes = 0;
};
extern SegmentNames segmentNames;
// The name of a number; null when none was read for it.
const SegmentName* segmentNameOf(int32_t number);
void defineSegmentName(int32_t number, SegmentKind kind, const char* text, size_t length);

// The tables grow as the numbers of the streams arrive; nothing to make in advance.
void initSymbolTables();
const char* symbolName(const SymbolEntry* symbol);
// Whether the procedure's callers may rely on the registers that it leaves intact.
bool exposesRegisterUse(const SymbolEntry* procedure);
// The register-use record of a procedure: flags (0x01 valid) and free x87 registers.
void storeRegisterUse(SymbolEntry* procedure, uint8_t registerUseFlags,
                      uint8_t freeFloatRegisterCount);

// The symbol of a number, or null when the number is 0, out of the table or undefined.
SymbolEntry* symbolByNumber(int32_t number);
TypeEntry* typeByNumber(int32_t number);

void sizeSymbolTables(int32_t subKind, int32_t count);
SymbolEntry* defineSymbol(const SymbolDefinition& definition);
// The storage record: the type entry (result type for procedures), the storage value,
// the linkage, the nesting level and a 16-bit value.
void defineSymbolStorage(SymbolEntry* symbol, int32_t typeNumber, int32_t storageValue,
                         uint8_t linkage, uint8_t nestingLevel, uint16_t value16);
TypeEntry* defineTypeEntry(int32_t number, const char* name, int32_t next, int32_t related,
                           int32_t offset, int32_t size, uint8_t dataType, uint8_t alignment);
void defineNumberListA(int32_t number, const int32_t* numbers, int32_t count);
void defineNumberListB(int32_t number, const int32_t* numbers, int32_t count);
void mapExternalName(SymbolEntry* symbol, const char* text, size_t length);
void finishModuleSymbols();

// Labels: numbered per procedure through the label table.
SymbolEntry* newLabel(int32_t number, int32_t kind);
// The label of this procedure's number (the label base added), made when new; null
// when the number does not fit the table.
SymbolEntry* procedureLabel(int32_t number, int32_t kind);
// Forgets the labels of the procedure at its end.
void clearSymbolSlots();
SymbolEntry* newExternalSymbol(const char* name, size_t length, uint8_t storageClass,
                               uint8_t linkage);
// The member of a symbol: its n-th part in stream order (1-based), or null.
SymbolEntry* symbolMember(SymbolEntry* symbol, int32_t member);

// Back to the state at program start, for the tests.
void resetSymbolTables();
