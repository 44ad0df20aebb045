#include "parser/function_definitions.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "model/declarations.h"
#include "model/function_definitions.h"
#include "parser/parser_test_support.h"
#include "wcode_format.h"
#include "wcodegen/symbols.h"
#include "wcodegen/wcode_lists.h"
#include "wcode_text.h"

namespace {

using Reports = std::vector<std::string>;

class FunctionDefinitionTest : public ParserFixture {
 protected:
  void SetUp() override {
    ParserFixture::SetUp();
    defaults = optionRecord;
  }
  // Only these checks, on top of the options the test started with.
  void withChecks(std::initializer_list<OptionSwitch> checks) {
    optionRecord = defaults;
    optionRecord.setByte(OB_CHECKING_IN_FORCE, 1);
    for (OptionSwitch s : checks) optionRecord.setByte(s, 1);
  }
  void TearDown() override {
    optionRecord = defaults;
    ParserFixture::TearDown();
  }
  OptionRecord defaults;
};

// What the definition actions report, each at its own place.
TEST_F(FunctionDefinitionTest, DefinitionsThatCannotBeMadeAreReported) {
  struct Case {
    const char* text;
    Reports expected;
  } cases[] = {
      {"int x {}", {"30 KJT0187 @1:5"}},
      {"int x { return 1; }", {"30 KJT0187 @1:5"}},  // a return in it has no result type
      {"long main(void) {}", {"30 KJT0189 @1:6"}},
      {"int f(a) int b; {}", {"30 KJT0329 b\1f @1:14"}},
      {"int f(void) int a; {}", {"30 KJT0330 f @1:5"}},
      {"int f(int x) int a; {}", {"30 KJT0337 @1:14"}},
      {"int f(p) int p(int); {}", {"30 KJT0325 @1:14"}},
      {"int f(void) {} int f(void) {}", {"30 KJT0179 f @1:20"}},
      {"int f(int); int f() {}", {"30 KJT0320 @1:17"}},
      {"int f(int) {}", {"30 KJT0333 f @1:5"}},
      {"int _Far16 _Fastcall f(void) {}", {"30 KJT0644 @1:5"}},
      {"int _Far16 _Cdecl f(struct S s) {}", {"30 KJT0651 @1:5", "30 KJT0044 @1:0"}},
      // Sound definitions of every shape: no message.
      {"int f(int a, char b) { a = b; }", {}},
      {"f(a, b) float a; int b; { a = b; }", {}},
      {"f(a, b, c) int a, b; double c; { c = a; }", {}},
      {"int f(int); int f(a) int a; { a = 1; }", {}},
  };
  for (const Case& c : cases) {
    parse(c.text);
    EXPECT_EQ(reported(), c.expected) << c.text;
  }
}

TEST_F(FunctionDefinitionTest, OptionalChecksOfDefinitions) {
  struct Case {
    const char* text;
    OptionSwitch check;
    Reports expected;
  } cases[] = {
      {"void main(void) {}", OPT_Kb, {"10 KJT0828 @1:6"}},
      {"int main(void) {}", OPT_Kb, {"10 KJT0833 @1:17"}},
      {"int f(int a) { a = 1; }", OPT_Kb, {"10 KJT0833 @1:23"}},
      {"void f(void) { }", OPT_Kb, {}},
      // The parameters close with the function's scope.
      {"int f(int a, int b) { a = 1; }", OPT_Kp, {"10 KJT0800 b @1:0"}},
      {"int g(c) int c; { }", OPT_Kp, {"10 KJT0800 c @1:0"}},
      // External names are cut to 8 characters here.
      {"void abcdefghij(void) { }", OPT_Kr, {"10 KJT0244 abcdefghij\1abcdefgh @1:6"}},
      {"void abcdefghij(void); void abcdefghij(void) { }", OPT_Kr, {"10 KJT0244 abcdefghij\1abcdefgh @1:29"}},
  };
  for (const Case& c : cases) {
    prepare(c.text);
    withChecks({c.check});
    optionRecord.setU16(OB_EXTERN_LENGTH, 8);
    parse();
    EXPECT_EQ(reported(), c.expected) << c.text;
  }
}

// Defining main marks the unit, whichever form its definition takes; declaring it does not.
TEST_F(FunctionDefinitionTest, DefiningMainMarksTheUnit) {
  struct Case {
    const char* text;
    bool mainDefined;
  } cases[] = {
      {"int main(void) {}", true},
      {"int main(argc, argv) int argc; char **argv; { argc = 1; }", true},
      {"main() {}", true},
      {"int main(void); int f(void) {}", false},
  };
  for (const Case& c : cases) {
    parse(c.text);
    EXPECT_EQ(reported(), Reports{}) << c.text;
    EXPECT_EQ(frontEnd.mainDefined, c.mainDefined) << c.text;
  }
}

// __FUNCTION__ is the name of the function whose definition it stands in, and the empty
// string outside a definition; a dimension of -1 would report it otherwise.
TEST_F(FunctionDefinitionTest, FunctionNameMacroNamesTheFunctionBeingDefined) {
  parse("char before[sizeof __FUNCTION__ == 1 ? 1 : -1];\n"
        "int first(void) { char a[sizeof __FUNCTION__ == 6 ? 1 : -1]; a[0] = 0; return 0; }\n"
        "char between[sizeof __FUNCTION__ == 1 ? 1 : -1];\n"
        "int f2(p) int p; { char b[sizeof __FUNCTION__ == 3 ? 1 : -1]; b[0] = 0; return p; }\n"
        "char after[sizeof __FUNCTION__ == 1 ? 1 : -1];\n");
  EXPECT_EQ(reported(), Reports{});
}

// The parameters are names of the body, and only of the body.
TEST_F(FunctionDefinitionTest, ParametersAreVisibleInTheBodyOnly) {
  parse("int f(int a) { a = 1; } f2(b) char b; { b = 1; } int g(void) { a = 1; }");
  EXPECT_EQ(reported(), (Reports{"30 KJT0041 a @1:64"}));
  EXPECT_EQ(scopeTop, 0);
  EXPECT_EQ(currentFunctionDecl, nullptr);
}

// Parameter lists nested deeper than the scope stack's first capacity: the stack grows
// while they are open, and the body still sees the outer parameter.
TEST_F(FunctionDefinitionTest, DeeplyNestedParameterListsGrowTheScopeStack) {
  const int depth = 3 * int(initialScopeCapacity);
  std::string inner = "int";
  for (int i = 0; i < depth; ++i) inner = "int (*)(" + inner + ")";
  parse("int f(int (*g)(" + inner + "), int a) { a = 1; }");
  EXPECT_EQ(reported(), Reports{});
  EXPECT_EQ(scopeTop, 0);
  EXPECT_GE(scopes.scopeCapacity, uint32_t(depth));
}

// A procedure's DEF 8 count is its records from ENT to END, and DEF 7 its highest label;
// the exit label is always label 1.
TEST_F(FunctionDefinitionTest, ProcedureKeepsItsRecordCountAndHighestLabel) {
  parse("int f(int a, int b) { a = b; } int main(void) {}");
  EXPECT_EQ(reported(), Reports{});
  const char* names[] = {"f", "main"};
  // f: ENT, 2 PSTR, LEX, LOC, LOD, STR, LOC, LAB, RET, END; main adds LDC, RSTR, UJP.
  const int32_t counts[] = {11, 9};
  for (int i = 0; i < 2; ++i) {
    DeclRecord* d = nullptr;
    for (DeclRecord* r = declarations.firstDeclRecord; r; r = NEXTDR(r))
      if (r->name && std::string(r->name) == names[i] && r->type.code == TC_FUNCTION) d = r;
    ASSERT_NE(d, nullptr) << names[i];
    EXPECT_EQ(d->procedureRecordCount, counts[i]) << names[i];
    EXPECT_EQ(d->highestLabel, 1) << names[i];
  }
  EXPECT_EQ(exitLabel, 1);
}

// A parameter whose type is a struct without body cannot be received: the prologue
// stops there, without LEX and without an exit label, and the unit has an error.
TEST_F(FunctionDefinitionTest, IncompleteParameterEndsThePrologue) {
  prepare("");
  DeclRecord* function = newDeclRecord();
  function->name = "f";
  function->type.code = TC_FUNCTION;
  function->type.flags = TF_PROTOTYPE;
  function->wcodeSymbol = 60;
  DeclRecord* params[3];
  for (DeclRecord*& p : params) {
    p = newDeclRecord();
    p->name = "p";
    p->type = sharedTypes.signedInt;
    p->storageKind = STORAGE_PARAMETER;
  }
  params[1]->type.code = TC_STRUCT_TAG;
  params[0]->nextParameter = params[1];
  params[1]->nextParameter = params[2];
  ParseEntry entry;
  entry.value.decl = function;
  entry.value.type = function->type;
  entry.value.type.firstParameter = params[0];
  labelCounter = 1;
  exitLabel = 0;
  startFunctionStorage();
  diagnostics.queueObserver = &observe;
  emitFunctionPrologue(&entry);
  std::vector<uint8_t> opcodes;
  WcodeListNode* n = entry.value.code;
  do {
    opcodes.push_back(n->record[2]);
    n = n->next;
  } while (n != entry.value.code);
  freeWcodeList(entry.value.code);
  EXPECT_EQ(opcodes, (std::vector<uint8_t>{OP_ENT, OP_PSTR}));
  EXPECT_EQ(exitLabel, 0);
  EXPECT_EQ(labelCounter, 1);
  EXPECT_EQ(params[1]->type.code, TC_ERROR);
  EXPECT_EQ(params[2]->wcodeSymbol, 0);
  EXPECT_EQ(reported(), (Reports{"30 KJT0044 @1:0"}));
  EXPECT_EQ(diagnostics.severityCounts[3], 1);
}

}  // namespace

namespace {

std::vector<uint8_t> caughtStreams[3];
void catchStreams(int stream, const uint8_t* bytes, uint32_t length) {
  caughtStreams[stream].insert(caughtStreams[stream].end(), bytes, bytes + length);
}

// DEF 9 to 13: the counts of the debug records.
bool isDebugCount(const std::string& record) {
  for (const char* kind : {"a=9 ", "a=10 ", "a=11 ", "a=12 ", "a=13 "})
    if (record.rfind(std::string("DEF FmtInt3 ") + kind, 0) == 0) return true;
  return false;
}

// The debug records of a stream's dump, without their offsets.
std::string debugRecordLines(int stream) {
  static const char* const ops[] = {" DEF ", " PRIM ", " ARRY ", " PTR ", " TDEF ", " ENUM ", " ECON ", " REC ",
                                    " VREC ", " RMEM ", " ENDR ", " FUNC ", " VFPAR ", " TAG ", " TEST ",
                                    " ENDP ", " BSCP ", " ESCP "};
  std::string dump, kept;
  dumpWcodeStream("s", caughtStreams[stream], &dump);
  std::istringstream lines(dump);
  for (std::string line; std::getline(lines, line);)
    for (const char* op : ops)
      if (size_t at = line.find(op); at != std::string::npos && line.find_first_not_of("0123456789") == at) {
        if (std::string(op) != " DEF " || isDebugCount(line.substr(at + 1))) kept += line.substr(at + 1) + "\n";
        break;
      }
  return kept;
}

}  // namespace

TEST_F(FunctionDefinitionTest, DebugSymbolsAndTypesAreDescribed) {
  prepare("typedef int T; T t; int a[10]; struct B { int x : 5; int y : 3; } b; enum E { A, Z = 5 } en;\n"
          "int p(int x, char *); int e(); int v(void);\n"
          "static int f(int q) { { int inner; inner = q; } { } return p(q, 0) + e() + v(); }\n");
  for (size_t byte : {OB_DEBUG_INFO, OB_DEBUG_SYMBOLS, OB_DEBUG_BLOCK_LINES}) optionRecord.setByte(byte, 1);
  for (auto& s : caughtStreams) s.clear();
  driverImport.defaultLinkage = LINKAGE_OPTLINK;  // as the driver gives it
  wcodeStreamWriter = catchStreams;
  parse();
  wcodeStreamWriter = nullptr;
  driverImport.defaultLinkage = 0;
  EXPECT_EQ(reported(), Reports{});
  // The primary rows take indexes 1 to 13 (int is 5, signed char 1, label 13).
  std::string header = debugRecordLines(HEADER_STREAM);
  EXPECT_NE(header.find("PRIM FmtInt4 a=5 b=5 c=6 d=4\n"), std::string::npos);
  std::string types;
  for (size_t at = 0, end; (end = header.find('\n', at)) != std::string::npos; at = end + 1)
    if (header.compare(at, 5, "PRIM ") != 0) types += header.substr(at, end + 1 - at);
  // f(int), e(), v(void), p(int, char *); the enum; the structure with the fields at
  // bits 0 and 5; int[10]; the typedef, whose index t takes.
  EXPECT_EQ(types,
      "DEF FmtInt3 a=12 b=1 c=22\n"
      "DEF FmtInt3 a=11 b=0 c=17\n"
      "DEF FmtInt3 a=10 b=0 c=1\n"
      "DEF FmtInt3 a=9 b=0 c=0\n"
      "DEF FmtInt3 a=13 b=0 c=3\n"
      "FUNC FmtInt4 a=14 b=5 c=1 d=268435456\n"
      "VFPAR FmtInt3Text a=14 b=5 c=16777248 length=1 text=\"q\"\n"
      "FUNC FmtInt4 a=15 b=5 c=0 d=268435456\n"
      "FUNC FmtInt4 a=16 b=5 c=0 d=0\n"
      "PTR FmtInt2 a=18 b=2\n"
      "FUNC FmtInt4 a=17 b=5 c=2 d=268435456\n"
      "VFPAR FmtInt3Text a=17 b=5 c=16777248 length=1 text=\"x\"\n"
      "VFPAR FmtInt3Text a=17 b=18 c=32 length=0 text=\"\"\n"
      "ENUM FmtInt5 a=19 b=2 c=0 d=5 e=3\n"
      "TAG FmtInt3Text a=19 b=0 c=0 length=1 text=\"E\"\n"
      "ECON FmtInt3Text a=19 b=0 c=0 length=1 text=\"A\"\n"
      "ECON FmtInt3Text a=19 b=0 c=5 length=1 text=\"Z\"\n"
      "REC FmtInt3 a=20 b=1 c=0\n"
      "TAG FmtInt3Text a=20 b=0 c=0 length=1 text=\"B\"\n"
      "RMEM FmtInt4Text a=2 b=33554432 c=5 d=0 length=1 text=\"x\"\n"
      "RMEM FmtInt4Text a=2 b=33554432 c=1283 d=0 length=1 text=\"y\"\n"
      "ENDR FmtInt value=20\n"
      "ARRY FmtInt5 a=21 b=5 c=0 d=9 e=805306368\n"
      "TDEF FmtInt2 a=22 b=5\n"
      "TAG FmtInt3Text a=22 b=0 c=0 length=1 text=\"T\"\n"
      "ENDP FmtInt value=1\n");
  // The symbols of the inner block and of the function's scope as they close; then the
  // file-scope symbols, newest first, which DEF 11 counts (storage classes above 127
  // twice).
  EXPECT_EQ(debugRecordLines(DATA_STREAM),
      "TEST FmtBlockText a=5 b=1 c=16777248 d=0 e=50 f=0 g=-6 h=2 length=5 text=\"inner\"\n"
      "TEST FmtBlockText a=5 b=3 c=16777248 d=0 e=49 f=0 g=2 h=1 length=1 text=\"q\"\n"
      "ENDP FmtInt value=2\n"
      "TEST FmtBlockText a=15 b=128 c=32 d=0 e=53 f=0 g=0 h=0 length=1 text=\"v\"\n"
      "TEST FmtBlockText a=16 b=128 c=268435488 d=0 e=52 f=0 g=0 h=0 length=1 text=\"e\"\n"
      "TEST FmtBlockText a=17 b=128 c=32 d=0 e=51 f=0 g=0 h=0 length=1 text=\"p\"\n"
      "TAG FmtBlockText a=19 b=7 c=96 d=0 e=0 f=0 g=0 h=0 length=1 text=\"E\"\n"
      "TEST FmtBlockText a=19 b=130 c=32 d=0 e=47 f=0 g=0 h=0 length=2 text=\"en\"\n"
      "TAG FmtBlockText a=20 b=7 c=96 d=0 e=0 f=0 g=6 h=0 length=1 text=\"B\"\n"
      "TEST FmtBlockText a=20 b=130 c=32 d=0 e=46 f=0 g=0 h=0 length=1 text=\"b\"\n"
      "TEST FmtBlockText a=21 b=130 c=32 d=0 e=44 f=0 g=0 h=0 length=1 text=\"a\"\n"
      "TEST FmtBlockText a=22 b=4 c=32 d=0 e=0 f=0 g=0 h=0 length=1 text=\"T\"\n"
      "TEST FmtBlockText a=22 b=130 c=16777248 d=0 e=43 f=0 g=0 h=0 length=1 text=\"t\"\n"
      "ENDP FmtInt value=3\n");
  // The defined function's own record, then its scope and those of its two blocks,
  // the empty one included.
  EXPECT_EQ(debugRecordLines(CODE_STREAM),
      "TEST FmtBlockText a=14 b=131 c=32 d=0 e=48 f=0 g=0 h=0 length=1 text=\"f\"\n"
      "BSCP FmtShort2Text a=1 b=1 length=0 text=\"\"\n"
      "BSCP FmtShort2Text a=2 b=2 length=0 text=\"\"\n"
      "ESCP FmtShort2 a=2 b=2\n"
      "BSCP FmtShort2Text a=3 b=2 length=0 text=\"\"\n"
      "ESCP FmtShort2 a=3 b=2\n"
      "ESCP FmtShort2 a=1 b=1\n");
}
