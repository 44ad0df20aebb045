/*
 * Drives the parser's scope and declaration functions directly, without parsing any source, and
 * checks what they leave behind. The usual path is to declare names, open and close scopes, then
 * look at three results: the chain of records for a name, the list that popScope hands back, and
 * the queue of messages. These functions work on global state such as the options, scope stack,
 * current function and diagnostics, so the fixture sets it up and resets it around each test.
 * Scopes nest, so a test closes the innermost one first, with the kind it opened. A second fixture
 * adds a pair of parse entries and an earlier record to test checkRedeclaration.
 */
#include "base/internal_error_test_support.h"
#include "parser/scopes.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/options.h"
#include "model/function_definitions.h"
#include "model/types.h"
#include "parser/declaration_tables_test_support.h"
#include "parser/parser_engine.h"

namespace {

class ScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    startDeclarationTables();
  }
  void TearDown() override {
    // Tests write to the global options directly, so they go back to their defaults here and no
    // check leaks into the next test.
    optionRecord = OptionRecord{};
    resetFrontEnd();
  }
};

// Hands back the pooled text as well when asked, because a declaration should be given that text
// and not the caller's buffer; one test passes the characters of a temporary string.
NameCell* cellOf(const char* name, const char** pooled = nullptr) {
  NameCell* cell = nullptr;
  const char* text = nullptr;
  internIdentifier(name, std::strlen(name), cell, text);
  if (pooled) *pooled = text;
  return cell;
}

// Repeating a call with the same name, name space and scope gives the existing record back, so the
// result isn't always a new record.
DeclRecord* declare(const char* name, uint8_t nameSpace, int declaringKind) {
  const char* pooled = nullptr;
  NameCell* cell = cellOf(name, &pooled);
  return declareName(cell, pooled, nameSpace, declaringKind, nullptr, nullptr);
}

// A macro entry made the way the macro table makes one: in front of its chain.
DeclRecord* defineMacro(const char* name) {
  DeclRecord* macro = newNameEntry(name, std::strlen(name), TC_MACRO);
  // The old head must be saved in next before first is overwritten, or the rest of the chain would
  // be lost.
  macro->next = macro->nameCell->first;
  macro->nameCell->first = macro;
  return macro;
}

// Looks the name up instead of interning it. The result is empty both for an unknown name and for
// a cell whose records have all been unlinked. The limit of 100 makes a chain linked into a ring
// fail the test instead of hanging it.
std::vector<DeclRecord*> chainOf(const char* name) {
  NameCell* cell = nullptr;
  std::vector<DeclRecord*> chain;
  if (!lookupIdentifier(name, std::strlen(name), cell)) return chain;
  for (DeclRecord* d = cell->first; d && chain.size() < 100; d = d->next) chain.push_back(d);
  return chain;
}

// Takes the head of the chain whatever its name space, so a macro entry would be returned ahead of
// any declaration.
DeclRecord* visible(const char* name) {
  std::vector<DeclRecord*> chain = chainOf(name);
  return chain.empty() ? nullptr : chain.front();
}

// Follows scopeLink, which joins the records of one scope, where chainOf follows next, which joins
// the records of one name. The same record can be on both, so a test checks each separately.
std::vector<DeclRecord*> listOf(DeclRecord* list) {
  std::vector<DeclRecord*> records;
  for (; list && records.size() < 100; list = list->scopeLink) records.push_back(list);
  return records;
}

// The queued messages as "KJT0287 30 f".
std::vector<std::string> messages() {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < diagnostics.messageCount; ++i) {
    const MessageRecord& m = diagnostics.messageTable[i];
    out.push_back(std::string(m.idText) + " " + std::to_string(m.severity) + " " + m.insert);
  }
  return out;
}

// For tests that expect several messages and care about their order, not about the severity and
// insert of each.
std::vector<std::string> messageIds() {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < diagnostics.messageCount; ++i) out.push_back(diagnostics.messageTable[i].idText);
  return out;
}

// The byte is the master switch: an option such as OPT_Kb reports nothing while it is 0. An empty
// list turns on the master switch alone, which is enough for label levels to be tracked.
void enableChecks(std::initializer_list<OptionSwitch> checks) {
  optionRecord.setByte(OB_CHECKING_IN_FORCE, 1);
  for (OptionSwitch s : checks) optionRecord.set(s);
}

using Records = std::vector<DeclRecord*>;

// With the checks on: the body of a function f, its function scope and its block open.
void openCheckedBody() {
  // The function is declared at file scope and made current before the scopes open, since inner
  // declarations record it as their enclosing function and the undefined-label message uses its
  // name. On return scopeTop is 2: 1 for the function, 2 for the block.
  currentFunctionDecl = declare("f", NS_ORDINARY, DK_FILE);
  enableChecks({});
  pushScope(SCOPE_FUNCTION);
  pushScope(SCOPE_BLOCK);
}

// A label that gotos reach at the scope level, not defined yet.
DeclRecord* declareLabel(const char* name, int32_t level) {
  // DK_FUNCTION files the label under the function scope even when blocks are open, so closing a
  // block doesn't remove it. DF_LABEL_DEFINED stays clear; a test that wants a defined label sets
  // it.
  DeclRecord* label = declare(name, NS_LABEL, DK_FUNCTION);
  label->type.code = TC_LABEL;
  label->labelScopeLevel = level;
  return label;
}

TEST_F(ScopeTest, InnerDeclarationShadowsUntilItsBlockCloses) {
  // int x; void f(void) { int x; { x = 1; } }
  DeclRecord* fileX = declare("x", NS_ORDINARY, DK_FILE);
  DeclRecord* f = declare("f", NS_ORDINARY, DK_FILE);
  currentFunctionDecl = f;
  pushScope(SCOPE_FUNCTION);
  pushScope(SCOPE_BLOCK);
  DeclRecord* innerX = declare("x", NS_ORDINARY, DK_BLOCK);
  EXPECT_NE(innerX, fileX);
  // The file scope is depth 0, the function scope 1 and its outer block 2.
  EXPECT_EQ(innerX->depth, 2);
  EXPECT_EQ(innerX->enclosingFunction, f);
  EXPECT_EQ(fileX->enclosingFunction, nullptr);
  EXPECT_TRUE(innerX->flags2 & DF2_DECLARED);
  EXPECT_EQ(chainOf("x"), (Records{innerX, fileX}));

  pushScope(SCOPE_BLOCK);
  EXPECT_EQ(visible("x"), innerX);
  // A scope that declared nothing gives a null list, and closing it must leave the outer names
  // linked.
  EXPECT_EQ(popScope(SCOPE_BLOCK), nullptr);
  EXPECT_EQ(visible("x"), innerX);

  EXPECT_EQ(listOf(popScope(SCOPE_BLOCK)), Records{innerX});
  EXPECT_EQ(chainOf("x"), Records{fileX});
  EXPECT_EQ(popScope(SCOPE_FUNCTION), nullptr);
  EXPECT_EQ(scopeTop, 0);
  EXPECT_EQ(functionDepth, 0);
  EXPECT_EQ(blockDepth, 0);
  EXPECT_TRUE(messages().empty());
}

TEST_F(ScopeTest, FileScopeDeclarationsGoBehindInnerOnes) {
  pushScope(SCOPE_BLOCK);
  DeclRecord* inner = declare("g", NS_ORDINARY, DK_BLOCK);
  // DK_FILE appends to the chain, so a file-scope declaration made while a block is open can't
  // hide the block's own name.
  DeclRecord* atEnd = declare("g", NS_ORDINARY, DK_FILE);
  EXPECT_EQ(chainOf("g"), (Records{inner, atEnd}));
  popScope(SCOPE_BLOCK);
  EXPECT_EQ(chainOf("g"), Records{atEnd});

  DeclRecord* fileAtFront = declare("h", NS_ORDINARY, DK_FILE);
  pushScope(SCOPE_BLOCK);
  DeclRecord* innerH = declare("h", NS_ORDINARY, DK_BLOCK);
  // The search goes past innerH to the record at depth 0. Although the kind asks for the front, a
  // record that already exists isn't moved, so innerH stays visible.
  DeclRecord* front = declare("h", NS_ORDINARY, DK_FILE_AT_FRONT);
  EXPECT_EQ(front, fileAtFront) << "depth 0 is found, not made again";
  EXPECT_EQ(chainOf("h"), (Records{innerH, fileAtFront}));
  popScope(SCOPE_BLOCK);
}

TEST_F(ScopeTest, NameSpacesKeepTheirOwnDeclarations) {
  DeclRecord* f = declare("f", NS_ORDINARY, DK_FILE);
  currentFunctionDecl = f;
  pushScope(SCOPE_FUNCTION);
  pushScope(SCOPE_BLOCK);
  DeclRecord* object = declare("s", NS_ORDINARY, DK_BLOCK);
  DeclRecord* tag = declare("s", NS_TAG, DK_BLOCK);
  DeclRecord* label = declare("s", NS_LABEL, DK_FUNCTION);
  EXPECT_EQ(label->depth, 1);
  // Asking again in each name space must find the record made there, not one of the other two with
  // the same spelling.
  EXPECT_EQ(Records({object, tag, label}), Records({declare("s", NS_ORDINARY, DK_BLOCK),
                                                    declare("s", NS_TAG, DK_BLOCK),
                                                    declare("s", NS_LABEL, DK_FUNCTION)}));
  // The four are f, the object, the tag and the label; the three repeated declarations above added
  // none.
  EXPECT_EQ(declarations.declRecordCount, 4u);

  // The label belongs to the function: the block leaves it visible.
  EXPECT_EQ(listOf(popScope(SCOPE_BLOCK)), (Records{object, tag}));
  EXPECT_EQ(chainOf("s"), Records{label});
  EXPECT_EQ(listOf(popScope(SCOPE_FUNCTION)), Records{label});
  EXPECT_TRUE(chainOf("s").empty());
}

TEST_F(ScopeTest, MacroEntryStaysInFrontOfItsChain) {
  DeclRecord* fileX = declare("x", NS_ORDINARY, DK_FILE);
  DeclRecord* macro = defineMacro("x");
  // The tag name space makes this a new record; an ordinary x would have found fileX. It goes to
  // the end of the chain, behind the macro and fileX.
  DeclRecord* later = declare("x", NS_TAG, DK_FILE);
  EXPECT_EQ(chainOf("x"), (Records{macro, fileX, later}));

  pushScope(SCOPE_BLOCK);
  DeclRecord* outer = declare("x", NS_ORDINARY, DK_BLOCK);
  pushScope(SCOPE_BLOCK);
  DeclRecord* inner = declare("x", NS_ORDINARY, DK_BLOCK);
  // New block declarations go directly behind the macro, so the macro keeps hiding them while they
  // still shadow each other from the inside out.
  EXPECT_EQ(chainOf("x"), (Records{macro, inner, outer, fileX, later}));
  popScope(SCOPE_BLOCK);
  EXPECT_EQ(chainOf("x"), (Records{macro, outer, fileX, later}));
  popScope(SCOPE_BLOCK);
  EXPECT_EQ(chainOf("x"), (Records{macro, fileX, later}));
}

TEST_F(ScopeTest, UnlinkingBehindAMacroKeepsAFileScopeEntryMadeInTheBlock) {
  // A file-scope declaration made inside the block (as for a function called
  // before it is declared) goes in front, between the macro and the block's own.
  defineMacro("y");
  pushScope(SCOPE_BLOCK);
  DeclRecord* local = declare("y", NS_ORDINARY, DK_BLOCK);
  DeclRecord* implicit = declare("y", NS_TAG, DK_FILE_AT_FRONT);
  // The chain is now macro, implicit, local. Closing the block has to unlink local from behind
  // implicit; cutting off whatever follows the macro would lose the wrong record.
  ASSERT_EQ(chainOf("y")[1], implicit);
  popScope(SCOPE_BLOCK);
  Records chain = chainOf("y");
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[1], implicit);
  EXPECT_NE(chain[1], local);
}

// Traces the level of an undefined label: it starts at 5, closing the block makes it 4, and
// closing the function makes it 3 and reports it. The message's insert is the function f, not the
// label, and the label's type becomes an error. The defined label keeps its level and type.
TEST_F(ScopeTest, UndefinedLabelIsReportedWhenTheFunctionCloses) {
  openCheckedBody();
  DeclRecord* missing = declareLabel("L", 5);
  DeclRecord* defined = declareLabel("M", 5);
  defined->flags |= DF_LABEL_DEFINED;

  popScope(SCOPE_BLOCK);
  EXPECT_EQ(missing->labelScopeLevel, 4);
  EXPECT_EQ(defined->labelScopeLevel, 5);
  EXPECT_TRUE(messages().empty());

  popScope(SCOPE_FUNCTION);
  EXPECT_EQ(messages(), std::vector<std::string>{"KJT0287 30 f"});
  EXPECT_EQ(missing->type.code, TC_ERROR);
  EXPECT_EQ(defined->type.code, TC_LABEL);
  EXPECT_EQ(missing->labelScopeLevel, 3);
}

// The level is bookkeeping for the optional checks, but the undefined label itself is an error, so
// it's reported with the checks off too.
TEST_F(ScopeTest, LabelLevelIsLeftAloneWithoutChecks) {
  currentFunctionDecl = declare("f", NS_ORDINARY, DK_FILE);
  pushScope(SCOPE_FUNCTION);
  pushScope(SCOPE_BLOCK);
  DeclRecord* label = declare("L", NS_LABEL, DK_FUNCTION);
  label->type.code = TC_LABEL;
  popScope(SCOPE_BLOCK);
  EXPECT_EQ(label->labelScopeLevel, 0);
  popScope(SCOPE_FUNCTION);
  EXPECT_EQ(messageIds(), std::vector<std::string>{"KJT0287"});
}

// One record to build and the message expected when its scope closes. The type code and flags are
// put straight into the record, so a row can describe a state without the source that would lead
// to it.
struct UnusedCase {
  const char* what;
  uint8_t storageKind;
  int16_t typeCode;
  uint8_t flags;
  uint8_t flags2;
  OptionSwitch check;
  bool checkingInForce;
  int scopeKind;
  const char* expected;  // "" none
};

// OPT_Kb governs statics, externs, functions and automatics; OPT_Kp governs parameters, and not
// those of a prototype. A name without DF_REFERENCED is reported as unused. One that is referenced
// but lacks DF2_SET is reported as never set if it is a static or automatic of integer or pointer
// type; the array and struct rows expect silence.
const UnusedCase unusedCases[] = {
    {"static unused", STORAGE_STATIC, TC_INTEGER, 0, 0, OPT_Kb, true, SCOPE_BLOCK, "KJT0802"},
    {"static unused, /Kp only", STORAGE_STATIC, TC_INTEGER, 0, 0, OPT_Kp, true, SCOPE_BLOCK, ""},
    {"static unused, no check in force", STORAGE_STATIC, TC_INTEGER, 0, 0, OPT_Kb, false, SCOPE_BLOCK, ""},
    {"static never set", STORAGE_STATIC, TC_INTEGER, DF_REFERENCED, 0, OPT_Kb, true, SCOPE_BLOCK, "KJT0806"},
    {"static array never set", STORAGE_STATIC, TC_ARRAY, DF_REFERENCED, 0, OPT_Kb, true, SCOPE_BLOCK, ""},
    {"static used and set", STORAGE_STATIC, TC_INTEGER, DF_REFERENCED, DF2_SET, OPT_Kb, true, SCOPE_BLOCK, ""},
    {"parameter unused", STORAGE_PARAMETER, TC_INTEGER, 0, 0, OPT_Kp, true, SCOPE_FUNCTION, "KJT0800"},
    {"parameter unused, /Kb only", STORAGE_PARAMETER, TC_INTEGER, 0, 0, OPT_Kb, true, SCOPE_FUNCTION, ""},
    {"parameter of a prototype", STORAGE_PARAMETER, TC_INTEGER, 0, 0, OPT_Kp, true, SCOPE_PROTOTYPE, ""},
    {"parameter never set", STORAGE_PARAMETER, TC_INTEGER, DF_REFERENCED, 0, OPT_Kp, true, SCOPE_FUNCTION, ""},
    {"extern object unused", STORAGE_EXTERN, TC_INTEGER, 0, 0, OPT_Kb, true, SCOPE_BLOCK, "KJT0803"},
    {"extern function unused", STORAGE_EXTERN, TC_FUNCTION, 0, 0, OPT_Kb, true, SCOPE_BLOCK, "KJT0804"},
    {"defined function unused", STORAGE_EXTERNAL_DEFINITION, TC_FUNCTION, 0, 0, OPT_Kb, true, SCOPE_BLOCK, "KJT0804"},
    {"automatic unused", STORAGE_AUTOMATIC, TC_INTEGER, 0, 0, OPT_Kb, true, SCOPE_BLOCK, "KJT0801"},
    {"automatic never set", STORAGE_AUTOMATIC, TC_POINTER, DF_REFERENCED, 0, OPT_Kb, true, SCOPE_BLOCK, "KJT0805"},
    {"automatic struct never set", STORAGE_AUTOMATIC, TC_STRUCT, DF_REFERENCED, 0, OPT_Kb, true, SCOPE_BLOCK, ""},
    {"typedef unused", STORAGE_TYPEDEF, TC_TYPEDEF, 0, 0, OPT_Kb, true, SCOPE_BLOCK, ""},
};

TEST_F(ScopeTest, UnusedNamesAreReportedByStorageKindAndCheck) {
  for (const UnusedCase& c : unusedCases) {
    SCOPED_TRACE(c.what);
    optionRecord = OptionRecord{};
    // The options are set one by one, not through enableChecks, because one row needs its check
    // selected while the master byte is 0.
    optionRecord.set(c.check);
    optionRecord.setByte(OB_CHECKING_IN_FORCE, c.checkingInForce);
    // Drops the messages of the previous row, so each row is compared with its own alone.
    diagnostics.messageCount = 0;
    pushScope(c.scopeKind);
    DeclRecord* v = declare("v", NS_ORDINARY, DK_BLOCK);
    v->storageKind = c.storageKind;
    v->type.code = c.typeCode;
    v->flags = c.flags;
    // Added to the existing bits, not assigned, because declaring the name has already set
    // DF2_DECLARED.
    v->flags2 |= c.flags2;
    popScope(c.scopeKind);
    if (*c.expected)
      EXPECT_EQ(messages(), std::vector<std::string>{std::string(c.expected) + " 10 v"});
    else
      EXPECT_TRUE(messages().empty());
  }
}

TEST_F(ScopeTest, OnlyNamesOfTheClosingScopeAreChecked) {
  enableChecks({OPT_Kb});
  // Would count as an unused static if it were checked, but it is at depth 0 and no closing block
  // may report it.
  DeclRecord* fileStatic = declare("fs", NS_ORDINARY, DK_FILE);
  fileStatic->storageKind = STORAGE_STATIC;
  pushScope(SCOPE_BLOCK);
  pushScope(SCOPE_BLOCK);
  DeclRecord* tag = declare("t", NS_TAG, DK_BLOCK);
  tag->storageKind = STORAGE_AUTOMATIC;  // not an ordinary name
  DeclRecord* generated = newAnonymousDecl();  // in no chain
  // The depth is set by hand so that the block takes the record into its list. It's returned like
  // the tag, but gets no unused message although it looks like an unused automatic.
  generated->depth = scopeTop;
  generated->nameSpace = NS_ORDINARY;
  generated->storageKind = STORAGE_AUTOMATIC;
  EXPECT_EQ(listOf(popScope(SCOPE_BLOCK)), (Records{tag, generated}));
  popScope(SCOPE_BLOCK);
  EXPECT_TRUE(messages().empty());
}

struct TagCase {
  int scopeKind;
  int16_t tagCode;
  bool kb;
  const char* expected;
};

// A struct or union tag that still has its tag code when its scope closes gives KJT0868 in a
// prototype and KJT0869 in a block or function. Each needs OPT_Kb. A completed struct and an enum
// tag give nothing.
TEST_F(ScopeTest, TagsWithoutBodyAreReportedWhereTheyWereDeclared) {
  const TagCase cases[] = {
      {SCOPE_PROTOTYPE, TC_STRUCT_TAG, true, "KJT0868"}, {SCOPE_BLOCK, TC_UNION_TAG, true, "KJT0869"},
      {SCOPE_FUNCTION, TC_STRUCT_TAG, true, "KJT0869"},  {SCOPE_PROTOTYPE, TC_STRUCT_TAG, false, ""},
      {SCOPE_BLOCK, TC_STRUCT, true, ""},                {SCOPE_BLOCK, TC_ENUM_TAG, true, ""},
  };
  for (const TagCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.scopeKind) + " " + std::to_string(c.tagCode));
    optionRecord = OptionRecord{};
    enableChecks({});
    if (c.kb) optionRecord.set(OPT_Kb);
    diagnostics.messageCount = 0;
    pushScope(c.scopeKind);
    declare("S", NS_TAG, DK_BLOCK)->type.code = c.tagCode;
    popScope(c.scopeKind);
    if (*c.expected)
      EXPECT_EQ(messages(), std::vector<std::string>{std::string(c.expected) + " 10 S"});
    else
      EXPECT_TRUE(messages().empty());
  }
}

TEST_F(ScopeTest, MemberScopeReturnsOnlyItsMembers) {
  pushScope(SCOPE_MEMBERS);
  EXPECT_EQ(memberDepth, 1);
  EXPECT_EQ(blockDepth, 0);
  DeclRecord* a = declare("a", NS_MEMBER, DK_MEMBER);
  DeclRecord* inner = declare("Inner", NS_TAG, DK_BLOCK);  // a tag of the enclosing scope
  DeclRecord* b = declare("b", NS_MEMBER, DK_MEMBER);
  // An ordinary name at member depth is unlinked from its chain when the scope closes, but is left
  // out of the returned list, which holds members alone.
  DeclRecord* stray = declare("c", NS_ORDINARY, DK_MEMBER);
  EXPECT_EQ(a->depth, 1);
  // A member scope doesn't own tags: DK_BLOCK goes to the scope around it, here the file scope, so
  // Inner is still visible after the members are gone.
  EXPECT_EQ(inner->depth, 0);
  EXPECT_EQ(listOf(popScope(SCOPE_MEMBERS)), (Records{a, b}));
  EXPECT_EQ(memberDepth, 0);
  EXPECT_TRUE(chainOf("a").empty());
  EXPECT_TRUE(chainOf("c").empty());
  EXPECT_EQ(stray->scopeLink, nullptr);
  EXPECT_EQ(visible("Inner"), inner);
}

// Tags declared in nested member scopes belong to the block: its closing takes them,
// in declaration order among its own names, after the member scopes inside it took
// their members; a block opened later takes only its own. An undefined label in the
// innermost scope is lowered once by each scope that closes over it.
TEST_F(ScopeTest, NestedScopesLeaveTheBlocksNamesToTheBlock) {
  openCheckedBody();
  DeclRecord* a = declare("a", NS_ORDINARY, DK_BLOCK);
  pushScope(SCOPE_MEMBERS);
  DeclRecord* outerTag = declare("Outer", NS_TAG, DK_BLOCK);
  pushScope(SCOPE_MEMBERS);
  DeclRecord* innerTag = declare("Inner", NS_TAG, DK_BLOCK);
  DeclRecord* x = declare("x", NS_MEMBER, DK_MEMBER);
  DeclRecord* label = declareLabel("L", 5);
  EXPECT_EQ(listOf(popScope(SCOPE_MEMBERS)), Records{x});
  DeclRecord* y = declare("y", NS_MEMBER, DK_MEMBER);
  EXPECT_EQ(listOf(popScope(SCOPE_MEMBERS)), Records{y});
  EXPECT_EQ(visible("Inner"), innerTag);
  DeclRecord* b = declare("b", NS_ORDINARY, DK_BLOCK);
  EXPECT_EQ(listOf(popScope(SCOPE_BLOCK)), (Records{a, outerTag, innerTag, b}));
  EXPECT_TRUE(chainOf("Outer").empty());
  EXPECT_TRUE(chainOf("Inner").empty());
  // Three scopes closed over the label: the inner members took it from 5 to 4, the outer members
  // to 3 and the block to 2.
  EXPECT_EQ(label->labelScopeLevel, 2);

  pushScope(SCOPE_BLOCK);
  pushScope(SCOPE_MEMBERS);
  DeclRecord* later = declare("Later", NS_TAG, DK_BLOCK);
  popScope(SCOPE_MEMBERS);
  EXPECT_EQ(listOf(popScope(SCOPE_BLOCK)), Records{later});
  EXPECT_EQ(label->labelScopeLevel, 2) << "the label is not of the later block";
  popScope(SCOPE_FUNCTION);
  // The function scope lowers the level a last time, from 2 to 1, and then reports the label.
  EXPECT_EQ(label->labelScopeLevel, 1);
  EXPECT_EQ(messages(), std::vector<std::string>{"KJT0287 30 f"});
}

TEST_F(ScopeTest, MarkMovesToTheFirstRecordOfTheScope) {
  DeclRecord* before = declare("before", NS_ORDINARY, DK_FILE);
  pushScope(SCOPE_PROTOTYPE);
  // A scope's mark is the last record made before the scope opened, so the records that may belong
  // to it are those that follow.
  EXPECT_EQ(scopeStack[1], before);
  newAnonymousDecl();                         // an abstract declarator's record, depth 0
  DeclRecord* second = newAnonymousDecl();
  DeclRecord* p = declare("p", NS_ORDINARY, DK_BLOCK);
  EXPECT_EQ(listOf(popScope(SCOPE_PROTOTYPE)), Records{p});
  // Closing moves the mark up to the record just in front of the scope's first own record. Both
  // anonymous records are skipped because their depth is 0, which leaves second, directly before
  // p. The slot can still be read after the scope has closed.
  EXPECT_EQ(scopeStack[1], second);

  // With nothing of its own the mark stays.
  pushScope(SCOPE_BLOCK);
  newAnonymousDecl();
  EXPECT_EQ(popScope(SCOPE_BLOCK), nullptr);
  // The last record when the block opened was p, and the anonymous record after it isn't the
  // block's.
  EXPECT_EQ(scopeStack[1], p);
}

TEST_F(ScopeTest, MarkOfTheFirstScopeCanBeNoRecord) {
  pushScope(SCOPE_BLOCK);
  // Nothing has been declared yet, so there is no record to mark. Closing must then take the null
  // mark as the start of the records and still find a.
  EXPECT_EQ(scopeStack[1], nullptr);
  DeclRecord* a = declare("a", NS_ORDINARY, DK_BLOCK);
  EXPECT_EQ(listOf(popScope(SCOPE_BLOCK)), Records{a});
  EXPECT_EQ(scopeStack[1], nullptr);
}

TEST_F(ScopeTest, ScopeStackGrowsByAQuarterBeforeItIsFull) {
  constexpr int levels = 40;
  std::vector<DeclRecord*> records;
  std::vector<uint32_t> capacities;
  for (int i = 1; i <= levels; ++i) {
    pushScope(SCOPE_BLOCK);
    if (capacities.empty() || capacities.back() != scopes.scopeCapacity)
      capacities.push_back(scopes.scopeCapacity);
    // Slot 0 is the file scope's, so scopeTop is itself an index into the stack and must stay
    // below the capacity.
    ASSERT_LT(uint32_t(scopeTop), scopes.scopeCapacity);
    records.push_back(declare(("n" + std::to_string(i)).c_str(), NS_ORDINARY, DK_BLOCK));
  }
  // Each step adds a quarter, rounded down: 10 + 2 = 12, 12 + 3 = 15, 15 + 3 = 18, up to 33 + 8 =
  // 41, which has room for index 40.
  EXPECT_EQ(capacities, (std::vector<uint32_t>{10, 12, 15, 18, 22, 27, 33, 41}));
  for (int i = levels; i >= 1; --i) {
    // Scope i was opened right after the record of scope i - 1 was made, and that is records[i -
    // 2] as the vector counts from 0. This also shows that the marks survive each growth of the
    // stack.
    EXPECT_EQ(scopeStack[i], i == 1 ? nullptr : records[i - 2]);
    EXPECT_EQ(listOf(popScope(SCOPE_BLOCK)), Records{records[i - 1]});
  }
  EXPECT_EQ(scopeTop, 0);
  EXPECT_EQ(blockDepth, 0);
}

TEST_F(ScopeTest, MoveOfTheFileScopeMarkAllocatesTheStack) {
  DeclRecord* r = declare("r", NS_ORDINARY, DK_FILE);
  // No pushScope has run, so this call has to allocate the stack itself; scopeTop is 0 and the
  // mark goes into slot 0.
  pushScopeMark(r);
  ASSERT_NE(scopeStack, nullptr);
  EXPECT_EQ(scopeStack[0], r);
}

// A function scope counts even without debug blocks. A block counts with them and keeps its number
// after closing, while a prototype gives its number back. A member scope leaves the counter alone.
TEST_F(ScopeTest, DebugBlockCounterFollowsTheKinds) {
  const struct {
    bool debugBlocks;
    int kind;
    int32_t afterPush, afterPop;
  } cases[] = {
      {false, SCOPE_FUNCTION, 1, 1}, {false, SCOPE_BLOCK, 0, 0}, {false, SCOPE_PROTOTYPE, 0, 0},
      {true, SCOPE_BLOCK, 1, 1},     {true, SCOPE_PROTOTYPE, 1, 0}, {true, SCOPE_MEMBERS, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + (c.debugBlocks ? " with debug blocks" : ""));
    optionRecord.setByte(OB_DEBUG_INFO, c.debugBlocks);
    optionRecord.setByte(OB_DEBUG_BLOCK_LINES, c.debugBlocks);
    debugBlockCounter = 0;
    pushScope(c.kind);
    EXPECT_EQ(debugBlockCounter, c.afterPush);
    EXPECT_EQ(declare(c.debugBlocks ? "inner" : "plain", NS_ORDINARY, DK_BLOCK)->debugBlock, c.afterPush)
        << "a declaration keeps the counter's value";
    popScope(c.kind);
    EXPECT_EQ(debugBlockCounter, c.afterPop);
  }
  optionRecord.setByte(OB_DEBUG_INFO, 1);
  optionRecord.setByte(OB_DEBUG_BLOCK_LINES, 0);
  debugBlockCounter = 0;
  pushScope(SCOPE_BLOCK);
  EXPECT_EQ(debugBlockCounter, 0) << "both debug options are needed";
  popScope(SCOPE_BLOCK);
}

TEST_F(ScopeTest, RelinkedParametersAreVisibleInTheFunctionScope) {
  // int f(int p, int q) { ... }: the prototype scope closes before the body opens.
  defineMacro("q");
  DeclRecord* fileP = declare("p", NS_ORDINARY, DK_FILE);
  DeclRecord* f = declare("f", NS_ORDINARY, DK_FILE);
  pushScope(SCOPE_PROTOTYPE);
  DeclRecord* p = declare("p", NS_ORDINARY, DK_BLOCK);
  DeclRecord* q = declare("q", NS_ORDINARY, DK_BLOCK);
  // The records leave their chains here but stay joined through scopeLink, and that list is what
  // the function scope takes over.
  DeclRecord* params = popScope(SCOPE_PROTOTYPE);
  ASSERT_EQ(listOf(params), (Records{p, q}));
  EXPECT_EQ(chainOf("p"), Records{fileP});

  currentFunctionDecl = f;
  pushScope(SCOPE_FUNCTION);
  relinkScopeList(params);
  // Opening the function scope would mark q, the last record made. Relinking sets the mark back to
  // f, the record before p, so that closing the function finds the parameters among its own.
  EXPECT_EQ(scopeStack[1], f);
  EXPECT_EQ(chainOf("p"), (Records{p, fileP}));
  Records qChain = chainOf("q");
  ASSERT_EQ(qChain.size(), 2u);
  // Relinking follows the same rule as declaring: the parameter goes behind the macro, not in
  // front of it.
  EXPECT_EQ(qChain[0]->type.code, TC_MACRO);
  EXPECT_EQ(qChain[1], q);
  EXPECT_EQ(p->nameCell, fileP->nameCell);
  EXPECT_STREQ(p->name, "p");

  relinkScopeList(params);  // a second time leaves the chains as they are
  EXPECT_EQ(chainOf("p"), (Records{p, fileP}));
  EXPECT_EQ(listOf(popScope(SCOPE_FUNCTION)), (Records{p, q}));
  EXPECT_EQ(chainOf("p"), Records{fileP});
  EXPECT_EQ(chainOf("q").size(), 1u);
}

TEST_F(ScopeTest, RelinkedNameFindsACellThatWasEmptied) {
  pushScope(SCOPE_PROTOTYPE);
  DeclRecord* p = declare("lonely", NS_ORDINARY, DK_BLOCK);
  DeclRecord* params = popScope(SCOPE_PROTOTYPE);
  // The cell outlives its last declaration with an empty chain, and relinking must use that cell
  // again, not make a second one for the name.
  EXPECT_EQ(p->nameCell->first, nullptr);
  pushScope(SCOPE_FUNCTION);
  relinkScopeList(params);
  EXPECT_EQ(visible("lonely"), p);
  EXPECT_EQ(p->nameCell, cellOf("lonely"));
  popScope(SCOPE_FUNCTION);
}

// ---- redeclarations ----

class RedeclarationTest : public ScopeTest {
 protected:
  // The input of checkRedeclaration: specifiers carries the storage class, declarator the new
  // type, its position and the earlier record of the name.
  ParseEntry specifiers;
  ParseEntry declarator;
  DeclRecord* earlier = nullptr;

  void SetUp() override {
    // The tables must be started first, since declare below needs them.
    ScopeTest::SetUp();
    earlier = declare("d", NS_ORDINARY, DK_FILE);
    declarator.value.decl = earlier;
    declarator.position.line = 7;
  }
};

// Both typedefs name the same type and are still rejected, with the single message KJT0289 at the
// declarator's line. Both sides become errors.
TEST_F(RedeclarationTest, TypedefTwiceIsAnError) {
  earlier->type.code = TC_TYPEDEF;
  earlier->type.base = &sharedTypes.signedInt;
  declarator.value.type.code = TC_TYPEDEF;
  declarator.value.type.base = &sharedTypes.signedInt;
  EXPECT_TRUE(checkRedeclaration(&specifiers, &declarator));
  EXPECT_EQ(messages(), std::vector<std::string>{"KJT0289 30 d"});
  EXPECT_EQ(diagnostics.messageTable[0].line, 7);
  EXPECT_EQ(earlier->type.code, TC_ERROR);
  EXPECT_EQ(declarator.value.type.code, TC_ERROR);
}

// The types agree, but a plain object may not be declared twice in the same block. The conflict
// gives KJT0281 followed by two more messages, the first of those with severity 0.
TEST_F(RedeclarationTest, BlockScopeRedeclarationConflicts) {
  pushScope(SCOPE_BLOCK);
  earlier->depth = scopeTop;
  earlier->type = sharedTypes.signedInt;
  declarator.value.type = sharedTypes.signedInt;
  EXPECT_TRUE(checkRedeclaration(&specifiers, &declarator));
  EXPECT_EQ(messageIds(), (std::vector<std::string>{"KJT0281", "KJT0142", "KJT0145"}));
  EXPECT_STREQ(diagnostics.messageTable[0].insert, "d");
  EXPECT_EQ(diagnostics.messageTable[1].severity, 0);
  EXPECT_EQ(earlier->type.code, TC_ERROR);
  EXPECT_EQ(declarator.value.type.code, TC_ERROR);
  popScope(SCOPE_BLOCK);
}

// One earlier declaration, one new one and the outcome. When the function flags are set, the
// listed types are replaced by a function that returns int.
struct MergeCase {
  const char* what;
  bool inBlock;
  bool earlierAtOtherDepth;
  uint8_t storageClass;
  const TypeDesc* earlierType;  // none: no type yet
  const TypeDesc* newType;
  bool earlierIsFunction, newIsFunction;
  bool diagnosed;
  size_t messageCount;
  bool earlierHasLinkage = false;  // an extern or function declared in the block
};

TEST_F(RedeclarationTest, CompatibleRedeclarationsMergeAndOthersConflict) {
  const TypeDesc& i = sharedTypes.signedInt;
  const TypeDesc& d = sharedTypes.doubleType;
  const TypeDesc& e = sharedTypes.errorType;
  // At file scope matching types merge. Within one block a repeat passes for a function, for an
  // extern whose earlier declaration has linkage, or when the earlier type is already an error. An
  // extern may also match a declaration of an outer scope. A conflict gives three messages.
  const MergeCase cases[] = {
      {"file scope, same type", false, false, 0, &i, &i, false, false, false, 0},
      {"file scope, other type", false, false, 0, &i, &d, false, false, true, 3},
      {"block extern of an outer declaration", true, true, STORAGE_EXTERN, &i, &i, false, false, false, 0},
      {"block extern of an outer one, other type", true, true, STORAGE_EXTERN, &i, &d, false, false, true, 3},
      {"block extern in its own scope", true, false, STORAGE_EXTERN, &i, &i, false, false, true, 3},
      {"extern after a block extern", true, false, STORAGE_EXTERN, &i, &i, false, false, false, 0, true},
      {"extern after a block extern, other type", true, false, STORAGE_EXTERN, &i, &d, false, false, true, 3, true},
      {"object after a block extern", true, false, 0, &i, &i, false, false, true, 3, true},
      {"block scope, new function", true, false, 0, &i, &i, true, true, false, 0},
      {"block scope, earlier error", true, false, 0, &e, &i, false, false, false, 0},
      {"earlier not typed yet", false, false, 0, nullptr, &i, false, false, false, 0},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.what);
    diagnostics.messageCount = 0;
    if (c.inBlock) pushScope(SCOPE_BLOCK);
    // The same record serves every row, so depth, flags and type are all set anew. Inside the
    // block scopeTop is 1, and depth 0 puts the earlier declaration outside it.
    earlier->depth = c.earlierAtOtherDepth ? 0 : scopeTop;
    earlier->flags2 = c.earlierHasLinkage ? DF2_BLOCK_LINKAGE : 0;
    earlier->type = c.earlierType ? *c.earlierType : TypeDesc{};
    declarator.value.type = *c.newType;
    specifiers.value.storageClassCode = c.storageClass;
    if (c.newIsFunction) {
      for (TypeDesc* t : {&earlier->type, &declarator.value.type}) {
        *t = TypeDesc{};
        t->code = TC_FUNCTION;
        t->base = &sharedTypes.signedInt;
      }
    }
    EXPECT_EQ(checkRedeclaration(&specifiers, &declarator), c.diagnosed);
    EXPECT_EQ(diagnostics.messageCount, c.messageCount);
    if (c.diagnosed) {
      EXPECT_EQ(earlier->type.code, TC_ERROR);
      EXPECT_EQ(declarator.value.type.code, TC_ERROR);
    }
    if (c.inBlock) popScope(SCOPE_BLOCK);
  }
}

// Turns int d() against double d() into two functions with an error result, so that the name can
// still be treated as a function afterwards.
TEST_F(RedeclarationTest, ConflictingFunctionKeepsItsKindWithAnErrorResult) {
  earlier->type.code = TC_FUNCTION;
  earlier->type.base = &sharedTypes.signedInt;
  declarator.value.type.code = TC_FUNCTION;
  declarator.value.type.base = &sharedTypes.doubleType;
  EXPECT_TRUE(checkRedeclaration(&specifiers, &declarator));
  EXPECT_EQ(messageIds(), (std::vector<std::string>{"KJT0281", "KJT0142", "KJT0145"}));
  EXPECT_EQ(earlier->type.code, TC_FUNCTION);
  EXPECT_EQ(earlier->type.base, &sharedTypes.errorType);
  EXPECT_EQ(declarator.value.type.code, TC_FUNCTION);
  EXPECT_EQ(declarator.value.type.base, &sharedTypes.errorType);

  // A later object of the name: no second report, but the new declaration is an error.
  diagnostics.messageCount = 0;
  // The error result left on the earlier function keeps this conflict silent; still the call
  // returns true and makes the new type an error.
  declarator.value.type = sharedTypes.signedInt;
  EXPECT_TRUE(checkRedeclaration(&specifiers, &declarator));
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(declarator.value.type.code, TC_ERROR);
  EXPECT_EQ(earlier->type.code, TC_FUNCTION);
}

class ScopeDeathTest : public ScopeTest {
 protected:
  void SetUp() override {
    ScopeTest::SetUp();
    // This style runs the test binary again for the child process instead of going on from a bare
    // fork, so the child goes through the set-up itself.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

TEST_F(ScopeDeathTest, ClosingWithNoScopeOpenIsAnInternalError) {
  // No scope has been pushed, so scopeTop is 0 and there is nothing above the file scope to close.
  EXPECT_INTERNAL_ERROR(popScope(SCOPE_BLOCK), "popScope");
}

}  // namespace
