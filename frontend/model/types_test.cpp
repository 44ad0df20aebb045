/*
 * Checks the type descriptor model: completing scalars, sizing arrays and storage, sharing
 * canonical forms, promoting arguments and deciding whether two types are compatible. A type is a
 * chain of descriptors linked through base, from the outermost pointer, array or function level
 * down to a scalar, enum or aggregate. The fixture builds such chains by hand and owns them, while
 * sharedTypes and driverImport are global state that it sets up again before each of its tests.
 * Most tests run a table of cases through one function and name the failing row in the message.
 * Identity matters as much as content here, so many checks compare descriptor addresses and not
 * fields.
 */
#include "model/types.h"

#include <gtest/gtest.h>

#include <deque>
#include <initializer_list>

#include "base/options.h"
#include "model/declarations.h"
#include "model/types_test_support.h"

namespace {

// Builds descriptor chains without a parser. The helpers return plain pointers into the fixture's
// own storage, which stay valid until the test ends.
class TypesTest : public ::testing::Test {
 protected:
  // Plain char is pinned to signed before the shared descriptors are built again. The rebuild also
  // empties the canonical cache, so no slot filled by an earlier test can satisfy a lookup in this
  // one.
  void SetUp() override {
    driverImport.plainCharUnsigned = false;
    initSharedTypes();
  }
  // The value put back is read from a fresh DriverImportState, so it follows whatever default that
  // struct has.
  void TearDown() override { driverImport.plainCharUnsigned = DriverImportState{}.plainCharUnsigned; }

  TypeDesc* make(const TypeDesc& t) { return &descs.emplace_back(t); }
  // For an array, count is the highest index and not the number of elements: int[3] is passed as
  // 2, and -1 stands for an unknown bound. No completion runs here, so an array's element and size
  // stay unset until a test fills them or calls completeArraySizes.
  TypeDesc* level(int16_t code, TypeDesc* base, int32_t count = 0) {
    TypeDesc t;
    t.code = code;
    t.base = base;
    t.count = count;
    if (code == TC_POINTER) t.sizeKind = SK_POINTER;
    return make(t);
  }
  // The address of the tag record is what tells one struct from another in the compatibility
  // cases, so two descriptors of the same struct must be given the same record.
  TypeDesc* tagged(int16_t code, DeclRecord* tag) {
    TypeDesc t;
    t.code = code;
    t.tag = tag;
    return make(t);
  }
  // An enumeration is recognised by its first enumerator and not by a tag. Null gives one without
  // enumerators, which is enough where only the code and size matter.
  TypeDesc* enumeration(DeclRecord* first) {
    TypeDesc t = scalar(TC_ENUM, SK_LONG, SIGN_SIGNED);
    t.firstMember = first;
    return make(t);
  }
  // A function type whose parameters are records holding copies of the given types.
  TypeDesc* function(TypeDesc* result, uint8_t flags, std::initializer_list<const TypeDesc*> parameters,
                     uint8_t linkage = LINKAGE_OPTLINK) {
    // The result type is the next level of the chain, so it goes into base like the target of a
    // pointer.
    TypeDesc* f = level(TC_FUNCTION, result);
    f->flags = flags;
    f->linkage = linkage;
    // link always points at the slot the next record belongs in: firstParameter to begin with,
    // then nextParameter of the record just added. The list therefore keeps the order of the
    // arguments, and an empty list leaves firstParameter as it was.
    DeclRecord** link = &f->firstParameter;
    for (const TypeDesc* p : parameters) {
      DeclRecord& record = records.emplace_back();
      // The type is copied into the record, so a comparison that marks a parameter as erroneous
      // changes this copy and not the shared descriptor it came from.
      record.type = *p;
      *link = &record;
      link = &record.nextParameter;
      // On a function level element holds the number of parameters, not a size: (int, char) gives
      // 2.
      ++f->element;
    }
    return f;
  }

  // Both containers must keep their elements in place while they grow, because base,
  // firstParameter and nextParameter hold raw addresses into them. A deque guarantees that for
  // additions at the end; a vector would move its elements and leave the chains dangling.
  std::deque<TypeDesc> descs;
  std::deque<DeclRecord> records;
};

// Each row gives the code, size kind and sign before completion and the values wanted after it.
// Missing parts are filled in: no code and no size kind at all become a signed int of 4 bytes, and
// a floating type without a size becomes a double of 8. Floating types and void keep SIGN_NONE.
TEST_F(TypesTest, ScalarsCompleteFromCodeSizeKindAndSign) {
  struct Case {
    const char* what;
    int16_t code;
    uint8_t sizeKind, sign;
    bool plainCharUnsigned;
    int16_t wantCode;
    uint8_t wantSizeKind, wantSign;
    int32_t size;
    uint8_t wcodeType;
  };
  const Case cases[] = {
      {"char, plain unsigned", TC_INTEGER, SK_CHAR, SIGN_NONE, true, TC_INTEGER, SK_CHAR, SIGN_UNSIGNED, 1, 6},
      {"char, plain signed", TC_INTEGER, SK_CHAR, SIGN_NONE, false, TC_INTEGER, SK_CHAR, SIGN_SIGNED, 1, 5},
      {"char without code", TC_NONE, SK_CHAR, SIGN_NONE, true, TC_INTEGER, SK_CHAR, SIGN_UNSIGNED, 1, 6},
      {"signed char", TC_INTEGER, SK_CHAR, SIGN_SIGNED, true, TC_INTEGER, SK_CHAR, SIGN_SIGNED, 1, 5},
      {"unsigned char", TC_INTEGER, SK_CHAR, SIGN_UNSIGNED, false, TC_INTEGER, SK_CHAR, SIGN_UNSIGNED, 1, 6},
      {"short", TC_INTEGER, SK_SHORT, SIGN_NONE, false, TC_INTEGER, SK_SHORT, SIGN_SIGNED, 2, 5},
      {"unsigned short", TC_INTEGER, SK_SHORT, SIGN_UNSIGNED, false, TC_INTEGER, SK_SHORT, SIGN_UNSIGNED, 2, 6},
      {"int", TC_INTEGER, SK_INT, SIGN_NONE, false, TC_INTEGER, SK_INT, SIGN_SIGNED, 4, 5},
      {"unsigned", TC_INTEGER, SK_NONE, SIGN_UNSIGNED, false, TC_INTEGER, SK_INT, SIGN_UNSIGNED, 4, 6},
      {"nothing at all", TC_NONE, SK_NONE, SIGN_NONE, false, TC_INTEGER, SK_INT, SIGN_SIGNED, 4, 5},
      {"long", TC_INTEGER, SK_LONG, SIGN_SIGNED, false, TC_INTEGER, SK_LONG, SIGN_SIGNED, 4, 5},
      {"unsigned long", TC_INTEGER, SK_LONG, SIGN_UNSIGNED, false, TC_INTEGER, SK_LONG, SIGN_UNSIGNED, 4, 6},
      {"float", TC_FLOATING, SK_FLOAT, SIGN_NONE, false, TC_FLOATING, SK_FLOAT, SIGN_NONE, 4, 11},
      {"double", TC_FLOATING, SK_DOUBLE, SIGN_NONE, false, TC_FLOATING, SK_DOUBLE, SIGN_NONE, 8, 11},
      {"floating without size", TC_FLOATING, SK_NONE, SIGN_NONE, false, TC_FLOATING, SK_DOUBLE, SIGN_NONE, 8, 11},
      {"long double", TC_FLOATING, SK_LONG_DOUBLE, SIGN_NONE, false, TC_FLOATING, SK_LONG_DOUBLE, SIGN_NONE, 16, 11},
      {"void", TC_VOID, SK_NONE, SIGN_NONE, false, TC_VOID, SK_NONE, SIGN_NONE, 0, 19},
  };
  for (const Case& c : cases) {
    // This must come before scalar(), because completion reads the setting at that moment. With
    // true a char without a sign completes to unsigned, with false to signed; an explicit sign
    // wins over both.
    driverImport.plainCharUnsigned = c.plainCharUnsigned;
    TypeDesc t = scalar(c.code, c.sizeKind, c.sign);
    EXPECT_EQ(t.code, c.wantCode) << c.what;
    EXPECT_EQ(t.sizeKind, c.wantSizeKind) << c.what;
    EXPECT_EQ(t.sign, c.wantSign) << c.what;
    EXPECT_EQ(t.size, c.size) << c.what;
    EXPECT_EQ(t.wcodeType, c.wcodeType) << c.what;
    // For a completed scalar typeSize has to agree with the size field, so a change to one of them
    // alone shows up here.
    EXPECT_EQ(typeSize(&t), c.size) << c.what;
  }
}

TEST_F(TypesTest, SharedDescriptorsAreCompleteAndTheCacheEmpty) {
  struct Case {
    // A reference, so the loop reads the shared descriptors themselves and not copies of them.
    const TypeDesc& t;
    int32_t size;
    uint8_t wcodeType;
  };
  const Case cases[] = {
      {sharedTypes.signedInt, 4, 5},     {sharedTypes.unsignedInt, 4, 6},   {sharedTypes.signedChar, 1, 5},
      {sharedTypes.unsignedChar, 1, 6},  {sharedTypes.signedShort, 2, 5},   {sharedTypes.unsignedShort, 2, 6},
      {sharedTypes.floatType, 4, 11},    {sharedTypes.doubleType, 8, 11},   {sharedTypes.voidType, 0, 19},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.t.size, c.size);
    EXPECT_EQ(c.t.wcodeType, c.wcodeType);
  }
  EXPECT_EQ(sharedTypes.errorType.code, TC_ERROR);
  // A slot is filled by hand to prove that initSharedTypes clears the cache. Without this the loop
  // below could pass merely because nothing had been cached yet.
  sharedTypes.canonicalTypes[8] = &sharedTypes.signedInt;
  initSharedTypes();
  for (TypeDesc* slot : sharedTypes.canonicalTypes) EXPECT_EQ(slot, nullptr);
}

TEST_F(TypesTest, CanonicalFormsShareByQualifiersAndRegister) {
  TypeDesc plain = scalar(TC_INTEGER, SK_INT, SIGN_SIGNED);
  // The low nibble holds the qualifiers of the level itself and the high nibble a carried copy, so
  // a const object sets the bit in both.
  TypeDesc constInt = scalar(TC_INTEGER, SK_INT, SIGN_SIGNED, Q_CONST | (Q_CONST << 4));
  TypeDesc otherConstInt = constInt;
  TypeDesc registerInt = plain;
  registerInt.flags = TF_REGISTER;
  TypeDesc packedInt = scalar(TC_INTEGER, SK_INT, SIGN_SIGNED, Q_PACKED);

  // The first lookup fills the slot and later ones return it. The int must be looked up before the
  // packed int, since the packed one is expected to find the slot already taken by the plain form.
  TypeDesc* intForm = canonicalType(&plain);
  TypeDesc* constForm = canonicalType(&constInt);
  EXPECT_NE(intForm, constForm);
  EXPECT_NE(intForm, &plain);  // the slot holds its own copy
  EXPECT_EQ(canonicalType(&otherConstInt), constForm);
  TypeDesc* registerForm = canonicalType(&registerInt);
  EXPECT_NE(registerForm, intForm);
  EXPECT_NE(registerForm, constForm);
  // _Packed has no part in the key of an int, so the packed int gets the plain form back.
  EXPECT_EQ(canonicalType(&packedInt), intForm);
  // These indexes pin the layout of the key: const adds 0x10 and register adds 0x20 to the index
  // of the plain type. For signed int that gives slots 9, 25 and 41.
  EXPECT_EQ(sharedTypes.canonicalTypes[8 + 1], intForm);
  EXPECT_EQ(sharedTypes.canonicalTypes[8 + 1 + 0x10], constForm);
  EXPECT_EQ(sharedTypes.canonicalTypes[8 + 1 + 0x20], registerForm);
}

TEST_F(TypesTest, CanonicalKeysKeepDistinctScalarsApart) {
  // One form for each scalar that must have a slot of its own, with volatile and Q_SEG16 variants
  // of int added because those qualifiers do count in the key. Int and long are both 4 bytes and
  // still must not share.
  const TypeDesc forms[] = {
      scalar(TC_INTEGER, SK_CHAR, SIGN_SIGNED),    scalar(TC_INTEGER, SK_CHAR, SIGN_UNSIGNED),
      scalar(TC_INTEGER, SK_SHORT, SIGN_SIGNED),   scalar(TC_INTEGER, SK_SHORT, SIGN_UNSIGNED),
      scalar(TC_INTEGER, SK_INT, SIGN_SIGNED),     scalar(TC_INTEGER, SK_INT, SIGN_UNSIGNED),
      scalar(TC_INTEGER, SK_LONG, SIGN_SIGNED),    scalar(TC_INTEGER, SK_LONG, SIGN_UNSIGNED),
      scalar(TC_FLOATING, SK_FLOAT, SIGN_NONE),    scalar(TC_FLOATING, SK_DOUBLE, SIGN_NONE),
      scalar(TC_FLOATING, SK_LONG_DOUBLE, SIGN_NONE), scalar(TC_VOID, SK_NONE, SIGN_NONE),
      scalar(TC_INTEGER, SK_INT, SIGN_SIGNED, Q_VOLATILE), scalar(TC_INTEGER, SK_INT, SIGN_SIGNED, Q_SEG16),
  };
  std::deque<TypeDesc*> seen;
  for (const TypeDesc& f : forms) {
    TypeDesc copy = f;
    TypeDesc* form = canonicalType(&copy);
    // The second lookup must find what the first one stored, so a form that is never cached fails
    // here.
    EXPECT_EQ(canonicalType(&copy), form);
    EXPECT_EQ(form->code, f.code);
    EXPECT_EQ(form->sizeKind, f.sizeKind);
    EXPECT_EQ(form->sign, f.sign);
    EXPECT_EQ(form->qualifiers, f.qualifiers);
    // The comparison runs before the form is added to seen, otherwise it would meet itself and
    // fail.
    for (TypeDesc* other : seen) EXPECT_NE(form, other);
    seen.push_back(form);
  }
}

TEST_F(TypesTest, OnlyScalarsAreShared) {
  TypeDesc bitField = scalar(TC_INTEGER, SK_BITFIELD, SIGN_UNSIGNED);
  // For a bit-field size is the width in bits, and it is set after scalar() so that completion
  // cannot replace it. The width differs from field to field, and such a type comes back as the
  // very descriptor passed in, neither copied nor cached.
  bitField.size = 3;
  EXPECT_EQ(canonicalType(&bitField), &bitField);

  TypeDesc* pointer = level(TC_POINTER, &sharedTypes.signedInt);
  // A pointer gets a new copy at every call, so callers must not compare canonical pointers by
  // address. The copy is shallow: its base is still the descriptor the original points to.
  TypeDesc* first = canonicalType(pointer);
  TypeDesc* second = canonicalType(pointer);
  EXPECT_NE(first, pointer);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->base, pointer->base);

  TypeDesc* e = enumeration(nullptr);
  EXPECT_NE(canonicalType(e), canonicalType(e));
}

// A plain char that missed its completion must not take the unsigned char's slot
// when plain char is signed.
TEST_F(TypesTest, UncompletedPlainCharIsKeyedByItsCompletedSign) {
  // Filled by hand and not through scalar(), which would complete it and give it a sign. SetUp has
  // made plain char signed, so the form has to come out signed with size 1.
  TypeDesc plainChar;
  plainChar.code = TC_INTEGER;
  plainChar.sizeKind = SK_CHAR;
  TypeDesc* form = canonicalType(&plainChar);
  EXPECT_EQ(form->sign, SIGN_SIGNED);
  EXPECT_EQ(form->size, 1);
  TypeDesc signedChar = scalar(TC_INTEGER, SK_CHAR, SIGN_SIGNED);
  TypeDesc unsignedChar = scalar(TC_INTEGER, SK_CHAR, SIGN_UNSIGNED);
  // The signed char finds the slot that the uncompleted char filled, while the unsigned one must
  // get a different form.
  EXPECT_EQ(canonicalType(&signedChar), form);
  EXPECT_EQ(canonicalType(&unsignedChar)->sign, SIGN_UNSIGNED);
}

TEST_F(TypesTest, TypeSizesByCode) {
  TypeDesc s = scalar(TC_STRUCT, SK_NONE, SIGN_NONE);
  s.size = 8;
  // Two sizes are kept for one struct, and the qualifiers choose between them: 8 normally, 5 when
  // Q_PACKED is set.
  s.packedSize = 5;
  TypeDesc packed = s;
  packed.qualifiers = Q_PACKED | (Q_PACKED << 4);
  TypeDesc union_ = s;
  union_.code = TC_UNION;
  TypeDesc array = scalar(TC_ARRAY, SK_NONE, SIGN_NONE);
  // An array's size is worked out from count and element: (2 + 1) * 4 = 12 bytes. With count -1
  // the same formula gives 0, which is why an unknown bound needs no separate size.
  array.count = 2;
  array.element = 4;
  TypeDesc unknownArray = array;
  unknownArray.count = -1;
  TypeDesc bitField = scalar(TC_INTEGER, SK_BITFIELD, SIGN_UNSIGNED);
  bitField.size = 5;
  struct Case {
    const char* what;
    TypeDesc t;
    int32_t size;
  };
  const Case cases[] = {
      {"error", scalar(TC_ERROR, 0, 0), 0},
      {"void", scalar(TC_VOID, 0, 0), 0},
      {"function", scalar(TC_FUNCTION, SK_INT, 0), 0},
      {"struct without body", scalar(TC_STRUCT_TAG, 0, 0), 0},
      {"union without body", scalar(TC_UNION_TAG, 0, 0), 0},
      {"code 12", scalar(12, 0, 0), 3},
      {"struct", s, 8},
      {"_Packed struct", packed, 5},
      {"union", union_, 8},
      {"int[3]", array, 12},
      {"int[]", unknownArray, 0},
      {"pointer", scalar(TC_POINTER, SK_POINTER, 0), 4},
      {"bit-field", bitField, 5},
      {"enum, four bytes", scalar(TC_ENUM, SK_LONG, SIGN_SIGNED), 4},
      {"enum, one byte", scalar(TC_ENUM, SK_CHAR, SIGN_UNSIGNED), 1},
      {"enum, two bytes", scalar(TC_ENUM, SK_SHORT, SIGN_SIGNED), 2},
      {"enum tag without body", scalar(TC_ENUM_TAG, 0, 0), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(typeSize(&c.t), c.size) << c.what;
  // An absent type has size 0, so callers may pass a base that was never set.
  EXPECT_EQ(typeSize(nullptr), 0);
}

TEST_F(TypesTest, StorageSizesAndAlignments) {
  // struct { char c; long double d; int f : 3; }
  DeclRecord members[3] = {};
  // The members are linked through scopeLink, the list from which the alignment of the struct is
  // taken. Their alignments are 1, 4 and 1, and the largest, 4, is the one expected for the
  // struct.
  members[0].type = scalar(TC_INTEGER, SK_CHAR, SIGN_SIGNED);
  members[1].type = scalar(TC_FLOATING, SK_LONG_DOUBLE, SIGN_NONE);
  members[2].type = scalar(TC_INTEGER, SK_BITFIELD, SIGN_SIGNED);
  members[2].type.size = 3;
  members[0].scopeLink = &members[1];
  members[1].scopeLink = &members[2];
  TypeDesc s = scalar(TC_STRUCT, SK_NONE, SIGN_NONE);
  s.firstMember = &members[0];
  // The size is given and not computed from the members, since only the lookup of storage and
  // alignment is tested here.
  s.size = 24;
  TypeDesc empty = scalar(TC_UNION, SK_NONE, SIGN_NONE);
  TypeDesc* shorts = level(TC_ARRAY, &sharedTypes.signedShort, 4);
  // short[5] has count 4 and element 2, so it takes (4 + 1) * 2 = 10 bytes as an object. As a
  // parameter it takes the 4 bytes of a pointer, yet typeAlignment still reports 2, because it
  // sees only the type and not the storage kind.
  shorts->element = 2;
  TypeDesc* function = level(TC_FUNCTION, &sharedTypes.signedInt);
  struct Case {
    const char* what;
    TypeDesc t;
    uint8_t storageKind;
    int32_t storage;
    int32_t alignment;
  };
  // A bit-field of 3 bits occupies a storage unit of 4 bytes but reports alignment 1. Long double
  // is aligned to 4 although it is 16 bytes long, while double is aligned to 8, so alignment
  // cannot be derived from the size. A union without members gives 0 for both.
  const Case cases[] = {
      {"struct", s, STORAGE_AUTOMATIC, 24, 4},
      {"union without members", empty, STORAGE_AUTOMATIC, 0, 0},
      {"short[5]", *shorts, STORAGE_AUTOMATIC, 10, 2},
      {"short[5] parameter", *shorts, STORAGE_PARAMETER, 4, 2},
      {"function parameter", *function, STORAGE_PARAMETER, 4, 0},
      {"bit-field", members[2].type, STORAGE_NONE, 4, 1},
      {"long double", members[1].type, STORAGE_STATIC, 16, 4},
      {"double", sharedTypes.doubleType, STORAGE_STATIC, 8, 8},
      {"char", members[0].type, STORAGE_PARAMETER, 1, 1},
  };
  for (const Case& c : cases) {
    DeclRecord d = {};
    d.type = c.t;
    d.storageKind = c.storageKind;
    EXPECT_EQ(declStorageSize(&d), c.storage) << c.what;
    EXPECT_EQ(typeAlignment(&c.t), c.alignment) << c.what;
  }
}

TEST_F(TypesTest, ArraySizesAreCompletedInnermostFirst) {
  // int a[2][3]
  TypeDesc* inner = level(TC_ARRAY, &sharedTypes.signedInt, 2);
  // The outer level needs the finished size of the inner one as its element. The inner array has 3
  // elements of 4 bytes, 12 in all, and the outer one 2 elements of 12 bytes, 24 in all; working
  // from the outside in would multiply by an unset size.
  TypeDesc* outer = level(TC_ARRAY, inner, 1);
  completeArraySizes(outer);
  EXPECT_EQ(inner->element, 4);
  EXPECT_EQ(inner->size, 12);
  EXPECT_EQ(outer->element, 12);
  EXPECT_EQ(outer->size, 24);
  // The chain must be linked exactly as before once the sizes are in, so every base is checked and
  // not only the numbers.
  EXPECT_EQ(outer->base, inner);
  EXPECT_EQ(inner->base, &sharedTypes.signedInt);

  // double (*p[4])[5]: the array below the pointer is sized, the pointer is not.
  TypeDesc* rows = level(TC_ARRAY, &sharedTypes.doubleType, 4);
  TypeDesc* pointer = level(TC_POINTER, rows);
  // Each element of p is a pointer of 4 bytes, so 4 of them take 16, whatever the size of the rows
  // they point to. The rows have 5 doubles, 40 bytes, and are sized although a pointer lies
  // between the two arrays.
  TypeDesc* pointers = level(TC_ARRAY, pointer, 3);
  completeArraySizes(pointers);
  EXPECT_EQ(rows->size, 40);
  EXPECT_EQ(pointer->size, 0);
  EXPECT_EQ(pointers->element, 4);
  EXPECT_EQ(pointers->size, 16);
  EXPECT_EQ(pointers->base, pointer);
  EXPECT_EQ(pointer->base, rows);
  EXPECT_EQ(rows->base, &sharedTypes.doubleType);

  // int a[][3]: the unknown dimension sizes 0, the known one below it still counts.
  TypeDesc* known = level(TC_ARRAY, &sharedTypes.signedInt, 2);
  TypeDesc* unknown = level(TC_ARRAY, known, -1);
  completeArraySizes(unknown);
  EXPECT_EQ(known->size, 12);
  EXPECT_EQ(unknown->element, 12);
  EXPECT_EQ(unknown->size, 0);
}

TEST_F(TypesTest, ArraySizesStayWithinTheTargetRange) {
  // char a[0x40000000][8] has 8 GB: the size is held at the largest int32.
  TypeDesc* inner = level(TC_ARRAY, &sharedTypes.signedChar, 7);
  // The bound is 0x3FFFFFFF + 1 elements of 8 bytes, which is 0x200000000 and does not fit in 32
  // bits. A product cut to int32 would be 0, the same as an unknown bound, so the limit has to be
  // applied to a wider value.
  TypeDesc* outer = level(TC_ARRAY, inner, 0x3FFFFFFF);
  completeArraySizes(outer);
  EXPECT_EQ(inner->size, 8);
  EXPECT_EQ(outer->size, INT32_MAX);
  // typeSize must respect the same limit as the stored size, or the two would disagree for huge
  // arrays.
  EXPECT_EQ(typeSize(outer), INT32_MAX);
}

TEST_F(TypesTest, LeavesAndAbsentTypesAreLeftAlone) {
  TypeDesc t = scalar(TC_INTEGER, SK_INT, SIGN_SIGNED);
  // A stray count on a scalar must not be taken for an array bound, so size and element have to
  // come through unchanged.
  t.count = 7;
  TypeDesc before = t;
  completeArraySizes(&t);
  EXPECT_EQ(t.size, before.size);
  EXPECT_EQ(t.element, before.element);
  completeArraySizes(nullptr);

  struct Case {
    int16_t code;
    bool leaf;
  };
  // A leaf has no further level to follow through base. Pointers, arrays, functions and typedefs
  // do have one, whereas an aggregate is a leaf even though it has members.
  const Case cases[] = {
      {TC_NONE, true},        {TC_ERROR, true},     {TC_VOID, true},       {TC_INTEGER, true},
      {TC_FLOATING, true},    {TC_ENUM, true},      {TC_ENUM_CONSTANT, true}, {TC_STRUCT, true},
      {TC_UNION, true},       {TC_STRUCT_TAG, true}, {TC_UNION_TAG, true},  {TC_POINTER, false},
      {TC_ARRAY, false},      {TC_FUNCTION, false}, {TC_TYPEDEF, false},
  };
  for (const Case& c : cases) {
    TypeDesc d;
    d.code = c.code;
    EXPECT_EQ(isTypeLeaf(&d), c.leaf) << c.code;
  }
}

TEST_F(TypesTest, ChainEndsAtTheInnermostLevelOrAnAggregate) {
  DeclRecord tag{};
  // A descriptor with nothing set stands at the end of a declarator whose base type is not known
  // yet, and the search must stop there.
  TypeDesc* placeholder = make(TypeDesc{});
  TypeDesc* declarator = level(TC_POINTER, level(TC_ARRAY, placeholder, 2));
  TypeDesc* s = tagged(TC_STRUCT, &tag);
  s->base = reinterpret_cast<TypeDesc*>(&tag);  // must not be followed into the members
  TypeDesc* e = enumeration(nullptr);
  TypeDesc bitField = scalar(TC_INTEGER, SK_BITFIELD, SIGN_SIGNED);
  // A bit-field ends the chain by itself, even when its base is set, so the search must return the
  // bit-field and not the placeholder.
  bitField.base = placeholder;
  struct Case {
    const char* what;
    TypeDesc* from;
    TypeDesc* end;
  };
  const Case cases[] = {
      {"declarator chain", declarator, placeholder},
      {"pointer to struct", level(TC_POINTER, s), s},
      {"pointer to enum", level(TC_POINTER, e), e},
      {"bit-field", &bitField, &bitField},
      {"scalar", &sharedTypes.signedInt, &sharedTypes.signedInt},
      {"absent", nullptr, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(findChainEnd(c.from), c.end) << c.what;
  // findChainEnd returns null for a null chain, but null does not itself count as an end.
  EXPECT_FALSE(isChainEnd(nullptr));
}

TEST_F(TypesTest, DefaultPromotionsGiveTheSharedIntAndDouble) {
  TypeDesc* pointer = level(TC_POINTER, &sharedTypes.signedChar);
  TypeDesc* e = enumeration(nullptr);
  TypeDesc longDouble = scalar(TC_FLOATING, SK_LONG_DOUBLE, 0);
  TypeDesc unsignedLong = scalar(TC_INTEGER, SK_LONG, SIGN_UNSIGNED);
  TypeDesc constChar = scalar(TC_INTEGER, SK_CHAR, SIGN_SIGNED, Q_CONST);
  struct Case {
    TypeDesc* t;
    TypeDesc* promoted;
  };
  // Narrow integers, signed or not, become the shared signed int, and float becomes the shared
  // double. A type that needs no promotion comes back as the same descriptor, so a caller can test
  // for a change by comparing addresses. The const char shows that its qualifiers are dropped on
  // the way.
  const Case cases[] = {
      {&sharedTypes.signedChar, &sharedTypes.signedInt},
      {&sharedTypes.unsignedChar, &sharedTypes.signedInt},
      {&sharedTypes.signedShort, &sharedTypes.signedInt},
      {&sharedTypes.unsignedShort, &sharedTypes.signedInt},
      {&constChar, &sharedTypes.signedInt},
      {&sharedTypes.floatType, &sharedTypes.doubleType},
      {&sharedTypes.signedInt, &sharedTypes.signedInt},
      {&sharedTypes.unsignedInt, &sharedTypes.unsignedInt},
      {&unsignedLong, &unsignedLong},
      {&sharedTypes.doubleType, &sharedTypes.doubleType},
      {&longDouble, &longDouble},
      {pointer, pointer},
      {e, e},
  };
  for (const Case& c : cases) EXPECT_EQ(applyDefaultPromotion(c.t), c.promoted) << c.t->code << "/" << int(c.t->sizeKind);
}

// Covers what makes object types compatible apart from functions. Mode decides how the outermost
// qualifiers compare: 0 wants them equal but passes over _Packed, 1 lets the first type have more
// than the second but not fewer, and with 2 a const on one side only does no harm.
TEST_F(TypesTest, CompatibilityOfObjectTypes) {
  DeclRecord tagA{}, tagB{}, enumeratorE{}, enumeratorF{};
  TypeDesc* i = make(scalar(TC_INTEGER, SK_INT, SIGN_SIGNED));
  TypeDesc* ci = make(scalar(TC_INTEGER, SK_INT, SIGN_SIGNED, Q_CONST | (Q_CONST << 4)));
  TypeDesc* vi = make(scalar(TC_INTEGER, SK_INT, SIGN_SIGNED, Q_VOLATILE));
  TypeDesc* hi = make(scalar(TC_INTEGER, SK_INT, SIGN_SIGNED, Q_CONST << 4));  // carried only
  TypeDesc* pi = make(scalar(TC_INTEGER, SK_INT, SIGN_SIGNED, Q_PACKED));
  TypeDesc* u = &sharedTypes.unsignedInt;
  TypeDesc* l = make(scalar(TC_INTEGER, SK_LONG, SIGN_SIGNED));
  TypeDesc* f = &sharedTypes.floatType;
  TypeDesc* d = &sharedTypes.doubleType;
  TypeDesc* v = &sharedTypes.voidType;
  TypeDesc* err = &sharedTypes.errorType;
  // The pointer cases keep qualifiers of the target apart from those of the pointer. Mode 1
  // relaxes only the outermost level: int * const matches int *, but const int * and int * differ
  // in both directions.
  TypeDesc* ptrI = level(TC_POINTER, i);
  TypeDesc* ptrCI = level(TC_POINTER, ci);
  TypeDesc* constPtrI = level(TC_POINTER, i);
  constPtrI->qualifiers = Q_CONST;
  TypeDesc* arr3 = level(TC_ARRAY, i, 2);
  TypeDesc* arr4 = level(TC_ARRAY, i, 3);
  // An unknown bound matches a known one from either side, while two known bounds must be equal.
  TypeDesc* arrUnknown = level(TC_ARRAY, i, -1);
  TypeDesc* arr3U = level(TC_ARRAY, u, 2);
  TypeDesc* structA = tagged(TC_STRUCT, &tagA);
  // The same tag record with a code for a missing body: the struct must match its bodyless form in
  // either order, because the tag decides and not the code.
  TypeDesc* structATag = tagged(TC_STRUCT_TAG, &tagA);
  TypeDesc* structB = tagged(TC_STRUCT, &tagB);
  TypeDesc* untagged = tagged(TC_STRUCT, nullptr);
  TypeDesc* enumE = enumeration(&enumeratorE);
  // A second descriptor with the same first enumerator, so a match cannot come from equal
  // addresses.
  TypeDesc* enumE2 = enumeration(&enumeratorE);
  TypeDesc* enumF = enumeration(&enumeratorF);
  struct Case {
    const char* what;
    TypeDesc* t1;
    TypeDesc* t2;
    int mode;
    bool compatible;
  };
  // The error type is compatible with everything, even with an absent type, so that one bad
  // declaration does not lead to further messages. An absent type otherwise matches only another
  // absent one.
  const Case cases[] = {
      {"int, int", i, i, 0, true},
      {"int, const int, mode 0", i, ci, 0, false},
      {"const int, int, mode 0", ci, i, 0, false},
      {"int, volatile int, mode 0", i, vi, 0, false},
      {"only the own level's qualifiers count", i, hi, 0, true},
      {"const int, int, mode 1", ci, i, 1, true},
      {"int, const int, mode 1", i, ci, 1, false},
      {"int, volatile int, mode 1", i, vi, 1, false},
      {"_Packed differs, mode 1", i, pi, 1, false},
      {"_Packed differs, mode 0", i, pi, 0, true},
      {"int, const int, mode 2", i, ci, 2, true},
      {"int, unsigned", i, u, 0, false},
      {"int, long", i, l, 0, false},
      {"float, double", f, d, 0, false},
      {"void, void", v, v, 0, true},
      {"void, int", v, i, 0, false},
      {"int *, const int *, mode 1", ptrI, ptrCI, 1, false},
      {"const int *, int *, mode 1", ptrCI, ptrI, 1, false},
      {"int * const, int *, mode 1", constPtrI, ptrI, 1, true},
      {"int *, int *", ptrI, level(TC_POINTER, i), 0, true},
      {"int *, int", ptrI, i, 0, false},
      {"int[3], int[]", arr3, arrUnknown, 0, true},
      {"int[], int[3]", arrUnknown, arr3, 0, true},
      {"int[3], int[4]", arr3, arr4, 0, false},
      {"int[3], unsigned[3]", arr3, arr3U, 0, false},
      {"int[3], int *", arr3, ptrI, 0, false},
      {"struct A, struct B", structA, structB, 0, false},
      {"struct A, struct A without body", structA, structATag, 0, true},
      {"struct A without body, struct A", structATag, structA, 0, true},
      {"untagged struct, int", untagged, i, 0, false},
      {"enum E, int", enumE, i, 0, false},
      {"int, enum E", i, enumE, 0, false},
      {"enum E, enum E", enumE, enumE2, 0, true},
      {"enum E, enum F", enumE, enumF, 0, false},
      {"error, int", err, i, 0, true},
      {"struct A, error", structA, err, 1, true},
      {"error, absent", err, nullptr, 0, true},
      {"int, absent", i, nullptr, 0, false},
      {"absent, int", nullptr, i, 0, false},
      {"both absent", nullptr, nullptr, 0, true},
  };
  for (const Case& c : cases) {
    // No function type occurs in this table, so protoCheck must make no difference and both
    // settings expect the same answer.
    EXPECT_EQ(compatibleTypes(c.t1, c.t2, c.mode, true), c.compatible) << c.what;
    EXPECT_EQ(compatibleTypes(c.t1, c.t2, c.mode, false), c.compatible) << c.what;
  }
}

TEST_F(TypesTest, CompatibilityTakesOverTheSecondTypesSharedWord) {
  TypeDesc* a = make(scalar(TC_INTEGER, SK_INT, SIGN_SIGNED));
  TypeDesc* b = make(scalar(TC_INTEGER, SK_INT, SIGN_SIGNED));
  // A successful comparison writes to its first argument: an empty sharedWord takes the value of
  // the second type, here 7. Once set it is kept, so the later 9 does not replace it.
  b->sharedWord = 7;
  EXPECT_TRUE(compatibleTypes(a, b, 0, false));
  EXPECT_EQ(a->sharedWord, 7);
  b->sharedWord = 9;
  EXPECT_TRUE(compatibleTypes(a, b, 0, false));
  EXPECT_EQ(a->sharedWord, 7);
}

// A shared descriptor stands for every use of its type: comparing never fills it.
TEST_F(TypesTest, CompatibilityLeavesSharedDescriptorsAlone) {
  TypeDesc* b = make(scalar(TC_INTEGER, SK_INT, SIGN_SIGNED));
  b->sharedWord = 7;
  // The canonical form lives in the cache and is handed to every later lookup of int, so it needs
  // the same protection as the descriptors in sharedTypes.
  TypeDesc* canonical = canonicalType(make(scalar(TC_INTEGER, SK_INT, SIGN_SIGNED)));
  for (TypeDesc* shared : {&sharedTypes.signedInt, canonical}) {
    EXPECT_TRUE(compatibleTypes(shared, b, 0, false));
    EXPECT_EQ(shared->sharedWord, 0);
  }
}

TEST_F(TypesTest, CompatibilityOfFunctionTypes) {
  TypeDesc* i = &sharedTypes.signedInt;
  TypeDesc* c = &sharedTypes.signedChar;
  TypeDesc* e = enumeration(nullptr);
  TypeDesc* ptrC = level(TC_POINTER, c);
  // An old-style function says nothing about its parameters. With protoCheck it matches a
  // prototype only if default promotion leaves each parameter unchanged: int, double, a pointer or
  // an enum pass, while char, short and float fail, even as the second of two parameters.
  TypeDesc* oldStyle = function(i, TF_OLD_STYLE, {});
  struct Case {
    const char* what;
    TypeDesc* t1;
    TypeDesc* t2;
    bool withProtoCheck, withoutProtoCheck;
  };
  // Linkage and result type count under both settings. Two prototypes at the outermost level match
  // whatever their lists say, so a caller that needs the lists checked must call
  // compareParameterLists itself.
  const Case cases[] = {
      {"int f(), int f(char)", oldStyle, function(i, TF_PROTOTYPE, {c}), false, true},
      {"int f(char), int f()", function(i, TF_PROTOTYPE, {c}), oldStyle, false, true},
      {"int f(), int f(int)", oldStyle, function(i, TF_PROTOTYPE, {i}), true, true},
      {"int f(), int f(short, int)", oldStyle,
       function(i, TF_PROTOTYPE, {i, &sharedTypes.signedShort}), false, true},
      {"int f(), int f(float)", oldStyle, function(i, TF_PROTOTYPE, {&sharedTypes.floatType}), false, true},
      {"int f(), int f(double)", oldStyle, function(i, TF_PROTOTYPE, {&sharedTypes.doubleType}), true, true},
      {"int f(), int f(char *)", oldStyle, function(i, TF_PROTOTYPE, {ptrC}), true, true},
      {"int f(), int f(enum E)", oldStyle, function(i, TF_PROTOTYPE, {e}), true, true},
      {"int f(int), int f(char): lists are not compared", function(i, TF_PROTOTYPE, {i}),
       function(i, TF_PROTOTYPE, {c}), true, true},
      {"linkage differs", function(i, TF_PROTOTYPE, {i}, LINKAGE_OPTLINK),
       function(i, TF_PROTOTYPE, {i}, LINKAGE_SYSTEM), false, false},
      {"result differs", oldStyle, function(&sharedTypes.unsignedInt, TF_OLD_STYLE, {}), false, false},
      {"function, pointer", oldStyle, ptrC, false, false},
      {"int (*)(), int (*)(char)", level(TC_POINTER, oldStyle),
       level(TC_POINTER, function(i, TF_PROTOTYPE, {c})), false, true},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(compatibleTypes(k.t1, k.t2, 0, true), k.withProtoCheck) << k.what;
    EXPECT_EQ(compatibleTypes(k.t1, k.t2, 0, false), k.withoutProtoCheck) << k.what;
  }
}

// With protoCheck a pointer level's own prototype mark has its lists compared.
TEST_F(TypesTest, PointersToPrototypedFunctionsCompareTheirLists) {
  TypeDesc* i = &sharedTypes.signedInt;
  TypeDesc* l = make(scalar(TC_INTEGER, SK_LONG, SIGN_SIGNED));
  auto pointerTo = [&](uint8_t flags, std::initializer_list<const TypeDesc*> parameters) {
    return level(TC_POINTER, function(i, flags, parameters));
  };
  struct Case {
    const char* what;
    TypeDesc* first;
    TypeDesc* second;
    bool compatible;
  };
  // Number, types and ellipsis must all agree once both sides have a prototype. The last two rows
  // set an old-style function against a prototype: long survives promotion and passes, but a
  // variadic prototype never matches an empty declarator.
  const Case cases[] = {
      {"int (*)(int), int (*)(int)", pointerTo(TF_PROTOTYPE, {i}), pointerTo(TF_PROTOTYPE, {i}), true},
      {"int (*)(int), int (*)(long)", pointerTo(TF_PROTOTYPE, {i}), pointerTo(TF_PROTOTYPE, {l}), false},
      {"int (*)(int), int (*)(int, int)", pointerTo(TF_PROTOTYPE, {i}), pointerTo(TF_PROTOTYPE, {i, i}),
       false},
      {"int (*)(int), int (*)(int, ...)", pointerTo(TF_PROTOTYPE, {i}),
       pointerTo(TF_PROTOTYPE | TF_VARIADIC, {i}), false},
      {"int (*)(), int (*)(int, ...)", pointerTo(TF_OLD_STYLE, {}),
       pointerTo(TF_PROTOTYPE | TF_VARIADIC, {i}), false},
      {"int (*)(), int (*)(long)", pointerTo(TF_OLD_STYLE, {}), pointerTo(TF_PROTOTYPE, {l}), true},
  };
  for (const Case& k : cases) {
    // Without protoCheck the lists are ignored and every row passes, which shows that the
    // differences below come from the parameters alone.
    EXPECT_TRUE(compatibleTypes(k.first, k.second, 0, false)) << k.what;
    EXPECT_EQ(compatibleTypes(k.first, k.second, 0, true), k.compatible) << k.what;
  }
}

TEST_F(TypesTest, ParameterListsCompareInStep) {
  TypeDesc* i = &sharedTypes.signedInt;
  TypeDesc* c = &sharedTypes.signedChar;
  TypeDesc* err = &sharedTypes.errorType;
  TypeDesc* ci = make(scalar(TC_INTEGER, SK_INT, SIGN_SIGNED, Q_CONST));
  TypeDesc* pi = level(TC_POINTER, i);
  TypeDesc* pci = level(TC_POINTER, ci);
  struct Case {
    const char* what;
    // Each row's lists refer to arrays that live as long as cases itself. A copy of a Case that
    // outlived the table would point to storage that is gone.
    std::initializer_list<const TypeDesc*> first, second;
    uint8_t firstFlags, secondFlags;
    bool same;
    int erroneous;  // the index of f2's parameter marked as error, -1 for none
  };
  // Comparing has a side effect on f2: the first parameter that does not match is turned into an
  // error type, and later ones are left alone. If f2 is longer, its first surplus parameter is
  // marked, as index 1 for (int) against (int, char). If f2 is shorter or only the ellipsis
  // differs, the result is false with nothing to mark.
  const Case cases[] = {
      {"(int, char), (int, char)", {i, c}, {i, c}, 0, 0, true, -1},
      {"(), ()", {}, {}, 0, 0, true, -1},
      {"(int, char), (int, int)", {i, c}, {i, i}, 0, 0, false, 1},
      {"(int), (const int): a parameter's own qualifiers do not count", {i}, {ci}, 0, 0, true, -1},
      {"(int *), (const int *)", {pi}, {pci}, 0, 0, false, 0},
      {"(char, int), (int, char): first mismatch only", {c, i}, {i, c}, 0, 0, false, 0},
      {"(int), (int, char)", {i}, {i, c}, 0, 0, false, 1},
      {"(int, char), (int)", {i, c}, {i}, 0, 0, false, -1},
      {"(int, ...), (int)", {i}, {i}, TF_VARIADIC, 0, false, -1},
      {"(int), (int, ...)", {i}, {i}, 0, TF_VARIADIC, false, -1},
      {"(int, ...), (int, ...)", {i}, {i}, TF_VARIADIC, TF_VARIADIC, true, -1},
      {"an error parameter is passed over", {err, c}, {i, c}, 0, 0, true, -1},
  };
  for (const Case& k : cases) {
    // New functions are built for every row, because the comparison changes f2 and a mark left
    // from one row would make the next one match as an error type.
    TypeDesc* f1 = function(i, TF_PROTOTYPE | k.firstFlags, k.first);
    TypeDesc* f2 = function(i, TF_PROTOTYPE | k.secondFlags, k.second);
    EXPECT_EQ(compareParameterLists(f1, f2), k.same) << k.what;
    int index = 0;
    for (DeclRecord* p = f2->firstParameter; p; p = p->nextParameter, ++index)
      EXPECT_EQ(p->type.code == TC_ERROR, index == k.erroneous) << k.what << " parameter " << index;
    index = 0;
    // f1 must keep all its types, so each code is compared with that of the type it was copied
    // from.
    for (DeclRecord* p = f1->firstParameter; p; p = p->nextParameter, ++index)
      EXPECT_EQ(p->type.code, k.first.begin()[index]->code) << k.what << " f1 parameter " << index;
  }
}

}  // namespace

// The predicates look only at the descriptor passed in, so these tests need neither the fixture
// nor the shared types.
TEST(TypePredicates, StructOrUnionCountsABodylessTagOnlyWhenAsked) {
  const struct {
    int16_t code;
    bool withoutBody;
    bool withBodyOnly;
  } cases[] = {
      {TC_STRUCT, true, true},       {TC_UNION, true, true},     {TC_STRUCT_TAG, true, false},
      {TC_UNION_TAG, true, false},   {TC_ENUM_TAG, false, false}, {TC_ENUM, false, false},
      {TC_POINTER, false, false},    {TC_ARRAY, false, false},   {TC_ERROR, false, false},
  };
  // A bodyless struct or union tag is the only case where the two settings differ; a bodyless enum
  // tag is refused by both.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    TypeDesc t;
    t.code = c.code;
    EXPECT_EQ(isStructOrUnion(t, TagsWithoutBody::included), c.withoutBody);
    EXPECT_EQ(isStructOrUnion(t, TagsWithoutBody::excluded), c.withBodyOnly);
  }
}

TEST(TypePredicates, MirroredQualifiersKeepTheHighNibble) {
  TypeDesc t;
  // Const and Q_SEG16 start in the low nibble and volatile only in the high one. Mirroring must
  // add the low bits to the high nibble without clearing what is there, and must not bring
  // volatile down.
  t.qualifiers = uint8_t(Q_CONST | Q_SEG16 | (Q_VOLATILE << 4));
  mirrorQualifiers(t);
  EXPECT_EQ(t.qualifiers, uint8_t(bothNibbles(Q_CONST) | bothNibbles(Q_SEG16) | (Q_VOLATILE << 4)));
}
