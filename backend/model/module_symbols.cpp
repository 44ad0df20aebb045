// The end of the symbol stream: every defined symbol is prepared by its storage class
// (frame places of automatics, the writers' lists, 16-bit data segments and thunks),
// the label table is made and the module's own externals are added.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "base/messages.h"
#include "model/compilation_state.h"
#include "model/frame_layout.h"
#include "model/module_tables.h"
#include "model/static_data.h"
#include "model/symbol_table.h"

namespace {

constexpr uint32_t segment16Limit = 0x10000;
constexpr uint32_t segment16Reserve = 8;  // kept free at the end of a 16-bit data segment
constexpr uint32_t thunkSize = 9;
constexpr uint32_t thunkSegmentLimit = 65527;
constexpr int32_t segment16TableGrowth = 50;

void invalidSymbol(int line) { reportMessage(MOD_QWSYM, msg::KJT4005, line, 0); }

std::string_view hexNumber(char (&text)[16], unsigned number) {
  int length = std::snprintf(text, sizeof text, "%x", number);
  return {text, size_t(length)};
}

Segment16Name* openSegment16(Segment16Names* table, const char* name) {
  if (table->count == table->capacity) {
    int32_t capacity = table->capacity + segment16TableGrowth;
    void* grown = std::realloc(table->segments, size_t(capacity) * sizeof(Segment16Name));
    if (!grown) reportMessage(MOD_NONE, msg::KJT4004, 0, 0);
    table->segments = static_cast<Segment16Name*>(grown);
    table->capacity = capacity;
  }
  Segment16Name* segment = &table->segments[table->count++];
  *segment = {name, 0};
  return segment;
}

// The current 16-bit data segment, a new one ("SEG16_", the source-name stem and the
// module's segment counter in hexadecimal) when the symbol would bring it within 8 bytes
// of 64 KB.
Segment16Name* dataSegment16For(uint32_t size) {
  Segment16Names& table = symbolTable.dataSegments16;
  if (table.count && table.segments[table.count - 1].size + size + segment16Reserve <= segment16Limit)
    return &table.segments[table.count - 1];
  char hex[16];
  std::string_view stem(commandLineState.sourceNameStem, commandLineState.sourceNameStemLength);
  return openSegment16(&table, joinPoolName({"SEG16_", stem, hexNumber(hex, symbolTable.segment16Counter++)}));
}

void placeInSegment16(SymbolEntry* symbol) {
  Segment16Name* segment = dataSegment16For(symbol->size);
  segment->size += paddingFor(segment->size, symbol->alignment);
  symbol->offset = int32_t(segment->size);
  segment->size += symbol->size;
  symbol->definitionValue = uint16_t(segment - symbolTable.dataSegments16.segments);
  symbol->placed = 1;
}

void placeUninitialised(SymbolEntry* symbol) {
  symbol->offset = int32_t(appendToSegment(symbolTable.uninitialisedDataSize, symbol->alignment, symbol->size));
  symbol->placed = 1;
  symbol->segmentCode = SEG_BSS32;  // the @BSS common's storage
  if (asmListingRequested()) appendToSymbolList(LIST_UNINITIALISED, symbol);
}

void listSymbol(SymbolListKind kind, SymbolEntry* symbol) {
  if (!symbol->externalIndex) symbol->externalIndex = appendToSymbolList(kind, symbol) + 2;
}

uint8_t alignmentToSize(uint32_t size) { return uint8_t(size >= 5 ? 4 : size == 0 ? 1 : size); }

void prepareAutomatic(SymbolEntry* symbol) {
  SymbolEntry* procedure = symbol->related;
  if (!procedure) invalidSymbol(__LINE__);
  if (packsFrameByAlignment()) {
    symbol->alignment = alignmentBySize(symbol->size);
    enterFrameBucket(procedure, symbol);
  } else {
    symbol->alignment = alignmentToSize(symbol->size);
    placeInFrame(procedure, symbol);
  }
}

// Public data (class 4), and statics (class 7) once named, with the area that holds the
// ones without data of their own.
void prepareData(SymbolEntry* symbol, bool isStatic) {
  if (!symbol->alignment) symbol->alignment = alignmentToSize(symbol->size);
  noteSymbolAlignment(symbol->alignment);
  if (symbol->symbolFlags & SYM_INITIALISED || symbol->placed) return;
  if (symbol->symbolFlags & SYM_SEG16) {
    if (isStatic) return placeZeroStatic16(symbol);
    placeInSegment16(symbol);
    return enterFarCommon(symbol);
  }
  if (symbol->segmentNumber > 0) {  // data of a named segment: placed there by its data
    const uint8_t zero = 0;
    return defineStaticData(symbol->number, 0, 5, 1, 1, &zero, 1);
  }
  if (isStatic) return placeUninitialised(symbol);
  listSymbol(LIST_FIRST_DATA, symbol);
  placeNearCommon(symbol);
}

void prepareStatic(SymbolEntry* symbol) {
  constexpr uint32_t constInitialised = SYM_CONST | SYM_INITIALISED;
  if ((symbol->symbolFlags & constInitialised) == constInitialised) return;
  if (symbol->name[0] != '@') {
    char hex[16];
    symbol->name = joinPoolName({"@", hexNumber(hex, unsigned(symbol->number)), symbol->definedName});
  }
  prepareData(symbol, true);
}

bool is16BitLinkage(uint8_t linkage) {
  return linkage == LINKAGE_CODE_FAR16_CDECL || linkage == LINKAGE_CODE_FAR16_PASCAL ||
         linkage == LINKAGE_CODE_FAR16_FASTCALL;
}

// A 16-bit procedure is entered through a thunk of 9 bytes in a "SEG16T_" segment, named
// for the procedure that opened the segment.
void makeThunk(SymbolEntry* procedure) {
  Segment16Names& table = symbolTable.thunkSegments;
  if (!table.count || table.segments[table.count - 1].size > thunkSegmentLimit)
    openSegment16(&table, joinPoolName({"SEG16T_", procedure->name}));
  Segment16Name& segment = table.segments[table.count - 1];
  std::string_view name(procedure->name);
  SymbolEntry* thunk = newExternalSymbol(name.data(), name.size(), STORAGE_THUNK, procedure->linkage);
  thunk->externalIndex = appendToSymbolList(LIST_THUNKS, thunk) + 2;
  thunk->offset = int32_t(segment.size);
  thunk->size = thunkSize;
  thunk->definitionValue = uint16_t(table.count - 1);
  segment.size += thunkSize;
  procedure->thunk = thunk;
  procedure->name = joinPoolName({".", thunk->name});
}

// A code item of a named segment keeps its segment as the 1-based position in the table
// of its kind, in place of the numbering that data and code segments share.
bool takeSegmentPosition(SymbolEntry* symbol) {
  const SegmentName* segment = segmentNameOf(symbol->segmentNumber);
  if (!segment) return false;
  symbol->definitionValue = uint16_t(segment->index + 1);
  return true;
}

void prepareProcedure(SymbolEntry* symbol) {
  if (symbol->linkage == LINKAGE_CODE_FAR16_CDECL || symbol->linkage == LINKAGE_CODE_FAR16_PASCAL)
    return makeThunk(symbol);
  listSymbol(takeSegmentPosition(symbol) ? LIST_SECOND_PROCEDURES : LIST_DEFINED_PROCEDURES, symbol);
}

void prepareSymbol(SymbolEntry* symbol) {
  switch (symbol->storageClass) {
    case STORAGE_AUTOMATIC: return prepareAutomatic(symbol);
    case STORAGE_PUBLIC: return prepareData(symbol, false);
    case STORAGE_SECOND_DATA: return listSymbol(LIST_SECOND_DATA, symbol);
    case STORAGE_STATIC: return prepareStatic(symbol);
    case STORAGE_EXTERNAL_DEFINITION: return prepareProcedure(symbol);
    case STORAGE_EXTERNAL_REFERENCE:
      listSymbol(LIST_EXTERNAL_REFERENCES, symbol);
      if (is16BitLinkage(symbol->linkage)) symbolTable.calls16Bit = true;
      return;
    case STORAGE_THUNK: takeSegmentPosition(symbol); return;
    default: return;
  }
}

bool needsPreparation(const SymbolEntry* symbol) {
  if (symbol->symbolFlags & (SYM_SYMBOL | SYM_SECONDARY_ENTRY)) return true;
  return symbol->storageClass == STORAGE_EXTERNAL_DEFINITION ||
         symbol->storageClass == STORAGE_EXTERNAL_REFERENCE || symbol->storageClass == STORAGE_THUNK;
}

// A symbol the back end made goes into the index under the number.
void enterNumbered(SymbolEntry* symbol, int32_t number) {
  if (!symbol || number <= 0) return;
  growSymbolIndex(number);
  symbolTable.index[number] = symbol;
  symbol->number = number;
  if (number > symbolTable.highestNumber) symbolTable.highestNumber = number;
}

// The two thunk routines that option 't' made go into the index under the numbers that
// options 't' and 'r' give.
void enterThunkRoutines() {
  enterNumbered(symbolTable.thunkCall, optionValues[OPTION_THUNK_CALL]);
  enterNumbered(symbolTable.thunkProlog, optionValues[OPTION_THUNK_PROLOG]);
}

// The number of an external for a public definition: that of an external of its name,
// made once; any other symbol keeps its own.
int32_t externalNumberOf(int32_t number, std::vector<std::pair<int32_t, int32_t>>& made) {
  const SymbolEntry* symbol = symbolByNumber(number);
  if (!symbol || (symbol->storageClass != STORAGE_PUBLIC && symbol->storageClass != STORAGE_EXTERNAL_DEFINITION))
    return number;
  for (auto [defined, external] : made)
    if (defined == number) return external;
  const char* name = symbol->name ? symbol->name : "";
  SymbolEntry* external = newExternalSymbol(name, std::strlen(name), STORAGE_EXTERNAL_REFERENCE, symbol->linkage);
  enterNumbered(external, symbolTable.highestNumber + 1);
  made.emplace_back(number, external->number);
  return external->number;
}

// A weak pair names its two symbols by their external indexes: a public symbol that the
// unit defines gets an external of its name beside its definition.
void makeWeakPairExternals() {
  std::vector<std::pair<int32_t, int32_t>> made;  // a defined symbol's number, its external's
  for (int32_t i = 0; i < moduleInfo.symbolPairCount; ++i) {
    SymbolPair& pair = moduleInfo.symbolPairs[i];
    for (int32_t* number : {&pair.first, &pair.second}) *number = externalNumberOf(*number, made);
  }
}

void makeModuleExternals() {
  if (optionValues[OPTION_GR] == 0 || optionValues[OPTION_SEGMENT16_CONVERSIONS] || symbolTable.calls16Bit || symbolTable.dataSegments16.count) {
    symbolTable.flatToSel =
        newExternalSymbol("_DosFlatToSel", 13, STORAGE_EXTERNAL_REFERENCE, LINKAGE_CODE_11);
    symbolTable.selToFlat =
        newExternalSymbol("_DosSelToFlat", 13, STORAGE_EXTERNAL_REFERENCE, LINKAGE_CODE_11);
  }
  if (optionValues[OPTION_PROFILING_HOOKS]) {
    symbolTable.profileHook32 =
        newExternalSymbol("_ProfileHook32", 14, STORAGE_EXTERNAL_REFERENCE, LINKAGE_CODE_11);
    symbolTable.profileHook16 =
        newExternalSymbol("_ProfileHook16", 14, STORAGE_EXTERNAL_REFERENCE, LINKAGE_CODE_FAR16_CDECL);
  }
}

}  // namespace

void finishModuleSymbols() {
  if (optionValues[OPTION_THUNK_CALL] > 1) enterThunkRoutines();
  for (int32_t number = 1; number <= symbolTable.highestNumber; ++number) {
    SymbolEntry* symbol = symbolByNumber(number);
    if (!symbol || symbol->number != number) continue;
    if (symbol->isPart) {
      if (!symbol->related) attachPendingPart(symbol);
      continue;
    }
    if (needsPreparation(symbol)) prepareSymbol(symbol);
  }
  makeLabelTable(symbolTable.largestLabelCount + 1);
  finishLiteralChains(symbolTable.uninitialisedDataSize);
  makeModuleExternals();
  makeWeakPairExternals();
}
