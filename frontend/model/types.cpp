/*
 * Builds, completes, compares and measures type descriptors. initSharedTypes has to run first, as
 * it fills the basic scalars that the promotions return. canonicalType completes a scalar and
 * finds its shared form by a key of kind, sign and qualifiers. compatibleTypes checks the
 * qualifiers of one level and hands over to a check by type code, which calls it again for the
 * level below. completeArraySizes stores the element sizes that typeSize later reads.
 */
#include "model/types.h"

#include <functional>
#include <new>

#include "base/arena.h"
#include "base/front_end_state.h"
#include "base/options.h"
#include "model/declarations.h"

SharedTypes sharedTypes;

namespace {

constexpr uint8_t lowNibble = 0x0F;

struct SharedScalar {
  TypeDesc SharedTypes::*slot;
  int16_t code;
  uint8_t sizeKind;
  uint8_t sign;
};

// The signs are given outright, for signed char too, so completion does not apply the driver's
// plain char setting to these.
constexpr SharedScalar sharedScalars[] = {
    {&SharedTypes::signedInt, TC_INTEGER, SK_INT, SIGN_SIGNED},
    {&SharedTypes::unsignedInt, TC_INTEGER, SK_INT, SIGN_UNSIGNED},
    {&SharedTypes::signedChar, TC_INTEGER, SK_CHAR, SIGN_SIGNED},
    {&SharedTypes::unsignedChar, TC_INTEGER, SK_CHAR, SIGN_UNSIGNED},
    {&SharedTypes::signedShort, TC_INTEGER, SK_SHORT, SIGN_SIGNED},
    {&SharedTypes::unsignedShort, TC_INTEGER, SK_SHORT, SIGN_UNSIGNED},
    {&SharedTypes::floatType, TC_FLOATING, SK_FLOAT, SIGN_NONE},
    {&SharedTypes::doubleType, TC_FLOATING, SK_DOUBLE, SIGN_NONE},
    {&SharedTypes::voidType, TC_VOID, SK_NONE, SIGN_NONE},
};

// W-code data types of scalars.
constexpr uint8_t wcodeSigned = 5;
constexpr uint8_t wcodeUnsigned = 6;
constexpr uint8_t wcodeFloating = 11;
constexpr uint8_t wcodeVoid = 19;

// Sizes by size kind (index); 0 where the kind has no size of its own.
constexpr int32_t floatingSizes[] = {0, 0, 0, 4, 0, 8, 16};
// The 0 of a bit-field is not used by typeSize, which tests for bit-fields before it looks here.
constexpr int32_t integerSizes[] = {4, 0, 1, 2, 4, 4, 4};
constexpr int sizeKindCount = 7;

// The fallback serves both a kind beyond the table and one whose entry is 0, so a floating type of
// kind SK_NONE gets 8 bytes.
int32_t bySizeKind(const int32_t (&sizes)[sizeKindCount], uint8_t sizeKind, int32_t otherwise) {
  return sizeKind < sizeKindCount && sizes[sizeKind] ? sizes[sizeKind] : otherwise;
}

void completeChar(TypeDesc* t) {
  if (t->code == TC_NONE) t->code = TC_INTEGER;
  // Only a char declared without a sign takes the driver's setting. The sign must be settled
  // before the W-code type is chosen from it.
  if (t->sign == SIGN_NONE) t->sign = driverImport.plainCharUnsigned ? SIGN_UNSIGNED : SIGN_SIGNED;
  t->size = 1;
  t->wcodeType = t->sign == SIGN_UNSIGNED ? wcodeUnsigned : wcodeSigned;
}

void completeFloating(TypeDesc* t) {
  if (t->sizeKind == SK_NONE) t->sizeKind = SK_DOUBLE;
  t->wcodeType = wcodeFloating;
  t->size = bySizeKind(floatingSizes, t->sizeKind, 8);
}

void completeInteger(TypeDesc* t) {
  if (t->sign == SIGN_NONE) t->sign = SIGN_SIGNED;
  if (t->sizeKind == SK_NONE) t->sizeKind = SK_INT;
  if (t->code == TC_NONE) t->code = TC_INTEGER;
  // Every kind but short gets 4, a bit-field included, which would overwrite the width in bits
  // that its size holds.
  t->size = t->sizeKind == SK_SHORT ? 2 : 4;
  t->wcodeType = t->sign == SIGN_SIGNED ? wcodeSigned : wcodeUnsigned;
}

// Cache keys: the integer part by size kind (-1: not shared), then qualifiers.
constexpr int integerKeys[] = {0, -1, 0, 4, 8, 12, -1};
constexpr int voidKey = 3;
constexpr int floatKey = 2;
constexpr int doubleKeyOffset = 4;
constexpr int longDoubleKeyOffset = 12;

// Completed scalars get distinct keys that fit four bits: unsigned char 0, signed char 1, float 2,
// void 3, unsigned short 4, signed short 5, double 6, unsigned int 8, signed int 9, unsigned long
// 12, signed long 13, long double 14.
int scalarKey(const TypeDesc& t) {
  if (t.code == TC_VOID) return voidKey;
  if (t.code == TC_FLOATING) {
    if (t.sizeKind == SK_DOUBLE) return floatKey + doubleKeyOffset;
    if (t.sizeKind == SK_LONG_DOUBLE) return floatKey + longDoubleKeyOffset;
    return floatKey;
  }
  if (t.sizeKind >= sizeKindCount || integerKeys[t.sizeKind] < 0) return -1;
  return integerKeys[t.sizeKind] + (t.sign == SIGN_SIGNED ? 1 : 0);
}

// Only the upper four bits are used, so the sum with a scalar key stays unique: const volatile
// signed int is 9 + 0x10 + 0x40 = 0x59. The largest sum is 254, within the 256 slots.
int qualifierKey(const TypeDesc& t) {
  int key = 0;
  if (t.qualifiers & Q_CONST) key |= 0x10;
  if (t.qualifiers & Q_VOLATILE) key |= 0x40;
  if (t.qualifiers & Q_SEG16) key |= 0x80;
  if (t.flags & TF_REGISTER) key |= 0x20;
  return key;
}

// The copy is shallow: base, members, parameters and tag still lead to the records of the
// original.
TypeDesc* copyOf(const TypeDesc& t) {
  TypeDesc* copy = newTypeDesc();
  *copy = t;
  return copy;
}

bool qualifiersAgree(const TypeDesc& t1, const TypeDesc& t2, int mode) {
  uint8_t q1 = t1.qualifiers & lowNibble;
  uint8_t q2 = t2.qualifiers & lowNibble;
  if (mode == QM_EXACT) return (q1 & (Q_CONST | Q_VOLATILE)) == (q2 & (Q_CONST | Q_VOLATILE));
  // q2 & ~q1 leaves what the second has and the first lacks: const against unqualified gives 0 and
  // passes, unqualified against const gives 4 and fails.
  if (mode == QM_ASSIGN)
    return (q2 & ~q1 & (Q_CONST | Q_VOLATILE)) == 0 && (q1 & Q_PACKED) == (q2 & Q_PACKED);
  return true;
}

// Every integral or floating parameter of a prototype must be unchanged by the
// default promotions, and the list must not be variadic, to agree with a
// declaration without one.
bool promotionsAgree(const TypeDesc& prototype) {
  if (prototype.flags & TF_VARIADIC) return false;
  for (DeclRecord* p = prototype.firstParameter; p; p = p->nextParameter) {
    if (!hasClass(p->type, TCB_ARITHMETIC)) continue;
    // A type that promotion leaves alone comes back as the same pointer and agrees with itself; a
    // char comes back as int, whose size kind differs, and fails.
    if (!compatibleParameterTypes(&p->type, applyDefaultPromotion(&p->type))) return false;
  }
  return true;
}

bool prototypeAgreesWithOldStyle(const TypeDesc& d1, const TypeDesc& d2) {
  if ((d1.flags & TF_PROTOTYPE) && (d2.flags & TF_OLD_STYLE) && !promotionsAgree(d1)) return false;
  if ((d2.flags & TF_PROTOTYPE) && (d1.flags & TF_OLD_STYLE) && !promotionsAgree(d2)) return false;
  return true;
}

// Functions that a pointer leads to: their parameter lists are part of the type.
bool pointeeListsAgree(TypeDesc* f1, TypeDesc* f2) {
  if (isPrototype(f1) && isPrototype(f2)) return compareParameterLists(f1, f2);
  return true;
}

bool compatiblePointers(TypeDesc* t1, TypeDesc* t2, int mode, bool protoCheck) {
  if (t2->code != TC_POINTER) return false;
  // Under QM_ASSIGN only the level where the comparison starts may differ in qualifiers. const
  // char agrees with char, but pointer to const char does not agree with pointer to char, because
  // the pointees are compared exactly.
  if (!compatibleTypes(t1->base, t2->base, mode == QM_ASSIGN ? QM_EXACT : mode, protoCheck)) return false;
  if (!protoCheck) return true;
  // This can turn a parameter of t2's function into the error type, so a failed comparison with
  // protoCheck may leave t2's records changed.
  return pointeeListsAgree(t1->base, t2->base);
}

bool compatibleArrays(TypeDesc* t1, TypeDesc* t2, int mode, bool protoCheck) {
  if (t2->code != TC_ARRAY) return false;
  if (t1->count != -1 && t2->count != -1 && t1->count != t2->count) return false;
  return compatibleTypes(t1->base, t2->base, mode, protoCheck);
}

// The two parameter lists are not compared here. compatiblePointers does it for functions behind a
// pointer; for others a caller has to use compareParameterLists.
bool compatibleFunctions(TypeDesc* t1, TypeDesc* t2, int mode, bool protoCheck) {
  if (t2->code != TC_FUNCTION || t1->linkage != t2->linkage) return false;
  if (protoCheck && !prototypeAgreesWithOldStyle(*t1, *t2)) return false;
  return compatibleTypes(t1->base, t2->base, mode, protoCheck);
}

bool compatibleByCode(TypeDesc* t1, TypeDesc* t2, int mode, bool protoCheck) {
  switch (t1->code) {
    case TC_VOID: return t2->code == TC_VOID;
    case TC_INTEGER:
      return t2->code == t1->code && t2->sizeKind == t1->sizeKind && t2->sign == t1->sign;
    case TC_FLOATING: return t2->code == t1->code && t2->sizeKind == t1->sizeKind;
    case TC_POINTER: return compatiblePointers(t1, t2, mode, protoCheck);
    case TC_ARRAY: return compatibleArrays(t1, t2, mode, protoCheck);
    case TC_FUNCTION: return compatibleFunctions(t1, t2, mode, protoCheck);
    case TC_STRUCT:
    case TC_UNION:
    case TC_STRUCT_TAG:
    case TC_UNION_TAG:
      // The tag record decides, not the members, so a tag without its body agrees with the
      // completed type of the same tag.
      return isStructOrUnion(*t2, TagsWithoutBody::included) && t1->tag == t2->tag;
    case TC_ENUM: return t2->code == TC_ENUM && t1->firstMember == t2->firstMember;
    default: return true;
  }
}

bool isError(const DeclRecord* p) { return p->type.code == TC_ERROR; }

void sizeArrayLevel(TypeDesc* level) {
  if (level->code != TC_ARRAY) return;
  // For an inner array typeSize reads the element size stored in it, so the level below must have
  // been sized first.
  level->element = typeSize(level->base);
  level->size = arrayBytes(level->count, level->element);
}

}  // namespace

void initSharedTypes() {
  sharedTypes = SharedTypes{};
  sharedTypes.errorType.code = TC_ERROR;
  for (const SharedScalar& s : sharedScalars) {
    TypeDesc& t = sharedTypes.*s.slot;
    t.code = s.code;
    t.sizeKind = s.sizeKind;
    t.sign = s.sign;
    completeScalarType(&t);
  }
}

TypeDesc* newTypeDesc() {
  return new (permanentAlloc(sizeof(TypeDesc), alignof(TypeDesc))) TypeDesc{};
}

void completeScalarType(TypeDesc* t) {
  // Tested ahead of the code because a char may still have TC_NONE; no floating kind shares the
  // value of SK_CHAR.
  if (t->sizeKind == SK_CHAR) completeChar(t);
  else if (t->code == TC_FLOATING) completeFloating(t);
  else if (t->code == TC_INTEGER || t->code == TC_NONE) completeInteger(t);
  else if (t->code == TC_VOID) {
    t->wcodeType = wcodeVoid;
    t->size = 0;
  }
}

TypeDesc* canonicalType(TypeDesc* t) {
  bool shared = t->code == TC_VOID || t->code == TC_INTEGER || t->code == TC_FLOATING;
  if (!shared) return copyOf(*t);
  // Left out of the cache because its width and offset belong to one member, and completion would
  // replace the width by 4.
  if (t->code == TC_INTEGER && t->sizeKind == SK_BITFIELD) return t;
  // A form that missed its completion would key a plain char as unsigned and seed
  // the slot with an unsized descriptor.
  TypeDesc form = *t;
  completeScalarType(&form);
  int key = scalarKey(form);
  if (key < 0) return copyOf(form);
  key += qualifierKey(form);
  TypeDesc*& slot = sharedTypes.canonicalTypes[key];
  // The first request fills the slot and later ones get the same pointer, so a change made through
  // it would reach every user of the form. The basic scalars in sharedTypes are separate
  // descriptors, so equal types can still have different addresses.
  if (!slot) slot = copyOf(form);
  return slot;
}

bool isSharedDescriptor(const TypeDesc* t) {
  // std::less_equal orders pointers to unrelated objects too, which the built-in operator does not
  // promise.
  std::less_equal<const void*> notAfter;
  // This relies on errorType being declared first and voidType last among the descriptors of
  // SharedTypes; one declared after voidType would not be recognized.
  if (notAfter(&sharedTypes.errorType, t) && notAfter(t, &sharedTypes.voidType)) return true;
  bool shareable = t->code == TC_VOID || t->code == TC_INTEGER || t->code == TC_FLOATING;
  // scalarKey takes any code but void and floating for an integer, so other types must not reach
  // it.
  int key = shareable ? scalarKey(*t) : -1;
  return key >= 0 && sharedTypes.canonicalTypes[key + qualifierKey(*t)] == t;
}

bool compatibleTypes(TypeDesc* t1, TypeDesc* t2, int mode, bool protoCheck) {
  // Tested before the null check, so an error type agrees even with an absent type.
  if ((t1 && t1->code == TC_ERROR) || (t2 && t2->code == TC_ERROR)) return true;
  if (!t1 || !t2) return t1 == t2;
  if (!qualifiersAgree(*t1, *t2, mode)) return false;
  // A shared descriptor stands for every use of its type: a comparison never changes it.
  if (t1->sharedWord == 0 && !isSharedDescriptor(t1)) t1->sharedWord = t2->sharedWord;
  // By now t1 may hold t2's sharedWord, and it keeps the word even if the codes turn out to
  // differ.
  return compatibleByCode(t1, t2, mode, protoCheck);
}

int32_t arrayBytes(int32_t count, int32_t element) {
  // The product of two 32-bit values fits 64 bits. A count of 9 with 4-byte elements gives 40, an
  // unknown count (-1) gives 0, and 1073741823 with 4 gives 4294967296, which is cut to
  // 2147483647.
  int64_t bytes = (int64_t(count) + 1) * int64_t(element);
  if (bytes < 0) return 0;
  return bytes > INT32_MAX ? INT32_MAX : int32_t(bytes);
}

// arrayBytes cuts its result at the limit, so a stored size cannot show an excess; the dimensions
// are multiplied again here. An unknown dimension counts as within the limit.
bool exceedsObjectSizeLimit(const TypeDesc* t) {
  if (t && t->code == TC_TYPEDEF) t = t->base;
  int64_t elements = 1;
  for (; t && t->code == TC_ARRAY; t = t->base) {
    if (t->count < 0) return false;
    elements *= int64_t(t->count) + 1;
    // Leaving at once keeps the next product within 64 bits. For char [65536][32768] the count
    // reaches 2147483648 and the answer is true.
    if (elements > INT32_MAX) return true;
  }
  return elements * typeSize(t) > INT32_MAX;
}

bool compatibleParameterTypes(const TypeDesc* p1, const TypeDesc* p2) {
  // Working on copies keeps the caller's qualifiers, and a sharedWord taken over at this level
  // ends up in the copy only.
  TypeDesc t1 = *p1;
  TypeDesc t2 = *p2;
  dropTopLevelQualifiers(t1);
  dropTopLevelQualifiers(t2);
  return compatibleTypes(&t1, &t2, QM_EXACT, true);
}

bool compareParameterLists(TypeDesc* f1, TypeDesc* f2) {
  DeclRecord* p1 = f1->firstParameter;
  DeclRecord* p2 = f2->firstParameter;
  for (; p1 && p2; p1 = p1->nextParameter, p2 = p2->nextParameter) {
    // A parameter marked by an earlier failed comparison is passed over, so it does not fail a
    // second time.
    if (isError(p1) || isError(p2)) continue;
    if (!compatibleParameterTypes(&p1->type, &p2->type)) {
      p2->type.code = TC_ERROR;
      return false;
    }
  }
  if (p2) {
    p2->type.code = TC_ERROR;
    return false;
  }
  // A surplus in the first list has no counterpart in f2 to mark, so the failure shows only in the
  // result. The same holds when just one list is variadic.
  if (p1) return false;
  return ((f1->flags & TF_VARIADIC) != 0) == ((f2->flags & TF_VARIADIC) != 0);
}

void completeArraySizes(TypeDesc* t) {
  if (!t || isTypeLeaf(t)) return;
  // Down: each level's base is turned to point at the level above.
  TypeDesc* above = nullptr;
  TypeDesc* level = t;
  // Reversing the links in place saves recursion and a stack, but the chain cannot be followed
  // from t until the upward loop ends, so nothing in between may return or walk it.
  while (level->base && !isTypeLeaf(level->base)) {
    TypeDesc* below = level->base;
    level->base = above;
    above = level;
    level = below;
  }
  // Up: restore each link, then size the level, whose element is complete by now.
  for (;;) {
    // For int a[2][3] the inner level gets element 4 and size 12, then the outer one element 12
    // and size 24. Pointer and function levels pass through unchanged.
    sizeArrayLevel(level);
    if (!above) return;
    TypeDesc* next = above->base;
    above->base = level;
    level = above;
    above = next;
  }
}

bool isTypeLeaf(const TypeDesc* t) {
  if (!t) return true;
  if (t->code == TC_NONE || t->code == TC_ERROR || t->code == TC_VOID) return true;
  return hasClass(*t, TCB_ARITHMETIC) || isStructOrUnion(*t, TagsWithoutBody::included);
}

bool isChainEnd(const TypeDesc* t) {
  if (!t) return false;
  return t->code == TC_ENUM || t->sizeKind == SK_BITFIELD ||
         isStructOrUnion(*t, TagsWithoutBody::included);
}

// Without one of the listed ends this stops at the last level that has no base, so a pointer to
// int gives the int.
TypeDesc* findChainEnd(TypeDesc* t) {
  while (t && !isChainEnd(t) && t->base) t = t->base;
  return t;
}

TypeDesc* applyDefaultPromotion(TypeDesc* t) {
  if (!t) return t;
  // The code is tested with the kind because SK_SHORT and SK_FLOAT are both 3. Unsigned kinds
  // become signed int as well, whose 4 bytes hold all their values.
  if (t->code == TC_INTEGER && (t->sizeKind == SK_CHAR || t->sizeKind == SK_SHORT))
    return &sharedTypes.signedInt;
  if (t->code == TC_FLOATING && t->sizeKind == SK_FLOAT) return &sharedTypes.doubleType;
  return t;
}

int32_t typeSize(const TypeDesc* t) {
  if (!t) return 0;
  switch (t->code) {
    case TC_STRUCT:
    case TC_UNION: return (t->qualifiers & Q_PACKED) ? t->packedSize : t->size;
    // Computed from the stored element size, which completeArraySizes has to set first; until then
    // the result is 0.
    case TC_ARRAY: return arrayBytes(t->count, t->element);
    case TC_POINTER: return 4;
    case TC_FLOATING: return bySizeKind(floatingSizes, t->sizeKind, 8);
    case TC_INTEGER:
    case TC_ENUM:
      return t->sizeKind == SK_BITFIELD ? t->size : bySizeKind(integerSizes, t->sizeKind, 4);
    default:
      // Codes 10 to 18 size as the code minus 9; error, void, functions, incomplete
      // tags and non-types have none.
      return t->code >= 10 && t->code <= 18 ? t->code - 9 : 0;
  }
}

int32_t declStorageSize(const DeclRecord* decl) {
  const TypeDesc& t = decl->type;
  bool passedAsPointer = t.code == TC_ARRAY || t.code == TC_FUNCTION;
  if (decl->storageKind == STORAGE_PARAMETER && passedAsPointer) return 4;
  // Must come before typeSize, which returns a bit-field's width in bits.
  if (isBitFieldType(t)) return 4;
  return typeSize(&t);
}

int32_t typeAlignment(const TypeDesc* t) {
  while (t && t->code == TC_ARRAY) t = t->base;
  if (!t) return 0;
  if (t->code == TC_STRUCT || t->code == TC_UNION) {
    // A struct of a char and a double gives 8, the larger of 1 and 8; nested structs are resolved
    // by the recursive call.
    int32_t largest = 0;
    for (const DeclRecord* m = t->firstMember; m; m = m->scopeLink)
      if (int32_t a = typeAlignment(&m->type); a > largest) largest = a;
    return largest;
  }
  // Tested ahead of the last line, where the width in bits would be taken for an alignment.
  if (isBitFieldType(*t)) return 1;
  if (t->code == TC_FLOATING && t->sizeKind == SK_LONG_DOUBLE) return 4;
  return typeSize(t);
}

namespace {

void releaseSharedTypes() {
  // Also drops the cached canonical pointers. The basic scalars are back to TC_NONE afterwards, so
  // initSharedTypes has to run again before they are used.
  sharedTypes = SharedTypes{};
}
const bool stateReleaseRegistered = registerStateRelease(releaseSharedTypes);

}  // namespace
