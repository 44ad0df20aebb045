#include "parser/parser_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/parser_test_support.h"
#include "parser/recovery.h"
#include "wcodegen/expression_tree.h"

namespace {

using Reports = std::vector<std::string>;

// The grammar's tests: the trees of statements are built but neither checked nor
// generated, so that the units need no declarations and no operator's code; constant
// expressions are checked, so that array bounds have their values.
class ParserEngineTest : public ParserFixture {
 protected:
  void SetUp() override {
    ParserFixture::SetUp();
    expressionTreeObserver = [](const ExprNode*, uint8_t context) { return context == CtxConstant; };
  }
  void TearDown() override {
    expressionTreeObserver = nullptr;
    ParserFixture::TearDown();
  }
};

TEST_F(ParserEngineTest, ValidUnitsParseWithoutMessages) {
  const char* units[] = {
      "int x;",
      "int a, *b, c[3], (*d)(int, char *), e = 1;",
      "static const unsigned long int v; extern double w;",
      "void f(void) { int x; { int y; { x = y; } } }",
      "int g(int a, char b) { if (a) if (b) a = 1; else a = 2; return a; }",
      "int h(a, b) int a; char b; { while (a) { a--; continue; } do a++; while (a < b); }",
      "void s(int c) { switch (c) { case 1: break; default: ; } L: goto L; }",
      "int t(void) { return sizeof(int) + sizeof t + (int)1.0 + \"x\"[0]; }",
      "int u(void) { int a; a = a = a ? a : a, a; for (;;) ; for (a = 0; a < 1; a++) ; }",
      "struct S { int a : 3; struct S *next; } s; union U { int i; float f; } u;",
      "enum E { A, B = 2, C } e;",
      "int _Optlink o(void); int (* _System p)(int); int _Far16 _Pascal q(char);",
      "int v(int n, ...); long double ld; int q(void) { return __offsetof(struct S, a); }",
  };
  for (const char* text : units) {
    parse(text);
    EXPECT_EQ(reported(), Reports{}) << text;
    EXPECT_EQ(syntaxErrorCount, 0) << text;
  }
}

// Each case ends in a second error that shows where the parse resumed after the
// first one.
TEST_F(ParserEngineTest, SyntaxErrorsAndTheirRecovery) {
  struct Case {
    const char* text;
    Reports expected;
  } cases[] = {
      {"void f(void) { x = 1 2; y z; }",
       {"30 KJT0349 integer constant @1:22", "30 KJT0349 z @1:27"}},
      {"void f(void) { x y; }", {"30 KJT0349 y @1:18"}},
      {"struct s { int a };", {"30 KJT0347 ';'\1',' @1:18"}},
      {"void f(void) { if x) ; }\n\n\n\n\n\n\n\nint g(void) { a b; }",
       {"30 KJT0348 '(' @1:19", "30 KJT0349 b @9:17"}},
      {"int x y; int g(void) { a; b; c; d d; }", {"30 KJT0187 @1:5", "30 KJT0348 '{' @1:7", "30 KJT0349 d @1:35"}},
      {"int x y;", {"30 KJT0187 @1:5", "30 KJT0350 @1:7"}},
      {"void f(void) { x = (1 + ; } int g(void) { a b; }",
       {"30 KJT0350 @1:25", "30 KJT0349 b @1:45"}},
      {"void f(void) {", {"30 KJT0414 @1:0"}},
      {"int x", {"30 KJT0187 @1:5", "30 KJT0414 @1:0"}},
  };
  for (const Case& c : cases) {
    parse(c.text);
    EXPECT_EQ(reported(), c.expected) << c.text;
  }
}

// Messages below severity 40 are dropped for six shifts after a recovery that skipped
// more than one superfluous token.
TEST_F(ParserEngineTest, RecoveryMutesTheNextSixShifts) {
  parse("void f(void) { if x) } a b;");
  EXPECT_EQ(reported(), (Reports{"30 KJT0348 '(' @1:19"}));
  EXPECT_EQ(syntaxErrorCount, 2);
  parse("void f(void) { if x) } int g ( void ) { a b; }");
  EXPECT_EQ(reported(), (Reports{"30 KJT0348 '(' @1:19", "30 KJT0349 b @1:43"}));
}

TEST_F(ParserEngineTest, TheTwentyFirstErrorStopsTheParseSilently) {
  std::string text = "void f(void) {\n";
  for (int i = 0; i < 25; ++i) text += "a b;\n";
  text += "}\n#define M 1\n#define M 2\n";
  parse(text);
  Reports reports = reported();
  ASSERT_EQ(reports.size(), 21u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(reports[size_t(i)], "30 KJT0349 b @" + std::to_string(i + 2) + ":3");
  // The rest of the input is still read: its directives run.
  EXPECT_NE(reports[20].find("KJT04"), std::string::npos) << reports[20];
  EXPECT_EQ(syntaxErrorCount, 21);
}

TEST_F(ParserEngineTest, AnEmptyUnitIsReportedOnlyAtTheAnsiLevel) {
  parse("");
  EXPECT_EQ(reported(), Reports{});
  EXPECT_EQ(parser.parseStackBase, nullptr);
  prepare("\n\n");
  optionRecord.setByte(OB_LANGUAGE_LEVEL, LANG_ANSI);
  parse();
  EXPECT_EQ(reported(), (Reports{"10 KJT0139 @2:0"}));
  EXPECT_EQ(parser.parseStackBase, nullptr);
}

TEST_F(ParserEngineTest, TheStackGrowsForDeepNesting) {
  std::string text = "int f(void) { return ";
  for (int i = 0; i < 300; ++i) text += "(";
  text += "1";
  for (int i = 0; i < 300; ++i) text += ")";
  text += "; }";
  parse(text);
  EXPECT_EQ(reported(), Reports{});
  EXPECT_GT(parser.parseStackSize, 300);
  EXPECT_EQ((parser.parseStackSize - parseStackInitialEntries) % parseStackGrowth, 0);
}

TEST_F(ParserEngineTest, AShiftStartsAFreshValue) {
  parse("int x;");
  ParseEntry& top = *parseTop;
  top.value.parameterCount = 7;
  currentTokenRecord.code = TK_SEMICOLON;
  shiftToken(TK_SEMICOLON);
  EXPECT_EQ(top.value.parameterCount, 0);
  EXPECT_EQ(top.symbol, TK_SEMICOLON);
  EXPECT_EQ(top.firstToken, TK_SEMICOLON);
}

TEST_F(ParserEngineTest, ShiftedConstantsAndStringsCarryTheirValues) {
  parse("int x;");
  ParseEntry& top = *parseTop;
  currentTokenRecord = TokenRecord{};
  currentTokenRecord.code = TK_INTEGER_CONSTANT;
  currentTokenRecord.value.integer = 42;
  currentTokenRecord.type.flags = TF_LVALUE | TF_REGISTER;
  shiftToken(TK_INTEGER_CONSTANT);
  EXPECT_EQ(top.value.constValue.integer, 42);
  EXPECT_EQ(top.value.valueState, VS_CONSTANT);
  EXPECT_EQ(top.value.type.flags, TF_REGISTER);

  static const char text[] = "ab";
  currentTokenRecord = TokenRecord{};
  currentTokenRecord.code = TK_STRING;
  currentTokenRecord.value.text = text;
  currentTokenRecord.literalSize = 3;
  shiftToken(TK_STRING);
  EXPECT_STREQ(top.value.constValue.text, "\"ab");
  EXPECT_EQ(top.value.literalLength, 3);
}

// The specifier actions run as the parser reduces: each forbidden combination is
// reported once, at the specifier that causes it.
TEST_F(ParserEngineTest, SpecifierCombinationsAreCheckedWhileParsing) {
  struct Case {
    const char* text;
    Reports expected;
  } cases[] = {
      {"long float x;", {"30 KJT0268 @1:6"}},
      {"static extern int x;", {"30 KJT0265 @1:8"}},
      {"int unsigned signed x;", {"30 KJT0260 @1:14"}},
      {"const volatile const int x;", {"30 KJT0278 'const' @1:16"}},
      {"long double x; double long y; unsigned char c; char unsigned d;", {}},
  };
  for (const Case& c : cases) {
    parse(c.text);
    EXPECT_EQ(reported(), c.expected) << c.text;
  }
}

// A typedef name is a type specifier; after it the same name is the declarator.
TEST_F(ParserEngineTest, TypedefNamesAsTypesAndAsDeclarators) {
  const char* units[] = {
      "T x;",
      "void f(T T); void g(T a, T *p);",
      "T x; T y;",
      "const T x, *y;",
      "void f(T a) { T: ; }",
      "struct T *s;",
      "union T *u;",
      "enum T { A } e;",
  };
  for (const char* text : units) {
    prepare(text);
    DeclRecord* t = declareTypedef("T");
    t->type.base = &sharedTypes.signedInt;
    parse();
    EXPECT_EQ(reported(), Reports{}) << text;
  }
}

// A state that shifts the token but not the other one; states are the slots whose
// default is set.
int32_t stateThatShifts(int32_t token, int32_t notToken) {
  for (int32_t s = PA_FIRST_STATE; s <= PA_LAST_STATE; ++s) {
    if (parseCheck[s] != 0 || parseNext[s] == 0) continue;
    ParseEntry e;
    e.state = s;
    if (canShift(&e, token) && !canShift(&e, notToken)) return s;
  }
  return 0;
}

// Lower levels resume only at the synchronising tokens, and never below an entry that
// has set its barrier.
TEST_F(ParserEngineTest, RecoveryLevelsStopAtABarrier) {
  parse("int x;");
  ParseEntry* base = parser.parseStackBase;
  int32_t opensBody = stateThatShifts(TK_LBRACE, TK_STAR);
  int32_t shiftsStar = stateThatShifts(TK_STAR, TK_LBRACE);
  ASSERT_NE(opensBody, 0);
  ASSERT_NE(shiftsStar, 0);
  for (int i = 1; i <= 3; ++i) base[i] = ParseEntry{};
  base[1].state = opensBody;
  base[2].state = shiftsStar;
  base[3].state = parseInitialState;
  ASSERT_FALSE(canShift(base + 3, TK_LBRACE));
  parseTop = base + 3;
  ParseEntry* levels[grammarSymbolCount];
  ASSERT_TRUE(findRecoveryLevels(levels));
  EXPECT_EQ(levels[TK_INT], base + 3);  // the top takes any symbol it can shift
  EXPECT_EQ(levels[TK_LBRACE], base + 1);
  EXPECT_EQ(levels[TK_STAR], base + 3);
  EXPECT_EQ(levels[TK_PLUS], nullptr);  // not a synchronising token
  base[2].recoveryBarrier = 1;
  ASSERT_TRUE(findRecoveryLevels(levels));
  EXPECT_EQ(levels[TK_LBRACE], nullptr);
}

}  // namespace
