/*
 * Checks the symbol numbering, storage layout, sub-symbols and symbol records by building
 * declarations and types by hand, with no parser in between. A test makes its types with the
 * fixture's helpers, passes them to the numbering or allocation calls, and then looks at the
 * fields those calls left behind. The record tests go on to run the end-of-unit pass or a
 * type-entry writer into captured streams, cut the header stream into records and compare bytes at
 * fixed offsets. The numbering, option, alias-class and diagnostic state is global, so the fixture
 * resets the front end around each test, and symbol numbers are predictable only because of that.
 * Diagnostics reach the tests through an observer that collects them as strings.
 */
#include "wcodegen/symbols.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "base/internal_error_test_support.h"
#include "base/options.h"
#include "byte_access.h"
#include "model/declarations.h"
#include "model/identifiers.h"
#include "model/types.h"
#include "model/types_test_support.h"
#include "wcode_format.h"
#include "wcodegen/alias_classes.h"
#include "wcodegen/expression_tree.h"
#include "wcodegen/wcode_records.h"
#include "wcodegen/wcode_test_support.h"

namespace {

// The observer is a plain function pointer with no context argument, so the collected reports live
// in a function-local static. They outlast a test, which is why SetUp clears them.
std::vector<std::string>& reports() {
  static std::vector<std::string> r;
  return r;
}

// Joins the id and the insert with one space. The id already has a number in front, so an
// undefined static function named helper arrives as "30 KJT0180 helper".
void observe(const char* id, const char* insert, const TypeDesc*) {
  reports().push_back(std::string(id) + " " + insert);
}

using Record = std::vector<uint8_t>;

// Cuts a stream into records by the 16-bit length that starts each one. That length counts the
// whole record, header included, so adding it to the position reaches the next record. Bytes that
// don't form a whole record end the walk silently, so callers check the number of records they
// get.
std::vector<Record> recordsOf(const std::vector<uint8_t>& stream) {
  std::vector<Record> records;
  for (size_t at = 0; at + 4 <= stream.size();) {
    size_t length = loadU16(&stream[at]);
    // A length below the 4-byte header can't be a record, and a length of 0 would leave the
    // position where it is and loop forever. A length that runs past the end would copy beyond the
    // stream.
    if (length < 4 || at + length > stream.size()) break;
    records.emplace_back(stream.begin() + long(at), stream.begin() + long(at + length));
    at += length;
  }
  return records;
}

// The readers take byte offsets from the start of the record, its 4-byte header included, so the
// first field after the header is at 4. The record must reach past the bytes read, as there is no
// bounds check.
int32_t i32(const Record& r, size_t offset) { return int32_t(loadU32(&r[offset])); }
uint16_t u16(const Record& r, size_t offset) { return loadU16(&r[offset]); }
// The length and the characters are found separately: in the SYM records read here a 16-bit length
// stands at byte 30 and the text begins at byte 32.
std::string textOf(const Record& r, size_t lengthAt, size_t tailAt) {
  return std::string(r.begin() + long(tailAt), r.begin() + long(tailAt + u16(r, lengthAt)));
}
// Byte 2 is the opcode and byte 3 the format class. Both are needed, because definition, storage
// and name records share OP_SYM and differ only in the class, which decides what the later offsets
// mean.
bool isSym(const Record& r, uint8_t formatClass) { return r[2] == OP_SYM && r[3] == formatClass; }

// Fixture that gives a test an empty front end and builders for types and declarations. The
// builders neither allocate nor number what they make; a test calls allocateStorage or
// assignSymbolNumber itself, in the order it wants the offsets and numbers.
class SymbolsTest : public ::testing::Test {
 protected:
  // Starts from a reset front end with default options, no reports and the symbol counter at its
  // start. The last test also calls this directly to begin again between option settings, so it
  // must work more than once within one test.
  void SetUp() override {
    resetFrontEnd();
    initDeclarationRecords();
    initIdentifierTables();
    initSharedTypes();
    initSymbolNumbering();
    optionRecord = OptionRecord{};
    reports().clear();
    diagnostics.reportObserver = &observe;
  }
  // The observer and the option record are globals, so they are put back here; otherwise later
  // tests in the same program would still report into this file's list or run under these options.
  void TearDown() override {
    diagnostics.reportObserver = nullptr;
    optionRecord = OptionRecord{};
    resetFrontEnd();
  }

  // One link of a type chain on top of base. For an array, count is the highest index and not the
  // number of elements: count 2 over a 4-byte int gives element 4 and size (2 + 1) * 4 = 12.
  static TypeDesc* level(int16_t code, TypeDesc* base, int32_t count = 0) {
    TypeDesc* t = newTypeDesc();
    t->code = code;
    t->base = base;
    t->count = count;
    if (code == TC_POINTER) t->sizeKind = SK_POINTER;
    if (code == TC_ARRAY) {
      t->element = typeSize(base);
      t->size = (count + 1) * t->element;
    }
    return t;
  }
  // An ordinary declaration marked as declared but with no symbol number or storage yet. The type
  // is copied, so a later change to the declaration's type leaves the caller's descriptor alone.
  static DeclRecord* object(const char* name, const TypeDesc& type, uint8_t storageKind) {
    DeclRecord* d = newNamedDecl(name);
    d->type = type;
    d->nameSpace = NS_ORDINARY;
    d->storageKind = storageKind;
    d->flags2 |= DF2_DECLARED;
    return d;
  }
  struct MemberSpec {
    const char* name;
    TypeDesc type;
    int32_t offset;
  };
  // A struct or union with its tag and members laid out at the given offsets.
  static TypeDesc aggregate(int16_t code, const char* tagName, std::vector<MemberSpec> members) {
    // The tag and the type refer to each other: the type points to the tag, and the tag holds a
    // copy of the type. Both copies share one member chain, so changing a member afterwards shows
    // through either of them.
    DeclRecord* tag = newNamedDecl(tagName);
    tag->nameSpace = NS_TAG;
    TypeDesc t;
    t.code = code;
    t.tag = tag;
    t.wcodeType = code == TC_STRUCT ? WDT_STRUCTURE : WDT_UNION;
    // Points to the link that the next member goes into, first the type's firstMember and then the
    // scopeLink of the member just added. This keeps the members in the order given without a
    // special case for the first.
    DeclRecord** link = &t.firstMember;
    int32_t size = 0;
    for (const MemberSpec& m : members) {
      DeclRecord* d = newNamedDecl(m.name);
      d->nameSpace = NS_MEMBER;
      d->type = m.type;
      // Both layouts get the same offset, so these aggregates look the same natural or packed
      // apart from the tag's two alignments.
      d->offset = d->packedOffset = m.offset;
      *link = d;
      link = &d->scopeLink;
      // The size is the furthest end of a member, which serves structs and unions alike: an int
      // and a double both at 0 end at 4 and 8, giving 8. No padding is added at the end, so a test
      // that needs some has to choose its offsets for it.
      int32_t end = m.offset + declStorageSize(d);
      if (end > size) size = end;
      ++tag->memberCount;
    }
    t.size = t.packedSize = t.count = size;
    tag->alignment = uint8_t(typeAlignment(&t));
    tag->packedAlignment = 1;
    // The copy comes last because it has to carry the finished member chain and sizes; fields set
    // in the local type after this point would not reach the tag.
    tag->type = t;
    return t;
  }
  // Gives null when no node has the name. If several share it, the first created is returned.
  static const IldNode* nodeNamed(const IldNode* list, const char* name) {
    for (const IldNode* n = list; n; n = n->next)
      if (std::strcmp(n->name, name) == 0) return n;
    return nullptr;
  }
  // Follows next, the creation order, and not searchNext, so the result doesn't depend on which
  // sub-symbols were looked up before.
  static std::vector<std::string> namesOf(const IldNode* list) {
    std::vector<std::string> names;
    for (const IldNode* n = list; n; n = n->next) names.push_back(n->name);
    return names;
  }

  // Returns a copy, so a test can change its code or linkage without altering the shared type that
  // other descriptors point to.
  TypeDesc signedInt() { return sharedTypes.signedInt; }
};

// The counter starts one below 43 and is advanced for each number given, so x gets 43 and y 44.
// The _Builtin function and the typedef name keep 0, the value that means no number.
TEST_F(SymbolsTest, TheFirstDeclarationGets43) {
  DeclRecord* x = object("x", signedInt(), STORAGE_EXTERNAL_DEFINITION);
  DeclRecord* y = object("y", signedInt(), STORAGE_STATIC);
  assignSymbolNumber(x);
  assignSymbolNumber(y);
  EXPECT_EQ(x->wcodeSymbol, 43);
  EXPECT_EQ(y->wcodeSymbol, 44);

  TypeDesc builtin = signedInt();
  builtin.code = TC_FUNCTION;
  builtin.linkage = LINKAGE_BUILTIN;
  TypeDesc typedefName;
  typedefName.code = TC_TYPEDEF;
  DeclRecord* b = object("b", builtin, STORAGE_EXTERN);
  DeclRecord* t = object("t", typedefName, STORAGE_TYPEDEF);
  assignSymbolNumber(b);
  assignSymbolNumber(t);
  EXPECT_EQ(b->wcodeSymbol, 0);
  EXPECT_EQ(t->wcodeSymbol, 0);
}

// Each case goes through the whole path: an access by type alone selects a class and marks it
// used, and emitAliasClassNames then writes a name record for the marked classes. The access must
// come first, since a class that nothing marked gets no record.
TEST_F(SymbolsTest, AccessesThroughPointersAreAttributedToTheirClasses) {
  struct Case {
    const char* what;
    TypeDesc accessed;
    // What indirectAccessSymbol must return and, from here down, what the class's record must
    // contain.
    int32_t accessClass;
    const char* name;
    int32_t size;
    int32_t aliasClass;
    uint8_t dataType;
  };
  TypeDesc farPointer = *level(TC_POINTER, &sharedTypes.signedInt);
  farPointer.qualifiers = Q_SEG16 | Q_VOLATILE;
  const Case cases[] = {
      {"signed int", signedInt(), 6, "sint*", 4, 10, WDT_SIGNED},
      {"const unsigned char", scalar(TC_INTEGER, SK_CHAR, SIGN_UNSIGNED, bothNibbles(Q_CONST)), 15, "cuchar*",
       1, 8, WDT_UNSIGNED},
      {"const volatile signed long",
       scalar(TC_INTEGER, SK_LONG, SIGN_SIGNED, bothNibbles(Q_CONST) | bothNibbles(Q_VOLATILE)), 36, "vslong*",
       4, 11, WDT_SIGNED},
      {"volatile 16:16 pointer", farPointer, 42, "vtype16**", 4, 15, WDT_FAR_POINTER},
      {"long double", scalar(TC_FLOATING, SK_LONG_DOUBLE, 0), 11, "ldouble*", 16, 14, WDT_FLOATING},
  };
  CapturedStreams streams;
  // The nodes are zeroed apart from their type, so they have no valid designation and the class
  // has to come from the type.
  for (const Case& c : cases) {
    ExprNode node{};
    node.value.type = c.accessed;
    EXPECT_EQ(indirectAccessSymbol(&node), c.accessClass) << c.what;
    EXPECT_TRUE(aliasClasses.used[c.accessClass]) << c.what;
  }
  // A structure yields 0 and so marks no class. The record count checked below would be one too
  // high if it did.
  ExprNode structure{};
  structure.value.type = aggregate(TC_STRUCT, "S", {{"m", signedInt(), 0}});
  EXPECT_EQ(indirectAccessSymbol(&structure), 0) << "a struct has no class";

  emitAliasClassNames();
  std::vector<Record> records = recordsOf(streams.closeAndRead(HEADER_STREAM));
  ASSERT_EQ(records.size(), std::size(cases));
  // The records are expected in ascending class order, 6, 11, 15, 36, 42, while the table lists 11
  // last. Sorting pointers pairs each record with its case and leaves the table in its readable
  // order.
  std::vector<const Case*> byClass;
  for (const Case& c : cases) byClass.push_back(&c);
  std::sort(byClass.begin(), byClass.end(), [](auto a, auto b) { return a->accessClass < b->accessClass; });
  for (size_t i = 0; i < records.size(); ++i) {
    const Record& r = records[i];
    const Case& c = *byClass[i];
    ASSERT_TRUE(isSym(r, FmtSymbolName)) << c.what;
    EXPECT_EQ(i32(r, 4), c.accessClass) << c.what;
    EXPECT_EQ(i32(r, 8), c.size) << c.what;
    EXPECT_EQ(i32(r, 20), c.aliasClass) << c.what;
    // Of these cases only 36 and 42, the two volatile ones, are 29 or above and expect the bit; 6,
    // 11 and 15 expect 0.
    EXPECT_EQ(uint32_t(i32(r, 24)), c.accessClass >= 29 ? 0x08000000u : 0u) << c.what;
    EXPECT_EQ(r[28], c.dataType) << c.what;
    EXPECT_EQ(textOf(r, 30, 32), c.name);
  }
}

// Numbering a declaration creates its sub-symbols, but only array members and their elements take
// numbers then. A scalar member stays at 0 until symbolNumberInList first asks for it, so its
// number depends on the order of use and not of declaration.
TEST_F(SymbolsTest, ArrayMembersAreNumberedAtOnceOtherMembersOnUse) {
  TypeDesc* threeInts = level(TC_ARRAY, &sharedTypes.signedInt, 2);
  DeclRecord* s = object("s", aggregate(TC_STRUCT, "A", {{"a", *threeInts, 0}}), STORAGE_AUTOMATIC);
  assignSymbolNumber(s);
  int32_t n = s->wcodeSymbol;
  EXPECT_EQ(namesOf(s->subSymbols), (std::vector<std::string>{"a", "<a>"}));
  EXPECT_EQ(nodeNamed(s->subSymbols, "a")->symbol, n + 1) << "the array member at once";
  EXPECT_EQ(nodeNamed(s->subSymbols, "<a>")->symbol, n + 2) << "and its element";
  EXPECT_EQ(nodeNamed(s->subSymbols, "<a>")->parent, n + 1);

  DeclRecord* t = object("t", aggregate(TC_STRUCT, "B", {{"x", signedInt(), 0}, {"y", signedInt(), 4},
                                                           {"z", signedInt(), 8}}),
                         STORAGE_AUTOMATIC);
  assignSymbolNumber(t);
  // The parent is filled in from the start even though the node's own number is still 0.
  for (const IldNode* m = t->subSymbols; m; m = m->next) {
    EXPECT_EQ(m->symbol, 0) << m->name;
    EXPECT_EQ(m->parent, t->wcodeSymbol);
  }
  const DeclRecord* z = t->type.firstMember->scopeLink->scopeLink;
  // The three members have the same type, so the offset 8 is what singles out z. As the first
  // member used, it takes the number right after t's although it was declared last.
  IldNode* found = symbolNumberInList(t->subSymbols, &z->type, 8);
  EXPECT_STREQ(found->name, "z");
  EXPECT_EQ(found->symbol, t->wcodeSymbol + 1);
  EXPECT_TRUE(found->flags & ILD_REFERENCED);
  // The lookup order goes from x, y, z to x, z, y. The next links stay in creation order, which is
  // the order the records are written in.
  EXPECT_EQ(t->subSymbols->searchNext, found) << "moved behind the first node";
  EXPECT_STREQ(found->searchNext->name, "y");
  EXPECT_EQ(symbolNumberInList(t->subSymbols, &z->type, 8)->symbol, t->wcodeSymbol + 1) << "numbered once";
  // Using x next gives it the second number. It already heads the list, so nothing moves and z is
  // still right behind it; y has not been asked for and has no number.
  EXPECT_EQ(symbolNumberInList(t->subSymbols, &t->type.firstMember->type, 0)->symbol, t->wcodeSymbol + 2);
  EXPECT_EQ(t->subSymbols->searchNext, found) << "the first node stays first";
}

// The only member is at offset 0, so the right type at offset 4 must not match. A failed lookup
// stops with an internal error and never returns null, which is why callers use the result without
// a check.
TEST_F(SymbolsTest, ASubSymbolThatIsNotInTheListIsAnInternalError) {
  DeclRecord* t = object("t", aggregate(TC_STRUCT, "B", {{"x", signedInt(), 0}}), STORAGE_AUTOMATIC);
  assignSymbolNumber(t);
  EXPECT_INTERNAL_ERROR(symbolNumberInList(t->subSymbols, &t->type.firstMember->type, 4), "symbolNumberInList");
}

// A label type is refused both on its own and as a member. The second case enters through A_SYMT
// too, but the message names ALLOCSYMT_AGGR because the member is numbered there.
TEST_F(SymbolsTest, TypesThatTheNumberingDoesNotKnowAreInternalErrors) {
  TypeDesc label;
  label.code = TC_LABEL;
  EXPECT_INTERNAL_ERROR(A_SYMT(&label), "A_SYMT: Unsupported type");
  TypeDesc s = aggregate(TC_STRUCT, "L", {{"l", label, 0}});
  EXPECT_INTERNAL_ERROR(A_SYMT(&s), "ALLOCSYMT_AGGR: Unsupported type");
  TypeDesc function;
  function.code = TC_FUNCTION;
  function.base = &sharedTypes.voidType;
  // Automatic is a storage kind that no function has, so wcodeFunctionStorageClass reports it as
  // unknown and genild raises the error.
  DeclRecord* f = object("f", function, STORAGE_AUTOMATIC);
  f->wcodeSymbol = 43;
  EXPECT_INTERNAL_ERROR(genild(f), "genild: Unknown function storage class... static assumed");
}

// A union is copied as one block of its full size, here 8 for the double, since its members
// overlap. A struct gets a block per member with that member's offset and size, so the gap between
// a at 0 and b at 4 belongs to no block.
TEST_F(SymbolsTest, StructureCopiesHaveABlockPerMemberOrOneForAUnion) {
  TypeDesc pair = signedInt();
  DeclRecord* u = object("u", aggregate(TC_UNION, "U", {{"i", signedInt(), 0}, {"d", sharedTypes.doubleType, 0}}),
                         STORAGE_AUTOMATIC);
  DeclRecord* s = object("s",
                         aggregate(TC_STRUCT, "S", {{"a", scalar(TC_INTEGER, SK_CHAR, SIGN_SIGNED), 0},
                                                    {"b", pair, 4}, {"c", sharedTypes.doubleType, 8}}),
                         STORAGE_AUTOMATIC);
  assignSymbolNumber(u);
  assignSymbolNumber(s);
  buildPointeeIlds(u, LAYOUT_NATURAL);
  buildPointeeIlds(s, LAYOUT_NATURAL);
  EXPECT_EQ(namesOf(u->copyBlocks[LAYOUT_NATURAL]), std::vector<std::string>{"@0"});
  EXPECT_EQ(u->copyBlocks[LAYOUT_NATURAL]->size, 8);
  EXPECT_EQ(namesOf(s->copyBlocks[LAYOUT_NATURAL]), (std::vector<std::string>{"@0", "@1", "@2"}));
  int32_t expectedOffsets[] = {0, 4, 8}, expectedSizes[] = {1, 4, 8};
  int i = 0;
  // The union's only block was numbered just before the struct's blocks were built, so theirs must
  // follow it directly: unlike scalar members, blocks take their numbers when they are created.
  int32_t symbol = u->copyBlocks[LAYOUT_NATURAL]->symbol;
  for (const IldNode* b = s->copyBlocks[LAYOUT_NATURAL]; b; b = b->next, ++i) {
    EXPECT_EQ(b->offset, expectedOffsets[i]);
    EXPECT_EQ(b->size, expectedSizes[i]);
    EXPECT_EQ(b->symbol, symbol + 1 + i) << "numbered at once";
    EXPECT_EQ(b->parent, s->wcodeSymbol);
    EXPECT_EQ(b->flags, ILD_REFERENCED | ILD_COPY_BLOCK);
    EXPECT_EQ(b->type->wcodeType, WDT_STRUCTURE);
  }
  DeclRecord* tag = s->type.tag;
  tag->type = s->type;
  // Built on the tag instead of on an object, the blocks stand for storage reached through a
  // pointer, and their names get a prefix that says so. The packed layout has a list of its own,
  // separate from the natural one.
  buildPointeeIlds(tag, LAYOUT_PACKED);
  EXPECT_EQ(namesOf(tag->copyBlocks[LAYOUT_PACKED]), (std::vector<std::string>{"pc(*).@0", "pc(*).@1", "pc(*).@2"}));
}

// The pointee's sub-symbols belong to the tag, not to the pointer, so they are found on the tag
// after p is numbered. The list begins with a node for the whole struct, of size 8, followed by
// its members.
TEST_F(SymbolsTest, MembersReachedThroughATagHaveTheTagsSubSymbols) {
  // struct N { int v; struct N *next; } *p;
  TypeDesc node = aggregate(TC_STRUCT, "N", {{"v", signedInt(), 0}, {"next", signedInt(), 4}});
  DeclRecord* tag = node.tag;
  DeclRecord* next = node.firstMember->scopeLink;
  // A pointer to the struct can't be made before the tag exists, so next starts out as an int and
  // gets its real type here. Both are 4 bytes, so the offsets and the size of 8 computed earlier
  // still hold.
  next->type = *level(TC_POINTER, &tag->type);
  tag->type = node;
  DeclRecord* p = object("p", *level(TC_POINTER, &tag->type), STORAGE_AUTOMATIC);
  assignSymbolNumber(p);
  IldNode* list = tag->pointerSubSymbols[LAYOUT_NATURAL];
  EXPECT_EQ(namesOf(list), (std::vector<std::string>{"(*).N", "(*).v", "(*).next"}));
  EXPECT_EQ(list->size, 8);

  ExprNode access{};
  access.value.type = next->type;
  // With a valid designation the tag's list is searched by type and offset, here for next at 4.
  // The node gets its number on this first use, right after p's, and a second access returns the
  // same one.
  access.designation = {tag, list, &next->type, 4, designationValid};
  int32_t symbol = indirectAccessSymbol(&access);
  EXPECT_EQ(symbol, p->wcodeSymbol + 1);
  EXPECT_EQ(indirectAccessSymbol(&access), symbol);
  EXPECT_FALSE(aliasClasses.used[12]) << "no pointer-access class";
}

// A value stands at the high end of its slot. For int, char the int fills 0 to 3 and the char's
// slot is 4 to 7, so the char is at 8 - 1 = 7. A float takes eight bytes and stands in the upper
// four, at 4, so the int after it starts at 8 and the list ends at 12.
TEST_F(SymbolsTest, ParametersTakeTheirPlaceInFourByteSlots) {
  struct Case {
    const char* what;
    std::vector<TypeDesc> parameters;
    std::vector<int32_t> offsets;
    int32_t end;
  };
  TypeDesc charType = scalar(TC_INTEGER, SK_CHAR, SIGN_SIGNED);
  TypeDesc shortType = scalar(TC_INTEGER, SK_SHORT, SIGN_SIGNED);
  const Case cases[] = {
      {"int, char", {signedInt(), charType}, {0, 7}, 8},
      {"float, int", {sharedTypes.floatType, signedInt()}, {4, 8}, 12},
      {"short, double, char", {shortType, sharedTypes.doubleType, charType}, {2, 4, 15}, 16},
  };
  for (const Case& c : cases) {
    // The parameter offset runs on from one parameter to the next, so each case has to start it
    // again or it would continue from the previous case's end.
    startFunctionStorage();
    for (size_t i = 0; i < c.parameters.size(); ++i) {
      DeclRecord* p = object("p", c.parameters[i], STORAGE_PARAMETER);
      allocateStorage(p);
      EXPECT_EQ(p->offset, c.offsets[i]) << c.what << " " << i;
      EXPECT_EQ(p->alignment, 4) << c.what;
      EXPECT_TRUE(p->flags & DF_ALLOCATED) << c.what;
    }
    EXPECT_EQ(symbolNumbering.parameterOffset, c.end) << c.what;
  }
}

// The char occupies byte 16 and leaves the offset at 17; the int is aligned to 20 and ends at 24.
// The maximum follows the offset up but does not come down when space is given back.
TEST_F(SymbolsTest, AutomaticStorageRunsFrom16AndRestartsAtTheMaximum) {
  startFunctionStorage();
  TypeDesc charType = scalar(TC_INTEGER, SK_CHAR, SIGN_SIGNED);
  allocateStorage(object("c", charType, STORAGE_AUTOMATIC));
  allocateStorage(object("i", signedInt(), STORAGE_AUTOMATIC));
  EXPECT_EQ(symbolNumbering.automaticOffset, 24) << "17 rounded to 20, plus 4";
  EXPECT_EQ(symbolNumbering.automaticMaximum, 24);
  symbolNumbering.automaticOffset = 16;  // a statement's temporaries given back
  // With the flag set, d starts at the maximum of 24 and ends at 25. Without it, d would start at
  // the offset of 16 and share bytes with c.
  symbolNumbering.restartAutomatic = true;
  allocateStorage(object("d", charType, STORAGE_AUTOMATIC));
  EXPECT_EQ(symbolNumbering.automaticOffset, 25) << "restarted at the maximum";
  EXPECT_EQ(symbolNumbering.automaticMaximum, 25);

  // Allocation also settles the data type that the records use: a pointer in static storage
  // becomes a symbol address.
  DeclRecord* s = object("s", *level(TC_POINTER, &sharedTypes.signedInt), STORAGE_STATIC);
  allocateStorage(s);
  EXPECT_EQ(s->type.wcodeType, WDT_SYMBOL_ADDRESS);
  EXPECT_EQ(s->alignment, 4);
  DeclRecord* v = object("v", sharedTypes.voidType, STORAGE_AUTOMATIC);
  allocateStorage(v);
  EXPECT_FALSE(v->flags & DF_ALLOCATED) << "nothing to allocate";
}

// The three-int array would need 12 bytes, but its temporary is a pointer to the element, so the
// automatic offset goes only from 16 to 20. The temporary comes back already allocated, numbered
// and marked referenced and set, and the caller has none of these steps left to do.
TEST_F(SymbolsTest, TemporariesAreNumberedAutomaticObjects) {
  startFunctionStorage();
  TypeDesc* threeInts = level(TC_ARRAY, &sharedTypes.signedInt, 2);
  DeclRecord* t = newTempDecl(*threeInts);
  EXPECT_EQ(t->type.code, TC_POINTER);
  EXPECT_EQ(t->type.base, &sharedTypes.signedInt);
  EXPECT_EQ(t->storageKind, STORAGE_AUTOMATIC);
  EXPECT_EQ(t->wcodeSymbol, 43);
  EXPECT_TRUE(t->flags & DF_ALLOCATED);
  EXPECT_TRUE((t->flags & DF_REFERENCED) && (t->flags2 & DF2_SET));
  EXPECT_EQ(symbolNumbering.automaticOffset, 20);
  TypeDesc field = scalar(TC_INTEGER, SK_BITFIELD, SIGN_UNSIGNED);
  // For a bit-field, size is its width in bits, so this one is 3 bits wide; the temporary's size
  // of 4 is in bytes.
  field.size = 3;
  EXPECT_EQ(newTempDecl(field)->type.size, 4) << "a bit-field becomes int";
}

// Only the combination of LDA and a string literal changes the opcode. LDA of another object and
// LOD are written as given, and the symbol number is passed through in each case.
TEST_F(SymbolsTest, StringLiteralAddressesAreLoadedWithLca) {
  DeclRecord* literal = object("", *level(TC_ARRAY, &sharedTypes.signedChar, 3), STORAGE_STRING_LITERAL);
  // The numbers are set by hand, as the test only follows them into bytes 4 to 7 of the record.
  literal->wcodeSymbol = 5;
  DeclRecord* x = object("x", signedInt(), STORAGE_STATIC);
  x->wcodeSymbol = 43;
  struct Case {
    uint8_t opcode;
    const DeclRecord* decl;
    uint8_t written;
    int32_t symbol;
  };
  const Case cases[] = {{OP_LDA, literal, OP_LCA, 5}, {OP_LDA, x, OP_LDA, 43}, {OP_LOD, x, OP_LOD, 43}};
  for (const Case& c : cases) {
    WcodeListNode* r = makeDeclRefRecord(c.opcode, c.decl);
    EXPECT_EQ(r->record[2], c.written);
    EXPECT_EQ(r->record[3], FmtSymRef);
    EXPECT_EQ(int32_t(loadU32(r->record + 4)), c.symbol);
    // The record belongs to the caller, which has to free it.
    freeWcodeList(r);
  }
}

// Checks the mappings from types, storage kinds and linkage codes to W-code values. Qualifiers and
// the pointee matter for pointers: a 16:16 pointer and a pointer to a function each have a data
// type of their own.
TEST_F(SymbolsTest, DataTypesStorageClassesAndLinkagesByTable) {
  TypeDesc farPointer = *level(TC_POINTER, &sharedTypes.signedInt);
  farPointer.qualifiers = Q_SEG16;
  TypeDesc function;
  function.code = TC_FUNCTION;
  TypeDesc field = scalar(TC_INTEGER, SK_BITFIELD, SIGN_UNSIGNED);
  TypeDesc tag;
  tag.code = TC_UNION_TAG;
  struct TypeCase {
    TypeDesc type;
    uint8_t dataType;
  };
  const TypeCase types[] = {
      {sharedTypes.voidType, WDT_VOID},         {function, WDT_FUNCTION},
      {tag, WDT_UNION},                         {*level(TC_ARRAY, &sharedTypes.signedInt, 1), WDT_ARRAY},
      {farPointer, WDT_FAR_POINTER},            {*level(TC_POINTER, &function), WDT_FUNCTION_POINTER},
      {*level(TC_POINTER, &tag), WDT_POINTER},  {sharedTypes.floatType, WDT_FLOATING},
      {sharedTypes.unsignedShort, WDT_UNSIGNED}, {field, WDT_UNSIGNED_BITFIELD},
      {sharedTypes.errorType, WDT_NONE},
  };
  for (const TypeCase& c : types) EXPECT_EQ(wcodeDataType(c.type), c.dataType) << c.type.code;

  // The same storage kind maps differently for data and for functions, as static gives 7 and 11.
  // The mark for "no function has it" is 255 because 0 is a real answer, the one for a call
  // through a pointer.
  struct StorageCase {
    uint8_t storageKind;
    uint8_t data;
    uint8_t function;  // 255: no function has it
  };
  const StorageCase storage[] = {{STORAGE_STATIC, 7, 11},  {STORAGE_PARAMETER, 2, 255},
                                 {STORAGE_EXTERNAL_DEFINITION, 4, 9}, {STORAGE_EXTERN, 6, 10},
                                 {STORAGE_AUTOMATIC, 1, 255}, {STORAGE_STRING_LITERAL, 0, 255},
                                 {STORAGE_POINTER_CALL, 0, 0}, {STORAGE_LABEL, 8, 255}};
  for (const StorageCase& c : storage) {
    EXPECT_EQ(wcodeStorageClass(c.storageKind), c.data) << int(c.storageKind);
    // The returned class alone can't show an unknown kind, since 11 is also the right answer for a
    // static function; only known tells the two apart.
    bool known = false;
    uint8_t functionClass = wcodeFunctionStorageClass(c.storageKind, known);
    EXPECT_EQ(known ? functionClass : 255, c.function) << int(c.storageKind);
  }
  // Each pair is a linkage code and the value written for it. The mapping is not one to one: codes
  // 1 and 10 both give 2, and 3, 4, 5 and 7 give 1.
  const std::pair<uint8_t, uint8_t> linkages[] = {{1, 2},  {10, 2}, {2, 3},  {12, 3},  {4, 1},  {5, 1},
                                                  {7, 1},  {3, 1},  {6, 5},  {8, 4},   {9, 10}, {44, 7},
                                                  {45, 8}, {46, 9}, {0, 0},  {11, 11}};
  for (auto [code, written] : linkages) EXPECT_EQ(wcodeLinkage(code), written) << int(code);
}

// Adds the end-of-unit pass to the fixture. Tests prepare their declarations completely, flags
// included, and then call finish, which returns the header stream's records without the two
// leading counts.
class SymbolRecordsTest : public SymbolsTest {
 protected:
  // The records that the end of the unit writes after DEF 1 and DEF 2.
  std::vector<Record> finish() {
    // The capture has to be in place before the pass writes its first record, and the stream is
    // closed before it is read back.
    CapturedStreams streams;
    finishUnitSymbols();
    std::vector<Record> records = recordsOf(streams.closeAndRead(HEADER_STREAM));
    EXPECT_GE(records.size(), 2u);
    EXPECT_EQ(records[0][2], OP_DEF);
    EXPECT_EQ(i32(records[0], 4), DEF_SYMBOL_COUNT);
    EXPECT_EQ(i32(records[1], 4), DEF_TYPE_ENTRY_COUNT);
    // With the two counts removed, index 0 in the tests is the first record written for a
    // declaration.
    records.erase(records.begin(), records.begin() + 2);
    return records;
  }
};

// The static int gives one definition record. The unsigned short has an alias class and gives two,
// the second being a storage record with the same symbol number and the class at byte 12, which
// makes three in all.
TEST_F(SymbolRecordsTest, AScalarHasASecondRecordOnlyWithAnAliasClass) {
  DeclRecord* plain = object("plain", signedInt(), STORAGE_STATIC);
  DeclRecord* classed = object("classed", sharedTypes.unsignedShort, STORAGE_EXTERNAL_DEFINITION);
  for (DeclRecord* d : {plain, classed}) {
    allocateStorage(d);
    assignSymbolNumber(d);
  }
  // The use flags go in after allocation and numbering, as they would while the rest of a unit is
  // read; the pass turns them into record bits.
  plain->flags |= DF_REFERENCED | DF_INITIALIZED;
  classed->flags2 |= DF2_SET | DF2_ADDRESS_TAKEN;
  classed->aliasClass = 24;
  std::vector<Record> records = finish();
  ASSERT_EQ(records.size(), 3u);
  const Record& p = records[0];
  ASSERT_TRUE(isSym(p, FmtSymbolDef));
  EXPECT_EQ(i32(p, 4), 43);
  EXPECT_EQ(textOf(p, 30, 32), "plain");
  EXPECT_EQ(p[24], WDT_SIGNED);
  EXPECT_EQ(p[25], 7) << "static data";
  EXPECT_EQ(i32(p, 8), 4);
  EXPECT_EQ(p[26], 4);
  EXPECT_EQ(p[23], 0x40) << "referenced";
  EXPECT_EQ(p[19], 0x80 | 0x40 | 0x02) << "always, initialised, from the source";

  const Record& c = records[1];
  ASSERT_TRUE(isSym(c, FmtSymbolDef));
  EXPECT_EQ(c[24], WDT_UNSIGNED);
  EXPECT_EQ(c[25], 4) << "external definition";
  EXPECT_EQ(i32(c, 8), 2);
  // The referenced bit 0x40 is absent: being set or having its address taken doesn't imply it.
  EXPECT_EQ(c[23], 0x20 | 0x10) << "set, address taken";
  const Record& a = records[2];
  ASSERT_TRUE(isSym(a, FmtSymbolStorage));
  EXPECT_EQ(i32(a, 4), 44);
  EXPECT_EQ(i32(a, 12), 24);
}

// The function is referenced but not marked defined, and a static one can't come from another
// unit. The pass reports it and leaves out its records, so that only the two counts remain.
TEST_F(SymbolRecordsTest, AStaticFunctionUsedButNeverDefinedIsAnErrorAndWritesNothing) {
  TypeDesc function;
  function.code = TC_FUNCTION;
  function.base = &sharedTypes.signedInt;
  function.linkage = LINKAGE_OPTLINK;
  DeclRecord* f = object("helper", function, STORAGE_STATIC);
  assignSymbolNumber(f);
  f->flags |= DF_REFERENCED;
  std::vector<Record> records = finish();
  EXPECT_EQ(reports(), std::vector<std::string>{"30 KJT0180 helper"});
  EXPECT_TRUE(records.empty());
}

// A defined function writes five records in a fixed order: its definition, its storage record, the
// type entry of its result, then its record and label counts. The storage record names the type
// entry by number, 1 here, and the entry follows directly.
TEST_F(SymbolRecordsTest, AFunctionWritesItsStorageTypeAndProcedureRecords) {
  TypeDesc function;
  function.code = TC_FUNCTION;
  function.base = &sharedTypes.signedInt;
  function.linkage = LINKAGE_OPTLINK;
  function.flags = TF_PROTOTYPE;
  // This value comes back as the 16-bit field at byte 18 of the storage record.
  function.element = 2;
  DeclRecord* f = object("main", function, STORAGE_EXTERNAL_DEFINITION);
  assignSymbolNumber(f);
  f->flags |= DF_DEFINED;
  f->procedureRecordCount = 9;
  f->highestLabel = 3;
  std::vector<Record> records = finish();
  ASSERT_EQ(records.size(), 5u);
  const Record& sym = records[0];
  EXPECT_EQ(sym[24], WDT_FUNCTION);
  EXPECT_EQ(sym[25], 9);
  // The three bits add up to 0x0E. The one for main comes from the name, as nothing else here
  // marks the function as main.
  EXPECT_EQ(sym[16], 0x08 | 0x02 | 0x04) << "prototype, no calls, main";
  const Record& storage = records[1];
  ASSERT_TRUE(isSym(storage, FmtSymbolStorage));
  EXPECT_EQ(i32(storage, 8), 1) << "the return type's entry";
  EXPECT_EQ(storage[16], 1) << "_Optlink";
  EXPECT_EQ(u16(storage, 18), 2);
  const Record& entry = records[2];
  EXPECT_EQ(entry[2], OP_SYMT);
  EXPECT_EQ(i32(entry, 4), 1);
  EXPECT_EQ(entry[36], WDT_SIGNED);
  EXPECT_EQ(i32(entry, 20), 4);
  EXPECT_EQ(i32(records[3], 4), DEF_RECORD_COUNT);
  EXPECT_EQ(i32(records[3], 12), 9);
  EXPECT_EQ(i32(records[4], 4), DEF_LABEL_COUNT);
  EXPECT_EQ(i32(records[4], 12), 3);
}

// A function's attribute records: a pit's value and procedure, else the exception
// handler.
TEST_F(SymbolRecordsTest, PitAndHandlerAttributesFollowTheFunction) {
  TypeDesc function;
  function.code = TC_FUNCTION;
  function.base = &sharedTypes.signedInt;
  function.linkage = LINKAGE_SYSTEM;
  DeclRecord* procedure = object("procedure", function, STORAGE_EXTERN);
  DeclRecord* withPit = object("withPit", function, STORAGE_EXTERN);
  DeclRecord* withHandler = object("withHandler", function, STORAGE_EXTERN);
  for (DeclRecord* d : {procedure, withPit, withHandler}) assignSymbolNumber(d);
  // The bit decides how the handler field is read. With it, two attributes are written, the value
  // 16 as kind 0 and the procedure's symbol as kind 1; without it, the same field gives a single
  // attribute of kind 2.
  withPit->attributeFlags |= 0x08;
  withPit->handler = procedure;
  withPit->pitValue = 16;
  withHandler->handler = procedure;
  std::vector<std::vector<int32_t>> attributes;  // kind, symbol, value
  for (const Record& r : finish())
    if (r[2] == OP_INFO && i32(r, 4) == INFO_SYMBOL_ATTRIBUTE) attributes.push_back({r[8], i32(r, 12), i32(r, 16)});
  const std::vector<std::vector<int32_t>> expected = {{0, withPit->wcodeSymbol, 16},
                                                      {1, withPit->wcodeSymbol, procedure->wcodeSymbol},
                                                      {2, withHandler->wcodeSymbol, procedure->wcodeSymbol}};
  EXPECT_EQ(attributes, expected);
}

// For a bit-field, size is the width in bits and count the bit position within the byte offset.
// The member across at byte 3, bit 4 begins at bit 3 * 8 + 4 = 28 and ends at 37, past the first
// 32-bit word, so its container is 8 bytes at offset 0. The member low uses bits 0 to 4 and fits
// in 4 bytes.
TEST_F(SymbolRecordsTest, BitFieldSubSymbolsCarryTheirPositionAndWidth) {
  TypeDesc low = scalar(TC_INTEGER, SK_BITFIELD, SIGN_SIGNED);
  low.size = 5;
  low.count = 0;
  low.wcodeType = WDT_SIGNED;
  TypeDesc across = scalar(TC_INTEGER, SK_BITFIELD, SIGN_UNSIGNED);
  across.size = 10;
  across.count = 4;
  across.wcodeType = WDT_UNSIGNED;
  DeclRecord* s = object("s", aggregate(TC_STRUCT, "F", {{"low", low, 0}, {"across", across, 3}}), STORAGE_STATIC);
  allocateStorage(s);
  assignSymbolNumber(s);
  const IldNode* a = nodeNamed(s->subSymbols, "across");
  EXPECT_EQ(a->containerSize, 8) << "bits 28 to 37 cross the word";
  EXPECT_EQ(a->containerOffset, 0);
  EXPECT_EQ(nodeNamed(s->subSymbols, "low")->containerSize, 4);
  // Scalar members have no number until they are used, and records are written for numbered nodes
  // only. Without these lookups the pass would write no member records.
  for (const DeclRecord* m = s->type.firstMember; m; m = m->scopeLink)
    symbolNumberInList(s->subSymbols, &m->type, m->offset);
  std::vector<Record> records = finish();
  std::vector<Record> members;
  for (const Record& r : records)
    if (isSym(r, FmtSymbolName)) members.push_back(r);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0][28], WDT_SIGNED_BITFIELD);
  // Where other name records have a 4-byte size at byte 8, a bit-field has two 16-bit values: its
  // position at 8 and its width at 10.
  EXPECT_EQ(u16(members[0], 8), 0);
  EXPECT_EQ(u16(members[0], 10), 5);
  EXPECT_EQ(members[1][28], WDT_UNSIGNED_BITFIELD);
  EXPECT_EQ(u16(members[1], 8), 4);
  EXPECT_EQ(u16(members[1], 10), 10);
  EXPECT_EQ(i32(members[1], 12), s->wcodeSymbol);
  // The member's own byte offset is written, 3, and not the container's, which is 0.
  EXPECT_EQ(i32(members[1], 16), 3);
  EXPECT_EQ(uint32_t(i32(members[1], 24)), 0x40000000u);
  EXPECT_EQ(textOf(members[1], 30, 32), "across");
}

// Numbers are given depth first: the struct 1, c 2, p 3, the int that p points to 4, and f 5. A
// pointer's target is therefore numbered before the next member.
TEST_F(SymbolRecordsTest, AStructTypeEntryIsFollowedByItsMembers) {
  // struct P { char c; int *p; unsigned f : 3; }, the return type of a function.
  TypeDesc field = scalar(TC_INTEGER, SK_BITFIELD, SIGN_UNSIGNED);
  field.size = 3;
  field.count = 2;
  TypeDesc* p = newTypeDesc();
  *p = aggregate(TC_STRUCT, "P", {{"c", scalar(TC_INTEGER, SK_CHAR, SIGN_SIGNED), 0},
                                  {"p", *level(TC_POINTER, &sharedTypes.signedInt), 4},
                                  {"f", field, 8}});
  A_SYMT(p);
  EXPECT_EQ(p->typeEntryNumber, 1);
  const DeclRecord* c = p->firstMember;
  const DeclRecord* pointer = c->scopeLink;
  const DeclRecord* f = pointer->scopeLink;
  EXPECT_EQ(c->typeEntryNumber, 2);
  EXPECT_EQ(c->wcodeSymbol, 2) << "a member's entry is also its symbol";
  EXPECT_EQ(pointer->typeEntryNumber, 3);
  EXPECT_EQ(sharedTypes.signedInt.typeEntryNumber, 4) << "the pointee";
  EXPECT_EQ(f->typeEntryNumber, 5);
  // Numbering the same struct again gives only the struct a new entry, 6. The members keep theirs,
  // so entry numbers that already refer to them stay valid.
  A_SYMT(p);
  EXPECT_EQ(p->typeEntryNumber, 6) << "renumbered, its members not";
  EXPECT_EQ(c->typeEntryNumber, 2);

  CapturedStreams streams;
  writeTypeEntry(p);
  // The second call must add nothing. A descriptor is written once, however often it is asked for.
  writeTypeEntry(p);
  std::vector<Record> records = recordsOf(streams.closeAndRead(HEADER_STREAM));
  // How the entries are chained: the struct's related entry is its first member, 2; the members
  // follow each other through next, 2 to 3 to 5, and 0 ends the chain. The pointer's related entry
  // is its target, 4. For the bit-field the size holds the position 2 in the low half and the
  // width 3 in the high half, 196610 as one number.
  struct Expected {
    int32_t entry, next, related, offset, size;
    uint8_t dataType, alignment;
  };
  const Expected expected[] = {
      {6, 0, 2, 0, 12, WDT_STRUCTURE, 4}, {2, 3, 0, 0, 1, WDT_SIGNED, 1},
      {3, 5, 4, 4, 4, WDT_POINTER, 4},    {4, 0, 0, 0, 4, WDT_SIGNED, 4},
      {5, 0, 0, 8, 2 | 3 << 16, WDT_UNSIGNED_BITFIELD, 1},
  };
  ASSERT_EQ(records.size(), std::size(expected)) << "each descriptor once";
  for (size_t i = 0; i < records.size(); ++i) {
    const Record& r = records[i];
    const Expected& e = expected[i];
    EXPECT_EQ(r[2], OP_SYMT) << i;
    EXPECT_EQ(r.size(), 40u) << i;
    EXPECT_EQ(i32(r, 4), e.entry) << i;
    EXPECT_EQ(i32(r, 8), e.next) << i;
    EXPECT_EQ(i32(r, 12), e.related) << i;
    EXPECT_EQ(i32(r, 16), e.offset) << i;
    EXPECT_EQ(i32(r, 20), e.size) << i;
    EXPECT_EQ(r[36], e.dataType) << i;
    EXPECT_EQ(r[37], e.alignment) << i;
  }
}

// Runs one table of declarations under three settings: /Kx with checking off, /Kx with checking
// on, and /Ki with checking on. The first must report nothing, which shows that the option alone
// isn't enough.
TEST_F(SymbolRecordsTest, UnusedAndUnsetNamesAreReportedUnderKxAndKi) {
  TypeDesc function;
  function.code = TC_FUNCTION;
  function.base = &sharedTypes.signedInt;
  struct Case {
    const char* name;
    TypeDesc type;
    uint8_t storageKind;
    uint8_t flags;
    uint8_t flags2;
    const char* kx;  // the /Kx report, or null
    const char* ki;  // the /Ki report, or null
  };
  // Pairs of rows differ in one respect: s3 is s2 with the set flag and falls silent, f3 is f2
  // once referenced, and main has the flags of f2 but is exempt by its name.
  const uint8_t used = DF_REFERENCED, defined = DF_REFERENCED | DF_DEFINED;
  const Case cases[] = {
      {"s1", signedInt(), STORAGE_STATIC, 0, 0, "10 KJT0802 s1", "10 KJT0808 s1"},
      {"f1", function, STORAGE_STATIC, DF_DEFINED, 0, "10 KJT0804 f1", nullptr},
      {"s2", signedInt(), STORAGE_STATIC, used | DF_INITIALIZED, 0, "10 KJT0806 s2", nullptr},
      {"s3", signedInt(), STORAGE_STATIC, used | DF_INITIALIZED, DF2_SET, nullptr, nullptr},
      {"e1", signedInt(), STORAGE_EXTERNAL_DEFINITION, DF_INITIALIZED, 0, "10 KJT0803 e1", nullptr},
      {"main", function, STORAGE_EXTERNAL_DEFINITION, DF_DEFINED, 0, nullptr, nullptr},
      {"f2", function, STORAGE_EXTERNAL_DEFINITION, DF_DEFINED, 0, "10 KJT0804 f2", nullptr},
      {"f3", function, STORAGE_EXTERNAL_DEFINITION, defined, 0, nullptr, nullptr},
      {"e2", signedInt(), STORAGE_EXTERNAL_DEFINITION, used, 0, "10 KJT0810 e2", "10 KJT0808 e2"},
      {"x", signedInt(), STORAGE_EXTERN, 0, 0, nullptr, nullptr},
  };
  for (int options = 0; options < 3; ++options) {
    // Clears the declarations, numbers, options and reports of the previous round; otherwise its
    // declarations would be reported a second time.
    SetUp();
    optionRecord.setByte(OB_CHECKING_IN_FORCE, options != 0);
    optionRecord.set(options == 2 ? OPT_Ki : OPT_Kx);
    std::vector<std::string> expected;
    for (const Case& c : cases) {
      DeclRecord* d = object(c.name, c.type, c.storageKind);
      d->flags |= c.flags;
      d->flags2 |= c.flags2;
      assignSymbolNumber(d);
      const char* wanted = options == 1 ? c.kx : options == 2 ? c.ki : nullptr;
      // Expected reports are added in declaration order, and the comparison is exact, so the pass
      // must report in that order too.
      if (wanted) expected.push_back(wanted);
    }
    finish();
    EXPECT_EQ(reports(), expected) << "options " << options;
  }
}

}  // namespace
