// The symbol table: names by calling convention and built-in recognition, labels and
// temporaries with the shared name counter, the end of the symbol stream.
#include "model/symbol_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "model/compilation_state.h"
#include "model/frame_layout.h"
#include "model/module_tables.h"
#include "model/static_data.h"
#include "reader/reader_test_support.h"
#include "wcode_format.h"

namespace {

// The statement runs in a child process, so what it defines does not reach later lines of the
// test. dup2 sends standard output to standard error, the only stream that the death test matches.
#define EXPECT_INVALID_WCODE(statement) \
  EXPECT_EXIT((dup2(2, 1), statement), testing::ExitedWithCode(16), "KJT4005")

// The rows of the built-in table that these tests name.
int fakeFindBuiltin(const char* name) {
  if (std::strcmp(name, "__parmdwords") == 0) return 12;
  if (std::strcmp(name, "__strcpy") == 0) return 20;
  return 0;
}

// Each test starts from freshly set up tables with the fake built-in lookup in place. SetUp can
// also be called inside a test to start over between cases. TearDown removes only the hooks, so
// that no later test calls the fake by accident.
class SymbolTableTest : public testing::Test {
 protected:
  void SetUp() override {
    resetReaderFloors();
    initSymbolTables();
    symbolTableHooks.findBuiltin = fakeFindBuiltin;
  }
  void TearDown() override { symbolTableHooks = SymbolTableHooks{}; }

  // Makes a signed data symbol; for an automatic, related is the number of the procedure that owns
  // it.
  SymbolEntry* define(int number, const char* name, uint8_t storageClass, uint32_t size = 4,
                      uint32_t flags = SYM_SYMBOL, int related = 0) {
    return defineTestSymbol(number, name, storageClass, WDT_SIGNED, size, flags, related);
  }
  // A procedure takes two steps, as in the stream: the definition gives the name, then the storage
  // record gives the linkage that decorates it. Type number 0 means no type entry, and the nesting
  // level is 1.
  SymbolEntry* procedure(int number, const char* name, uint8_t linkage, uint32_t flags = SYM_SYMBOL,
                         uint8_t storageClass = STORAGE_EXTERNAL_DEFINITION) {
    SymbolEntry* p = define(number, name, storageClass, 0, flags);
    defineSymbolStorage(p, 0, 1, linkage, 1, 0);
    return p;
  }
};

// The same source name is defined under numbers 1 to 5, so the results differ by linkage alone: 9
// and 7 put a character in front, 8 changes to upper case, 1 and 4 leave the name. definedName has
// to stay f throughout.
TEST_F(SymbolTableTest, NamesAreDecoratedByTheirLinkage) {
  struct Case {
    uint8_t linkage;
    const char* name;
  } cases[] = {{9, "@f"}, {8, "F"}, {7, "_f"}, {1, "f"}, {4, "f"}};
  int number = 1;
  for (const Case& c : cases) {
    SymbolEntry* f = procedure(number++, "f", c.linkage);
    EXPECT_STREQ(f->name, c.name);
    EXPECT_STREQ(f->definedName, "f");
    EXPECT_EQ(f->linkage, c.linkage);
    EXPECT_EQ(f->codeIndex, -1);
    EXPECT_EQ(f->alignment, 4);
  }
}

// At level 0 __strcpy becomes an ordinary external reference without its two underscores although
// the lookup knows it, while __alloca and __parmdwords stay built in. From level 1 the lookup
// decides: __strcpy is built in, and __nosuch becomes a reference that keeps its full name.
TEST_F(SymbolTableTest, BuiltInCandidatesByLevel) {
  struct Case {
    uint8_t level;
    const char* defined;
    const char* name;
    uint8_t storageClass;
    uint8_t linkage;
    int row;
  } cases[] = {
      {0, "__alloca", "__alloca", STORAGE_BUILTIN, LINKAGE_BUILTIN_CODE, 0},
      {0, "__parmdwords", "__parmdwords", STORAGE_BUILTIN, LINKAGE_BUILTIN_CODE, 12},
      {0, "__strcpy", "strcpy", STORAGE_EXTERNAL_REFERENCE, LINKAGE_CODE_OPTLINK, 0},
      {0, "__nosuch", "nosuch", STORAGE_EXTERNAL_REFERENCE, LINKAGE_CODE_OPTLINK, 0},
      {1, "__strcpy", "__strcpy", STORAGE_BUILTIN, LINKAGE_BUILTIN_CODE, 20},
      {1, "__nosuch", "__nosuch", STORAGE_EXTERNAL_REFERENCE, LINKAGE_CODE_OPTLINK, 0},
      {3, "__alloca", "__alloca", STORAGE_BUILTIN, LINKAGE_BUILTIN_CODE, 0},
      // A candidate's linkage is not that of its storage record: no decoration.
      {1, "setjmp", "setjmp", STORAGE_EXTERNAL_REFERENCE, LINKAGE_CODE_OPTLINK, 0},
  };
  int number = 1;
  for (const Case& c : cases) {
    optLevel = c.level;
    // Linkage 7 would put an underscore in front of an ordinary procedure, so a name without one
    // shows that the candidate was handled apart.
    SymbolEntry* s = procedure(number++, c.defined, 7, SYM_SYMBOL | SYM_BUILTIN, STORAGE_EXTERNAL_REFERENCE);
    SCOPED_TRACE(std::string(c.defined) + " at level " + std::to_string(c.level));
    EXPECT_STREQ(s->name, c.name);
    EXPECT_EQ(s->storageClass, c.storageClass);
    EXPECT_EQ(s->linkage, c.linkage);
    // For a built-in procedure callCount holds the row that the lookup gave, 12 or 20 here.
    // __alloca is built in with row 0, so a row of 0 alone does not mean an ordinary procedure.
    EXPECT_EQ(s->callCount, c.row);
    // The flag must be gone from a candidate that ends up as an ordinary reference.
    EXPECT_EQ(s->symbolFlags & SYM_BUILTIN, c.linkage == LINKAGE_BUILTIN_CODE ? SYM_BUILTIN : 0u);
    EXPECT_EQ(s->procFlags, std::strcmp(c.defined, "setjmp") == 0 ? PROC_SETJMP : 0);
  }
}

TEST_F(SymbolTableTest, WithoutTheTableOnlyTheTwoAlwaysBuiltInsAre) {
  // Without a lookup function __parmdwords still becomes built in. __strcpy falls back to an
  // ordinary procedure and, at level 2, keeps its underscores.
  symbolTableHooks.findBuiltin = nullptr;
  optLevel = 2;
  EXPECT_EQ(procedure(1, "__parmdwords", 1, SYM_SYMBOL | SYM_BUILTIN)->linkage, LINKAGE_BUILTIN_CODE);
  SymbolEntry* strcpy = procedure(2, "__strcpy", 1, SYM_SYMBOL | SYM_BUILTIN);
  EXPECT_EQ(strcpy->linkage, LINKAGE_CODE_OPTLINK);
  EXPECT_STREQ(strcpy->name, "__strcpy");
}

TEST_F(SymbolTableTest, TemporariesBelowLevel3ArePlacedAtOnceAtLevel3Bucketed) {
  optLevel = 2;
  SymbolEntry* f = procedure(1, "f", 1);
  // Three temporaries of 2 bytes fill 6 bytes. The next one needs 4 more, which makes 10, rounded
  // up to 12 for its alignment; hence the offset -12.
  for (int i = 0; i < 3; ++i) newTemporary(WDT_SIGNED, 2, f);
  ASSERT_EQ(f->tempFrameSize, 6u);
  SymbolEntry* t = newTemporary(WDT_SIGNED, 4, f);
  EXPECT_EQ(t->offset, -12);
  EXPECT_EQ(f->tempFrameSize, 12u);
  EXPECT_EQ(t->alignment, 4);
  EXPECT_EQ(t->storageClass, STORAGE_AUTOMATIC);
  EXPECT_EQ(t->symbolFlags, SYM_TEMPORARY | SYM_SYMBOL);
  EXPECT_EQ(t->related, f);
  EXPECT_EQ(newTemporary(WDT_SIGNED, 3, f)->alignment, 3);  // a size the types do not name

  optLevel = 3;
  SymbolEntry* g = procedure(2, "g", 1);
  // At level 3 a temporary only waits in a bucket, and the frame does not grow before layoutFrame.
  // The 6-byte structure is aligned to 8, which is 1 << 3, so it is found in bucket 3.
  SymbolEntry* six = newTemporary(WDT_STRUCTURE, 6, g);
  EXPECT_EQ(six->alignment, 8);
  EXPECT_FALSE(six->placed);
  EXPECT_EQ(g->tempFrameSize, 0u);
  ASSERT_NE(g->framePacking, nullptr);
  EXPECT_EQ(g->framePacking->buckets[3], six);
  EXPECT_EQ(symbolTable.largestAlignment, 8);
  layoutFrame(g);
  SymbolEntry* late = newTemporary(WDT_SIGNED, 4, g);  // after layout: placed at once
  EXPECT_TRUE(late->placed);
}

TEST_F(SymbolTableTest, LabelsAndTemporariesShareTheNameCounter) {
  SymbolEntry* f = procedure(1, "f", 1);
  // The counter runs on across both kinds of name: 0 and 2 go to labels, 1 to a temporary. A label
  // with a number is called FELB instead of BLBL, yet its suffix is the counter, 3, and not its
  // number, 5.
  EXPECT_STREQ(newLabel(0, 17)->name, "BLBL0");
  EXPECT_STREQ(newTemporary(WDT_SIGNED, 4, f)->name, "@YRP1");
  EXPECT_STREQ(newLabel(0, 17)->name, "BLBL2");
  SymbolEntry* numbered = newLabel(5, 1);
  EXPECT_STREQ(numbered->name, "FELB3");
  EXPECT_EQ(numbered->dataType, WDT_LABEL);
  // A label that static data addresses has a name of its own counter: the DD that names
  // it assembles, and no number of the shared counter is taken.
  EXPECT_STREQ(newLabel(6, 20)->name, "DLBL0");
  EXPECT_STREQ(newTemporarySymbol(f)->name, "@YRP4");
}

// A procedure's labels go back when it is released and are made again for the next one;
// those of a procedure that waits stay with it, and a kept label or one of the module's
// is never made again.
TEST_F(SymbolTableTest, LabelsLiveWithTheirProcedure) {
  // The counter gives these labels 0 to 2 in turn, then 3 to compiled and 4 to again. The names
  // checked below therefore show which labels were left alone and which were made anew.
  SymbolEntry* waiting = newLabel(0, 17);
  SymbolEntry* kept = newLabel(3, 1);
  kept->labelKept = 1;
  SymbolEntry* lasting = newModuleLabel(0, 1);
  // Taking the labels empties the current list, so the release below reaches only the label made
  // after it.
  SymbolEntry* deferred = takeProcedureLabels();
  EXPECT_EQ(symbolTable.labelList, nullptr);

  SymbolEntry* compiled = newLabel(0, 17);
  releaseProcedureLabels();
  EXPECT_EQ(symbolTable.labelList, nullptr);
  restoreProcedureLabels(deferred);
  SymbolEntry* again = newLabel(4, 1);
  // The released entry is used again, while the restored label of the waiting procedure is not.
  EXPECT_EQ(again, compiled);
  EXPECT_STREQ(again->name, "FELB4");
  // The exact value shows that nothing of the former kind 17 is left in the entry.
  EXPECT_EQ(again->attribute1, 1 << 16);
  EXPECT_STREQ(waiting->name, "BLBL0");

  releaseProcedureLabels();
  // Two entries are free after the second release, and either may come first. Neither new label
  // may be the kept one or the module's.
  SymbolEntry* made[2] = {newLabel(0, 17), newLabel(0, 17)};
  for (SymbolEntry* label : made) EXPECT_TRUE(label == waiting || label == again);
  EXPECT_STREQ(kept->name, "FELB1");
  EXPECT_STREQ(lasting->name, "BLBL2");
}

// The counter goes on past 65,535, so that the names of a large unit stay unique; below it
// the names are as before.
TEST_F(SymbolTableTest, GeneratedNamesGoOnPastSixteenBits) {
  // Set to the last 16-bit value, so that the second label would be called BLBL0 if the counter
  // wrapped.
  symbolTable.generatedNameCounter = 65535;
  EXPECT_STREQ(newLabel(0, 17)->name, "BLBL65535");
  EXPECT_STREQ(newLabel(0, 17)->name, "BLBL65536");
}

TEST_F(SymbolTableTest, AnAddressTakenOrVolatileAutomaticKeepsItsProcedureFromTailCalls) {
  SymbolEntry* f = procedure(1, "f", 1);
  SymbolEntry* g = procedure(2, "g", 1);
  // Symbol 3 belongs to f and is volatile; symbol 4 belongs to g and is plain. Only f may lose its
  // tail calls.
  define(3, "x", STORAGE_AUTOMATIC, 4, SYM_SYMBOL | SYM_VOLATILE, 1);
  define(4, "y", STORAGE_AUTOMATIC, 4, SYM_SYMBOL, 2);
  EXPECT_EQ(f->procFlags & PROC_NO_TAIL_CALLS, PROC_NO_TAIL_CALLS);
  EXPECT_EQ(g->procFlags & PROC_NO_TAIL_CALLS, 0);
  // An empty name counts as none, and the symbol's number makes the replacement.
  EXPECT_STREQ(define(5, "", STORAGE_AUTOMATIC, 4, SYM_SYMBOL, 2)->name, "_UNNAMED5");
}

TEST_F(SymbolTableTest, SixteenBitProceduresGetThunksInTheirSegments) {
  // The 16-bit procedure gives its decorated name to the thunk and itself gets a dot in front: f
  // is _f for its callers and ._f for its own code.
  SymbolEntry* f = procedure(1, "f", LINKAGE_CODE_FAR16_CDECL);
  SymbolEntry* g = procedure(2, "g", LINKAGE_CODE_FAR16_PASCAL);
  SymbolEntry* h = procedure(3, "h", LINKAGE_CODE_OPTLINK);
  finishModuleSymbols();
  ASSERT_NE(f->thunk, nullptr);
  EXPECT_STREQ(f->name, "._f");
  EXPECT_STREQ(f->thunk->name, "_f");
  EXPECT_EQ(f->thunk->storageClass, STORAGE_THUNK);
  EXPECT_EQ(f->thunk->linkage, LINKAGE_CODE_FAR16_CDECL);
  EXPECT_EQ(f->thunk->offset, 0);
  // Each thunk takes 9 bytes, so the second starts at 9 and the shared segment ends at 18. The
  // segment is named after the first procedure in it.
  EXPECT_EQ(g->thunk->offset, 9);
  EXPECT_STREQ(g->name, ".G");
  ASSERT_EQ(symbolTable.thunkSegments.count, 1);
  EXPECT_STREQ(symbolTable.thunkSegments.segments[0].name, "SEG16T__f");
  EXPECT_EQ(symbolTable.thunkSegments.segments[0].size, 18u);
  EXPECT_EQ(h->thunk, nullptr);
  // Only h, which needs no thunk, is in this list.
  ASSERT_EQ(symbolLists[LIST_DEFINED_PROCEDURES].count, 1);
  EXPECT_EQ(symbolLists[LIST_DEFINED_PROCEDURES].items[0], h);
  EXPECT_EQ(h->externalIndex, 2);
}

// Compares the final name, so the text must include any decoration.
bool hasExternal(const char* name) {
  const SymbolList& list = symbolLists[LIST_EXTERNAL_REFERENCES];
  for (int32_t i = 0; i < list.count; ++i)
    if (std::strcmp(list.items[i]->name, name) == 0) return true;
  return false;
}

TEST_F(SymbolTableTest, TheSelectorConversionsComeWithSixteenBitUseOrTheOptions) {
  struct Case {
    int z, R;
    // The conversions are expected unless z is 1, R is 0 and no 16-bit linkage is in use; the
    // second row is the only one that meets all three.
    uint8_t calledLinkage;
    bool expected;
  } cases[] = {{0, 0, 1, true}, {1, 0, 1, false}, {1, 1, 1, true}, {1, 0, LINKAGE_CODE_FAR16_FASTCALL, true}};
  for (const Case& c : cases) {
    // Starts over for each case, since externals entered by an earlier case would otherwise
    // satisfy the check.
    SetUp();
    optionValues[OPTION_GR] = c.z;
    optionValues[OPTION_SEGMENT16_CONVERSIONS] = c.R;
    procedure(1, "e", c.calledLinkage, SYM_SYMBOL, STORAGE_EXTERNAL_REFERENCE);
    finishModuleSymbols();
    SCOPED_TRACE(testing::Message() << "z=" << c.z << " R=" << c.R << " linkage=" << int(c.calledLinkage));
    EXPECT_EQ(hasExternal("_DosFlatToSel"), c.expected);
    EXPECT_EQ(hasExternal("_DosSelToFlat"), c.expected);
    EXPECT_FALSE(hasExternal("_ProfileHook32"));
  }
  SetUp();
  optionValues[OPTION_GR] = 1;
  optionValues[OPTION_PROFILING_HOOKS] = 1;
  finishModuleSymbols();
  EXPECT_TRUE(hasExternal("_ProfileHook32"));
  EXPECT_TRUE(hasExternal("_ProfileHook16"));
}

TEST_F(SymbolTableTest, DataIsPreparedByStorageClass) {
  optLevel = 2;
  std::memcpy(commandLineState.sourceNameStem, "unit", 4);
  commandLineState.sourceNameStemLength = 4;
  SymbolEntry* f = procedure(1, "f", 1);
  // The 2-byte local takes offset -2. The 12-byte one then ends at 14, rounded up to 16, which
  // gives -16 and a frame of 16 bytes.
  SymbolEntry* local = define(2, "x", STORAGE_AUTOMATIC, 2, SYM_SYMBOL, 1);
  SymbolEntry* big = define(3, "big", STORAGE_AUTOMATIC, 12, SYM_SYMBOL, 1);
  SymbolEntry* pub = define(4, "p", STORAGE_PUBLIC);
  // Static data is laid out with alignment: 1 byte at 0, then 8 bytes at 4, for a total of 12. The
  // name @5s is made of the symbol's number and its own name.
  SymbolEntry* s1 = define(5, "s", STORAGE_STATIC, 1);
  SymbolEntry* s2 = define(6, "t", STORAGE_STATIC, 8);
  // 0xFFF0 bytes and 16 more would come to exactly 65536, and the second item still has to open a
  // segment of its own. Its definitionValue 1 is the index of that segment.
  SymbolEntry* far1 = define(7, "a", STORAGE_PUBLIC, 0xFFF0, SYM_SYMBOL | SYM_SEG16);
  SymbolEntry* far2 = define(8, "b", STORAGE_PUBLIC, 16, SYM_SYMBOL | SYM_SEG16);
  // Without SYM_SYMBOL in its flags the symbol must not get an external index.
  SymbolEntry* noStorage = define(9, "n", STORAGE_PUBLIC, 4, 0);
  finishModuleSymbols();
  EXPECT_EQ(local->offset, -2);
  EXPECT_EQ(big->offset, -16);
  EXPECT_EQ(f->tempFrameSize, 16u);
  EXPECT_EQ(pub->externalIndex, 2);
  EXPECT_STREQ(s1->name, "@5s");
  EXPECT_EQ(s1->offset, 0);
  EXPECT_EQ(s2->offset, 4);
  EXPECT_EQ(symbolTable.uninitialisedDataSize, 12u);
  ASSERT_EQ(symbolTable.dataSegments16.count, 2);
  EXPECT_STREQ(symbolTable.dataSegments16.segments[0].name, "SEG16_unit0");
  EXPECT_STREQ(symbolTable.dataSegments16.segments[1].name, "SEG16_unit1");
  EXPECT_EQ(far2->definitionValue, 1);
  EXPECT_EQ(far1->offset, 0);
  EXPECT_EQ(noStorage->externalIndex, 0);
  EXPECT_TRUE(hasExternal("_DosFlatToSel"));
}

TEST_F(SymbolTableTest, ItemsOfNamedSegmentsKeepTheirPlaceInTheirTable) {
  // The three names share the numbers 1 to 3, but each kind counts its own: CODEA is the first
  // code segment and CODEB the second.
  defineSegmentName(1, SegmentKind::Data, "DSEG", 4);
  defineSegmentName(2, SegmentKind::Code, "CODEA", 5);
  defineSegmentName(3, SegmentKind::Code, "CODEB", 5);
  SymbolDefinition d{};
  d.name = "f";
  d.nameLength = 1;
  d.size = 4;
  d.flags = SYM_SYMBOL;
  struct Case {
    int number;
    uint8_t storageClass;
    uint8_t segment;
  } cases[] = {{1, STORAGE_EXTERNAL_DEFINITION, 3}, {2, STORAGE_THUNK, 2}, {3, STORAGE_PUBLIC, 1}};
  for (const Case& c : cases) {
    d.number = c.number;
    d.storageClass = c.storageClass;
    d.segmentNumber = c.segment;
    defineSymbol(d);
  }
  finishModuleSymbols();
  ASSERT_EQ(symbolLists[LIST_SECOND_PROCEDURES].count, 1);
  EXPECT_EQ(symbolLists[LIST_SECOND_PROCEDURES].items[0], symbolByNumber(1));
  // definitionValue is the 1-based place among the code segments: segment 3 is the second of them,
  // and segment 2 is the first.
  EXPECT_EQ(symbolByNumber(1)->definitionValue, 2);
  EXPECT_EQ(symbolByNumber(2)->definitionValue, 1);
  // Public data of a named segment gets a byte of zero data instead of the data list.
  EXPECT_EQ(symbolByNumber(3)->externalIndex, 0);
  EXPECT_EQ(symbolByNumber(3)->segmentCode, SEG_NAMED);
  EXPECT_EQ(symbolByNumber(3)->placed, 1);
  ASSERT_EQ(namedDataSegments.count, 1);
  EXPECT_STREQ(namedDataSegments.segments[0].name, "DSEG");
}

TEST_F(SymbolTableTest, NumbersThatNoTableHoldsAreRefused) {
  EXPECT_INVALID_WCODE(define(-1, "x", STORAGE_PUBLIC));
  EXPECT_INVALID_WCODE(defineSymbolStorage(define(1, "x", STORAGE_PUBLIC), -3, 0, 0, 0, 0));
  EXPECT_INVALID_WCODE(sizeSymbolTables(DEF_SYMBOL_COUNT, -5));
  EXPECT_INVALID_WCODE(defineTypeEntry(0, "t", 0, 0, 0, 4, WDT_SIGNED, 4));
  EXPECT_INVALID_WCODE(defineNumberListA(-2, nullptr, 0));
  // Defining a part whose container is unknown is accepted, because the container may still come.
  // Only the end of the stream shows that 77 never did. The part is defined outside the macro so
  // that the child process inherits it.
  SymbolDefinition part{};
  part.number = 2;
  part.isPart = true;
  part.related = 77;
  defineSymbol(part);
  EXPECT_INVALID_WCODE(finishModuleSymbols());
}

#define EXPECT_TABLE_LIMIT(statement)                                         \
  EXPECT_EXIT((dup2(2, 1), statement), testing::ExitedWithCode(16),           \
              "^severe error KJT4045: The unit numbers more than 16777216 symbols, type entries or labels")

// A number past the tables is the code generator's limit, not W-code that is not valid:
// the front end numbers every type it derives, 25005000 of them for 5,000 nested function
// declarators.
TEST_F(SymbolTableTest, NumbersPastTheTablesAreTheLimitOfTheCodeGenerator) {
  EXPECT_TABLE_LIMIT(sizeSymbolTables(DEF_TYPE_ENTRY_COUNT, 25005000));
  // One more than the 16777216 that the message names, so this is the smallest count to be
  // refused.
  EXPECT_TABLE_LIMIT(sizeSymbolTables(DEF_LABEL_COUNT, (1 << 24) + 1));
  EXPECT_TABLE_LIMIT(define(1 << 30, "x", STORAGE_PUBLIC));
  EXPECT_TABLE_LIMIT(defineSymbolStorage(define(1, "x", STORAGE_PUBLIC), 1 << 30, 0, 0, 0, 0));
}

TEST_F(SymbolTableTest, TheLabelTableTakesTheLargestAnnouncedCount) {
  sizeSymbolTables(DEF_LABEL_COUNT, 2000);
  finishModuleSymbols();
  EXPECT_NE(procedureLabel(2000, 1), nullptr);
  // With a label base of 0, the capacity itself is the first number past the table, and the answer
  // is null instead of an error.
  EXPECT_EQ(procedureLabel(symbolTable.labelCapacity, 1), nullptr);
  sizeSymbolTables(DEF_LABEL_COUNT, 3000);  // a later procedure's count
  EXPECT_NE(procedureLabel(3000, 1), nullptr);
  clearSymbolSlots();
  // Read straight from the table, because procedureLabel would make a new label in the empty slot.
  EXPECT_EQ(symbolTable.labels[3000], nullptr);
}

}  // namespace
