/*
 * Drives parameter declaration with hand-built parse entries instead of source text, and checks
 * the resulting records and the messages reported on the way. Each fixture run starts the
 * declaration tables, installs an observer that copies reports into one list, and opens a
 * prototype scope. A test then builds a specifier entry and usually a named declarator whose type
 * chain ends in an empty node, passes both to the code under test, and compares the record, the
 * changed entries and the message ids. The list of seen messages is shared state: it has to be
 * cleared between cases, or ids from an earlier case end up in the next comparison. Accessors with
 * external linkage open the same list to another test file.
 */
#include "parser/parameter_declarators.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/options.h"
#include "model/types.h"
#include "parser/declaration_merging.h"
#include "parser/declaration_specifiers.h"
#include "parser/declaration_tables_test_support.h"
#include "parser/parser_engine.h"
#include "parser/scopes.h"

// Every report of the front end is seen here in this test program, with the type the
// message was given.
struct SeenMessage {
  std::string id;
  // Empty when the report carried no insert, so a null insert and an empty one look the same here.
  std::string insert;
  // Tells a report without a type from one whose type happens to equal a default descriptor.
  bool hasType;
  // A copy taken at the time of the report, since the record's type may be turned into an error
  // type afterwards. Its base pointer still refers to the live node.
  TypeDesc type;
};
// Filled in report order; the tests rely on that order when they compare several ids at once.
static std::vector<SeenMessage> seen;

// Both strings are copied, so the caller's buffers need not outlive the report. A null insert is
// replaced before it reaches std::string, which can't be built from a null pointer.
static void observeReport(const char* id, const char* insert, const TypeDesc* type) {
  seen.push_back({id, insert ? insert : "", type != nullptr, type ? *type : TypeDesc{}});
}

// For the other test file of this program.
void clearSeenMessages() {
  // Clearing comes with installing the observer, so one call is enough to start recording from an
  // empty list.
  seen.clear();
  diagnostics.reportObserver = &observeReport;
}
// The accessors below index without a bounds check, so i must be less than this count. The
// pointers they return hold until the next report or clear, because a growing vector moves its
// elements.
size_t seenMessageCount() { return seen.size(); }
const char* seenMessageId(size_t i) { return seen[i].id.c_str(); }
const char* seenMessageInsert(size_t i) { return seen[i].insert.c_str(); }
const TypeDesc* seenMessageType(size_t i) { return seen[i].hasType ? &seen[i].type : nullptr; }

namespace {

// Gives the tests a plain list to compare whole, so that an extra, a missing or a misplaced
// message fails just as a wrong one does.
std::vector<std::string> seenIds() {
  std::vector<std::string> ids;
  for (const SeenMessage& m : seen) ids.push_back(m.id);
  return ids;
}

// Holds the set-up shared by the tests and the builders for the two kinds of parse entry.
// Parameters live in the prototype scope opened here, and the records' depth is compared with
// scopeTop while that scope is still open.
class ParameterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    startDeclarationTables();
    // This is global state that outlives a test, and one test checks that it stays null.
    lastIncompleteParameterUse = nullptr;
    clearSeenMessages();
    pushScope(SCOPE_PROTOTYPE);
  }
  // The next case's parameters in a list of their own.
  static void freshList() {
    // Only the list is emptied; the observer stays installed. Replacing the scope lets the next
    // case declare the same name again without being taken for a repeated parameter.
    seen.clear();
    popScope(SCOPE_PROTOTYPE);
    pushScope(SCOPE_PROTOTYPE);
  }
  void TearDown() override {
    optionRecord = OptionRecord{};
    resetFrontEnd();
  }

  static ParseEntry specifiers(const TypeDesc& type, uint8_t storageClass = SC_NONE) {
    ParseEntry entry;
    entry.value.type = type;
    entry.value.storageClassCode = storageClass;
    entry.position.line = 3;
    return entry;
  }
  // A named declarator as the name's action leaves it: its record in the prototype
  // scope, and a type chain (code 0 for a bare name).
  static ParseEntry named(const char* name, const TypeDesc& chain = TypeDesc{}) {
    NameCell* cell = nullptr;
    const char* pooled = nullptr;
    internIdentifier(name, std::strlen(name), cell, pooled);
    ParseEntry entry;
    // Within one prototype scope a second call with the same name yields the record of the first,
    // which is how the repeated-name tests set up their conflict.
    entry.value.decl = declareName(cell, pooled, NS_ORDINARY, DK_BLOCK, nullptr, nullptr);
    entry.value.spelling = pooled;
    entry.value.type = chain;
    entry.position.line = 5;
    return entry;
  }
};

// The open end of a declarator's type chain, where the type of the specifiers belongs. For int *p
// the chain is pointer, then this node, and the finished record has TC_INTEGER in that place.
TypeDesc* emptyNode() { return newTypeDesc(); }

TypeDesc pointerTo(TypeDesc* base) {
  TypeDesc t;
  t.code = TC_POINTER;
  t.sizeKind = SK_POINTER;
  t.wcodeType = 4;
  t.size = 4;
  t.base = base;
  return t;
}

// The count field holds the dimension less one: arrayOf(10, ...) stores 9 and arrayOf(3, ...)
// stores 2. Element size and total size are left unset, since working them out is part of what is
// tested.
TypeDesc arrayOf(int32_t dimension, TypeDesc* base) {
  TypeDesc t;
  t.code = TC_ARRAY;
  t.wcodeType = 17;
  t.count = dimension - 1;
  t.base = base;
  return t;
}

TypeDesc functionReturning(TypeDesc* base, uint8_t linkage = LINKAGE_OPTLINK) {
  TypeDesc t;
  t.code = TC_FUNCTION;
  t.wcodeType = 14;
  t.size = 4;
  t.linkage = linkage;
  t.flags = TF_PROTOTYPE;
  t.base = base;
  return t;
}

// Moves a descriptor built on the stack into a node of its own, so that another descriptor can
// point to it as its base.
TypeDesc* node(const TypeDesc& t) {
  TypeDesc* n = newTypeDesc();
  *n = t;
  return n;
}

// The size is left unset on purpose: the unnamed short parameter below is expected to come out
// with size 2, which the declaration has to supply.
TypeDesc integer(uint8_t sizeKind) {
  TypeDesc t;
  t.code = TC_INTEGER;
  t.sizeKind = sizeKind;
  t.sign = SIGN_SIGNED;
  return t;
}

// One declarator applied to int, with the shape expected of the record's type down to two levels
// of base.
struct AdjustCase {
  const char* what;
  TypeDesc declarator;
  int16_t code;           // the record's type
  uint8_t wcodeType;
  int32_t size;
  int16_t baseCode;       // what it points to (0: nothing)
  int16_t baseBaseCode;   // and below that
};

// Covers the adjustment of the outermost level only. For int m[2][3] the first dimension turns
// into the pointer, while the inner array stays an array and its element type is found one level
// further down.
TEST_F(ParameterTest, ArrayAndFunctionParametersBecomePointers) {
  const AdjustCase cases[] = {
      {"int x", TypeDesc{}, TC_INTEGER, 5, 4, 0, 0},
      {"int *p", pointerTo(emptyNode()), TC_POINTER, 4, 4, TC_INTEGER, 0},
      {"int a[10]", arrayOf(10, emptyNode()), TC_POINTER, 4, 4, TC_INTEGER, 0},
      {"int a[10] without a placeholder", arrayOf(10, nullptr), TC_POINTER, 4, 4, TC_INTEGER, 0},
      {"int m[2][3]", arrayOf(2, node(arrayOf(3, emptyNode()))), TC_POINTER, 4, 4, TC_ARRAY, TC_INTEGER},
      {"int h(void)", functionReturning(emptyNode()), TC_POINTER, 4, 4, TC_FUNCTION, TC_INTEGER},
      {"int (*fp)(void)", pointerTo(node(functionReturning(emptyNode()))), TC_POINTER, 4, 4,
       TC_FUNCTION, TC_INTEGER},
  };
  for (const AdjustCase& c : cases) {
    SCOPED_TRACE(c.what);
    freshList();
    ParseEntry specs = specifiers(sharedTypes.signedInt);
    ParseEntry declarator = named("a", c.declarator);
    DeclRecord* record = declareMemberDeclarator(&specs, &declarator);
    EXPECT_TRUE(seen.empty());
    // The name's own record is completed and returned, not replaced; a replacement is made only in
    // the failing cases tested further down.
    ASSERT_EQ(record, declarator.value.decl);
    EXPECT_EQ(record->storageKind, STORAGE_PARAMETER);
    EXPECT_EQ(record->depth, scopeTop);
    const TypeDesc& t = record->type;
    EXPECT_EQ(t.code, c.code);
    EXPECT_EQ(t.wcodeType, c.wcodeType);
    EXPECT_EQ(t.size, c.size);
    if (c.code == TC_POINTER) {
      // The array's own figures must not survive in the pointer: int a[10] starts with a count of
      // 9 and ends with 0.
      EXPECT_EQ(t.count, 0);
      EXPECT_EQ(t.element, 0);
      ASSERT_NE(t.base, nullptr);
      EXPECT_EQ(t.base->code, c.baseCode);
      // Zero means there is no second level to check, as for int *p, whose base is the integer
      // itself.
      if (c.baseBaseCode) {
        ASSERT_NE(t.base->base, nullptr);
        EXPECT_EQ(t.base->base->code, c.baseBaseCode);
      }
    }
  }
}

TEST_F(ParameterTest, InnerArrayOfAnAdjustedParameterIsSized) {
  // int m[2][3]: m points to an array of three ints, twelve bytes.
  ParseEntry specs = specifiers(sharedTypes.signedInt);
  ParseEntry declarator = named("m", arrayOf(2, node(arrayOf(3, emptyNode()))));
  DeclRecord* record = declareMemberDeclarator(&specs, &declarator);
  ASSERT_EQ(record->type.base->code, TC_ARRAY);
  // The inner array was built with count 2 and no sizes. Once int is known its element size is 4,
  // and (2 + 1) * 4 gives the 12 bytes checked next.
  EXPECT_EQ(record->type.base->element, 4);
  EXPECT_EQ(record->type.base->size, 12);
}

// The array node belongs to the typedef and serves every use of A, so turning it into a pointer in
// place would change later declarations too. The parameter needs a pointer of its own that takes
// over the array's base.
TEST_F(ParameterTest, TypedefArrayParameterLeavesTheTypedefAlone) {
  // typedef int A[3]; int f(A a);
  DeclRecord* typedefName = newNamedDecl("A");
  TypeDesc* array = node(arrayOf(3, &sharedTypes.signedInt));
  typedefName->type.code = TC_TYPEDEF;
  typedefName->type.base = array;
  ParseEntry specs = specifiers(typedefName->type);
  specs.value.typedefDecl = typedefName;
  ParseEntry declarator = named("a");
  DeclRecord* record = declareMemberDeclarator(&specs, &declarator);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(record->type.code, TC_POINTER);
  // The pointer refers to the array's element descriptor itself, not to a copy, so the addresses
  // are compared.
  EXPECT_EQ(record->type.base, &sharedTypes.signedInt);
  EXPECT_EQ(record->declaringTypedef, typedefName);
  EXPECT_EQ(array->code, TC_ARRAY);
  EXPECT_EQ(array->count, 2);
}

struct VoidCase {
  const char* what;
  TypeDesc declarator;
  bool refused;
};

// A void type is refused when it would be the parameter's own type or an array's element type. As
// the target of a pointer or the result of a function it is accepted.
TEST_F(ParameterTest, VoidOnlyForFunctionsAndPointers) {
  const VoidCase cases[] = {
      {"void x", TypeDesc{}, true},
      {"void a[2]", arrayOf(2, emptyNode()), true},
      {"void *p", pointerTo(emptyNode()), false},
      {"void h(void)", functionReturning(emptyNode()), false},
  };
  for (const VoidCase& c : cases) {
    SCOPED_TRACE(c.what);
    freshList();
    ParseEntry specs = specifiers(sharedTypes.voidType);
    ParseEntry declarator = named("x", c.declarator);
    DeclRecord* record = declareMemberDeclarator(&specs, &declarator);
    EXPECT_EQ(seenIds(), c.refused ? std::vector<std::string>{msg::KJT0288.text} : std::vector<std::string>{});
    // On refusal both the record and the declarator entry become erroneous, so that whoever looks
    // at either one sees the failure.
    EXPECT_EQ(record->type.code == TC_ERROR, c.refused);
    EXPECT_EQ(declarator.value.type.code == TC_ERROR, c.refused);
  }
}

struct RepeatCase {
  const char* what;
  TypeDesc secondDeclarator;
  int16_t newTypeCode;  // the type 0145 shows
};

// The second a gets a record of its own, so the list holds two distinct parameters and the first
// keeps its type. The three messages come in a fixed order: the repeated name, then the earlier
// type, then the new one.
TEST_F(ParameterTest, NameTwiceInOneListGivesTheSecondAFreshErroneousRecord) {
  const RepeatCase cases[] = {
      {"int f(int a, long a)", TypeDesc{}, TC_INTEGER},
      {"int f(int a, long *a)", pointerTo(emptyNode()), TC_POINTER},
  };
  for (const RepeatCase& c : cases) {
    SCOPED_TRACE(c.what);
    freshList();
    ParseEntry firstSpecs = specifiers(sharedTypes.signedInt);
    ParseEntry first = named("a");
    DeclRecord* a = declareMemberDeclarator(&firstSpecs, &first);
    // Drops anything the first declaration may have reported, so the indices used below start at
    // the second one.
    seen.clear();

    ParseEntry specs = specifiers(integer(SK_LONG));
    ParseEntry second = named("a", c.secondDeclarator);
    // Confirms the starting point: the name lookup has handed the second declarator the first
    // parameter's record.
    ASSERT_EQ(second.value.decl, a);
    DeclRecord* record = declareMemberDeclarator(&specs, &second);

    EXPECT_EQ(seenIds(), (std::vector<std::string>{msg::KJT0281.text, msg::KJT0142.text, msg::KJT0145.text}));
    EXPECT_EQ(seen[0].insert, "a");
    // The earlier type is int in both cases, so the kind is checked as well as the code; long in
    // the second declaration is an integer too.
    EXPECT_EQ(seen[1].type.code, TC_INTEGER);
    EXPECT_EQ(seen[1].type.sizeKind, SK_INT);
    EXPECT_EQ(seen[2].type.code, c.newTypeCode);
    EXPECT_NE(record, a);
    EXPECT_EQ(second.value.decl, record);
    EXPECT_EQ(record->type.code, TC_ERROR);
    EXPECT_EQ(record->storageKind, STORAGE_PARAMETER);
    EXPECT_EQ(record->depth, scopeTop);
    // The replacement carries a made-up name beginning with '#', which no C identifier can match,
    // so it can't be found under the name a.
    EXPECT_EQ(record->name[0], '#');
    EXPECT_EQ(a->type.code, TC_INTEGER);
    EXPECT_EQ(a->type.sizeKind, SK_INT);
  }
}

// Here the type check fails first, and the repeated name is not reported on top of it. The second
// parameter still needs its own record, because marking the shared one erroneous would spoil the
// valid int a.
TEST_F(ParameterTest, FailedCheckNeverReusesAnEarlierParametersRecord) {
  // int f(int a, void a): the list must not hold a's record twice.
  ParseEntry firstSpecs = specifiers(sharedTypes.signedInt);
  ParseEntry first = named("a");
  DeclRecord* a = declareMemberDeclarator(&firstSpecs, &first);
  ParseEntry specs = specifiers(sharedTypes.voidType);
  ParseEntry second = named("a");
  DeclRecord* record = declareMemberDeclarator(&specs, &second);
  EXPECT_EQ(seenIds(), std::vector<std::string>{msg::KJT0288.text});
  EXPECT_NE(record, a);
  EXPECT_EQ(record->type.code, TC_ERROR);
  EXPECT_EQ(a->type.code, TC_INTEGER);
}

// Both register and auto arrive as SC_AUTO; the TF_REGISTER flag on the type is what tells them
// apart. A check of the storage class alone would accept or refuse both.
struct StorageCase {
  const char* what;
  uint8_t storageClass;
  bool registerFlag;
  bool refused;
};

TEST_F(ParameterTest, OnlyRegisterIsAllowedAsStorageClass) {
  const StorageCase cases[] = {
      {"int a", SC_NONE, false, false},         {"register int a", SC_AUTO, true, false},
      {"auto int a", SC_AUTO, false, true},     {"static int a", SC_STATIC, false, true},
      {"extern int a", SC_EXTERN, false, true}, {"typedef int a", SC_TYPEDEF, false, true},
  };
  // Runs the whole table twice, for a bare name and for a pointer declarator, since the storage
  // class has to be checked for both shapes.
  for (bool derived : {false, true}) {
    for (const StorageCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (derived ? " (as *a)" : ""));
      freshList();
      TypeDesc type = sharedTypes.signedInt;
      if (c.registerFlag) type.flags |= TF_REGISTER;
      ParseEntry specs = specifiers(type, c.storageClass);
      ParseEntry declarator = named("a", derived ? pointerTo(emptyNode()) : TypeDesc{});
      DeclRecord* record = declareMemberDeclarator(&specs, &declarator);
      EXPECT_EQ(seenIds(), c.refused ? std::vector<std::string>{msg::KJT0326.text} : std::vector<std::string>{});
      EXPECT_EQ(record->type.code == TC_ERROR, c.refused);
      EXPECT_EQ(declarator.value.type.code == TC_ERROR, c.refused);
      if (!c.refused) {
        EXPECT_EQ(record->storageKind, STORAGE_PARAMETER);
        // For the pointer shape the flag starts on the int of the specifiers but has to end up on
        // the pointer, which is the parameter's own type.
        EXPECT_EQ((record->type.flags & TF_REGISTER) != 0, c.registerFlag);
      }
    }
  }
}

// The flag has a longer way to go here: it is set on the int that becomes the function's result,
// yet belongs on the pointer that the function parameter is adjusted to.
TEST_F(ParameterTest, RegisterFunctionParameterKeepsItsFlagThroughTheAdjustment) {
  TypeDesc type = sharedTypes.signedInt;
  type.flags |= TF_REGISTER;
  ParseEntry specs = specifiers(type, SC_AUTO);
  ParseEntry declarator = named("h", functionReturning(emptyNode()));
  DeclRecord* record = declareMemberDeclarator(&specs, &declarator);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(record->type.code, TC_POINTER);
  EXPECT_TRUE(record->type.flags & TF_REGISTER);
}

// The linkage can come from the function's own descriptor or from the specifiers; either source is
// enough to change the result pointer.
struct Seg16Case {
  const char* what;
  bool functionItself;   // char *h(void), else char *(*h)(void)
  uint8_t functionLinkage;
  uint8_t specifierLinkage;
  bool seg16;            // the result becomes a 16:16 pointer
};

TEST_F(ParameterTest, SixteenBitLinkageMakesResultPointersSeg16) {
  const Seg16Case cases[] = {
      {"char *h(void)", true, LINKAGE_OPTLINK, 0, false},
      {"char * _Far16 h(void)", true, LINKAGE_FAR16_CDECL, 0, true},
      {"_Far16 pascal specifiers, char *h(void)", true, LINKAGE_OPTLINK, LINKAGE_FAR16_PASCAL, true},
      {"char *(*h)(void)", false, LINKAGE_OPTLINK, 0, false},
      {"char *(* _Far16 h)(void)", false, LINKAGE_FAR16_CDECL, 0, true},
      {"_Far16 fastcall specifiers, char *(*h)(void)", false, LINKAGE_OPTLINK, LINKAGE_FAR16_FASTCALL,
       true},
  };
  for (const Seg16Case& c : cases) {
    SCOPED_TRACE(c.what);
    freshList();
    TypeDesc* result = node(pointerTo(emptyNode()));
    TypeDesc function = functionReturning(result, c.functionLinkage);
    // Both shapes end as pointer to function returning pointer to char. In the first the
    // adjustment adds the outer pointer, in the second the declarator already has it, so the
    // checks below serve both.
    TypeDesc chain = c.functionItself ? function : pointerTo(node(function));
    TypeDesc chars = integer(SK_CHAR);
    chars.linkage = c.specifierLinkage;
    ParseEntry specs = specifiers(chars);
    ParseEntry declarator = named("h", chain);
    DeclRecord* record = declareMemberDeclarator(&specs, &declarator);
    EXPECT_TRUE(seen.empty());
    ASSERT_EQ(record->type.code, TC_POINTER);
    ASSERT_EQ(record->type.base->code, TC_FUNCTION);
    const TypeDesc* recordResult = record->type.base->base;
    ASSERT_EQ(recordResult->code, TC_POINTER);
    EXPECT_EQ(recordResult->wcodeType, c.seg16 ? 25 : 4);
    // Both bits of the mask are checked together, so a result with just one of them set fails in
    // either direction.
    EXPECT_EQ(recordResult->qualifiers & 0x88, c.seg16 ? 0x88 : 0);
    ASSERT_NE(recordResult->base, nullptr);
    EXPECT_EQ(recordResult->base->code, TC_INTEGER);
    // The node built for the declarator is not changed in place: a typedef may share it.
    EXPECT_EQ(result->wcodeType, 4);
  }
}

// A record holds its own copy of the struct's descriptor, and that copy has to be listed with the
// tag so it can be reached when the body appears. A pointer to the struct needs no entry, because
// it refers to the tag's descriptor directly.
TEST_F(ParameterTest, BodylessStructParameterIsAnIncompleteUse) {
  DeclRecord* tag = newNamedDecl("s");
  tag->type.code = TC_STRUCT_TAG;
  tag->nameSpace = NS_TAG;
  TypeDesc bodyless = tag->type;
  // The specifiers carry a copy of the tag's type plus the way back to the tag record, which is
  // what leads from the parameter to the tag's list.
  bodyless.tag = tag;

  // struct s a: the record's own descriptor is listed.
  ParseEntry specs = specifiers(bodyless);
  ParseEntry declarator = named("a");
  DeclRecord* a = declareMemberDeclarator(&specs, &declarator);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(a->type.code, TC_STRUCT_TAG);
  ASSERT_NE(lastIncompleteParameterUse, nullptr);
  EXPECT_EQ(lastIncompleteParameterUse->type, &a->type);
  // The new entry is also the head of the tag's own list, not merely remembered in the global.
  EXPECT_EQ(static_cast<IncompleteUse*>(tag->type.forwardReferences), lastIncompleteParameterUse);

  // struct s (specifiers alone): the unnamed parameter's descriptor likewise.
  ParseEntry alone = specifiers(bodyless);
  // Passing the same entry twice is how a parameter without a declarator is expressed; the record
  // made for it is stored back into that entry.
  DeclRecord* unnamed = declareMemberDeclarator(&alone, &alone);
  EXPECT_EQ(alone.value.decl, unnamed);
  EXPECT_EQ(unnamed->name[0], '#');
  EXPECT_EQ(unnamed->storageKind, STORAGE_PARAMETER);
  ASSERT_NE(lastIncompleteParameterUse, nullptr);
  EXPECT_EQ(lastIncompleteParameterUse->type, &unnamed->type);

  // struct s *p: the pointer reaches the tag's own descriptor, which completes itself.
  lastIncompleteParameterUse = nullptr;
  ParseEntry pointerSpecs = specifiers(bodyless);
  ParseEntry pointer = named("p", pointerTo(emptyNode()));
  DeclRecord* p = declareMemberDeclarator(&pointerSpecs, &pointer);
  EXPECT_TRUE(seen.empty());
  // The empty node at the end of the chain is replaced by the tag's descriptor. A copy put there
  // would stay incomplete after the struct gets its body.
  EXPECT_EQ(p->type.base, &tag->type);
  EXPECT_EQ(lastIncompleteParameterUse, nullptr);
}

TEST_F(ParameterTest, SpecifiersAloneGiveAnUnnamedParameter) {
  ParseEntry specs = specifiers(integer(SK_SHORT));
  DeclRecord* record = declareMemberDeclarator(&specs, &specs);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(specs.value.decl, record);
  EXPECT_EQ(record->name[0], '#');
  EXPECT_EQ(record->depth, scopeTop);
  EXPECT_EQ(record->type.code, TC_INTEGER);
  EXPECT_EQ(record->type.size, 2);
  EXPECT_EQ(record->storageKind, STORAGE_PARAMETER);

  TypeDesc enumTag;
  enumTag.code = TC_ENUM_TAG;
  ParseEntry bodylessEnum = specifiers(enumTag);
  // A refused unnamed parameter still yields a record, so the caller has something to put in the
  // list after an error.
  DeclRecord* refused = declareMemberDeclarator(&bodylessEnum, &bodylessEnum);
  EXPECT_EQ(seenIds(), std::vector<std::string>{msg::KJT0045.text});
  EXPECT_EQ(refused->type.code, TC_ERROR);
  EXPECT_EQ(bodylessEnum.value.decl, refused);
}

// The error type means a message has already been given for the specifiers, so a second one would
// only repeat it. The parameter still exists, with an erroneous type.
TEST_F(ParameterTest, ErroneousSpecifiersMakeTheParameterErroneousSilently) {
  ParseEntry specs = specifiers(sharedTypes.errorType);
  ParseEntry declarator = named("a");
  DeclRecord* record = declareMemberDeclarator(&specs, &declarator);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(record->type.code, TC_ERROR);
  EXPECT_EQ(declarator.value.type.code, TC_ERROR);

  // An abstract declarator without a record gets one.
  ParseEntry abstract;
  abstract.value.type = pointerTo(emptyNode());
  DeclRecord* unnamed = declareMemberDeclarator(&specs, &abstract);
  ASSERT_NE(unnamed, nullptr);
  EXPECT_EQ(abstract.value.decl, unnamed);
  EXPECT_EQ(unnamed->type.code, TC_ERROR);
}

// A null message stands for an accepted combination, and the line is then not looked at.
struct DeclaratorCheck {
  const char* what;
  int16_t specifierCode;
  TypeDesc declarator;
  const char* message;  // none: accepted
  int line;             // where it is reported
};

// Calls the check on its own, without the declaration that normally follows, so the error marks
// seen here come from the check itself.
TEST_F(ParameterTest, ImpossibleParameterTypesAreRefused) {
  const DeclaratorCheck cases[] = {
      {"enum e x (bodyless)", TC_ENUM_TAG, TypeDesc{}, msg::KJT0045.text, 3},
      {"A h(void) with A an array typedef", TC_ARRAY, functionReturning(emptyNode()), msg::KJT0178.text, 5},
      {"F h(void) with F a function typedef", TC_FUNCTION, functionReturning(emptyNode()), msg::KJT0171.text, 5},
      {"void x", TC_VOID, TypeDesc{}, msg::KJT0288.text, 3},
      {"void *x", TC_VOID, pointerTo(emptyNode()), nullptr, 0},
      {"A *x with A an array typedef", TC_ARRAY, pointerTo(emptyNode()), nullptr, 0},
  };
  for (const DeclaratorCheck& c : cases) {
    SCOPED_TRACE(c.what);
    freshList();
    // Starts the message table over, so entry 0 belongs to the current case and its line can be
    // compared.
    diagnostics.messageCount = 0;
    TypeDesc s;
    s.code = c.specifierCode;
    ParseEntry specs = specifiers(s);
    ParseEntry declarator = named("x", c.declarator);
    checkParameterDeclarator(&specs, &declarator);
    EXPECT_EQ(seenIds(), c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    EXPECT_EQ(declarator.value.type.code == TC_ERROR, c.message != nullptr);
    EXPECT_EQ(declarator.value.decl->type.code == TC_ERROR, c.message != nullptr);
    if (c.message) {
      ASSERT_EQ(diagnostics.messageCount, 1u);
      EXPECT_EQ(diagnostics.messageTable[0].line, c.line);
    }
  }
  // The bodyless enum makes the specifiers erroneous as well.
  TypeDesc e;
  e.code = TC_ENUM_TAG;
  ParseEntry specs = specifiers(e);
  ParseEntry declarator = named("y");
  checkParameterDeclarator(&specs, &declarator);
  EXPECT_EQ(specs.value.type.code, TC_ERROR);
}

// The linkages are compared when both the typedef name and the parameter carry the linkage keyword
// attribute. With the typedef at LINKAGE_SYSTEM, a declarator of the same linkage passes and
// LINKAGE_OPTLINK is reported.
TEST_F(ParameterTest, TypedefLinkageMustAgreeWithTheParameters) {
  DeclRecord* typedefName = newNamedDecl("F");
  typedefName->attributeFlags |= DA_LINKAGE_KEYWORD;
  for (uint8_t declared : {LINKAGE_SYSTEM, LINKAGE_OPTLINK}) {
    // The cast makes the trace print a number; a uint8_t would be printed as a character.
    SCOPED_TRACE(int(declared));
    seen.clear();
    TypeDesc s = sharedTypes.signedInt;
    s.linkage = LINKAGE_SYSTEM;
    ParseEntry specs = specifiers(s);
    specs.value.typedefDecl = typedefName;
    TypeDesc chain;
    chain.linkage = declared;
    // The two passes share one scope, so different names keep the second from meeting the first
    // one's record.
    ParseEntry declarator = named(declared == LINKAGE_SYSTEM ? "same" : "other", chain);
    declarator.value.decl->attributeFlags |= DA_LINKAGE_KEYWORD;
    checkParameterDeclarator(&specs, &declarator);
    EXPECT_EQ(seenIds(), declared == LINKAGE_SYSTEM ? std::vector<std::string>{}
                                                    : std::vector<std::string>{msg::KJT0339.text});
    // A linkage mismatch is reported but leaves the type usable, unlike the refusals in the test
    // above.
    EXPECT_NE(declarator.value.type.code, TC_ERROR);
  }
}

TEST_F(ParameterTest, PackedAndSeg16OnTheParametersTypeAreRefused) {
  struct QualifierCase {
    const char* what;
    uint8_t qualifiers;
    const char* message;
  } cases[] = {
      {"_Packed int a", Q_PACKED, msg::KJT0277.text},
      {"_Seg16 int a", Q_SEG16, msg::KJT0279.text},
  };
  for (const QualifierCase& c : cases) {
    SCOPED_TRACE(c.what);
    seen.clear();
    TypeDesc s = sharedTypes.signedInt;
    s.qualifiers = c.qualifiers;
    ParseEntry specs = specifiers(s);
    // The description doubles as the name; the two texts differ, so both cases fit into one scope.
    ParseEntry declarator = named(c.what);
    DeclRecord* record = declareMemberDeclarator(&specs, &declarator);
    EXPECT_EQ(seenIds(), std::vector<std::string>{c.message});
    EXPECT_EQ(record->type.code, TC_ERROR);
    // Multiplying by 0x11 repeats a bit of the low four in the high four, for example 0x08 gives
    // 0x88. The refused qualifier must be gone from both halves of the record's type.
    EXPECT_EQ(record->type.qualifiers & (c.qualifiers * 0x11), 0);
    EXPECT_EQ(record->storageKind, STORAGE_PARAMETER);
  }
}

}  // namespace
