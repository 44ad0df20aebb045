// The back end's symbol table as the reader fills it: symbols and type entries by
// their W-code numbers, the number lists, the segment names, labels and the symbols
// the back end makes itself.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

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

// A 16-bit segment that the symbol table opens: data segments ("SEG16_") and thunk
// segments ("SEG16T_").
struct Segment16Name {
  const char* name;
  uint32_t size;
};
struct Segment16Names {
  Segment16Name* segments = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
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
  SymbolEntry* labelList = nullptr;   // the labels of the procedure read or compiled
  SymbolEntry* freeLabels = nullptr;  // released labels, made again by newLabel
  uint32_t generatedNameCounter = 0;
  uint32_t dataLabelCounter = 0;  // names the labels that static data addresses
  uint8_t largestAlignment = 1;
  SymbolEntry* thunkCall = nullptr;    // "__KJT3216"
  SymbolEntry* thunkProlog = nullptr;  // "__KJTThunkProlog"
  SymbolEntry* flatToSel = nullptr;    // "_DosFlatToSel", made with the module's externals
  SymbolEntry* selToFlat = nullptr;    // "_DosSelToFlat"
  SymbolEntry* profileHook32 = nullptr;  // "_ProfileHook32", made with option 'h'
  SymbolEntry* profileHook16 = nullptr;  // "_ProfileHook16"
  uint32_t uninitialisedDataSize = 0;  // the module's uninitialised-data area
  bool calls16Bit = false;             // an external of a 16-bit linkage is called
  Segment16Names dataSegments16;
  Segment16Names thunkSegments;
  uint16_t segment16Counter = 0;       // numbers the 16-bit segments of the module
};
extern SymbolTable symbolTable;

// The lists of symbols that the writers walk; a symbol's externalIndex is its position
// in its list plus 2.
enum SymbolListKind : uint8_t {
  LIST_FIRST_DATA,           // public data (storage class 4)
  LIST_SECOND_DATA,          // storage class 6
  LIST_EXTERNALS,            // the first external list (storage class 9)
  LIST_EXTERNAL_REFERENCES,  // storage class 10
  LIST_DEFINED_PROCEDURES,
  LIST_SECOND_PROCEDURES,    // procedures of named code segments
  LIST_THUNKS,               // the 16-bit thunks (storage class 11)
  LIST_UNINITIALISED,        // statics of the uninitialised-data area (listing only)
  symbolListCount
};
struct SymbolList {
  SymbolEntry** items = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
};
extern SymbolList symbolLists[symbolListCount];
// Appends the symbol; its position in the list.
int32_t appendToSymbolList(SymbolListKind kind, SymbolEntry* symbol);

// What a call does beside its value: the x87 registers it leaves as they were and, for a
// built-in expanded in place, the arguments it writes through (bit k: operand k); any
// other call may change whatever a pointer reaches.
struct CallEffects {
  uint32_t x87Preserved = 0;
  bool expanded = false;
  uint32_t writtenArguments = 0;
  // The general registers that the call or expansion does not keep: bit n-1 for the
  // register code n (EAX to ESI).
  uint32_t generalClobbered = 0x3F;
};

// What the symbol table asks of code generation: the driver fills it at start-up; not
// set, no name is a built-in function's.
struct SymbolTableHooks {
  // The built-in table's row of a name, 0 when the table lacks it.
  int (*findBuiltin)(const char* name) = nullptr;
  // What a call (CUP or CFP) does; not set, it keeps no x87 register and may change
  // whatever a pointer reaches.
  CallEffects (*callEffects)(const struct WcodeNode* call) = nullptr;
};
extern SymbolTableHooks symbolTableHooks;

// The numbered lists of SYMA records (alias classes: lists of alias-set numbers) and
// SYMB records (alias sets: lists of symbol numbers). A set is sorted once, when it is
// first searched.
struct NumberList {
  int32_t* numbers;
  int32_t count;
  bool sorted;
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

// A fresh arena block of count records of recordSize bytes, zeroed; *end becomes the
// end of its last record.
void* newRecordBlock(uint32_t recordSize, uint32_t count, uint8_t** end);
// The symbol index holds number (for the module-symbol code).
void growSymbolIndex(int32_t number);
// A cleared entry carved from the symbol area.
SymbolEntry* newSymbolEntry();
// A part whose containing symbol was not defined at its own definition takes it now.
void attachPendingPart(SymbolEntry* part);
// The label table holds at least 1500 labels and count.
void makeLabelTable(int32_t count);

// The lists and the name pool; the numbered tables are sized by the DEF counts and grow
// as larger numbers arrive.
void initSymbolTables();
// A copy of length bytes with a NUL after them in the name pool.
const char* poolName(const char* text, size_t length);
// The parts one after another in the name pool.
const char* joinPoolName(std::initializer_list<std::string_view> parts);
const char* symbolName(const SymbolEntry* symbol);
// Raises the module's largest alignment to a symbol's.
void noteSymbolAlignment(uint8_t alignment);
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

// Labels: numbered per procedure through the label table. A label made for a procedure
// lives with it: it goes on labelList and releaseProcedureLabels gives it back.
SymbolEntry* newLabel(int32_t number, int32_t kind);
// A label that lives to the end of the module (what the debug tables measure with).
SymbolEntry* newModuleLabel(int32_t number, int32_t kind);
// The labels of the procedure just read, taken off labelList while it waits to be
// compiled, and put back when it is.
SymbolEntry* takeProcedureLabels();
void restoreProcedureLabels(SymbolEntry* labels);
// Releases the labels of the procedure compiled, but for those kept (labelKept).
void releaseProcedureLabels();
// The label of this procedure's number (the label base added), made when new; null
// when the number does not fit the table.
SymbolEntry* procedureLabel(int32_t number, int32_t kind);
// Forgets the labels of the procedure at its end.
void clearSymbolSlots();
SymbolEntry* newExternalSymbol(const char* name, size_t length, uint8_t storageClass,
                               uint8_t linkage);
// Temporaries of a procedure, named "@YRP" and the generated-name counter: the bare
// one (name and owner), and one of a data type and size with its frame place.
SymbolEntry* newTemporarySymbol(SymbolEntry* procedure);
SymbolEntry* newTemporary(uint8_t dataType, uint32_t size, SymbolEntry* procedure);
// A named symbol of the back end's own; flags are its symbolFlags.
SymbolEntry* newCompilerSymbol(const char* name, size_t length, uint8_t dataType, uint32_t size,
                               uint8_t storageClass, uint32_t flags);
// The member of a symbol: its n-th part in stream order (1-based), or null.
SymbolEntry* symbolMember(SymbolEntry* symbol, int32_t member);

// Back to the state at program start, for the tests.
void resetSymbolTables();
