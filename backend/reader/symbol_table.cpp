/*
 * Turns the numbers that W-code records carry into symbols, type entries, number lists and segment
 * names. The number tables are heap arrays that grow on demand with zeroed entries, so a zero
 * entry means nothing was defined there; symbols, type entries and text live in the arena. A part
 * may arrive before its containing symbol: defineSymbol then keeps the container's number, and
 * finishModuleSymbols attaches the part once the stream has ended. Labels are looked up per
 * procedure through a table that clearSymbolSlots empties between procedures. The state is global,
 * and resetSymbolTables must run before a fresh start.
 */
#include "reader/symbol_table.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/arena.h"
#include "base/messages.h"
#include "reader/module_tables.h"
#include "wcode_format.h"

SymbolTable symbolTable;
NumberLists numberListsA, numberListsB;
SegmentNames segmentNames;

namespace {

constexpr int32_t minimumLabelTable = 1500;
// Numbers beyond any unit's tables: a record that names one is not valid W-code.
constexpr int32_t maxTableNumber = 1 << 24;

// A heap table of count entries grown to hold index, the new entries zeroed. An index
// that no unit's table reaches is not valid W-code.
template <class T>
void growTable(T** table, int32_t* count, int32_t index) {
  // This check has to come first: a negative index would pass the next test as already held, and
  // the caller would then write in front of the array.
  if (index < 0 || index > maxTableNumber) reportMessage(MOD_QWSYM, msg::KJT4005, 16, __LINE__, 0);
  if (index < *count) return;
  // Half as much again is added, so rising numbers cause few reallocations: index 100 gives 151
  // entries. At maxTableNumber the sum is 25165825, which still fits 32 bits.
  int32_t grown = index + 1 + index / 2;
  // The array may move here, so a pointer to a table entry is good only until the next growth.
  // Pointers to symbols and type entries survive, since the tables hold only their addresses.
  void* resized = std::realloc(*table, size_t(grown) * sizeof(T));
  if (!resized) reportMessage(MOD_NONE, msg::KJT4004, 16, 0, 0);
  *table = static_cast<T*>(resized);
  std::memset(static_cast<void*>(*table + *count), 0, size_t(grown - *count) * sizeof(T));
  *count = grown;
}

const char* symbolName(const SymbolDefinition& d) {
  if (d.name && d.nameLength) return arenaText(reinterpret_cast<const uint8_t*>(d.name), d.nameLength);
  // The longest result is 8 characters, 11 for a signed number and the terminator, which fits in
  // 24.
  char unnamed[24];
  int length = std::snprintf(unnamed, sizeof unnamed, "_UNNAMED%d", d.number);
  return arenaText(reinterpret_cast<const uint8_t*>(unnamed), size_t(length));
}

const char* numberedName(const char* prefix, unsigned counter) {
  char text[32];
  int length = std::snprintf(text, sizeof text, "%s%u", prefix, counter);
  return arenaText(reinterpret_cast<const uint8_t*>(text), size_t(length));
}

// Attaches a part to its containing symbol, counting it as that symbol's next member.
void attachPart(SymbolEntry* part, SymbolEntry* container) {
  part->related = container;
  part->relatedNumber = 0;
  // Walks to the end so that parts keep the order in which they were attached; symbolMember counts
  // along this chain.
  SymbolEntry** link = &container->firstPart;
  while (*link) link = &(*link)->nextPart;
  *link = part;
  ++container->partCount;
}

// Whether symbol is reached from part through the containing symbols: attaching it
// then would close a ring.
bool containsThrough(SymbolEntry* part, const SymbolEntry* symbol) {
  // The related field names a container only for parts, so the walk stops at the first symbol that
  // is not one.
  for (SymbolEntry* s = part; s; s = s->isPart ? s->related : nullptr)
    if (s == symbol) return true;
  return false;
}

void noteAlignment(uint8_t alignment) {
  if (alignment > symbolTable.largestAlignment) symbolTable.largestAlignment = alignment;
}

void defineNumberList(NumberLists* lists, int32_t number, const int32_t* numbers, int32_t count) {
  growTable(&lists->lists, &lists->capacity, number);
  auto* copy = static_cast<int32_t*>(arenaAlloc(uint32_t(count) * 4));
  // With a count of 0 the caller may pass null, which memcpy does not allow even for no bytes.
  if (count) std::memcpy(copy, numbers, size_t(count) * 4);
  lists->lists[number] = {copy, count};
}

}  // namespace

void initSymbolTables() {}

const char* symbolName(const SymbolEntry* symbol) { return symbol->name; }

bool exposesRegisterUse(const SymbolEntry* procedure) {
  return (procedure->symbolFlags & SYM_NO_CALLS) != 0;
}

void storeRegisterUse(SymbolEntry* procedure, uint8_t registerUseFlags,
                      uint8_t freeFloatRegisterCount) {
  procedure->registerUseFlags = registerUseFlags;
  procedure->freeFloatRegisterCount = freeFloatRegisterCount;
}

SymbolEntry* symbolByNumber(int32_t number) {
  // Number 0 means no symbol, so entry 0 is never handed out. An entry inside the table may still
  // be null when its number was announced but not defined.
  if (number <= 0 || number >= symbolTable.indexCount) return nullptr;
  return symbolTable.index[number];
}

TypeEntry* typeByNumber(int32_t number) {
  if (number <= 0 || number >= symbolTable.typeCount) return nullptr;
  return symbolTable.types[number];
}

const SegmentName* segmentNameOf(int32_t number) {
  if (number <= 0 || number >= segmentNames.numberCount) return nullptr;
  // A zeroed entry has kind None and so reads as undefined. The pointer returned goes into the
  // growing array and must not be kept across defineSegmentName.
  const SegmentName& name = segmentNames.byNumber[number];
  return name.kind == SegmentKind::None ? nullptr : &name;
}

void defineSegmentName(int32_t number, SegmentKind kind, const char* text, size_t length) {
  // Unlike a symbol, a segment number may be defined only once.
  if (number <= 0 || segmentNameOf(number)) reportMessage(MOD_QWEXPR2, msg::KJT4005, 16, __LINE__, 0);
  growTable(&segmentNames.byNumber, &segmentNames.numberCount, number);
  // Each kind counts its own entries from 0: data 1, code 2 and code 3 get the indexes 0, 0 and 1.
  int32_t& count = kind == SegmentKind::Data ? segmentNames.dataCount : segmentNames.codeCount;
  segmentNames.byNumber[number] = {kind, count++,
                                   arenaText(reinterpret_cast<const uint8_t*>(text), length)};
}

void sizeSymbolTables(int32_t subKind, int32_t count) {
  if (count < 0) return;
  switch (subKind) {
    case DEF_SYMBOL_COUNT:
      symbolTable.announcedSymbols = count;
      // The count is passed as an index because numbers start at 1, so the last number equals the
      // count.
      growTable(&symbolTable.index, &symbolTable.indexCount, count);
      break;
    case DEF_TYPE_ENTRY_COUNT:
      symbolTable.announcedTypes = count;
      growTable(&symbolTable.types, &symbolTable.typeCount, count);
      break;
    case DEF_LITERAL_COUNT: symbolTable.announcedLiterals = count; break;
    case DEF_LABEL_COUNT:
      // One label table serves the procedures in turn, so the largest count decides its size.
      if (count > symbolTable.largestLabelCount) symbolTable.largestLabelCount = count;
      break;
    default: break;
  }
}

SymbolEntry* defineSymbol(const SymbolDefinition& d) {
  if (d.number <= 0) reportMessage(MOD_QWEXPR2, msg::KJT4005, 16, __LINE__, 0);
  // Looked up before the new symbol enters the table, so a symbol that names itself does not find
  // itself here.
  SymbolEntry* related = symbolByNumber(d.related);
  growTable(&symbolTable.index, &symbolTable.indexCount, d.number);
  auto* symbol = arenaNew<SymbolEntry>();
  symbolTable.index[d.number] = symbol;
  if (d.number > symbolTable.highestNumber) symbolTable.highestNumber = d.number;
  symbol->number = d.number;
  symbol->definedName = symbol->name = symbolName(d);
  symbol->size = d.size;
  symbol->offset = d.offset;
  symbol->dataType = d.dataType;
  symbol->storageClass = d.storageClass;
  symbol->symbolFlags = d.flags;
  symbol->symbolFlags2 = d.flags2;
  symbol->alignment = d.alignment;
  symbol->segmentNumber = d.segmentNumber;
  symbol->bitPosition = d.bitPosition;
  symbol->bitWidth = d.bitWidth;
  symbol->isPart = d.isPart;
  noteAlignment(d.alignment);
  // A new symbol has no parts yet, so attaching it at once cannot close a ring. Only parts
  // remember an unknown number; another symbol whose related one is not yet defined keeps null.
  if (d.isPart && related) attachPart(symbol, related);
  else if (d.isPart) symbol->relatedNumber = d.related;
  else symbol->related = related;
  return symbol;
}

void defineSymbolStorage(SymbolEntry* symbol, int32_t typeNumber, int32_t storageValue,
                         uint8_t linkage, uint8_t nestingLevel, uint16_t value16) {
  // A type not read yet gets an empty entry. defineTypeEntry later fills that same entry, so the
  // pointer stored below stays right.
  if (typeNumber > 0 && !typeByNumber(typeNumber))
    defineTypeEntry(typeNumber, nullptr, 0, 0, 0, 0, 0, 0);
  symbol->typeEntry = typeByNumber(typeNumber);
  symbol->storageValue = storageValue;
  symbol->nestingLevel = nestingLevel;
  symbol->storageValue2 = value16;
  // Linkage 0 leaves name, alignment and codeIndex as they are; the fields above are set in either
  // case.
  if (!linkage) return;
  symbol->linkage = linkage;
  symbol->codeIndex = -1;
  if (!symbol->alignment) symbol->alignment = uint8_t(defaultAlignment());
  size_t length = std::strlen(symbol->name);
  // Room for one prefix character and the terminator. definedName keeps the undecorated spelling.
  char* decorated = static_cast<char*>(arenaAlloc(uint32_t(length + 2)));
  switch (linkage) {
    case 7: decorated[0] = '_'; std::memcpy(decorated + 1, symbol->name, length + 1); break;
    case 9: decorated[0] = '@'; std::memcpy(decorated + 1, symbol->name, length + 1); break;
    case 8:
      // The loop runs to length inclusive to copy the terminator. The cast matters because toupper
      // is undefined for negative char values.
      for (size_t i = 0; i <= length; ++i) decorated[i] = char(std::toupper(uint8_t(symbol->name[i])));
      break;
    default: return;
  }
  symbol->name = decorated;
}

TypeEntry* defineTypeEntry(int32_t number, const char* name, int32_t next, int32_t related,
                           int32_t offset, int32_t size, uint8_t dataType, uint8_t alignment) {
  if (number <= 0) reportMessage(MOD_QWEXPR2, msg::KJT4005, 16, __LINE__, 0);
  growTable(&symbolTable.types, &symbolTable.typeCount, number);
  TypeEntry* type = symbolTable.types[number];
  // An existing entry is filled in place, since symbols may already point to it.
  if (!type) type = symbolTable.types[number] = arenaNew<TypeEntry>();
  type->number = number;
  type->name = name;
  type->values[0] = next;
  type->values[1] = related;
  type->values[2] = offset;
  type->values[3] = size;
  type->dataType = dataType;
  // Sizes 1 to 3 set the alignment themselves, whatever was given: size 2 with alignment 4 gives
  // 2. Otherwise the given value holds, or 4 when it is 0.
  type->alignment = size > 0 && size < 4 ? uint8_t(size) : (alignment ? alignment : 4);
  return type;
}

void defineNumberListA(int32_t number, const int32_t* numbers, int32_t count) {
  defineNumberList(&numberListsA, number, numbers, count);
}
void defineNumberListB(int32_t number, const int32_t* numbers, int32_t count) {
  defineNumberList(&numberListsB, number, numbers, count);
}

void mapExternalName(SymbolEntry* symbol, const char* text, size_t length) {
  symbol->name = arenaText(reinterpret_cast<const uint8_t*>(text), length);
}

void finishModuleSymbols() {
  if (optionValues['t'] > 1) {
    // The front end numbers the two thunk symbols by options 't' and 'r'.
    auto enter = [](SymbolEntry* symbol, int32_t number) {
      if (!symbol || number <= 0) return;
      growTable(&symbolTable.index, &symbolTable.indexCount, number);
      symbolTable.index[number] = symbol;
      symbol->number = number;
    };
    enter(symbolTable.thunkCall, optionValues['t']);
    enter(symbolTable.thunkProlog, optionValues['r']);
  }
  // Parts left over from the stream are attached in number order, behind those that their
  // container already has.
  for (int32_t number = 1; number <= symbolTable.highestNumber; ++number) {
    SymbolEntry* symbol = symbolByNumber(number);
    if (!symbol || !symbol->isPart || symbol->related) continue;
    SymbolEntry* container = symbolByNumber(symbol->relatedNumber);
    // If part 2 names 3 and part 3 names 2, then 3 was attached to 2 on definition, and attaching
    // 2 to 3 here would close a ring that endless walks would follow.
    if (!container || containsThrough(container, symbol))
      reportMessage(MOD_QWSYM, msg::KJT4005, 16, __LINE__, 0);
    attachPart(symbol, container);
  }
  if (!symbolTable.labels) {
    int32_t capacity = symbolTable.largestLabelCount + 1;
    if (capacity < minimumLabelTable) capacity = minimumLabelTable;
    // A largest count of 2000 asks for index 2000 and gives 3001 entries.
    growTable(&symbolTable.labels, &symbolTable.labelCapacity, capacity - 1);
  }
}

SymbolEntry* newLabel(int32_t number, int32_t kind) {
  SymbolEntry* label = kind == LABEL_USER ? symbolByNumber(number) : nullptr;
  unsigned counter = symbolTable.generatedNameCounter++;
  if (label) {
    char suffix[8];
    int length = std::snprintf(suffix, sizeof suffix, "%u", counter);
    // Built from definedName, so a symbol made a label again does not collect suffixes.
    size_t nameLength = std::strlen(label->definedName);
    char* name = static_cast<char*>(arenaAlloc(uint32_t(nameLength + size_t(length) + 1)));
    std::memcpy(name, label->definedName, nameLength);
    std::memcpy(name + nameLength, suffix, size_t(length) + 1);
    label->name = name;
  } else {
    label = arenaNew<SymbolEntry>();
    label->number = number;
    label->dataType = WDT_LABEL;
    if (kind != 20) label->name = label->definedName = numberedName(number ? "FELB" : "BLBL", counter);
  }
  // The kind sits in bits 16 to 23 and the other bits stay: kind 17 gives 0x110000.
  label->attribute1 = (label->attribute1 & ~0xFF0000) | ((kind & 0xFF) << 16);
  label->nextLabel = symbolTable.labelList;
  symbolTable.labelList = label;
  return label;
}

SymbolEntry* procedureLabel(int32_t number, int32_t kind) {
  if (!symbolTable.labels) growTable(&symbolTable.labels, &symbolTable.labelCapacity, minimumLabelTable - 1);
  // Added in 64 bits, so that a large number and base cannot overflow before the range check.
  int64_t slot = int64_t(number) + symbolTable.labelBase;
  if (slot < 0 || slot >= symbolTable.labelCapacity) return nullptr;
  // The reference stays good across newLabel, which does not grow the label table. The kind counts
  // only when the label is made.
  SymbolEntry*& label = symbolTable.labels[slot];
  if (!label) {
    label = newLabel(number, kind);
    if (slot > symbolTable.highestLabel) symbolTable.highestLabel = int32_t(slot);
  }
  return label;
}

void clearSymbolSlots() {
  if (symbolTable.labels)
    std::memset(symbolTable.labels, 0, size_t(symbolTable.labelCapacity) * sizeof(SymbolEntry*));
  // The table keeps its memory for the next procedure; labelList and the labels themselves are not
  // touched.
  symbolTable.highestLabel = 0;
}

SymbolEntry* newExternalSymbol(const char* name, size_t length, uint8_t storageClass,
                               uint8_t linkage) {
  // The symbol gets no number and no place in the index, so symbolByNumber cannot find it; the
  // caller must keep the pointer.
  auto* symbol = arenaNew<SymbolEntry>();
  symbol->name = symbol->definedName = arenaText(reinterpret_cast<const uint8_t*>(name), length);
  symbol->storageClass = storageClass;
  symbol->linkage = linkage;
  symbol->codeIndex = -1;
  symbol->alignment = uint8_t(defaultAlignment());
  return symbol;
}

SymbolEntry* symbolMember(SymbolEntry* symbol, int32_t member) {
  // The check against partCount is what keeps the walk below from running off the chain. Member 1
  // takes no step, member 3 takes two.
  if (member <= 0 || member > symbol->partCount) return nullptr;
  SymbolEntry* part = symbol->firstPart;
  while (--member > 0) part = part->nextPart;
  return part;
}

void resetSymbolTables() {
  // Only the arrays are freed here, because the entries and names belong to the arena.
  std::free(symbolTable.index);
  std::free(symbolTable.types);
  std::free(symbolTable.labels);
  symbolTable = SymbolTable{};
  for (NumberLists* lists : {&numberListsA, &numberListsB}) {
    std::free(lists->lists);
    *lists = NumberLists{};
  }
  std::free(segmentNames.byNumber);
  segmentNames = SegmentNames{};
}
