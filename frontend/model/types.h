// Type descriptors: every type is a chain of TypeDesc records. Scalar descriptors are
// shared through a cache of canonical forms.
#pragma once
#include <cstdint>

#include "linkage_codes.h"

struct DeclRecord;

// The size kinds of a descriptor.
enum SizeKind : uint8_t {
  SK_NONE = 0,
  SK_BITFIELD = 1,
  SK_CHAR = 2,
  SK_SHORT = 3,
  SK_FLOAT = 3,
  SK_INT = 4,
  SK_POINTER = 4,
  SK_LONG = 5,
  SK_DOUBLE = 5,
  SK_LONG_DOUBLE = 6,
};

enum TypeSign : uint8_t { SIGN_NONE = 0, SIGN_SIGNED = 1, SIGN_UNSIGNED = 2 };

// Class bits of a type code.
enum TypeClassBit : int16_t {
  TCB_NO_BODY = 0x100,          // struct or union without body
  TCB_STRUCT_OR_UNION = 0x200,
  TCB_AGGREGATE = 0x400,
  TCB_POINTER_OR_ARRAY = 0x800,
  TCB_SCALAR = 0x1000,
  TCB_ARITHMETIC = 0x2000,
  TCB_INTEGRAL = 0x4000,
};

// Type codes; codes below 8 are placeholders, not types.
enum TypeCode : int16_t {
  TC_NONE = 0,
  TC_PRAGMA_PLACEHOLDER = 1,
  TC_ERROR = 9,
  TC_LABEL = 14,
  TC_VOID = 19,
  TC_FUNCTION = 20,
  TC_SUBSYMBOL = 25,
  TC_TYPEDEF = 27,
  TC_MACRO = 28,
  TC_KEYWORD = 29,
  TC_ENUM_TAG = 30,
  TC_STRUCT_TAG = 287,
  TC_UNION_TAG = 288,
  TC_STRUCT = 1558,
  TC_UNION = 1559,
  TC_ARRAY = 3093,
  TC_POINTER = 6162,
  TC_FLOATING = 12305,
  TC_ENUM_CONSTANT = 28685,
  TC_INTEGER = 28687,
  TC_ENUM = 28688,
};


// Qualifier bits, in each nibble of TypeDesc::qualifiers (low: this level's own,
// high: carried up from the specifiers or members).
enum QualifierBit : uint8_t { Q_PACKED = 0x1, Q_VOLATILE = 0x2, Q_CONST = 0x4, Q_SEG16 = 0x8 };

enum TypeFlagBit : uint8_t {
  TF_REGISTER = 0x01,
  TF_LVALUE = 0x04,         // the value designates an object; never on a constant
  TF_PROTOTYPE = 0x10,
  TF_PROTOTYPE_BELOW = 0x20,
  TF_VARIADIC = 0x40,
  TF_OLD_STYLE = 0x80,
};

struct TypeDesc {
  // Pointer: the pointee; array: the element; function: the result; typedef: the
  // type it names.
  TypeDesc* base = nullptr;
  // Struct or union: the first member; enum: the first enumerator; enumeration
  // constant: its enum tag.
  DeclRecord* firstMember = nullptr;
  // A bodyless struct or union tag: its forward-reference list.
  void* forwardReferences = nullptr;
  // Array: element count - 1 (-1 unknown); struct or union: natural size; enum: the
  // smallest value; enumeration constant: the value; bit-field: the bit offset.
  int32_t count = 0;
  DeclRecord* firstParameter = nullptr;  // function
  // Array: element size; function: parameter count; enum: the largest value.
  int32_t element = 0;
  DeclRecord* tag = nullptr;             // struct or union: its tag
  DeclRecord* protoScope = nullptr;      // function: the records of its prototype scope
  int32_t size = 0;                      // bytes; a bit-field's width in bits
  int32_t packedSize = 0;
  int32_t runLength = 0;
  int32_t sharedWord = 0;                // copied by compatibleTypes when the first has none
  uint8_t linkage = 0;
  uint8_t wcodeType = 0;
  int16_t code = TC_NONE;
  uint8_t sizeKind = SK_NONE;
  uint8_t sign = SIGN_NONE;
  uint8_t qualifiers = 0;
  uint8_t flags = 0;
  int32_t lastWord = 0;
  int32_t typeEntryNumber = 0;   // the SYMT number given last, 0 none
  bool typeEntryWritten = false;
};

inline bool hasClass(const TypeDesc& t, int16_t bit) { return (t.code & bit) != 0; }

// Codes below it are placeholders, not types.
inline constexpr int16_t firstRealTypeCode = 8;
inline bool isErrorType(const TypeDesc& t) { return t.code == TC_ERROR; }
inline bool isIncompleteTag(const TypeDesc& t) { return hasClass(t, TCB_NO_BODY); }
// Whether a struct or union tag named without its body counts as a struct or union.
enum class TagsWithoutBody : bool { excluded, included };
inline bool isStructOrUnion(const TypeDesc& t, TagsWithoutBody withoutBody) {
  int16_t classes = TCB_STRUCT_OR_UNION;
  if (withoutBody == TagsWithoutBody::included) classes |= TCB_NO_BODY;
  return hasClass(t, classes);
}
inline bool isBitFieldType(const TypeDesc& t) {
  return (t.code == TC_INTEGER || t.code == TC_ENUM) && t.sizeKind == SK_BITFIELD;
}
inline bool isDerivedLevel(const TypeDesc& t) {
  return t.code == TC_POINTER || t.code == TC_ARRAY || t.code == TC_FUNCTION;
}
// The element type of an array through all its dimensions; t itself when it is none.
inline const TypeDesc& arrayElement(const TypeDesc& t) {
  const TypeDesc* element = &t;
  while (element->code == TC_ARRAY && element->base) element = element->base;
  return *element;
}

// A function type with a parameter list.
inline bool isPrototype(const TypeDesc* t) {
  return t && t->code == TC_FUNCTION && (t->flags & TF_PROTOTYPE);
}
inline bool isFunctionPointer(const TypeDesc& t) {
  return t.code == TC_POINTER && t.base && t.base->code == TC_FUNCTION;
}
// An offset rounded up to a multiple of the alignment (0 or 1: as it is); a layout
// counts its offsets in 64 bits.
template <typename Offset>
inline Offset roundUpTo(Offset offset, int32_t alignment) {
  if (alignment <= 1) return offset;
  Offset rest = offset % alignment;
  return rest ? offset + (alignment - rest) : offset;
}

inline constexpr uint8_t lowQualifierNibble = 0x0F;
// A qualifier keyword sets its bit in both nibbles.
inline constexpr uint8_t bothNibbles(uint8_t bit) { return uint8_t(bit | bit << 4); }
inline bool isPackedType(const TypeDesc& t) { return (t.qualifiers & bothNibbles(Q_PACKED)) != 0; }
// Copies the qualifiers of the low nibble into the high one.
inline void mirrorQualifiers(TypeDesc& t) {
  t.qualifiers |= uint8_t((t.qualifiers & lowQualifierNibble) << 4);
}
// Takes off const and volatile of t itself: a parameter's own qualifiers take no part
// when parameter types are compared.
inline void dropTopLevelQualifiers(TypeDesc& t) {
  t.qualifiers &= uint8_t(~(bothNibbles(Q_CONST) | bothNibbles(Q_VOLATILE)));
}
// An object's storage is volatile when its type or, for an array, its elements are: a
// qualified array's qualifiers are its elements'.
inline bool hasVolatileStorage(const TypeDesc& t) {
  return ((t.qualifiers | arrayElement(t).qualifiers) & bothNibbles(Q_VOLATILE)) != 0;
}

inline constexpr int canonicalTypeSlots = 256;

// The descriptors shared from start-up.
struct SharedTypes {
  TypeDesc errorType;
  TypeDesc signedInt, unsignedInt, signedChar, unsignedChar, signedShort, unsignedShort;
  TypeDesc floatType, doubleType, voidType;
  TypeDesc* canonicalTypes[canonicalTypeSlots] = {};
};
extern SharedTypes sharedTypes;

// Fills sharedTypes: the error descriptor and the completed basic scalars; no
// canonical forms yet.
void initSharedTypes();
// A zeroed descriptor from the permanent arena.
TypeDesc* newTypeDesc();
// Size, sign and W-code type of a scalar from its code, size kind and sign.
void completeScalarType(TypeDesc* t);
// The shared form of a void, integer or floating type; a copy of any other type;
// an integer bit-field itself.
TypeDesc* canonicalType(TypeDesc* t);
// Qualifier modes of compatibleTypes: const and volatile equal, or the first at
// least as qualified as the second (and _Packed equal); other modes check none.
enum QualifierMode : int { QM_EXACT = 0, QM_ASSIGN = 1 };
// One of the descriptors shared from start-up or a canonical form.
bool isSharedDescriptor(const TypeDesc* t);
// Type code 9 is compatible with anything. May copy t2's sharedWord into t1 when t1 is
// a descriptor of its own, not a shared one.
bool compatibleTypes(TypeDesc* t1, TypeDesc* t2, int mode, bool protoCheck);
// Two parameter types compared as C compares parameters: without the qualifiers of
// the parameter itself.
bool compatibleParameterTypes(const TypeDesc* p1, const TypeDesc* p2);
// Walks both parameter lists in step; the first parameter of f2 that does not
// match becomes the error type.
bool compareParameterLists(TypeDesc* f1, TypeDesc* f2);
// (count + 1) elements of the element size, held within the int32 range.
int32_t arrayBytes(int32_t count, int32_t element);
// An array (or a typedef of one) whose size is beyond what an object of the 32-bit
// target can have: more than 2147483647 bytes.
bool exceedsObjectSizeLimit(const TypeDesc* t);
// Element sizes and sizes of every array level of a chain, innermost first.
void completeArraySizes(TypeDesc* t);
// No derived level below: no type yet, error, void, arithmetic, struct or union.
// An absent type has nothing below it either.
bool isTypeLeaf(const TypeDesc* t);
// Enumerations, bit-fields, structs and unions end a declarator chain.
bool isChainEnd(const TypeDesc* t);
TypeDesc* findChainEnd(TypeDesc* t);

// The default argument promotions: the shared int for char and short integers, the
// shared double for float, t itself for every other type.
TypeDesc* applyDefaultPromotion(TypeDesc* t);
// Size in bytes of a type as storage: 0 for error, void, functions and incomplete
// types.
int32_t typeSize(const TypeDesc* t);
// The bytes a declaration's storage takes: an array or function parameter is passed as
// a pointer, a bit-field takes its int.
int32_t declStorageSize(const DeclRecord* decl);
// Arrays align as their elements, structs and unions as their most aligned member (0
// without members), bit-fields 1, long double 4, anything else as its size.
int32_t typeAlignment(const TypeDesc* t);
