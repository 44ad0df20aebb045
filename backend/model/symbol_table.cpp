/*
 * Turns numbered definitions into linked records and makes the labels, temporaries and externals
 * that have no definition of their own. Records and names are carved from arena blocks and keep
 * their addresses, while the tables that find them are heap arrays that move when they grow, so a
 * pointer to a record may be kept but a pointer to a table slot may not. A part read before its
 * container waits with only a number until attachPendingPart links it. Procedure labels circulate
 * between the label list and a free list, and their slots must be cleared before the next
 * procedure numbers its own.
 */
#include "model/symbol_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "base/arena.h"
#include "base/messages.h"
#include "model/compilation_state.h"
#include "model/frame_layout.h"
#include "model/module_tables.h"
#include "wcode_format.h"

#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#else
// The casts use both arguments, so the locals of poisonLabel do not count as unused in a build
// without the sanitizer header.
#define ASAN_POISON_MEMORY_REGION(start, size) ((void)(start), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(start, size) ((void)(start), (void)(size))
#endif

SymbolTable symbolTable;
NumberLists numberListsA, numberListsB;
SegmentNames segmentNames;
SymbolList symbolLists[symbolListCount];
SymbolTableHooks symbolTableHooks;

namespace {

constexpr int32_t minimumLabelTable = 1500;
constexpr uint32_t symbolAreaReserve = 201;
constexpr uint32_t symbolBlockRecords = 500;
constexpr uint32_t namePoolBlockSize = 20000;
constexpr int32_t initialListCapacity = 200;
// The tables hold numbers up to here. A unit may number more than it writes (a front end
// counts every type it derives), so a number past it is a limit of the code generator.
constexpr int32_t maxTableNumber = 1 << 24;
// The symbols a unit announces get their records in one arena block, which holds at most
// 4 GiB: a count past what it holds is a limit of the code generator too.
constexpr int32_t maxAnnouncedSymbols = int32_t(UINT32_MAX / sizeof(SymbolEntry) - symbolAreaReserve);

// Unused space in the current arena block. Equal pointers mean that the block is used up or that
// none was taken yet, so a value-initialised area needs no special first case.
struct RecordArea {
  uint8_t* next = nullptr;
  uint8_t* end = nullptr;
};
RecordArea symbolArea;
RecordArea namePool;

void invalidNumber(int line) { reportMessage(MOD_QWSYM, msg::KJT4005, line, 0); }

void checkTableNumber(int32_t number) {
  if (number < 0) invalidNumber(__LINE__);
  if (number > maxTableNumber) reportLimitReached(msg::KJT4045, maxTableNumber, 0);
}

// A heap table of count entries grown to hold index, the new entries zeroed.
template <class T>
void growTable(T** table, int32_t* count, int32_t index) {
  // Runs before the arithmetic below: at the limit of 16777216 the new count is 25165825, which
  // still fits 32 bits.
  checkTableNumber(index);
  if (index < *count) return;
  // Half as much again is added so that numbers arriving in ascending order do not reallocate each
  // time: index 10 in a table of 10 gives 10 + 1 + 5 = 16 entries.
  int32_t grown = index + 1 + index / 2;
  void* resized = std::realloc(*table, size_t(grown) * sizeof(T));
  if (!resized) reportMessage(MOD_NONE, msg::KJT4004, 0, 0);
  *table = static_cast<T*>(resized);
  // Lookups depend on the zeroes: a null pointer or SegmentKind::None marks a number that was
  // skipped or not read yet.
  std::memset(static_cast<void*>(*table + *count), 0, size_t(grown - *count) * sizeof(T));
  *count = grown;
}

// A null or empty name becomes one made from the number, so number 42 gives "_UNNAMED42". Both
// paths copy into the pool, since the caller's text and the local buffer need not outlive the
// call.
const char* definedNameOf(const SymbolDefinition& d) {
  if (d.name && d.nameLength) return poolName(d.name, d.nameLength);
  char unnamed[24];
  int length = std::snprintf(unnamed, sizeof unnamed, "_UNNAMED%d", d.number);
  return poolName(unnamed, size_t(length));
}

// A name of a prefix and the generated-name counter in decimal, which counts up.
const char* generatedName(const char* prefix) {
  char text[32];
  // Labels, temporaries and renamed user labels share this counter, so an extra call for one kind
  // shifts the numbers in later names of the others.
  int length = std::snprintf(text, sizeof text, "%s%u", prefix, unsigned(symbolTable.generatedNameCounter++));
  return poolName(text, size_t(length));
}

const char* dataLabelName() {
  char text[32];
  int length = std::snprintf(text, sizeof text, "DLBL%u", unsigned(symbolTable.dataLabelCounter++));
  return poolName(text, size_t(length));
}

// Attaches a part to its containing symbol, counting it as that symbol's next member.
void attachPart(SymbolEntry* part, SymbolEntry* container) {
  part->related = container;
  // Zero shows that the part no longer waits for its container; defineSymbol stores the
  // container's number here while it does.
  part->relatedNumber = 0;
  // Appending at the tail keeps stream order, which symbolMember counts by. The count below must
  // match the chain, because symbolMember follows the links without testing for null.
  SymbolEntry** link = &container->firstPart;
  while (*link) link = &(*link)->nextPart;
  *link = part;
  ++container->partCount;
}

// Whether symbol is reached from part through the containing symbols: attaching it
// then would close a ring.
bool containsThrough(SymbolEntry* part, const SymbolEntry* symbol) {
  // The walk starts at the given symbol itself, so a part that names itself as container is found
  // at the first step. If A is already a part of B, attaching B to A walks from A to B and is
  // refused.
  for (SymbolEntry* s = part; s; s = s->isPart ? s->related : nullptr)
    if (s == symbol) return true;
  return false;
}

// The procedure of an automatic: its related symbol, through the containing symbols of
// a part.
SymbolEntry* procedureOf(SymbolEntry* symbol) {
  // A part's related symbol is its container, not a procedure, so the outermost variable has to be
  // found first. A part still waiting for its container yields null here.
  return symbol ? containingVariable(symbol)->related : nullptr;
}

// An automatic or parameter whose address is taken or that is volatile keeps its
// procedure from tail calls.
void noteUnsafeLocal(SymbolEntry* symbol) {
  if (symbol->storageClass != 1 && symbol->storageClass != 2) return;
  if (!(symbol->symbolFlags2 & SYM2_ADDRESS_TAKEN) && !(symbol->symbolFlags & SYM_VOLATILE)) return;
  if (SymbolEntry* procedure = procedureOf(symbol)) procedure->procFlags |= PROC_NO_TAIL_CALLS;
}

void defineNumberList(NumberLists* lists, int32_t number, const int32_t* numbers, int32_t count) {
  growTable(&lists->lists, &lists->capacity, number);
  // The numbers are copied, so the caller may reuse its buffer. Defining a number again replaces
  // the earlier list and marks it unsorted.
  auto* copy = static_cast<int32_t*>(arenaAlloc(uint32_t(count) * 4));
  if (count) std::memcpy(copy, numbers, size_t(count) * 4);
  lists->lists[number] = {copy, count, false};
}

// The alignment of a temporary below level 3, by its data type; one the types do not
// give is that of its size, as for a slot on demand.
uint8_t temporaryAlignmentByType(uint8_t dataType, uint32_t size) {
  switch (dataType) {
    case WDT_ADDRESS_CONSTANT: case WDT_FUNCTION_POINTER: case WDT_POINTER: case WDT_FLOATING: case WDT_STRUCTURE: case WDT_ARRAY: case WDT_UNION: case WDT_NULL_POINTER: case WDT_FAR_POINTER: return 4;
    case WDT_SIGNED: case WDT_UNSIGNED:
      if (size == 1 || size == 2) return uint8_t(size);
      if (size == 4 || size == 8) return 4;
      break;
    default: break;
  }
  // Size 0 still gets alignment 1, 2 gets 2, and anything from 4 bytes up is held at 4.
  return uint8_t(size == 0 ? 1 : size < 4 ? size : 4);
}

void growLabelTable(int32_t count) {
  // The last wanted index is passed, and growTable adds its half: the minimum of 1500 labels makes
  // an empty table 1499 + 1 + 749 = 2249 slots.
  if (count > symbolTable.labelCapacity) growTable(&symbolTable.labels, &symbolTable.labelCapacity, count - 1);
}

}  // namespace

void attachPendingPart(SymbolEntry* part) {
  SymbolEntry* container = symbolByNumber(part->relatedNumber);
  // The container must be defined by now. The ring test comes before linking because
  // containingVariable climbs these links and would not end on a ring of several symbols.
  if (!container || containsThrough(container, part)) invalidNumber(__LINE__);
  attachPart(part, container);
  // Repeated from defineSymbol, where the part had no container yet and its procedure could not be
  // found.
  noteUnsafeLocal(part);
}

void makeLabelTable(int32_t count) { growLabelTable(count > minimumLabelTable ? count : minimumLabelTable); }

void* newRecordBlock(uint32_t recordSize, uint32_t count, uint8_t** end) {
  // This product is taken in 32 bits, so recordSize times count must stay below 4 GiB;
  // sizeSymbolTables keeps to that through maxAnnouncedSymbols.
  auto* block = static_cast<uint8_t*>(arenaAllocRecord(recordSize * count));
  std::memset(block, 0, size_t(recordSize) * count);
  *end = block + size_t(recordSize) * count;
  return block;
}

SymbolEntry* newSymbolEntry() {
  // Testing for equality is enough because a block holds a whole number of records and next
  // advances by one record at a time.
  if (symbolArea.next == symbolArea.end)
    symbolArea.next = static_cast<uint8_t*>(newRecordBlock(sizeof(SymbolEntry), symbolBlockRecords, &symbolArea.end));
  auto* symbol = new (symbolArea.next) SymbolEntry{};
  symbolArea.next += sizeof(SymbolEntry);
  return symbol;
}

namespace {

// Room for length bytes and a NUL at the name pool's end.
char* reserveName(size_t length) {
  // When the name does not fit, the rest of the old block is abandoned and names already handed
  // out stay where they are. A name of 25000 characters gets a block of exactly 25001 bytes, so
  // the next name opens another.
  if (size_t(namePool.end - namePool.next) < length + 1) {
    uint32_t size = length + 1 > namePoolBlockSize ? uint32_t(length + 1) : namePoolBlockSize;
    namePool.next = static_cast<uint8_t*>(arenaAlloc(size));
    namePool.end = namePool.next + size;
  }
  char* name = reinterpret_cast<char*>(namePool.next);
  namePool.next += length + 1;
  name[length] = 0;
  return name;
}

}  // namespace

// Equal texts are not shared: each call makes a new copy, which is why names must be compared by
// content and not by pointer.
const char* poolName(const char* text, size_t length) {
  char* name = reserveName(length);
  if (length) std::memcpy(name, text, length);
  return name;
}

// The length is summed first so that one reservation holds the whole name. Parts may themselves be
// pool names, since reserving does not move or overwrite existing text.
const char* joinPoolName(std::initializer_list<std::string_view> parts) {
  size_t length = 0;
  for (std::string_view part : parts) length += part.size();
  char* name = reserveName(length);
  for (char* next = name; std::string_view part : parts) {
    if (!part.empty()) std::memcpy(next, part.data(), part.size());
    next += part.size();
  }
  return name;
}

int32_t appendToSymbolList(SymbolListKind kind, SymbolEntry* symbol) {
  SymbolList& list = symbolLists[kind];
  if (list.count == list.capacity) {
    // The capacity runs 200, 300, 450 and so on. A list that initSymbolTables has not prepared
    // also works, because realloc accepts its null pointer.
    int32_t capacity = list.capacity ? list.capacity + list.capacity / 2 : initialListCapacity;
    void* grown = std::realloc(list.items, size_t(capacity) * sizeof(SymbolEntry*));
    if (!grown) reportMessage(MOD_NONE, msg::KJT4004, 0, 0);
    list.items = static_cast<SymbolEntry**>(grown);
    list.capacity = capacity;
  }
  list.items[list.count] = symbol;
  return list.count++;
}

void growSymbolIndex(int32_t number) { growTable(&symbolTable.index, &symbolTable.indexCount, number); }

void initSymbolTables() {
  for (SymbolList& list : symbolLists)
    if (!list.items) {
      list.items = static_cast<SymbolEntry**>(std::malloc(initialListCapacity * sizeof(SymbolEntry*)));
      if (!list.items) reportMessage(MOD_NONE, msg::KJT4004, 0, 0);
      list.capacity = initialListCapacity;
    }
}

const char* symbolName(const SymbolEntry* symbol) { return symbol->name; }

void noteSymbolAlignment(uint8_t alignment) {
  if (alignment > symbolTable.largestAlignment) symbolTable.largestAlignment = alignment;
}

bool exposesRegisterUse(const SymbolEntry* procedure) {
  return (procedure->symbolFlags & SYM_NO_CALLS) != 0;
}

void storeRegisterUse(SymbolEntry* procedure, uint8_t registerUseFlags,
                      uint8_t freeFloatRegisterCount) {
  procedure->registerUseFlags = registerUseFlags;
  procedure->freeFloatRegisterCount = freeFloatRegisterCount;
}

SymbolEntry* symbolByNumber(int32_t number) {
  if (number <= 0 || number >= symbolTable.indexCount) return nullptr;
  return symbolTable.index[number];
}

TypeEntry* typeByNumber(int32_t number) {
  if (number <= 0 || number >= symbolTable.typeCount) return nullptr;
  return symbolTable.types[number];
}

const SegmentName* segmentNameOf(int32_t number) {
  if (number <= 0 || number >= segmentNames.numberCount) return nullptr;
  const SegmentName& name = segmentNames.byNumber[number];
  return name.kind == SegmentKind::None ? nullptr : &name;
}

void defineSegmentName(int32_t number, SegmentKind kind, const char* text, size_t length) {
  // A number can be given a name once only; a second definition is reported, as is a number below
  // 1.
  if (number <= 0 || segmentNameOf(number)) reportMessage(MOD_QWEXPR2, msg::KJT4005, __LINE__, 0);
  growTable(&segmentNames.byNumber, &segmentNames.numberCount, number);
  // Each kind counts from 0 on its own: numbers 1, 2 and 3 defined as data, code and data get the
  // indexes 0, 0 and 1.
  int32_t& count = kind == SegmentKind::Data ? segmentNames.dataCount : segmentNames.codeCount;
  segmentNames.byNumber[number] = {kind, count++, poolName(text, length)};
}

void sizeSymbolTables(int32_t subKind, int32_t count) {
  if (count < 0) invalidNumber(__LINE__);
  switch (subKind) {
    case DEF_SYMBOL_COUNT:
      if (count > maxAnnouncedSymbols) reportLimitReached(msg::KJT4045, maxAnnouncedSymbols, 0);
      symbolTable.announcedSymbols = count;
      growSymbolIndex(count);
      // A block is taken here only when no record space is left; a count of 1000 then gives 1201
      // records. Otherwise the current block is used up first and newSymbolEntry goes on in blocks
      // of 500.
      if (symbolArea.next == symbolArea.end)
        symbolArea.next = static_cast<uint8_t*>(
            newRecordBlock(sizeof(SymbolEntry), uint32_t(count) + symbolAreaReserve, &symbolArea.end));
      break;
    case DEF_TYPE_ENTRY_COUNT:
      symbolTable.announcedTypes = count;
      growTable(&symbolTable.types, &symbolTable.typeCount, count);
      break;
    case DEF_LITERAL_COUNT: symbolTable.announcedLiterals = count; break;
    case DEF_LABEL_COUNT:
      checkTableNumber(count);
      if (count > symbolTable.largestLabelCount) symbolTable.largestLabelCount = count;
      // Without a label table only the largest count is remembered. The added 1 makes the count
      // itself a valid slot, and the check above keeps the addition from overflowing.
      if (symbolTable.labels) growLabelTable(count + 1);
      break;
    default: break;
  }
}

SymbolEntry* defineSymbol(const SymbolDefinition& d) {
  if (d.number <= 0) invalidNumber(__LINE__);
  // Looked up before the new entry goes into the index, so a first definition that names its own
  // number finds nothing here.
  SymbolEntry* related = symbolByNumber(d.related);
  growSymbolIndex(d.number);
  SymbolEntry* symbol = newSymbolEntry();
  // A repeated number makes the index point to the new record, while pointers taken earlier still
  // lead to the old one.
  symbolTable.index[d.number] = symbol;
  if (d.number > symbolTable.highestNumber) symbolTable.highestNumber = d.number;
  symbol->number = d.number;
  symbol->definedName = symbol->name = definedNameOf(d);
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
  noteSymbolAlignment(d.alignment);
  // A part whose container is unknown keeps the number for attachPendingPart. A symbol that is not
  // a part gets null for an undefined related number, and that number is not kept.
  if (d.isPart && related) attachPart(symbol, related);
  else if (d.isPart) symbol->relatedNumber = d.related;
  else symbol->related = related;
  // Has to follow the linking above, since the procedure is reached through the related symbol.
  noteUnsafeLocal(symbol);
  return symbol;
}

TypeEntry* defineTypeEntry(int32_t number, const char* name, int32_t next, int32_t related,
                           int32_t offset, int32_t size, uint8_t dataType, uint8_t alignment) {
  if (number <= 0) invalidNumber(__LINE__);
  growTable(&symbolTable.types, &symbolTable.typeCount, number);
  TypeEntry* type = symbolTable.types[number];
  // An existing entry is filled in place. defineSymbolStorage makes an empty entry for a type not
  // read yet, and symbols that point to it see the real values once they arrive.
  if (!type) type = symbolTable.types[number] = arenaNew<TypeEntry>();
  type->number = number;
  // The pointer is stored without copying, so the text must live as long as the entry.
  type->name = name;
  type->values[0] = next;
  type->values[1] = related;
  type->values[2] = offset;
  type->values[3] = size;
  type->dataType = dataType;
  // Sizes 1 to 3 override the given alignment, so size 2 with alignment 4 becomes 2. Size 8 keeps
  // a given 8, and becomes 4 when the alignment is 0.
  type->alignment = size > 0 && size < 4 ? uint8_t(size) : (alignment ? alignment : 4);
  return type;
}

void defineNumberListA(int32_t number, const int32_t* numbers, int32_t count) {
  defineNumberList(&numberListsA, number, numbers, count);
}
void defineNumberListB(int32_t number, const int32_t* numbers, int32_t count) {
  defineNumberList(&numberListsB, number, numbers, count);
}

namespace {

// A released label's bytes but its link are off limits to the sanitizer until it is made
// again.
void poisonLabel(SymbolEntry* label, bool poisoned) {
  auto* start = reinterpret_cast<char*>(label);
  auto* link = reinterpret_cast<char*>(&label->nextLabel);
  auto* behindLink = link + sizeof label->nextLabel;
  auto* end = start + sizeof *label;
  if (poisoned) {
    ASAN_POISON_MEMORY_REGION(start, size_t(link - start));
    ASAN_POISON_MEMORY_REGION(behindLink, size_t(end - behindLink));
  } else {
    ASAN_UNPOISON_MEMORY_REGION(start, sizeof *label);
  }
}

SymbolEntry* newLabelEntry() {
  SymbolEntry* label = symbolTable.freeLabels;
  if (!label) return newSymbolEntry();
  // The link is read while the rest of the record is still poisoned, which is why poisonLabel
  // leaves those bytes accessible.
  symbolTable.freeLabels = label->nextLabel;
  poisonLabel(label, false);
  return new (label) SymbolEntry{};
}

SymbolEntry* makeLabel(int32_t number, int32_t kind, bool procedureLifetime) {
  SymbolEntry* label = kind == LABEL_USER ? symbolByNumber(number) : nullptr;
  if (label) {
    char counter[16];
    int length = std::snprintf(counter, sizeof counter, "%u", unsigned(symbolTable.generatedNameCounter++));
    // Built from definedName, which stays unchanged, so making the label again replaces the number
    // instead of adding another: "L" may become "L7" and later "L12". This symbol does not go on
    // labelList and is therefore not recycled.
    label->name = joinPoolName({label->definedName, std::string_view(counter, size_t(length))});
  } else {
    label = procedureLifetime ? newLabelEntry() : newSymbolEntry();
    if (procedureLifetime) {
      label->nextLabel = symbolTable.labelList;
      symbolTable.labelList = label;
    }
    label->number = number;
    label->dataType = WDT_LABEL;
    // A label that static data addresses is named from a counter of its own, so that the
    // other generated names keep their numbers.
    if (kind == 20) label->name = label->definedName = dataLabelName();
    else label->name = label->definedName = generatedName(number ? "FELB" : "BLBL");
  }
  label->storageClass = STORAGE_LABEL;
  // The kind takes bits 16 to 23 and the other bits are kept: kind 20 is stored as 0x140000.
  label->attribute1 = (label->attribute1 & ~0xFF0000) | ((kind & 0xFF) << 16);
  return label;
}

}  // namespace

SymbolEntry* newLabel(int32_t number, int32_t kind) { return makeLabel(number, kind, true); }
SymbolEntry* newModuleLabel(int32_t number, int32_t kind) { return makeLabel(number, kind, false); }

SymbolEntry* takeProcedureLabels() {
  SymbolEntry* labels = symbolTable.labelList;
  symbolTable.labelList = nullptr;
  return labels;
}

// The chain is put in front of labels made in the meantime, so neither group is lost to
// releaseProcedureLabels.
void restoreProcedureLabels(SymbolEntry* labels) {
  if (!labels) return;
  SymbolEntry* last = labels;
  while (last->nextLabel) last = last->nextLabel;
  last->nextLabel = symbolTable.labelList;
  symbolTable.labelList = labels;
}

// A kept label ends on neither list, so newLabelEntry cannot hand out its record. The label table
// still points to released records afterwards, until clearSymbolSlots zeroes the slots.
void releaseProcedureLabels() {
  SymbolEntry* label = symbolTable.labelList;
  symbolTable.labelList = nullptr;
  while (label) {
    // Saved first, because releasing the label reuses the same field as the link of the free list.
    SymbolEntry* next = label->nextLabel;
    if (!label->labelKept) {
      label->nextLabel = symbolTable.freeLabels;
      symbolTable.freeLabels = label;
      poisonLabel(label, true);
    }
    label = next;
  }
}

SymbolEntry* procedureLabel(int32_t number, int32_t kind) {
  if (!symbolTable.labels) makeLabelTable(0);
  // Added in 64 bits so that a large number cannot wrap into the valid range. Number 5 with base
  // 100 uses slot 105, while the label itself keeps number 5.
  int64_t slot = int64_t(number) + symbolTable.labelBase;
  if (slot < 0 || slot >= symbolTable.labelCapacity) return nullptr;
  // The reference stays valid across newLabel, which does not grow this table. The kind matters
  // only when the slot is empty; a later call returns the label with the kind it already has.
  SymbolEntry*& label = symbolTable.labels[slot];
  if (!label) {
    label = newLabel(number, kind);
    if (slot > symbolTable.highestLabel) symbolTable.highestLabel = int32_t(slot);
  }
  return label;
}

// Clears slots 0 to highestLabel only, 13 of them when it is 12, so the cost follows the
// procedure's labels and not the table's capacity. Each filled slot must therefore be recorded
// there, as procedureLabel does.
void clearSymbolSlots() {
  if (symbolTable.labels)
    std::memset(symbolTable.labels, 0, size_t(symbolTable.highestLabel + 1) * sizeof(SymbolEntry*));
  symbolTable.highestLabel = 0;
  resetParameterChain();
}

// The symbol is not entered in the number index, so symbolByNumber cannot find it. Only the two
// external storage classes put it in a list; the first symbol of either list gets externalIndex 2.
SymbolEntry* newExternalSymbol(const char* name, size_t length, uint8_t storageClass,
                               uint8_t linkage) {
  SymbolEntry* symbol = newSymbolEntry();
  symbol->name = symbol->definedName = poolName(name, length);
  symbol->storageClass = storageClass;
  if (storageClass == STORAGE_EXTERNAL_DEFINITION)
    symbol->externalIndex = appendToSymbolList(LIST_EXTERNALS, symbol) + 2;
  else if (storageClass == STORAGE_EXTERNAL_REFERENCE)
    symbol->externalIndex = appendToSymbolList(LIST_EXTERNAL_REFERENCES, symbol) + 2;
  else if (storageClass == STORAGE_BUILTIN && symbolTableHooks.findBuiltin)
    symbol->callCount = symbolTableHooks.findBuiltin(symbol->name);
  symbol->linkage = linkage;
  symbol->codeIndex = -1;
  symbol->alignment = uint8_t(defaultAlignment());
  return symbol;
}

SymbolEntry* newTemporarySymbol(SymbolEntry* procedure) {
  SymbolEntry* temporary = newSymbolEntry();
  temporary->name = temporary->definedName = generatedName("@YRP");
  temporary->related = procedure;
  return temporary;
}

SymbolEntry* newTemporary(uint8_t dataType, uint32_t size, SymbolEntry* procedure) {
  if (!procedure) invalidNumber(__LINE__);
  SymbolEntry* temporary = newTemporarySymbol(procedure);
  temporary->storageClass = STORAGE_AUTOMATIC;
  temporary->symbolFlags = SYM_TEMPORARY | SYM_SYMBOL;
  temporary->nestingLevel = procedure->nestingLevel;
  temporary->size = size;
  temporary->dataType = dataType;
  // Buckets serve only until the procedure is laid out; a temporary made later is placed at once.
  // Size, type and alignment are set before either call, which receives just the procedure and the
  // symbol.
  if (packsFrameByAlignment() && !procedure->laidOut) {
    temporary->alignment = alignmentBySize(size);
    enterFrameBucket(procedure, temporary);
  } else {
    temporary->alignment = temporaryAlignmentByType(dataType, size);
    placeInFrame(procedure, temporary);
  }
  return temporary;
}

// Enters the symbol in no index or list and leaves its alignment unset, so the caller must keep
// the pointer and do whatever else the symbol needs.
SymbolEntry* newCompilerSymbol(const char* name, size_t length, uint8_t dataType, uint32_t size,
                               uint8_t storageClass, uint32_t flags) {
  SymbolEntry* symbol = newSymbolEntry();
  symbol->name = symbol->definedName = poolName(name, length);
  symbol->dataType = dataType;
  symbol->size = size;
  symbol->storageClass = storageClass;
  symbol->symbolFlags = flags;
  return symbol;
}

SymbolEntry* symbolMember(SymbolEntry* symbol, int32_t member) {
  // The bound by partCount lets the walk go without null tests: member 3 takes two steps from the
  // first part.
  if (member <= 0 || member > symbol->partCount) return nullptr;
  SymbolEntry* part = symbol->firstPart;
  while (--member > 0) part = part->nextPart;
  return part;
}

void resetSymbolTables() {
  // Comes first, while the free list can still be reached: the poisoned bytes lie in arena memory,
  // which could otherwise be reused while still marked off limits.
  for (SymbolEntry* label = symbolTable.freeLabels; label; label = label->nextLabel) poisonLabel(label, false);
  std::free(symbolTable.index);
  std::free(symbolTable.types);
  std::free(symbolTable.labels);
  std::free(symbolTable.dataSegments16.segments);
  std::free(symbolTable.thunkSegments.segments);
  symbolTable = SymbolTable{};
  for (NumberLists* lists : {&numberListsA, &numberListsB}) {
    std::free(lists->lists);
    *lists = NumberLists{};
  }
  std::free(segmentNames.byNumber);
  segmentNames = SegmentNames{};
  for (SymbolList& list : symbolLists) {
    std::free(list.items);
    list = SymbolList{};
  }
  // Only the positions are dropped, so the next record or name opens a new block; the arena memory
  // itself is not freed here.
  symbolArea = RecordArea{};
  namePool = RecordArea{};
  resetFrameLayout();
}

// Climbs to the outermost symbol and returns a symbol that is not a part unchanged. It stops at a
// part without a container and at one related to itself.
SymbolEntry* containingVariable(SymbolEntry* symbol) {
  while (symbol->isPart && symbol->related && symbol->related != symbol) symbol = symbol->related;
  return symbol;
}
