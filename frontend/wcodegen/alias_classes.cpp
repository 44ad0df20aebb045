/*
 * Walks the unit's declarations once, sorts their symbols into numbered alias sets, gives the
 * objects that need one an alias class, and writes both kinds of record to the header stream.
 * declarationRule picks the rule for a declaration; the rules add symbols to the shared predefined
 * sets in AliasWalk, write an object's own set at once through newSet and queue its class through
 * newClass. The classes follow all sets because splitting a long set creates numbers that the
 * classes must list. Counters, split sets, the queue and the usage flags live in aliasClasses, so
 * markAliasClassUsed has to run before emitAliasRecords.
 */
#include "wcodegen/alias_classes.h"

#include <algorithm>
#include <initializer_list>

#include "base/arena.h"
#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "byte_access.h"
#include "model/declarations.h"
#include "wcodegen/wcode_lists.h"
#include "wcode_format.h"
#include "wcodegen/symbols.h"
#include "wcodegen/wcode_records.h"

AliasClassState aliasClasses;

// The names run in groups of 14 in the same type order: plain, const, volatile, then both. Class
// 31 is 28 + 3, so it is the volatile form of class 3, "vushort*". classNameRecord depends on this
// spacing.
const char* const aliasClassNames[aliasClassNameCount] = {
    "null",      "uchar*",    "schar*",    "ushort*",   "sshort*",   "uint*",     "sint*",
    "ulong*",    "slong*",    "float*",    "double*",   "ldouble*",  "type**",    "func**",
    "type16**",  "cuchar*",   "cschar*",   "cshort*",   "csshort*",  "cuint*",    "csint*",
    "culong*",   "cslong*",   "cfloat*",   "cdouble*",  "cldouble*", "ctype**",   "cfunc**",
    "ctype16**", "vuchar*",   "vschar*",   "vushort*",  "vsshort*",  "vuint*",    "vsint*",
    "vulong*",   "vslong*",   "vfloat*",   "vdouble*",  "vldouble*", "vtype**",   "vfunc**",
    "vtype16**", "cvuchar*",  "cvschar*",  "cvshort*",  "cvsshort*", "cvuint*",   "cvsint*",
    "cvulong*",  "cvslong*",  "cvfloat*",  "cvdouble*", "cvldouble*", "cvtype**", "cvfunc**",
    "cvtype16**",
};

namespace {

// The aliasClass values are 8 plus the result of scalarKind: 8 for char, 10 for int, 15 for the
// three pointer kinds. Signedness changes only dataType.
struct AccessedKind {
  int32_t size;
  int32_t aliasClass;  // the predefined class of objects of the type
  uint8_t dataType;
};
// By the unqualified class 1 to 14 (index 0 unused).
constexpr AccessedKind accessedKinds[15] = {
    {0, 0, 0},
    {1, 8, WDT_UNSIGNED},  {1, 8, WDT_SIGNED},  {2, 9, WDT_UNSIGNED},  {2, 9, WDT_SIGNED},
    {4, 10, WDT_UNSIGNED}, {4, 10, WDT_SIGNED}, {4, 11, WDT_UNSIGNED}, {4, 11, WDT_SIGNED},
    {4, 12, WDT_FLOATING}, {8, 13, WDT_FLOATING}, {16, 14, WDT_FLOATING},
    {4, 15, WDT_POINTER},  {4, 15, WDT_FUNCTION_POINTER}, {4, 15, WDT_FAR_POINTER},
};

constexpr int32_t firstVolatileClass = 29;
constexpr uint32_t volatileClassFlag = 0x08000000;

WcodeListNode* classNameRecord(int32_t accessClass) {
  // Strips the qualifier group: class 31 gives 30 % 14 + 1 = 3, the entry of size 2 and class 9.
  // Class 14 gives 13 % 14 + 1 = 14, so index 0 is not reached for classes from 1 up.
  const AccessedKind& kind = accessedKinds[(accessClass - 1) % 14 + 1];
  WcodeListNode* n = makeFixedRecord(OP_SYM, FmtSymbolName);
  storeU32(n->record + 4, uint32_t(accessClass));
  storeU32(n->record + 8, uint32_t(kind.size));
  storeU32(n->record + 20, uint32_t(kind.aliasClass));
  // Classes 29 to 42 are the volatile forms; the const forms 15 to 28 get no flag here.
  storeU32(n->record + 24, accessClass >= firstVolatileClass ? volatileClassFlag : 0);
  n->record[28] = kind.dataType;
  attachRecordText(n, aliasClassNames[accessClass]);
  return n;
}

void releaseAliasClasses() {
  aliasClasses.setPieces.clear();
  aliasClasses.waitingClasses.clear();
  // Assigning a fresh state also clears the used flags and puts the counters back to 23 and 24, so
  // numbering starts again for the next unit.
  aliasClasses = AliasClassState{};
}
// The variable exists so that the registration runs during static initialisation.
const bool stateReleaseRegistered = registerStateRelease(releaseAliasClasses);

}  // namespace

void markAliasClassUsed(int32_t accessClass) {
  // Numbers outside the range, 0 among them, are ignored, which keeps the index inside used.
  if (accessClass >= 1 && accessClass <= pointerAccessClassCount) aliasClasses.used[accessClass] = true;
}

void emitAliasClassNames() {
  for (int32_t c = 1; c <= pointerAccessClassCount; ++c)
    if (aliasClasses.used[c]) writeWcodeList(HEADER_STREAM, classNameRecord(c));
}

// ---- Number lists -------------------------------------------------------------------

NumberList* addNumber(NumberList* list, int32_t number) {
  // The new list must be taken from the return value, since the caller's pointer is not changed.
  // Only count is set here, so walks over the list depend on permanentArray handing out zeroed
  // storage for first.
  if (!list) {
    list = permanentArray<NumberList>(1);
    list->count = number;
    return list;
  }
  NumberCell* cell = permanentArray<NumberCell>(1);
  cell->number = number;
  cell->next = list->first;
  list->first = cell;
  ++list->count;
  return list;
}

namespace {

// Builds one record: length in bytes 0 to 1, opcode, format, the number at 4, the count at 8 and
// the members from 12. A full record takes 12 + 4 * 4093 = 16384 bytes, which fits the 16-bit
// length. Sets arrive here already split, so the limit can only be hit by a class, which is then
// reported and not written.
void writeNumbers(uint8_t opcode, int32_t number, const int32_t* numbers, size_t count) {
  if (count > size_t(numbersPerRecord)) {
    reportDiagnostic(msg::KJT0001, currentPosition(), "SYMA", nullptr);
    return;
  }
  std::vector<uint8_t> bytes(12 + 4 * count);
  storeU16(bytes.data(), uint16_t(bytes.size()));
  bytes[2] = opcode;
  bytes[3] = FmtNumberList;
  storeU32(&bytes[4], uint32_t(number));
  storeU32(&bytes[8], uint32_t(count));
  for (size_t i = 0; i < count; ++i) storeU32(&bytes[12 + 4 * i], uint32_t(numbers[i]));
  if (wcodeStreamWriter) wcodeStreamWriter(HEADER_STREAM, bytes.data(), uint32_t(bytes.size()));
}

std::vector<int32_t> numbersOf(const NumberList* list) {
  std::vector<int32_t> numbers;
  for (const NumberCell* c = list->first; c; c = c->next) numbers.push_back(c->number);
  return numbers;
}

// A long set: the first record keeps the number, each further one takes a new set.
void writeSetPieces(int32_t number, const std::vector<int32_t>& members) {
  size_t at = 0;
  int32_t piece = number;
  // The test comes last so that an empty set still gets its record, with count 0. With 5000
  // members for set 23 and nextSet at 24, the first record holds 4093 members as set 23 and the
  // second 907 as set 24.
  do {
    size_t count = std::min(members.size() - at, size_t(numbersPerRecord));
    if (at) {
      piece = aliasClasses.nextSet++;
      // Remembered under the original number, which is the one the class lists contain; classSets
      // looks the pieces up by it.
      aliasClasses.setPieces[number].push_back(piece);
    }
    writeNumbers(OP_SYMB, piece, members.data() + at, count);
    at += count;
  } while (at < members.size());
}

// A class lists every set a long set was written as.
std::vector<int32_t> classSets(const NumberList* list) {
  std::vector<int32_t> sets;
  for (const NumberCell* c = list->first; c; c = c->next) {
    sets.push_back(c->number);
    auto pieces = aliasClasses.setPieces.find(c->number);
    if (pieces != aliasClasses.setPieces.end()) sets.insert(sets.end(), pieces->second.begin(), pieces->second.end());
  }
  return sets;
}

}  // namespace

void writeNumberListRecord(uint8_t opcode, int32_t number, const NumberList* list) {
  if (!list) return;
  if (opcode == OP_SYMB) {
    writeSetPieces(number, numbersOf(list));
    return;
  }
  // Expanded only now, at writing time, so the pieces of a set are found only if that set was
  // written earlier.
  std::vector<int32_t> sets = classSets(list);
  writeNumbers(opcode, number, sets.data(), sets.size());
}

// The list must already exist: the result of addNumber is dropped here, so numbers added to a null
// list would be lost.
void addReferencedSubSymbols(const IldNode* subSymbols, NumberList* numbers) {
  for (const IldNode* n = subSymbols; n; n = n->next)
    if (n->flags & ILD_REFERENCED) addNumber(numbers, n->symbol);
}

// The ranges are half open, so neighbours do not overlap: for [0, 4) and [4, 8) the second test is
// 4 < 4, which fails. The ends are computed in 64 bits so that offset plus size cannot overflow 32
// bits.
bool subSymbolsOverlap(const IldNode* a, const IldNode* b) {
  int64_t aEnd = int64_t(a->containerOffset) + a->containerSize;
  int64_t bEnd = int64_t(b->containerOffset) + b->containerSize;
  return a->containerOffset < bEnd && b->containerOffset < aEnd;
}

// ---- The sets and classes of the unit ---------------------------------------------------

namespace {

// Predefined sets by number; 2 and 5 stay empty.
constexpr int32_t setChar = 7, setPointer = 14;
constexpr int32_t setAggregates = 1, setFunctions = 3, setStatics = 4, setTagStorage = 6;
constexpr int32_t accessSetChar = 15;
constexpr int32_t classFunctions = 1;

// Indexed by predefined set number, 1 to 22; index 0 is unused. The lists grow during the whole
// walk and are written only after it.
struct AliasWalk {
  NumberList* sets[23];
};

NumberList* emptyList() { return addNumber(nullptr, 0); }

NumberList* listOf(std::initializer_list<int32_t> numbers) {
  NumberList* list = emptyList();
  for (int32_t n : numbers) addNumber(list, n);
  return list;
}

void addRange(NumberList* list, int32_t first, int32_t last) {
  for (int32_t n = first; n <= last; ++n) addNumber(list, n);
}

// A new set, written at once.
int32_t newSet(NumberList* members) {
  int32_t number = aliasClasses.nextSet++;
  writeNumberListRecord(OP_SYMB, number, members);
  return number;
}

// A new class, written when every set is.
int32_t newClass(NumberList* sets) {
  int32_t number = aliasClasses.nextClass++;
  aliasClasses.waitingClasses.emplace_back(number, sets);
  return number;
}

// {S, 15 to 22, 6, 3}: the class of what pointers of any type may reach.
NumberList* anyAccessClass(int32_t set) {
  NumberList* c = listOf({set});
  addRange(c, 15, 22);
  addNumber(c, setTagStorage);
  addNumber(c, setFunctions);
  return c;
}

// Sets the class on unreferenced sub-symbols too, unlike the set builders, which take only
// referenced ones.
void setClassOfAll(IldNode* list, int32_t aliasClass) {
  for (IldNode* n = list; n; n = n->next) n->aliasClass = aliasClass;
}

// By scalar kind: 0 to 3 char, short, int, long; 4 to 6 float, double, long double;
// 7 pointer. The predefined set is 7 + kind, the access set 15 + kind.
int32_t scalarKind(const TypeDesc& t) {
  if (t.code == TC_POINTER) return 7;
  if (t.code == TC_FLOATING) return t.sizeKind == SK_FLOAT ? 4 : t.sizeKind == SK_LONG_DOUBLE ? 6 : 5;
  switch (t.sizeKind) {
    case SK_CHAR: return 0;
    case SK_SHORT: return 1;
    case SK_LONG: return 3;
    default: return 2;
  }
}

bool isStatic(const DeclRecord* d) { return d->storageKind == STORAGE_STATIC; }
bool isConst(const TypeDesc& t) { return t.qualifiers & Q_CONST; }

// For a static scalar that is not exposed. No access set is listed, as no pointer reaches it, but
// set 3 is, because a called function may change it. If it is the first object numbered, it gets
// set 23 and class 24 with the sets {23, 3}.
void staticRule(AliasWalk& w, DeclRecord* d) {
  addNumber(w.sets[setStatics], d->wcodeSymbol);
  int32_t set = newSet(listOf({d->wcodeSymbol}));
  d->aliasClass = newClass(listOf({set, setFunctions}));
}

// An exposed scalar joins the set of its type and may be touched by pointers to that type or to
// char. A short has kind 1: its symbol goes into set 8, and its class lists 16, 15, its own set, 3
// and 6.
void exposedScalarRule(AliasWalk& w, DeclRecord* d) {
  int32_t kind = scalarKind(d->type);
  bool integral = kind < 4;
  NumberList* c = emptyList();
  if (isStatic(d)) addNumber(w.sets[setStatics], d->wcodeSymbol);
  addNumber(w.sets[setChar + kind], d->wcodeSymbol);
  addNumber(c, accessSetChar + kind);
  // For char, kind 0, the access set just added already is 15, so this test keeps it from being
  // listed twice.
  if (integral && kind > 0) addNumber(c, accessSetChar);
  addNumber(c, newSet(listOf({d->wcodeSymbol})));
  // Floating and pointer objects list set 15 after their own set, integers before it; the order
  // shows in the record.
  if (!integral) addNumber(c, accessSetChar);
  addNumber(c, setFunctions);
  addNumber(c, setTagStorage);
  d->aliasClass = newClass(c);
}

// The object's own symbol is added last and so comes first in the record.
void addWithSubSymbols(NumberList* list, const DeclRecord* d) {
  addReferencedSubSymbols(d->subSymbols, list);
  addNumber(list, d->wcodeSymbol);
}

// Arithmetic elements put the array into the set of their type: an array of double has kind 5, so
// set 12, and its class lists 3, its own set, 15 and 20. Other elements, pointers among them, put
// it into set 1 with a class open to every access set. All sub-symbols share the array's class.
void exposedArrayRule(AliasWalk& w, DeclRecord* d) {
  const TypeDesc& element = arrayElement(d->type);
  if (isStatic(d)) addWithSubSymbols(w.sets[setStatics], d);
  NumberList* s = emptyList();
  NumberList* c;
  if (hasClass(element, TCB_ARITHMETIC)) {
    int32_t kind = scalarKind(element);
    addWithSubSymbols(s, d);
    addWithSubSymbols(w.sets[setChar + kind], d);
    int32_t set = newSet(s);
    if (kind >= 4) {
      c = listOf({setFunctions, set, accessSetChar, accessSetChar + kind});
    } else {
      c = listOf({setFunctions, set, accessSetChar});
      if (kind > 0) addNumber(c, accessSetChar + kind);
    }
  } else {
    addWithSubSymbols(w.sets[setAggregates], d);
    addWithSubSymbols(s, d);
    c = anyAccessClass(newSet(s));
  }
  d->aliasClass = newClass(c);
  setClassOfAll(d->subSymbols, d->aliasClass);
}

// An array that is not exposed lists no access set, since no pointer reaches it. Its sub-symbols
// share one class, so accesses to different elements are not told apart.
void privateArrayRule(AliasWalk& w, DeclRecord* d) {
  if (isStatic(d)) addWithSubSymbols(w.sets[setStatics], d);
  NumberList* s = emptyList();
  addWithSubSymbols(s, d);
  NumberList* c = emptyList();
  if (isStatic(d)) addNumber(c, setFunctions);
  addNumber(c, newSet(s));
  d->aliasClass = newClass(c);
  setClassOfAll(d->subSymbols, d->aliasClass);
}

IldNode* copyList(const DeclRecord* d) { return d->copyBlocks[layoutOf(d->type)]; }

// The same members go into set 1 and into the object's own set, taken from the sub-symbols and
// from the copy blocks of the type's layout.
void exposedAggregateRule(AliasWalk& w, DeclRecord* d) {
  NumberList* s = emptyList();
  for (NumberList* list : {w.sets[setAggregates], s}) {
    addReferencedSubSymbols(d->subSymbols, list);
    addReferencedSubSymbols(copyList(d), list);
    addNumber(list, d->wcodeSymbol);
  }
  d->aliasClass = newClass(anyAccessClass(newSet(s)));
  setClassOfAll(d->subSymbols, d->aliasClass);
  setClassOfAll(copyList(d), d->aliasClass);
}

// A class {3 when static, the set}.
int32_t privateClass(const DeclRecord* d, NumberList* set) {
  NumberList* c = emptyList();
  if (isStatic(d)) addNumber(c, setFunctions);
  addNumber(c, newSet(set));
  return newClass(c);
}

// Each referenced member gets a class of the members whose storage it shares.
void overlapClasses(const DeclRecord* d, IldNode* members, IldNode* const (&lists)[2]) {
  for (IldNode* n = members; n; n = n->next) {
    if (!(n->flags & ILD_REFERENCED)) continue;
    NumberList* set = emptyList();
    for (IldNode* list : lists)
      for (IldNode* m = list; m; m = m->next)
        if ((m->flags & ILD_REFERENCED) && subSymbolsOverlap(n, m)) addNumber(set, m->symbol);
    addNumber(set, d->wcodeSymbol);
    n->aliasClass = privateClass(d, set);
  }
}

// Members get separate classes here, so a store to one need not affect its neighbours. The
// object's own symbol gets a class over all referenced members, because an access to the whole
// touches each of them.
void privateAggregateRule(AliasWalk& w, DeclRecord* d) {
  if (isStatic(d)) addWithSubSymbols(w.sets[setStatics], d);
  IldNode* const lists[2] = {d->subSymbols, copyList(d)};
  for (IldNode* list : lists) overlapClasses(d, list, lists);
  NumberList* all = emptyList();
  for (IldNode* list : lists) addReferencedSubSymbols(list, all);
  addNumber(all, d->wcodeSymbol);
  d->aliasClass = privateClass(d, all);
}

// Handles members reached through pointers to the struct or union, in both layouts. One class
// serves all four lists. It leaves out set 4: statics that are not exposed cannot be reached by
// pointer, and exposed scalars and arrays there also stand in sets 7 to 14 or 1.
void tagRule(AliasWalk& w, DeclRecord* tag) {
  IldNode* const lists[] = {tag->pointerSubSymbols[LAYOUT_NATURAL], tag->pointerSubSymbols[LAYOUT_PACKED],
                            tag->copyBlocks[LAYOUT_NATURAL], tag->copyBlocks[LAYOUT_PACKED]};
  NumberList* s = emptyList();
  for (IldNode* list : lists) {
    addReferencedSubSymbols(list, w.sets[setTagStorage]);
    addReferencedSubSymbols(list, s);
  }
  NumberList* c = listOf({newSet(s)});
  addRange(c, setChar, setPointer);
  addNumber(c, setAggregates);
  addRange(c, 15, 22);
  addNumber(c, setTagStorage);
  addNumber(c, setFunctions);
  int32_t aliasClass = newClass(c);
  for (IldNode* list : lists) setClassOfAll(list, aliasClass);
}

bool hasSubSymbolLists(const DeclRecord* tag) {
  return tag->pointerSubSymbols[0] || tag->pointerSubSymbols[1] || tag->copyBlocks[0] || tag->copyBlocks[1];
}

void declarationRule(AliasWalk& w, DeclRecord* d) {
  const TypeDesc& t = d->type;
  if (d->nameSpace == NS_TAG) {
    if (isStructOrUnion(t, TagsWithoutBody::included) && hasSubSymbolLists(d)) tagRule(w, d);
    return;
  }
  if (!d->wcodeSymbol || d->nameSpace != NS_ORDINARY || d->storageKind == STORAGE_STRING_LITERAL) return;
  if (t.code == TC_FUNCTION) {
    // Only functions declared outside any function join set 3 and receive class 1.
    if (!d->enclosingFunction) {
      addNumber(w.sets[setFunctions], d->wcodeSymbol);
      d->aliasClass = classFunctions;
    }
    return;
  }
  bool exposed = (d->flags2 & DF2_ADDRESS_TAKEN) || d->storageKind == STORAGE_EXTERNAL_DEFINITION ||
                 d->storageKind == STORAGE_EXTERN;
  bool scalar = t.code == TC_POINTER || hasClass(t, TCB_ARITHMETIC);
  // Comes before the const test, so a static const scalar that is not exposed still gets its set
  // and class. An automatic scalar whose address is not taken gets neither, and its aliasClass
  // stays as it was.
  if (scalar && !exposed) {
    if (isStatic(d)) staticRule(w, d);
    return;
  }
  // Const objects get no set or class of their own; arrays with const elements are passed over
  // below in the same way.
  if (isConst(t)) return;
  if (scalar) exposedScalarRule(w, d);
  else if (t.code == TC_ARRAY && !isConst(arrayElement(t))) exposed ? exposedArrayRule(w, d) : privateArrayRule(w, d);
  else if (isStructOrUnion(t, TagsWithoutBody::included)) exposed ? exposedAggregateRule(w, d) : privateAggregateRule(w, d);
}

// The pointer-access classes of each access set 15 to 22, in the order they are added.
const std::vector<int32_t> accessSetClasses[8] = {
    {1, 2, 15, 16, 29, 30}, {3, 4, 17, 18, 31, 32}, {5, 6, 19, 20, 33, 34}, {7, 8, 21, 22, 35, 36},
    {9, 23, 37},            {10, 24, 38},           {11, 25, 39},           {12, 13, 26, 27, 40, 41, 14, 28, 42},
};

// Both ends are included: {15, 22} adds eight sets.
struct SetRun {
  int32_t first, last;
};
// The order of the runs decides the record, because addNumber puts new numbers in front: class 9
// adds 16, 15, 8, 3, 1 and is written as 1, 3, 8, 15, 16.
struct PredefinedClass {
  int32_t number;
  std::vector<SetRun> sets;  // in the order they are added
};
// In the order they are written.
const PredefinedClass predefinedClasses[] = {
    {9, {{16, 16}, {15, 15}, {8, 8}, {3, 3}, {1, 1}}},
    {10, {{17, 17}, {15, 15}, {9, 9}, {3, 3}, {1, 1}, {6, 6}}},
    {11, {{18, 18}, {15, 15}, {10, 10}, {3, 3}, {1, 1}, {6, 6}}},
    {12, {{19, 19}, {15, 15}, {11, 11}, {3, 3}, {1, 1}, {6, 6}}},
    {13, {{20, 20}, {15, 15}, {12, 12}, {3, 3}, {1, 1}, {6, 6}}},
    {14, {{21, 21}, {15, 15}, {13, 13}, {3, 3}, {1, 1}, {6, 6}}},
    {15, {{22, 22}, {15, 15}, {14, 14}, {3, 3}, {1, 1}, {6, 6}}},
    {8, {{15, 22}, {7, 14}, {3, 3}, {1, 1}, {6, 6}}},
    {17, {{16, 16}, {15, 15}, {3, 3}, {6, 6}}},
    {18, {{17, 17}, {15, 15}, {3, 3}, {6, 6}}},
    {19, {{18, 18}, {15, 15}, {3, 3}, {6, 6}}},
    {20, {{19, 19}, {15, 15}, {3, 3}, {6, 6}}},
    {21, {{20, 20}, {15, 15}, {3, 3}, {6, 6}}},
    {22, {{21, 21}, {15, 15}, {3, 3}, {6, 6}}},
    {23, {{22, 22}, {15, 15}, {3, 3}, {6, 6}}},
    {16, {{15, 15}, {3, 3}, {6, 6}}},
    {2, {{3, 3}}},
    {1, {{7, 14}, {1, 1}, {15, 22}, {6, 6}, {4, 4}, {3, 3}}},
    {4, {{7, 14}, {1, 1}, {15, 22}, {6, 6}, {3, 3}}},
};

// In the order they are written.
constexpr int32_t predefinedSetOrder[] = {4, 3, 1, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 22, 19, 20, 21};

void writePredefinedRecords(AliasWalk& w) {
  // Row i belongs to access set 15 + i. Unused pointer-access classes are left out, so an access
  // set may be written empty.
  for (int32_t i = 0; i < 8; ++i)
    for (int32_t accessClass : accessSetClasses[i])
      if (aliasClasses.used[accessClass]) addNumber(w.sets[accessSetChar + i], accessClass);
  // Must follow the walk, when the shared sets are complete, and precede both class loops, because
  // a long predefined set is split here.
  for (int32_t set : predefinedSetOrder) writeNumberListRecord(OP_SYMB, set, w.sets[set]);
  for (auto& [number, sets] : aliasClasses.waitingClasses) writeNumberListRecord(OP_SYMA, number, sets);
  aliasClasses.waitingClasses.clear();
  for (const PredefinedClass& c : predefinedClasses) {
    NumberList* sets = emptyList();
    for (SetRun run : c.sets) addRange(sets, run.first, run.last);
    writeNumberListRecord(OP_SYMA, c.number, sets);
  }
}

}  // namespace

void emitAliasRecords() {
  AliasWalk w{};
  // Every list has to exist before the walk, since the rules ignore the list that addNumber would
  // create for a null one.
  for (NumberList*& set : w.sets) set = emptyList();
  for (DeclRecord* d = declarations.firstDeclRecord; d; d = NEXTDR(d)) declarationRule(w, d);
  writePredefinedRecords(w);
  emitAliasClassNames();
}
