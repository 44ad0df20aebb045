/*
 * Turns declarations and their types into debug records for the wcode streams. For a symbol,
 * emitDebugSymbol gets a type number from declarationTypeIndex, which walks the type through
 * processType2 and appends new type records to one list in the shared debugRecords. The symbol's
 * own record then joins the list of its scope depth, or goes straight to the code stream for a
 * defined function. Numbers cached on declarations and tags stop repeated descriptions and end
 * recursion. emitFileScopeDebugInfo comes last, because it fills in the counts at the head of the
 * type list and writes that list out.
 */
#include "wcodegen/debug_records.h"

#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "model/declarations.h"
#include "model/function_definitions.h"
#include "model/types.h"
#include "wcode_format.h"
#include "wcodegen/symbols.h"
#include "wcodegen/wcode_lists.h"
#include "wcodegen/wcode_records.h"
#include "byte_access.h"

DebugRecordState debugRecords;

namespace {

// kind and code together are the key that matchPrimaryType looks up; dataType, code and size are
// what the PRIM record carries. A row's position is also its position in
// debugRecords.primaryIndexes.
struct PrimaryRow {
  int32_t kind;
  int32_t dataType;
  int32_t code;
  int32_t size;
};
// signed and unsigned char, short, int, long; float, double, long double; void; label.
constexpr PrimaryRow primaryRows[primaryTypeCount] = {
    {1, 5, 2, 1},  {1, 6, 3, 1},  {1, 5, 4, 2},  {1, 6, 5, 2},  {1, 5, 6, 4},
    {1, 6, 7, 4},  {1, 5, 8, 4},  {1, 6, 9, 4},  {2, 11, 1, 4}, {2, 11, 2, 8},
    {2, 11, 3, 16}, {14, 19, 0, 0}, {10, 15, 0, 0},
};

// The debug kinds of types.
enum DebugTypeKind : int32_t {
  DTK_INTEGRAL = 1, DTK_FLOATING = 2, DTK_FUNCTION = 3, DTK_POINTER = 4, DTK_ARRAY = 5, DTK_UNION = 6,
  DTK_STRUCTURE = 7, DTK_ENUMERATION = 8, DTK_ENUM_CONSTANT = 9, DTK_LABEL = 10, DTK_TYPEDEF = 11,
  DTK_VOID = 14,
};

// One bit with two meanings, told apart by the type it stands with: debugAttributes sets it on a
// function without a prototype or with variable arguments, and on any other declaration for
// register.
constexpr uint32_t debugFlagUnprototyped = 0x10000000;  // also: a register object
constexpr uint32_t debugFlagConst = 0x08000000;
constexpr uint32_t debugFlagVolatile = 0x04000000;
constexpr uint32_t debugFlagBitField = 0x02000000;
constexpr uint32_t debugFlagSigned = 0x01000000;
constexpr int32_t packedLayoutFlag = 0x40000000;
constexpr int32_t knownBoundFlag = 0x30000000;
constexpr int32_t unknownBoundFlag = 0x20000000;
constexpr int32_t storageClassStatic = 10;
constexpr int32_t tagStorageClass = 7;

// A missing name, or one that starts with a quote or '#', did not come from an identifier in the
// source, so the callers keep it out of the records.
bool generatedName(const DeclRecord* d) { return !d->name || d->name[0] == '"' || d->name[0] == '#'; }
bool described(const DeclRecord* d) { return d->symbolRecordFlags & SR_DEBUG_DESCRIBED; }
bool unitHasErrors() {
  // Severities 0 and 1 do not count as errors here; a single diagnostic of level 2 or higher stops
  // emitDebugSymbol from adding symbols.
  for (int i = 2; i < severityLevels; ++i)
    if (diagnostics.severityCounts[i]) return true;
  return false;
}

void appendType(WcodeListNode* record) {
  debugRecords.typeList = joinWcodeLists(debugRecords.typeList, record);
}

void appendToLevel(int32_t depth, WcodeListNode* record) {
  // A negative depth is filed with the file scope, which also keeps the index below in range.
  if (depth < 0) depth = 0;
  std::vector<WcodeListNode*>& lists = debugRecords.levelLists;
  if (lists.size() <= size_t(depth)) lists.resize(size_t(depth) + 1, nullptr);
  lists[size_t(depth)] = joinWcodeLists(lists[size_t(depth)], record);
}

// The order must match that of the values array in emitFileScopeDebugInfo, which fills in the
// counts by position.
constexpr int32_t countDefs[] = {DEF_DEBUG_TYPES, DEF_DEBUG_SYMBOLS, DEF_DEBUG_FUNCTIONS, DEF_DEBUG_HEAD,
                                 DEF_DEBUG_BLOCKS};

// The head of the type list: the DEF records of the counts and the primary types.
void startDebugRecords() {
  if (debugRecords.started) return;
  debugRecords.started = true;
  for (size_t i = 0; i < std::size(countDefs); ++i) {
    // The types' DEF record holds the first number to be given out, so it has to be made before
    // the primary types below advance typeIndex.
    int32_t first = countDefs[i] == DEF_DEBUG_TYPES ? debugRecords.typeIndex + 1 : 0;
    // The last field is a placeholder. The pointer is kept so that the final count can be stored
    // into the record while it already sits in the type list.
    debugRecords.counts[i] = makeInt3Record(OP_DEF, countDefs[i], first, 0);
    appendType(debugRecords.counts[i]);
  }
  for (int i = 0; i < primaryTypeCount; ++i) {
    const PrimaryRow& row = primaryRows[i];
    debugRecords.primaryIndexes[i] = ++debugRecords.typeIndex;
    appendType(makeInt4Record(OP_PRIM, debugRecords.typeIndex, row.dataType, row.code, row.size));
  }
}

int32_t nextTypeIndex() { return ++debugRecords.typeIndex; }

bool packedLevel(const TypeDesc& t) { return t.qualifiers & Q_PACKED; }

// A member of a packed type has its own number, since the same member can be described once for
// each layout. Returning a reference lets callers both test the number and set it.
int32_t& cachedIndex(DeclRecord* d) {
  return packedLevel(d->type) && d->nameSpace == NS_MEMBER ? d->debugPackedTypeIndex : d->debugTypeIndex;
}

// A bit-field's bit offset within its byte.
int32_t bitInByte(const TypeDesc& t) { return t.count % 8; }

WcodeListNode* symbolRecord(uint8_t opcode, DeclRecord* d, int32_t index, int32_t storage, uint32_t bitfieldWord) {
  // Only storage kind 12 makes storageClass return 10, so the offset is recorded for that kind
  // alone; STORAGE_STATIC gives 5, 9 or 0x83 and leaves it 0.
  int32_t offset = storage == storageClassStatic ? d->offset : 0;
  return makeBlockTextRecord(opcode, index, storage, int32_t(debugAttributes(d)), int32_t(bitfieldWord),
                             d->wcodeSymbol, offset, d->debugKind, uint16_t(d->debugBlock), d->name);
}

// The TAG record of a named tag in the type list, and the tag's own record in the list
// of its depth.
void describeTag(DeclRecord* tag, int32_t index, int32_t signFlag, bool packed) {
  // The caller has already cached the type number on the tag, so an unnamed tag still shares one
  // description; it only lacks the TAG records.
  if (generatedName(tag)) return;
  appendType(makeInt3TextRecord(OP_TAG, index, signFlag, 0, tag->name));
  appendToLevel(tag->depth, symbolRecord(OP_TAG, tag, index, tagStorageClass, debugBitfieldWord(tag, packed)));
  tag->symbolRecordFlags |= SR_DEBUG_DESCRIBED;
}

// The tag is reached through the first enumerator's type, so an enum without enumerators yields
// null and its number is not remembered.
DeclRecord* enumTagOf(const TypeDesc& t) { return t.firstMember ? t.firstMember->type.firstMember : nullptr; }

int32_t describeEnum(const TypeDesc& t) {
  DeclRecord* tag = enumTagOf(t);
  // For an enum already described, the number of the typedef it was declared through wins over the
  // tag's own.
  if (tag && tag->debugTypeIndex) return debugRecords.typedefIndex ? debugRecords.typedefIndex : tag->debugTypeIndex;
  int32_t index = nextTypeIndex();
  if (tag) tag->debugTypeIndex = index;
  int32_t count = 0;
  for (DeclRecord* e = t.firstMember; e; e = e->nextEnumerator) ++count;
  appendType(makeInt5Record(OP_ENUM, index, count, t.count, t.element, selectEnumSize(t)));
  int32_t signFlag = t.sign == SIGN_SIGNED ? int32_t(debugFlagSigned) : 0;
  if (tag) describeTag(tag, index, signFlag, false);
  for (DeclRecord* e = t.firstMember; e; e = e->nextEnumerator) {
    appendType(makeInt3TextRecord(OP_ECON, index, signFlag, e->enumeratorValue, e->name));
    e->debugTypeIndex = index;
    e->symbolRecordFlags |= SR_DEBUG_DESCRIBED;
  }
  return index;
}

int32_t memberFlags(const DeclRecord* m) {
  uint32_t flags = 0;
  if (m->type.flags & TF_REGISTER) flags |= debugFlagUnprototyped;
  if (m->type.qualifiers & (Q_CONST << 4)) flags |= debugFlagConst;
  if (m->type.qualifiers & (Q_VOLATILE << 4)) flags |= debugFlagVolatile;
  if (isBitFieldType(m->type)) flags |= debugFlagBitField;
  return int32_t(flags);
}

// For a bit-field, the width goes in the low byte and the bit offset within its byte in the next
// one: width 3 at bit 10 gives 3 + 256 * 2 = 515. Packed members add packedLayoutFlag on top.
int32_t memberPlacement(const DeclRecord* m) {
  int32_t word = packedLevel(m->type) ? packedLayoutFlag : 0;
  if (isBitFieldType(m->type)) word += m->type.size + 256 * bitInByte(m->type);
  return word;
}

int32_t describeAggregate(const TypeDesc& t) {
  int layout = layoutOf(t);
  DeclRecord* tag = t.tag;
  // Packed and ordinary layouts differ in size and member offsets, so each is cached, and
  // described, separately.
  int32_t cached = !tag ? 0 : layout == LAYOUT_PACKED ? tag->debugPackedTypeIndex : tag->debugTypeIndex;
  if (cached) return debugRecords.typedefIndex ? debugRecords.typedefIndex : cached;
  int32_t index = nextTypeIndex();
  // The number must be stored before the members are walked. In a struct with a pointer to itself,
  // the pointer's target then finds this number instead of describing the struct again without
  // end.
  if (tag) (layout == LAYOUT_PACKED ? tag->debugPackedTypeIndex : tag->debugTypeIndex) = index;
  // Member types are described in a pass of their own, because they append records too; otherwise
  // a nested struct's records would land between this one's REC and ENDR.
  for (DeclRecord* m = t.firstMember; m; m = m->scopeLink)
    if (!cachedIndex(m)) declarationTypeIndex(m);
  bool packed = layout == LAYOUT_PACKED;
  int32_t size = packed ? t.packedSize : t.size;
  appendType(makeInt3Record(t.code == TC_UNION ? OP_VREC : OP_REC, index, size, packed ? packedLayoutFlag : 0));
  if (tag) describeTag(tag, index, 0, packed);
  for (DeclRecord* m = t.firstMember; m; m = m->scopeLink) {
    if (generatedName(m)) continue;
    appendType(makeInt4TextRecord(OP_RMEM, cachedIndex(m), memberFlags(m), memberPlacement(m),
                                  memberOffset(m, layout), m->name));
    m->symbolRecordFlags |= SR_DEBUG_DESCRIBED;
  }
  appendType(makeIntRecord(OP_ENDR, index));
  return index;
}

int32_t describeFunction(const TypeDesc& t) {
  // The result type comes first, so its records stand ahead of the function's.
  int32_t result = processType2(t.base ? t.base : &sharedTypes.voidType);
  int32_t index = nextTypeIndex();
  // Saved and restored because a parameter can itself have a function type, which enters here
  // again while the outer list is still open.
  bool wasParameterList = debugRecords.parameterList;
  debugRecords.parameterList = true;
  // Parameter records are held back in a local list, since describing a parameter's type may
  // append to the type list; they are joined after FUNC as one unbroken run.
  WcodeListNode* parameters = nullptr;
  int32_t count = 0;
  for (DeclRecord* p = t.firstParameter; p; p = p->nextParameter) {
    int32_t parameterIndex = declarationTypeIndex(p);
    // A parameter list of just void therefore gives a count of 0 and no parameter record.
    if (p->type.code == TC_VOID) continue;
    const char* name = p->name && p->name[0] != '#' ? p->name : "";
    parameters = joinWcodeLists(
        parameters, makeInt3TextRecord(OP_VFPAR, index, parameterIndex, int32_t(debugAttributes(p)), name));
    ++count;
  }
  debugRecords.parameterList = wasParameterList;
  // Empty parentheses mark the type old-style too; only a list of names counts here.
  bool open = (t.flags & (TF_PROTOTYPE | TF_VARIADIC)) || ((t.flags & TF_OLD_STYLE) && t.firstParameter);
  appendType(makeInt4Record(OP_FUNC, index, result, count, open ? int32_t(debugFlagUnprototyped) : 0));
  appendType(parameters);
  return index;
}

// A type level that declaration processing copied from a typedef.
constexpr uint8_t copiedFromTypedef = 0x08;

int32_t describeDerived(const TypeDesc& t) {
  // This level came whole from the typedef, so its number stands for it. With typedef int *P, a
  // variable of type P stops here, while P *q gets a new pointer record whose target is P's
  // number.
  if ((t.flags & copiedFromTypedef) && debugRecords.typedefIndex) return debugRecords.typedefIndex;
  const TypeDesc* base = t.base ? t.base : &sharedTypes.voidType;
  switch (t.code) {
    case TC_TYPEDEF: {
      int32_t defined = processType2(base);
      int32_t index = nextTypeIndex();
      appendType(makeInt2Record(OP_TDEF, index, defined));
      return index;
    }
    case TC_POINTER: {
      int32_t target = processType2(base);
      int32_t index = nextTypeIndex();
      appendType(makeInt2Record(OP_PTR, index, target));
      return index;
    }
    case TC_ARRAY: {
      int32_t element = processType2(base);
      int32_t index = nextTypeIndex();
      // A negative count means the bound is unknown; it is recorded as 0 with a different flag,
      // which keeps it distinct from a known count of 0.
      bool known = t.count >= 0;
      appendType(makeInt5Record(OP_ARRY, index, element, 0, known ? t.count : 0, known ? knownBoundFlag : unknownBoundFlag));
      return index;
    }
    default: return describeFunction(t);
  }
}

}  // namespace

int32_t typeCode(const TypeDesc& t) {
  switch (t.code) {
    case TC_NONE: return 0;
    case TC_INTEGER: return DTK_INTEGRAL;
    case TC_FLOATING: return DTK_FLOATING;
    case TC_FUNCTION: return DTK_FUNCTION;
    case TC_POINTER: return DTK_POINTER;
    case TC_ARRAY: return DTK_ARRAY;
    case TC_UNION: case TC_UNION_TAG: return DTK_UNION;
    case TC_STRUCT: case TC_STRUCT_TAG: return DTK_STRUCTURE;
    case TC_ENUM: return DTK_ENUMERATION;
    case TC_ENUM_CONSTANT: return DTK_ENUM_CONSTANT;
    case TC_LABEL: return DTK_LABEL;
    case TC_TYPEDEF: return DTK_TYPEDEF;
    case TC_VOID: return DTK_VOID;
    // An unexpected code is reported, and 63 matches no row in primaryRows.
    default: reportDiagnostic(msg::KJT0001, currentPosition(), "typeCode", nullptr); return 63;
  }
}

// The numbers it returns are assigned by startDebugRecords, which must have run before.
int32_t matchPrimaryType(int32_t kind, int32_t code) {
  for (int i = 0; i < primaryTypeCount; ++i)
    if (primaryRows[i].kind == kind && primaryRows[i].code == code) return debugRecords.primaryIndexes[i];
  reportDiagnostic(msg::KJT0001, currentPosition(), "matchPrimaryType", nullptr);
  return 0;
}

int32_t primaryTypeIndex(const TypeDesc& type) {
  TypeDesc t = type;
  // A bit-field takes the smallest integer type that holds its width, keeping its sign: 12 bits
  // become a short. Above 32 bits no size fits, and the lookup reports a diagnostic and returns 0.
  if (isBitFieldType(t)) {
    t.code = TC_INTEGER;
    t.sizeKind = type.size <= 8 ? SK_CHAR : type.size <= 16 ? SK_SHORT : type.size <= 32 ? SK_INT : SK_NONE;
  }
  int32_t s = 0;
  if (t.code == TC_INTEGER) {
    s = t.sizeKind == SK_CHAR ? 1 : t.sizeKind == SK_SHORT ? 2 : t.sizeKind == SK_INT ? 3 : t.sizeKind == SK_LONG ? 4 : 0;
    // Signed and unsigned codes alternate in primaryRows: signed int is 2 * 3 = 6, unsigned short
    // is 2 * 2 + 1 = 5.
    if (s) s = t.sign == SIGN_SIGNED ? 2 * s : 2 * s + 1;
  } else if (t.code == TC_FLOATING) {
    s = t.sizeKind == SK_FLOAT ? 1 : t.sizeKind == SK_DOUBLE ? 2 : t.sizeKind == SK_LONG_DOUBLE ? 3 : 0;
  }
  return matchPrimaryType(typeCode(t), s);
}

// Gives the same codes as the integer rows of primaryRows, so an unsigned two-byte enum gets 5,
// like unsigned short. Other sizes give 0.
int32_t selectEnumSize(const TypeDesc& t) {
  if (t.code != TC_ENUM) {
    reportDiagnostic(msg::KJT0001, currentPosition(), "selectEnumSize", nullptr);
    return 0;
  }
  int32_t notSigned = t.sign == SIGN_SIGNED ? 0 : 1;
  switch (t.size) {
    case 1: return 2 + notSigned;
    case 2: return 4 + notSigned;
    case 4: return 6 + notSigned;
    default: return 0;
  }
}

// The value has a second use: fileScopeSymbolCount counts a symbol twice when it is above 127, so
// changing a class across that limit changes the count in the header.
int32_t storageClass(const DeclRecord* d) {
  bool function = d->type.code == TC_FUNCTION;
  bool named = d->flags2 & DF2_DECLARED;
  switch (d->storageKind) {
    case STORAGE_NONE: return 7;
    case STORAGE_STATIC: return function ? 0x83 : named ? 9 : 5;
    case STORAGE_PARAMETER: return 3;
    case STORAGE_TYPEDEF: return 4;
    case STORAGE_EXTERNAL_DEFINITION: return function ? 0x81 : named ? 0x82 : 0x81;
    case STORAGE_EXTERN: return function ? 0x80 : named ? 0x82 : 0x80;
    case STORAGE_AUTOMATIC: return 1;
    case STORAGE_STRING_LITERAL: return named ? 9 : 5;
    case STORAGE_LABEL: return 7;
    case 12: return 10;
    default: reportDiagnostic(msg::KJT0001, currentPosition(), "storageClass", nullptr); return 0;
  }
}

uint32_t debugAttributes(const DeclRecord* d) {
  static constexpr uint32_t byNameSpace[] = {0xA0, 0x20, 0x40, 0x60, 0x80};
  const TypeDesc& t = d->type;
  // A name space beyond the table gets the same value as entry 0.
  uint32_t word = d->nameSpace < std::size(byNameSpace) ? byNameSpace[d->nameSpace] : 0xA0;
  if (t.code == TC_FUNCTION) {
    if (!(t.flags & TF_PROTOTYPE) || (t.flags & TF_VARIADIC)) word |= debugFlagUnprototyped;
  } else {
    if (t.flags & TF_REGISTER) word |= debugFlagUnprototyped;
    if (t.qualifiers & Q_CONST) word |= debugFlagConst;
    if (t.qualifiers & Q_VOLATILE) word |= debugFlagVolatile;
    if (isBitFieldType(t)) word |= debugFlagBitField;
  }
  if (t.sign == SIGN_SIGNED) word |= debugFlagSigned;
  return word;
}

uint32_t debugBitfieldWord(const DeclRecord* d, bool packedTag) {
  const TypeDesc& t = d->type;
  // Width less one sits above a three-bit offset: width 3 at bit 10 gives 2 * 8 + 2 = 18. For
  // widths up to 32 the result fits in one byte.
  if (isBitFieldType(t)) return uint32_t(((t.size - 1) % 32) * 8 + bitInByte(t));
  return packedTag || packedLevel(t) ? uint32_t(packedLayoutFlag) : 0;
}

// Returns the type's number, adding records where it has none yet, or -1 for a placeholder or
// error type. While typedefIndex is set, a basic type answers with the typedef's number rather
// than its own.
int32_t processType2(const TypeDesc* type) {
  const TypeDesc& t = *type;
  int32_t typedefIndex = debugRecords.typedefIndex;
  switch (t.code) {
    case TC_INTEGER: case TC_FLOATING: case TC_VOID:
      return typedefIndex ? typedefIndex : primaryTypeIndex(t);
    case TC_STRUCT_TAG: case TC_UNION_TAG:
      // A tag type of this kind is numbered as void, so a pointer to it is recorded as a pointer
      // to void.
      return typedefIndex ? typedefIndex : primaryTypeIndex(sharedTypes.voidType);
    case TC_LABEL: return primaryTypeIndex(t);
    case TC_TYPEDEF: case TC_POINTER: case TC_ARRAY: case TC_FUNCTION: return describeDerived(t);
    case TC_ENUM: return describeEnum(t);
    case TC_STRUCT: case TC_UNION: return describeAggregate(t);
    case TC_PRAGMA_PLACEHOLDER: case TC_ERROR: return -1;
    default: reportDiagnostic(msg::KJT0001, currentPosition(), "processType2", nullptr); return -1;
  }
}

int32_t declarationTypeIndex(DeclRecord* d) {
  if (d->type.code == TC_PRAGMA_PLACEHOLDER || d->type.code == TC_ERROR) return -1;
  DeclRecord* typedefDecl = d->declaringTypedef;
  // The typedef has to be described first, because its number is read just below. If
  // emitDebugSymbol declines it, that number can stay 0 and the type is then described directly.
  if (typedefDecl && !described(typedefDecl)) emitDebugSymbol(typedefDecl);
  // Describing a type calls back here for members and parameters, each with its own typedef or
  // none; restoring the value keeps theirs from leaking into the outer type.
  int32_t saved = debugRecords.typedefIndex;
  debugRecords.typedefIndex = typedefDecl ? typedefDecl->debugTypeIndex : 0;
  int32_t index = processType2(&d->type);
  debugRecords.typedefIndex = saved;
  cachedIndex(d) = index;
  return index;
}

void emitDebugSymbol(DeclRecord* d) {
  if (unitHasErrors()) return;
  startDebugRecords();
  if (generatedName(d) || d->builtinIndex || described(d)) return;
  int32_t index = d->debugTypeIndex ? d->debugTypeIndex : declarationTypeIndex(d);
  int32_t storage = storageClass(d);
  // Set before the test for -1, so a declaration with an erroneous type is not tried again.
  d->symbolRecordFlags |= SR_DEBUG_DESCRIBED;
  if (index == -1) return;
  if (d->storageKind == STORAGE_TYPEDEF) {
    appendType(makeInt3TextRecord(OP_TAG, index, 0, 0, d->name));
    // While a function's parameters are being walked, a typedef gets its TAG in the type list but
    // no symbol record in a scope's list.
    if (!debugRecords.parameterList) appendToLevel(d->depth, symbolRecord(OP_TEST, d, index, storage, debugBitfieldWord(d, false)));
    return;
  }
  WcodeListNode* record = symbolRecord(OP_TEST, d, index, storage, debugBitfieldWord(d, false));
  bool definedFunction = d->type.code == TC_FUNCTION &&
                         (d->storageKind == STORAGE_STATIC || d->storageKind == STORAGE_EXTERNAL_DEFINITION);
  // Defined functions bypass the depth lists, so fileScopeSymbolCount does not see them; the head
  // has a separate count for functions.
  if (definedFunction) writeWcodeList(CODE_STREAM, record);
  else appendToLevel(d->depth, record);
}

void flushDebugLevel(int32_t depth) {
  std::vector<WcodeListNode*>& lists = debugRecords.levelLists;
  if (depth < 0 || size_t(depth) >= lists.size() || !lists[size_t(depth)]) return;
  writeWcodeList(DATA_STREAM, lists[size_t(depth)]);
  // The written list is dropped so that a later scope at the same depth starts empty and does not
  // repeat these symbols.
  lists[size_t(depth)] = nullptr;
}

namespace {

bool describedAtFileEnd(const DeclRecord* d) {
  if (d->depth != 0 || generatedName(d) || d->builtinIndex || described(d) || d->nameSpace != NS_ORDINARY)
    return false;
  bool referenced = d->flags & DF_REFERENCED;
  switch (d->storageKind) {
    // Static variables are described even when unreferenced, but an unused static function is left
    // out, as is an unreferenced extern.
    case STORAGE_STATIC: return referenced || d->type.code != TC_FUNCTION;
    case STORAGE_EXTERNAL_DEFINITION: return true;
    case STORAGE_EXTERN: return referenced;
    default: return false;
  }
}

// The file-scope symbols, each with a storage class above 127 counted twice.
int32_t fileScopeSymbolCount() {
  if (debugRecords.levelLists.empty() || !debugRecords.levelLists[0]) return 0;
  int32_t count = 0;
  WcodeListNode* first = debugRecords.levelLists[0];
  WcodeListNode* n = first;
  do {
    // The storage class is the second integer of a symbol record, at byte 8. The list is circular,
    // hence the stop on returning to the first node.
    count += loadU32(n->record + 8) > 127 ? 2 : 1;
    n = n->next;
  } while (n != first);
  return count;
}

}  // namespace

void emitFileScopeDebugInfo() {
  writeWcodeList(DATA_STREAM, makeIntRecord(OP_ENDP, 2));
  for (DeclRecord* d = declarations.lastDeclRecord; d; d = previousDeclRecord(d))
    if (describedAtFileEnd(d)) emitDebugSymbol(d);
  int32_t symbols = 0;
  if (debugRecords.started) {
    // The count is taken after the loop above has added its symbols and before the flush, which
    // empties the list.
    symbols = fileScopeSymbolCount();
    flushDebugLevel(0);
    writeWcodeList(DATA_STREAM, makeIntRecord(OP_ENDP, 3));
  }
  if (!debugRecords.typeList) return;
  const int32_t values[] = {debugRecords.typeIndex, symbols, debugRecords.functionCount, 0, debugBlockCounter};
  // Byte 12 is the placeholder that startDebugRecords left in each DEF record. It must be filled
  // before the list is written, and after the last type has been numbered.
  for (size_t i = 0; i < std::size(values); ++i) storeU32(debugRecords.counts[i]->record + 12, uint32_t(values[i]));
  writeWcodeList(HEADER_STREAM, debugRecords.typeList);
  debugRecords.typeList = nullptr;
  writeWcodeList(HEADER_STREAM, makeIntRecord(OP_ENDP, 1));
}

namespace {

void releaseDebugRecords() {
  debugRecords.levelLists.clear();
  // Back to the defaults, so that the head, the primary types and the numbering are built afresh.
  // Only pointers are dropped here; the list nodes are not freed.
  debugRecords = DebugRecordState{};
}
// The variable exists for its initializer, which registers the release function during static
// initialization without a call from elsewhere.
const bool stateReleaseRegistered = registerStateRelease(releaseDebugRecords);

}  // namespace
