#include "parser/declaration_merging.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/options.h"
#include "model/declarations.h"
#include "model/function_definitions.h"
#include "model/identifiers.h"
#include "model/types.h"
#include "parser/declaration_specifiers.h"
#include "parser/declaration_tables_test_support.h"
#include "parser/parser_engine.h"
#include "parser/scopes.h"
#include "preprocessor/pragmas.h"

namespace {

// Messages show where they point: the specifiers stand in column 1, the declarator
// in column 9, the current line has column 0.
constexpr int32_t specifiersColumn = 1;
constexpr int32_t declaratorColumn = 9;

// The observer is a free function and cannot reach the fixture, so messages collect in a
// function-local static that outlives each test; start() empties it.
std::vector<std::string>& log() {
  static std::vector<std::string> messages;
  return messages;
}

// "30 KJT0292 v @9"; the insert separator shows as '|'.
void observe(const MessageRecord& r) {
  // Severity comes first, so the follow-up lines of an error, which have severity 0, can be told
  // from the error itself in the expected lists.
  std::string m = std::to_string(r.severity) + " " + r.idText;
  std::string insert = r.insert ? r.insert : "";
  for (char& c : insert)
    if (c == '\1') c = '|';
  // Without an insert nothing stands between number and column, as in "30 KJT0286 @1". An insert
  // is kept to its last character: type texts end in a space, which is why the expected strings
  // read "signed int  @9" with two blanks.
  if (!insert.empty()) m += " " + insert;
  log().push_back(m + " @" + std::to_string(r.column));
}

using Messages = std::vector<std::string>;

class MergingTest : public ::testing::Test {
 protected:
  // Setup and teardown only forward to start() and finish(), so that a table test can run the same
  // pair between its cases.
  void SetUp() override { start(); }
  void TearDown() override { finish(); }

  void start() {
    startDeclarationTables();
    // Assigning the whole struct also clears outerDeclaration, which is a reference to its member;
    // the reference itself stays valid.
    declarationMerging = MergeState{};
    pragmaSettings = PragmaSettings{};
    // This is a reference into driverImport, which neither of the two assignments above touches,
    // so it needs its own reset.
    defaultLinkage = 0;
    log().clear();
    diagnostics.queueObserver = &observe;
  }
  // Options go back to their defaults here and not in start(). A test that sets an option and then
  // restarts has to set it again, as the 64K test does.
  void finish() {
    optionRecord = OptionRecord{};
    resetFrontEnd();
  }
  // Cases reuse names such as x and leave the scopes they pushed open, so each one relies on this
  // call to begin at file scope with no earlier declarations. Builders that declare names must run
  // after it.
  void restart() {
    finish();
    start();
  }

  // The declaration as productions 24 and 32 hand it over: specifiers at parseValue,
  // declarator at parseTop.
  DeclRecord* merge(const ParseEntry& specifiers, const ParseEntry& declarator, int context = DC_FILE,
                    bool definition = false) {
    // The entries are copied, so the caller's pair keeps its type and can be used for a second
    // merge. The record is reached by pointer and is therefore the same one that named() declared.
    specs = specifiers;
    decl = declarator;
    // declareDeclarator expects the specifiers at parseValue and the declarator at parseTop as
    // well as in its arguments, so both pointers must be set before the call.
    parseValue = &specs;
    parseTop = &decl;
    declareDeclarator(&specs, &decl, context, definition);
    return decl.value.decl;
  }

  // These hold the outcome of the latest merge, including changes made to the entries themselves,
  // which some tests inspect; the next merge overwrites them.
  ParseEntry specs;
  ParseEntry decl;
};

// Sign and size default to "not written". Merging fills them in: plain int specifiers show up as
// "signed int" in the messages about conflicting types.
ParseEntry specifiers(int16_t code, uint8_t storage = SC_NONE, uint8_t sizeKind = SK_NONE,
                      uint8_t sign = SIGN_NONE) {
  ParseEntry e;
  e.position.line = 1;
  e.position.column = specifiersColumn;
  e.value.type.code = code;
  e.value.type.sizeKind = sizeKind;
  e.value.type.sign = sign;
  e.value.storageClassCode = storage;
  return e;
}

ParseEntry intSpecifiers(uint8_t storage = SC_NONE) { return specifiers(TC_INTEGER, storage); }

// The register class is represented as auto storage plus a flag on the type. The flag alone
// decides between KJT0291 and KJT0290 at file scope.
ParseEntry registerSpecifiers() {
  ParseEntry e = intSpecifiers(SC_AUTO);
  e.value.type.flags |= TF_REGISTER;
  return e;
}

// The type is a copy of the typedef's top node, so qualifiers set on the entry do not reach the
// typedef. The levels below it are still shared through base.
ParseEntry typedefSpecifiers(DeclRecord* typedefDecl) {
  ParseEntry e = specifiers(TC_NONE);
  e.value.type = typedefDecl->type;
  e.value.typedefDecl = e.value.decl = typedefDecl;
  return e;
}

// The name is entered in the scope that is current at the call, so tests of block-scope names push
// their scope before they build the declarator.
DeclRecord* declare(const char* name, uint8_t nameSpace = NS_ORDINARY, int kind = DK_FILE) {
  NameCell* cell = nullptr;
  const char* pooled = nullptr;
  internIdentifier(name, std::strlen(name), cell, pooled);
  return declareName(cell, pooled, nameSpace, kind, nullptr, nullptr);
}

// A bare name: a declarator without derived levels.
ParseEntry named(const char* name, int kind = DK_FILE, uint8_t nameSpace = NS_ORDINARY) {
  ParseEntry e;
  e.position.line = 1;
  e.position.column = declaratorColumn;
  e.value.decl = declare(name, nameSpace, kind);
  e.value.spelling = e.value.decl->name;
  return e;
}

// A derived level over the given one, or over the empty node that ends a chain.
TypeDesc* level(int16_t code, TypeDesc* below = nullptr) {
  TypeDesc* t = newTypeDesc();
  t->code = code;
  // Base is never null: the empty node holds the place of the type that the specifiers supply
  // during merging.
  t->base = below ? below : newTypeDesc();
  if (code == TC_POINTER) {
    t->sizeKind = SK_POINTER;
    t->size = 4;
    t->wcodeType = 4;
  } else if (code == TC_FUNCTION) {
    // A function level starts as a prototype with no parameters, that is f(void). Tests of
    // old-style declarations overwrite the flags.
    t->wcodeType = 14;
    t->size = 4;
    t->flags = TF_PROTOTYPE;
  } else if (code == TC_ARRAY) {
    // No size is set for an array, since it depends on an element type that is known only after
    // merging.
    t->wcodeType = 17;
  }
  return t;
}

TypeDesc* arrayOf(int32_t elements, TypeDesc* below = nullptr) {
  TypeDesc* t = level(TC_ARRAY, below);
  // The count field holds the highest index, not the number of elements: 10 elements give 9, and 0
  // elements give -1, which stands for a dimension left open as in a[].
  t->count = elements - 1;
  return t;
}

ParseEntry derived(const char* name, TypeDesc* top, int kind = DK_FILE) {
  ParseEntry e = named(name, kind);
  // Only the top level is copied into the entry; the levels below stay the nodes that level()
  // allocated.
  e.value.type = *top;
  return e;
}

ParseEntry functionNamed(const char* name, int kind = DK_FILE) {
  return derived(name, level(TC_FUNCTION), kind);
}

// A parameter record of the given type for a prototype.
DeclRecord* parameter(const TypeDesc& type, DeclRecord* next = nullptr) {
  DeclRecord* p = newAnonymousDecl();
  // The type is copied into the record, so the shared type passed in is not the one the prototype
  // owns.
  p->type = type;
  p->storageKind = STORAGE_PARAMETER;
  p->nextParameter = next;
  return p;
}

TypeDesc* prototype(std::vector<const TypeDesc*> parameters, bool variadic = false) {
  TypeDesc* f = level(TC_FUNCTION);
  DeclRecord* list = nullptr;
  // Each new record is put in front of the list, so the vector is walked backwards. For {int,
  // char} the char record is made first and the int record then points to it, which restores the
  // source order.
  for (auto it = parameters.rbegin(); it != parameters.rend(); ++it) list = parameter(**it, list);
  f->firstParameter = list;
  // In a function level this field is the number of parameters; in an array level the same field
  // is the size of an element.
  f->element = int32_t(parameters.size());
  if (variadic) f->flags |= TF_VARIADIC;
  return f;
}

// A struct tag record with its type: bodyless (287) or complete (1558).
DeclRecord* structTag(const char* name, bool complete) {
  DeclRecord* tag = declare(name, NS_TAG);
  tag->type.code = complete ? TC_STRUCT : TC_STRUCT_TAG;
  // The tag's type points back to its own record, so a copy of the type in some specifiers still
  // leads to the tag.
  tag->type.tag = tag;
  if (complete) {
    // The two layouts differ on purpose, as for a char followed by an int: 1 + 3 padding + 4 = 8
    // bytes at alignment 4, or 1 + 4 = 5 bytes at alignment 1 when packed. A wrong choice shows up
    // in either number.
    tag->type.count = tag->type.size = 8;
    tag->type.packedSize = 5;
    tag->alignment = 4;
    tag->packedAlignment = 1;
  }
  return tag;
}

ParseEntry structSpecifiers(DeclRecord* tag, uint8_t storage = SC_NONE) {
  ParseEntry e = specifiers(TC_NONE, storage);
  e.value.type = tag->type;
  return e;
}

// ---- Storage kinds across redeclarations at file scope.

struct StorageStep {
  // A function and not an entry, so that the specifiers are built afresh when the step runs.
  ParseEntry (*specifiers)();
  bool function = false;
  bool definition = false;
};

// These wrappers take no arguments because the tables hold plain pointers to functions without
// parameters, and a function with a default argument does not convert to one.
ParseEntry none() { return intSpecifiers(); }
ParseEntry staticClass() { return intSpecifiers(SC_STATIC); }
ParseEntry externClass() { return intSpecifiers(SC_EXTERN); }
ParseEntry autoClass() { return intSpecifiers(SC_AUTO); }

// Storage kind and error state are those after the last step; the messages are those of all steps
// together.
struct StorageCase {
  const char* source;
  std::vector<StorageStep> steps;
  uint8_t storageKind;
  bool erroneous;
  Messages messages;
};

// An object that changes between static and external linkage is an error, except that extern after
// static keeps the static. A function may become static later as long as it has no definition yet.
// On a conflict the earlier storage kind stays: "int x; static int x;" remains an external
// definition with an erroneous type. Auto and register at file scope are reported too, but leave
// the type intact and the storage kind unset.
TEST_F(MergingTest, StorageKindsOfFileScopeRedeclarations) {
  const StorageCase cases[] = {
      {"static int x; int x;", {{staticClass}, {none}}, STORAGE_STATIC, true, {"30 KJT0286 @1"}},
      {"int x; static int x;", {{none}, {staticClass}}, STORAGE_EXTERNAL_DEFINITION, true,
       {"30 KJT0286 @1"}},
      {"extern int x; static int x;", {{externClass}, {staticClass}}, STORAGE_EXTERN, true,
       {"30 KJT0286 @1"}},
      {"static int x; extern int x;", {{staticClass}, {externClass}}, STORAGE_STATIC, false, {}},
      {"extern int x; int x;", {{externClass}, {none}}, STORAGE_EXTERNAL_DEFINITION, false, {}},
      {"int x(void); static int x(void);", {{none, true}, {staticClass, true}}, STORAGE_STATIC,
       false, {}},
      {"int x(void) {} static int x(void);", {{none, true, true}, {staticClass, true}},
       STORAGE_EXTERNAL_DEFINITION, true, {"30 KJT0286 @1"}},
      {"static int x(void); int x(void) {}", {{staticClass, true}, {none, true, true}},
       STORAGE_STATIC, false, {}},
      {"int x(void) {} int x(void);", {{none, true, true}, {none, true}},
       STORAGE_EXTERNAL_DEFINITION, false, {}},
      {"int x(void); extern int x(void);", {{none, true}, {externClass, true}}, STORAGE_EXTERN,
       false, {}},
      {"register int x;", {{registerSpecifiers}}, STORAGE_NONE, false, {"30 KJT0291 x @9"}},
      {"auto int x;", {{autoClass}}, STORAGE_NONE, false, {"30 KJT0290 x @9"}},
      {"auto int x(void);", {{autoClass, true}}, STORAGE_NONE, false, {"30 KJT0172 x @9"}},
  };
  for (const StorageCase& c : cases) {
    SCOPED_TRACE(c.source);
    restart();
    DeclRecord* x = nullptr;
    for (const StorageStep& step : c.steps)
      x = merge(step.specifiers(), step.function ? functionNamed("x") : named("x"), DC_FILE,
                step.definition);
    EXPECT_EQ(x->storageKind, c.storageKind);
    // Comparing two truth values also checks the accepted rows: their type must not have become
    // erroneous.
    EXPECT_EQ(x->type.code == TC_ERROR, c.erroneous);
    EXPECT_EQ(log(), c.messages);
  }
}

TEST_F(MergingTest, OwnersAndStorageInABlock) {
  DeclRecord* f = declare("f");
  // Any number other than the 1 that the static below receives will do. It shows that an automatic
  // takes the number of its function while a static gets one of its own.
  f->labelNumber = 7;
  currentFunctionDecl = f;
  pushScope(SCOPE_FUNCTION);
  pushScope(SCOPE_BLOCK);
  DeclRecord* a = merge(intSpecifiers(), named("a", DK_BLOCK), DC_BLOCK);
  EXPECT_EQ(a->storageKind, STORAGE_AUTOMATIC);
  EXPECT_EQ(a->labelNumber, 7);
  DeclRecord* r = merge(registerSpecifiers(), named("r", DK_BLOCK), DC_BLOCK);
  EXPECT_EQ(r->storageKind, STORAGE_AUTOMATIC);
  EXPECT_TRUE(r->type.flags & TF_REGISTER);
  DeclRecord* s = merge(staticClass(), named("s", DK_BLOCK), DC_BLOCK);
  EXPECT_EQ(s->storageKind, STORAGE_STATIC);
  EXPECT_EQ(s->labelNumber, 1);
  EXPECT_EQ(s->externName, nullptr) << "block-scope names are not external";

  // A static function in a block keeps its storage and is linked to file scope.
  DeclRecord* g = merge(staticClass(), functionNamed("g", DK_BLOCK), DC_BLOCK);
  // The log has not been cleared since the test began, so this also shows that a, r and s were
  // merged without a message.
  EXPECT_EQ(log(), Messages{"30 KJT0293 @9"});
  ASSERT_NE(outerDeclaration, nullptr);
  EXPECT_EQ(outerDeclaration->depth, 0);
  EXPECT_EQ(g->storageKind, STORAGE_NONE);
}

// ---- Block-scope externs and their file-scope records.

TEST_F(MergingTest, BlockExternCreatesTheFileScopeRecordUntilAFileScopeDefinition) {
  pushScope(SCOPE_BLOCK);
  DeclRecord* inner = merge(externClass(), named("v", DK_BLOCK), DC_BLOCK);
  // Fetched at once, because the next block-scope function or extern that is merged replaces it.
  DeclRecord* outer = outerDeclaration;
  ASSERT_NE(outer, nullptr);
  EXPECT_NE(outer, inner);
  EXPECT_EQ(outer->depth, 0);
  EXPECT_TRUE(outer->flags & DF_BLOCK_EXTERN_ONLY);
  EXPECT_EQ(outer->type.code, TC_INTEGER);
  EXPECT_EQ(outer->storageKind, STORAGE_EXTERN);
  // One entry serves both records: it belongs to the file-scope record, and the block-scope record
  // only points to it.
  ASSERT_NE(outer->externName, nullptr);
  EXPECT_STREQ(outer->externName->name, "v");
  EXPECT_EQ(outer->externName->owner, outer);
  EXPECT_EQ(inner->externName, outer->externName);

  // A function declared in a block leaves no such mark.
  merge(externClass(), functionNamed("h", DK_BLOCK), DC_BLOCK);
  EXPECT_FALSE(outerDeclaration->flags & DF_BLOCK_EXTERN_ONLY);
  popScope(SCOPE_BLOCK);

  // The block is closed, so this v is declared at file scope. It must meet the record that the
  // extern created, turn it from extern into a definition and clear the mark.
  DeclRecord* v = merge(intSpecifiers(), named("v"));
  EXPECT_EQ(v, outer);
  EXPECT_EQ(v->storageKind, STORAGE_EXTERNAL_DEFINITION);
  EXPECT_FALSE(v->flags & DF_BLOCK_EXTERN_ONLY);
  // The streamed text is evaluated only when the check fails, that is when the log has at least
  // one entry, so front() is never called on an empty vector.
  EXPECT_TRUE(log().empty()) << log().front();
}

struct BlockExternCase {
  const char* source;
  TypeDesc* (*fileType)();  // none: a bare int
  ParseEntry (*blockSpecifiers)();
  TypeDesc* (*blockType)();
  Messages messages;
};

TypeDesc* pointerLevel() { return level(TC_POINTER); }
ParseEntry externLong() { return specifiers(TC_INTEGER, SC_EXTERN, SK_LONG); }

// A mismatch gives one error and two follow-ups of severity 0: first the type at file scope, then
// the type in the block.
TEST_F(MergingTest, BlockExternAgainstTheFileScopeType) {
  const BlockExternCase cases[] = {
      {"int v; { extern long v; }", nullptr, externLong, nullptr,
       {"30 KJT0292 v @9", "0 KJT0142 signed int  @9", "0 KJT0145 signed long  @9"}},
      {"int v; { extern int *v; }", nullptr, externClass, pointerLevel,
       {"30 KJT0292 v @9", "0 KJT0142 signed int  @9", "0 KJT0145 pointer to  signed int  @9"}},
      {"int v; { extern int v; }", nullptr, externClass, nullptr, {}},
  };
  for (const BlockExternCase& c : cases) {
    SCOPED_TRACE(c.source);
    restart();
    DeclRecord* outer = merge(intSpecifiers(), c.fileType ? derived("v", c.fileType()) : named("v"));
    // An arbitrary number, set after the outer merge. Finding it in the block's record shows that
    // a matching extern copies the symbol of the file-scope record.
    outer->wcodeSymbol = 44;
    pushScope(SCOPE_BLOCK);
    ParseEntry inner = c.blockType ? derived("v", c.blockType(), DK_BLOCK) : named("v", DK_BLOCK);
    DeclRecord* d = merge(c.blockSpecifiers(), inner, DC_BLOCK);
    EXPECT_EQ(log(), c.messages);
    // The link is made before or regardless of the comparison's result: it is there even when the
    // types disagree.
    EXPECT_EQ(outerDeclaration, outer);
    if (c.messages.empty()) {
      // The block's record takes over the storage kind of the record it is linked to, so it is a
      // definition here although it was written extern.
      EXPECT_EQ(d->storageKind, STORAGE_EXTERNAL_DEFINITION);
      EXPECT_EQ(d->wcodeSymbol, 44);
      EXPECT_EQ(d->externName, outer->externName);
    } else {
      EXPECT_EQ(d->type.code, TC_ERROR);
      // Only the block's declaration becomes erroneous; the type at file scope must survive the
      // conflict.
      EXPECT_EQ(outer->type.code, TC_INTEGER);
    }
  }
}

struct BlockPrototypeCase {
  const char* source;
  std::vector<const TypeDesc*> fileParameters;
  bool filePrototyped;
  std::vector<const TypeDesc*> blockParameters;
  bool blockVariadic;
  Messages messages;
};

// Each way to disagree has its own message: a parameter of another type, too many, too few, or an
// added ellipsis. The two about the number of parameters point to the current line, hence column
// 0, the others to the declarator.
TEST_F(MergingTest, BlockFunctionAgainstTheFileScopePrototype) {
  const TypeDesc* i = &sharedTypes.signedInt;
  const TypeDesc* c = &sharedTypes.signedChar;
  const BlockPrototypeCase cases[] = {
      {"int f(int); { int f(char); }", {i}, true, {c}, false, {"30 KJT0322 |f @9"}},
      {"int f(int); { int f(int, int); }", {i}, true, {i, i}, false, {"30 KJT0336 f @0"}},
      {"int f(int, int); { int f(int); }", {i, i}, true, {i}, false, {"30 KJT0320 @0"}},
      {"int f(int); { int f(int, ...); }", {i}, true, {i}, true, {"30 KJT0335 f @9"}},
      {"int f(int); { int f(int); }", {i}, true, {i}, false, {}},
  };
  for (const BlockPrototypeCase& k : cases) {
    SCOPED_TRACE(k.source);
    restart();
    DeclRecord* outer = merge(intSpecifiers(), derived("f", prototype(k.fileParameters)));
    pushScope(SCOPE_BLOCK);
    merge(intSpecifiers(), derived("f", prototype(k.blockParameters, k.blockVariadic), DK_BLOCK),
          DC_BLOCK);
    EXPECT_EQ(log(), k.messages);
    EXPECT_EQ(outerDeclaration, outer);
    EXPECT_EQ(decl.value.decl->storageKind, STORAGE_EXTERN);
  }
}

TEST_F(MergingTest, OldStyleFileDeclarationTakesTheBlockPrototype) {
  TypeDesc* oldStyle = level(TC_FUNCTION);
  // Assigned, not added, because level() has already marked the function as a prototype.
  oldStyle->flags = TF_OLD_STYLE;
  DeclRecord* outer = merge(intSpecifiers(), derived("f", oldStyle));
  pushScope(SCOPE_BLOCK);
  DeclRecord* inner =
      merge(intSpecifiers(), derived("f", prototype({&sharedTypes.signedInt}, false), DK_BLOCK),
            DC_BLOCK);
  EXPECT_TRUE(log().empty()) << log().front();
  ASSERT_NE(outer->type.firstParameter, nullptr);
  // The file-scope declaration had no parameter information, so it takes the block's list and its
  // length, and both records then share one list.
  EXPECT_EQ(outer->type.element, 1);
  // The mask covers all three marks, so this checks that the prototype mark was set and the
  // old-style mark removed.
  EXPECT_EQ(outer->type.flags & (TF_PROTOTYPE | TF_VARIADIC | TF_OLD_STYLE), TF_PROTOTYPE);
  EXPECT_EQ(inner->type.firstParameter, outer->type.firstParameter);

  // A variadic prototype never agrees with a declaration without one.
  restart();
  TypeDesc* empty = level(TC_FUNCTION);
  empty->flags = TF_OLD_STYLE;
  merge(intSpecifiers(), derived("f", empty));
  pushScope(SCOPE_BLOCK);
  merge(intSpecifiers(), derived("f", prototype({&sharedTypes.signedInt}, true), DK_BLOCK), DC_BLOCK);
  // Only the error itself is compared, not its follow-ups; at() throws on an empty log instead of
  // reading past its end.
  EXPECT_EQ(log().at(0), "30 KJT0292 f @9");
}

TEST_F(MergingTest, BlockExternGivesItsArrayDimensionToTheFileScopeRecord) {
  DeclRecord* outer = merge(externClass(), derived("a", arrayOf(0)));
  EXPECT_EQ(outer->type.count, -1);
  pushScope(SCOPE_BLOCK);
  DeclRecord* inner = merge(externClass(), derived("a", arrayOf(10), DK_BLOCK), DC_BLOCK);
  EXPECT_TRUE(log().empty()) << log().front();
  // The open dimension (-1) becomes 9, the highest index of a[10], and the size follows as 10 * 4
  // = 40 bytes.
  EXPECT_EQ(outer->type.count, 9);
  EXPECT_EQ(outer->type.size, 40);
  EXPECT_EQ(inner->type.size, 40);
}

// ---- Declarator types.

TEST_F(MergingTest, IncompleteStructOnlyThroughPointersFunctionsTypedefsAndExterns) {
  struct Case {
    const char* source;
    uint8_t storage;
    // Lambdas without captures convert to function pointers, so the types are allocated when the
    // case runs, after the restart.
    TypeDesc* (*shape)();  // none: a bare name
    bool accepted;
  };
  const Case cases[] = {
      {"struct s x;", SC_NONE, nullptr, false},
      {"struct s a[3];", SC_NONE, [] { return arrayOf(3); }, false},
      {"struct s *p;", SC_NONE, pointerLevel, true},
      {"struct s f(void);", SC_NONE, [] { return level(TC_FUNCTION); }, true},
      {"extern struct s y;", SC_EXTERN, nullptr, true},
      {"typedef struct s t;", SC_TYPEDEF, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    restart();
    DeclRecord* tag = structTag("s", false);
    DeclRecord* r = merge(structSpecifiers(tag, c.storage),
                          c.shape ? derived("x", c.shape()) : named("x"));
    if (!c.accepted) {
      // The error points to the specifiers, which name the incomplete type, and not to the
      // declarator.
      EXPECT_EQ(log(), Messages{"30 KJT0044 @1"});
      EXPECT_EQ(specs.value.type.code, TC_ERROR);
      EXPECT_EQ(r->type.code, TC_ERROR);
      continue;
    }
    EXPECT_TRUE(log().empty()) << log().front();
    if (c.shape) {
      // The address is compared, not the contents: the level must refer to the tag's own type
      // node, for then filling in the tag is enough.
      EXPECT_EQ(r->type.base, &tag->type) << "completing the tag reaches the declaration";
    } else if (c.storage == SC_EXTERN) {
      // An extern object has the struct type by value, as a copy that completing the tag would not
      // reach by itself. It is therefore entered in the tag's list of uses with the address of
      // that copy.
      auto* use = static_cast<IncompleteUse*>(tag->type.forwardReferences);
      ASSERT_NE(use, nullptr);
      EXPECT_EQ(use->type, &r->type);
    }
  }
}

// Each case shapes its own declaration; the rule that reports marks it erroneous.
struct CheckCase {
  const char* source;
  // Receives int specifiers and the bare name x, and changes or replaces either one before they
  // are merged.
  void (*build)(ParseEntry& specs, ParseEntry& declarator);
  Messages messages;
};

DeclRecord* functionTypedef() {
  DeclRecord* t = declare("F");
  t->type.code = TC_TYPEDEF;
  // The chain is already complete, with a result type in place of the empty node, since this
  // record never passes through declareDeclarator.
  t->type.base = level(TC_FUNCTION, &sharedTypes.signedInt);
  t->type.base->linkage = LINKAGE_SYSTEM;
  t->storageKind = STORAGE_TYPEDEF;
  return t;
}

DeclRecord* arrayTypedef() {
  DeclRecord* t = declare("A");
  t->type.code = TC_TYPEDEF;
  t->type.base = arrayOf(2, &sharedTypes.signedInt);
  // Merging does not run on this record, so the numbers are set by hand: 4 bytes for each element,
  // 2 * 4 = 8 for the array.
  t->type.base->element = 4;
  t->type.base->size = 8;
  t->storageKind = STORAGE_TYPEDEF;
  return t;
}

TEST_F(MergingTest, DeclaratorTypeChecks) {
  const CheckCase cases[] = {
      {"enum e x;", [](ParseEntry& s, ParseEntry&) { s.value.type.code = TC_ENUM_TAG; },
       {"30 KJT0045 @1"}},
      {"F a[2];",
       [](ParseEntry& s, ParseEntry& d) {
         // The typedef is declared here and not in the table, because the restart before each case
         // would discard it.
         s = typedefSpecifiers(functionTypedef());
         d.value.type = *arrayOf(2);
       },
       {"30 KJT0182 @1"}},
      {"A f(void);",
       [](ParseEntry& s, ParseEntry& d) {
         s = typedefSpecifiers(arrayTypedef());
         d.value.type = *level(TC_FUNCTION);
       },
       {"30 KJT0178 @1"}},
      {"F f(void);",
       [](ParseEntry& s, ParseEntry& d) {
         s = typedefSpecifiers(functionTypedef());
         d.value.type = *level(TC_FUNCTION);
       },
       {"30 KJT0171 @1"}},
      {"void x;", [](ParseEntry& s, ParseEntry&) { s.value.type.code = TC_VOID; },
       {"30 KJT0288 @1"}},
      {"void a[2];",
       [](ParseEntry& s, ParseEntry& d) {
         s.value.type.code = TC_VOID;
         d.value.type = *arrayOf(2);
       },
       {"30 KJT0288 @1"}},
      {"int _System x;", [](ParseEntry&, ParseEntry& d) { d.value.type.linkage = LINKAGE_SYSTEM; },
       {"30 KJT0297 @1"}},
      {"#pragma handler(x) int x;",
       [](ParseEntry&, ParseEntry& d) { d.value.decl->handler = declare("h"); },
       {"30 KJT0303 handler @1"}},
      {"with a pit state: int x;",
       [](ParseEntry&, ParseEntry& d) {
         d.value.decl->handler = declare("h");
         d.value.decl->attributeFlags |= 0x08;
       },
       {"30 KJT0303 pit @1"}},
      {"F _Optlink x;",
       [](ParseEntry& s, ParseEntry& d) {
         DeclRecord* t = functionTypedef();
         // Both sides carry the keyword mark, system linkage from the typedef and optlink from the
         // declarator, and that makes the conflict. With the mark on the declarator alone the
         // declarator's linkage wins, as the next test shows.
         t->attributeFlags |= DA_LINKAGE_KEYWORD;
         s = typedefSpecifiers(t);
         d.value.type.linkage = LINKAGE_OPTLINK;
         d.value.decl->attributeFlags |= DA_LINKAGE_KEYWORD;
       },
       {"30 KJT0339 @9"}},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.source);
    restart();
    ParseEntry s = intSpecifiers();
    ParseEntry d = named("x");
    c.build(s, d);
    DeclRecord* r = merge(s, d);
    EXPECT_EQ(log(), c.messages);
    // The error must reach both the record and the parser's entry.
    EXPECT_EQ(r->type.code, TC_ERROR);
    EXPECT_EQ(decl.value.type.code, TC_ERROR);
  }
}

TEST_F(MergingTest, LinkageKeywordOfAFunctionIsNoError) {
  ParseEntry d = named("g");
  d.value.decl->attributeFlags |= DA_LINKAGE_KEYWORD;
  d.value.type.linkage = LINKAGE_OPTLINK;
  // The typedef has system linkage but no keyword mark, so the optlink of the declarator replaces
  // it without a message.
  DeclRecord* g = merge(typedefSpecifiers(functionTypedef()), d);
  EXPECT_TRUE(log().empty()) << log().front();
  EXPECT_EQ(g->type.code, TC_FUNCTION);
  EXPECT_EQ(g->type.linkage, LINKAGE_OPTLINK);
  EXPECT_EQ(g->storageKind, STORAGE_EXTERN);
}

TEST_F(MergingTest, BitFieldsTakeIntOnly) {
  struct Case {
    const char* source;
    // Can be stored as a value, unlike the builders of other tables, because these specifiers
    // refer to no record or allocated type.
    ParseEntry specifiers;
    const char* name;
    Messages messages;
    uint8_t sign;
  };
  const Case cases[] = {
      {"long b : 3;", specifiers(TC_INTEGER, SC_NONE, SK_LONG), "b", {"30 KJT0061 b @1"}, 0},
      {"char : 3;", specifiers(TC_INTEGER, SC_NONE, SK_CHAR), nullptr, {"30 KJT0061 @1"}, 0},
      {"int b : 3;", intSpecifiers(), "b", {}, SIGN_UNSIGNED},
      {"signed int b : 3;", specifiers(TC_INTEGER, SC_NONE, SK_NONE, SIGN_SIGNED), "b", {},
       SIGN_SIGNED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    restart();
    ParseEntry d;
    d.position.column = declaratorColumn;
    // An unnamed bit field still needs a record to merge into; having no name, it leaves the
    // insert of its message empty.
    d.value.decl = c.name ? declare(c.name, NS_MEMBER, DK_MEMBER) : newAnonymousDecl();
    d.value.type.code = TC_INTEGER;
    // The declarator arrives as a finished unsigned field of 3 bits. Merging must keep that kind
    // and take only an explicit sign from the specifiers, so plain int stays unsigned.
    d.value.type.sizeKind = SK_BITFIELD;
    d.value.type.sign = SIGN_UNSIGNED;
    d.value.type.wcodeType = 6;
    d.value.type.size = 3;
    DeclRecord* r = merge(c.specifiers, d, DC_MEMBER);
    EXPECT_EQ(log(), c.messages);
    if (c.messages.empty()) {
      EXPECT_EQ(r->type.sizeKind, SK_BITFIELD);
      EXPECT_EQ(r->type.sign, c.sign);
      EXPECT_EQ(r->storageKind, STORAGE_NONE) << "members are laid out elsewhere";
    }
  }
}

TEST_F(MergingTest, FunctionsCannotReturnQualifiedTypes) {
  struct Case {
    const char* source;
    uint8_t qualifiers;
    TypeDesc* (*shape)();
    Messages messages;
  };
  // Each qualifier is set twice, in the low four bits and again four bits higher; the shift binds
  // before the or.
  const uint8_t constBits = Q_CONST | Q_CONST << 4;
  const uint8_t volatileBits = Q_VOLATILE | Q_VOLATILE << 4;
  const Case cases[] = {
      {"const int f(void);", constBits, [] { return level(TC_FUNCTION); }, {"30 KJT0174 @9"}},
      {"const volatile int f(void);", uint8_t(constBits | volatileBits),
       [] { return level(TC_FUNCTION); }, {"30 KJT0174 @9", "30 KJT0175 @9"}},
      {"const int (*f)(void);", constBits, [] { return level(TC_POINTER, level(TC_FUNCTION)); },
       {"30 KJT0174 @9"}},
      {"const int *f(void);", constBits, [] { return level(TC_FUNCTION, level(TC_POINTER)); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    restart();
    ParseEntry s = intSpecifiers();
    s.value.type.qualifiers = c.qualifiers;
    DeclRecord* f = merge(s, derived("f", c.shape()));
    EXPECT_EQ(log(), c.messages);
    // What counts is the direct result of the function. In "const int *f(void)" a pointer stands
    // between, so the const belongs to the object pointed to and is accepted.
    EXPECT_EQ(f->type.code == TC_ERROR, !c.messages.empty());
  }
}

TEST_F(MergingTest, PackedAndSeg16QualifyOnlyTheirTypes) {
  struct Case {
    const char* source;
    uint8_t qualifiers;
    Messages messages;
    uint8_t qualifiersAfter;
  };
  const Case cases[] = {
      {"_Seg16 int i;", Q_SEG16 | Q_SEG16 << 4, {"30 KJT0279 @1"}, 0},
      {"_Seg16 const int i;", Q_SEG16 | Q_CONST | (Q_SEG16 | Q_CONST) << 4, {"30 KJT0279 @1"},
       Q_CONST | Q_CONST << 4},
      {"_Packed int j;", Q_PACKED | Q_PACKED << 4, {"30 KJT0277 @1"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    restart();
    ParseEntry s = intSpecifiers();
    s.value.type.qualifiers = c.qualifiers;
    DeclRecord* r = merge(s, named("i"));
    EXPECT_EQ(log(), c.messages);
    EXPECT_EQ(r->type.code, TC_ERROR);
    // Only the qualifier that does not fit is removed, in both halves of the byte: with _Seg16
    // const the const bits remain, although the type is erroneous.
    EXPECT_EQ(r->type.qualifiers, c.qualifiersAfter);
  }
}

TEST_F(MergingTest, PackedStructTakesThePackedLayout) {
  DeclRecord* tag = structTag("s", true);
  ParseEntry s = structSpecifiers(tag);
  s.value.type.qualifiers = Q_PACKED | Q_PACKED << 4;
  DeclRecord* packed = merge(s, named("p"));
  // Merged after the packed object and from the same tag, so it also shows that choosing the
  // packed layout did not write to the tag.
  DeclRecord* natural = merge(structSpecifiers(tag), named("n"));
  EXPECT_TRUE(log().empty()) << log().front();
  EXPECT_EQ(packed->type.size, 5);
  EXPECT_EQ(packed->alignment, 1);
  EXPECT_EQ(natural->type.size, 8);
  EXPECT_EQ(natural->alignment, 4);
}

TEST_F(MergingTest, ObjectsOver64KInSixteenBitSegments) {
  optionRecord.set(OPT_Gt);
  // The boundary from both sides: 16385 * 4 = 65540 bytes is over 65536 and reported, while 16384
  // * 4 = 65536 below just fits.
  merge(intSpecifiers(), derived("big", arrayOf(16385)));
  EXPECT_EQ(log(), Messages{"30 KJT0641 @9"});
  restart();
  optionRecord.set(OPT_Gt);
  DeclRecord* fits = merge(intSpecifiers(), derived("fits", arrayOf(16384)));
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(fits->type.size, 65536);
}

// ---- Typedefs.

TEST_F(MergingTest, TypedefQualifiersGoToTheElementWithoutChangingTheTypedef) {
  DeclRecord* a = arrayTypedef();
  // Kept from before the merge, so that the later comparison shows the typedef still leads to the
  // same element node.
  TypeDesc* typedefElement = a->type.base->base;
  ParseEntry s = typedefSpecifiers(a);
  s.value.type.qualifiers = Q_CONST | Q_CONST << 4;
  DeclRecord* c = merge(s, named("c"));
  EXPECT_TRUE(log().empty()) << log().front();
  ASSERT_EQ(c->type.code, TC_ARRAY);
  EXPECT_EQ(c->type.qualifiers, 0) << "an array itself is never qualified";
  // The const sits on a copy of the element that belongs to c; the checks that follow confirm that
  // the shared int was not qualified instead.
  EXPECT_TRUE(c->type.base->qualifiers & Q_CONST);
  EXPECT_EQ(typedefElement, a->type.base->base);
  EXPECT_EQ(sharedTypes.signedInt.qualifiers, 0);
  EXPECT_EQ(c->declaringTypedef, a);

  // The entry still has the typedef's type, as merge() worked on a copy, and the assignment drops
  // the const of the first half. Here the error points to the declarator, whereas _Packed written
  // directly on int points to the specifiers.
  s.value.type.qualifiers = Q_PACKED | Q_PACKED << 4;
  DeclRecord* p = merge(s, named("p"));
  EXPECT_EQ(log(), Messages{"30 KJT0277 @9"});
  EXPECT_EQ(p->type.code, TC_ERROR);
  EXPECT_EQ(sharedTypes.signedInt.qualifiers, 0);
}

TEST_F(MergingTest, TypedefDeclaratorsBecomeTypedefNodes) {
  // typedef int *P; typedef int I; then P q; and unsigned typedefs are not plain.
  DeclRecord* p = merge(intSpecifiers(SC_TYPEDEF), derived("P", pointerLevel()));
  ASSERT_EQ(p->type.code, TC_TYPEDEF);
  EXPECT_EQ(p->storageKind, STORAGE_TYPEDEF);
  ASSERT_NE(p->type.base, nullptr);
  EXPECT_EQ(p->type.base->code, TC_POINTER);
  // The pointer ends at the shared int node and not at a private copy, so the address can be
  // compared.
  EXPECT_EQ(p->type.base->base, canonicalType(&sharedTypes.signedInt));
  EXPECT_TRUE(p->attributeFlags & DA_PLAIN_TYPEDEF);
  EXPECT_EQ(p->externName, nullptr);

  DeclRecord* u = merge(specifiers(TC_INTEGER, SC_TYPEDEF, SK_NONE, SIGN_UNSIGNED), named("U"));
  EXPECT_EQ(u->type.code, TC_TYPEDEF);
  EXPECT_FALSE(u->attributeFlags & DA_PLAIN_TYPEDEF);

  DeclRecord* q = merge(typedefSpecifiers(p), named("q"));
  // Read from the fixture's copy, where merging notes that the type came from a typedef and
  // whether that typedef was plain.
  EXPECT_TRUE(specs.value.typeFromTypedef);
  EXPECT_TRUE(specs.value.plainMark);
  // The typedef node is resolved: q gets the pointer itself, not a node that refers to P.
  EXPECT_EQ(q->type.code, TC_POINTER);
  EXPECT_EQ(q->storageKind, STORAGE_EXTERNAL_DEFINITION);
  EXPECT_TRUE(log().empty()) << log().front();
}

// ---- External names and segments.

TEST_F(MergingTest, ExternalNamesCutToTheHLength) {
  struct Case {
    const char* source;
    uint16_t length;
    const char* mapName;  // of the second name
    Messages messages;
    bool secondTruncated;
  };
  const Case cases[] = {
      {"/H8: longname1, longname2", 8, nullptr, {"30 KJT0248 longname @9"}, true},
      {"/H0: nothing is cut", 0, nullptr, {}, false},
      {"/H8 /Kr: #pragma map(second, \"mappedname\")", 8, "mappedname",
       {"10 KJT0244 mappedname|mappedna @0"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    restart();
    // Set after the restart, which resets the options, and before the merges, which make the
    // external names.
    optionRecord.setU16(OB_EXTERN_LENGTH, c.length);
    optionRecord.setByte(OB_CHECKING_IN_FORCE, 1);
    optionRecord.set(OPT_Kr);
    DeclRecord* first = merge(intSpecifiers(), named("longname1"));
    ParseEntry second = named("longname2");
    // The mapped name must be on the record before merging, because the external name is chosen
    // there.
    second.value.decl->mapName = c.mapName;
    DeclRecord* r = merge(intSpecifiers(), second);
    EXPECT_EQ(log(), c.messages);
    EXPECT_EQ((first->flags2 & DF2_NAME_TRUNCATED) != 0, c.length != 0);
    EXPECT_EQ((r->flags2 & DF2_NAME_TRUNCATED) != 0, c.secondTruncated);
    ASSERT_NE(r->externName, nullptr);
    // Cut to 8 characters, longname1 and longname2 both become longname and share one entry, which
    // is what the message reports. A mapped name is cut too, mappedname to mappedna, but yields an
    // entry of its own and does not set the truncation mark on the record.
    EXPECT_EQ(r->externName == first->externName, c.length != 0 && !c.mapName);
  }
}

TEST_F(MergingTest, StaticsAndBuiltinsGetNoExternalName) {
  DeclRecord* s = merge(staticClass(), named("s"));
  ParseEntry b = functionNamed("b");
  b.value.decl->attributeFlags |= DA_LINKAGE_KEYWORD;
  b.value.type.linkage = LINKAGE_BUILTIN;
  DeclRecord* builtin = merge(intSpecifiers(), b);
  EXPECT_EQ(s->externName, nullptr);
  EXPECT_EQ(builtin->type.linkage, LINKAGE_BUILTIN);
  EXPECT_EQ(builtin->externName, nullptr);
}

TEST_F(MergingTest, DataSegmentInForce) {
  // Set once for the whole table: this loop does not restart, which works because every case
  // declares a different name.
  currentDataSegment = 3;
  struct Case {
    const char* source;
    ParseEntry (*specifiers)();
    const char* name;
    bool function;
    uint16_t segment;
  };
  const Case cases[] = {
      {"static int a;", staticClass, "a", false, 3},
      {"int b;", none, "b", false, 3},
      {"extern int c;", externClass, "c", false, 0},
      {"int d(void);", none, "d", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    DeclRecord* r = merge(c.specifiers(), c.function ? functionNamed(c.name) : named(c.name));
    // Only objects that get storage here take the segment in force; an extern object and a
    // function keep 0.
    EXPECT_EQ(r->segmentNumber, c.segment);
  }
  ParseEntry seg16 = named("e");
  seg16.value.decl->attributeFlags |= DA_SEG16;
  EXPECT_EQ(merge(intSpecifiers(), seg16)->segmentNumber, 0) << "#pragma seg16 places it itself";
}

TEST_F(MergingTest, HiddenOuterDeclarationUnderKb) {
  // Merged before the option is on, so that only the declarations in the block can produce the
  // message.
  merge(intSpecifiers(), named("x"));
  optionRecord.setByte(OB_CHECKING_IN_FORCE, 1);
  optionRecord.set(OPT_Kb);
  pushScope(SCOPE_BLOCK);
  merge(intSpecifiers(), named("x", DK_BLOCK), DC_BLOCK);
  // No outer y exists, so this one must stay silent; the single expected message belongs to x.
  merge(intSpecifiers(), named("y", DK_BLOCK), DC_BLOCK);
  EXPECT_EQ(log(), Messages{"10 KJT0809 x @9"});
}

}  // namespace
