#include "parser/declarators.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "e2e_test_support.h"
#include "model/identifiers.h"
#include "parser/parser_test_support.h"

namespace {

using Reports = std::vector<std::string>;

// The peer compiler's verdict on a case; apart where this compiler deliberately
// differs from standard C (language extensions, qualified return types, static after
// a declaration, parameters that a declaration alone may leave incomplete).
enum Peer { accepts, refuses, apart };

// Both compilers agree with the verdict the table gives: a unit is refused when it
// gets a message of severity 30 or more.
void expectPeerVerdict(const char* text, const Reports& reports, Peer peer) {
  if (peer == apart) return;
  bool refused = false;
  for (const std::string& r : reports)
    refused |= r.compare(0, 3, "30 ") == 0 || r.compare(0, 3, "40 ") == 0;
  EXPECT_EQ(refused, peer == refuses) << text;
  std::optional<bool> verdict = peerAccepts(text);
  if (verdict) {
    EXPECT_EQ(*verdict, peer == accepts) << "peer on " << text;
  }
}

class DeclaratorTest : public ParserFixture {
 protected:
  std::string shapeOf(const char* name) {
    DeclRecord* d = visibleDeclaration(name);
    return d ? typeShape(&d->type) : "undeclared";
  }
};

// Each declaration's type as the records hold it after the unit.
TEST_F(DeclaratorTest, DeclaratorsBuildTheirTypes) {
  struct Case {
    const char* text;
    const char* name;
    const char* shape;
  } cases[] = {
      {"int *a[3];", "a", "array 3 of pointer to int"},
      {"int (*f)(int, char *);", "f", "pointer to function(int, pointer to unsigned char) returning int"},
      {"void (*signal(int, void (*)(int)))(int);", "signal",
       "function(int, pointer to function(int) returning void) returning pointer to "
       "function(int) returning void"},
      {"typedef int F(int); F g;", "g", "function(int) returning int"},
      {"typedef int F(int); F *pg;", "pg", "pointer to function(int) returning int"},
      {"unsigned char **pp, c[2][5];", "c", "array 2 of array 5 of unsigned char"},
      {"int v(int n, ...);", "v", "function(int, ...) returning int"},
      {"int e(); ", "e", "function() returning int"},
      {"void n(void);", "n", "function(void) returning void"},
      {"extern int a[]; int a[10];", "a", "array 10 of int"},
      {"int a[0];", "a", "array 1 of int"},
      {"x;", "x", "int"},
      {"int p(int a[4], int h(void));", "p",
       "function(pointer to int, pointer to function(void) returning int) returning int"},
      {"int q(int (*)[4], char *(*)(void));", "q",
       "function(pointer to array 4 of int, pointer to function(void) returning pointer to "
       "unsigned char) returning int"},
      // A typedef name right after the '(' of a parameter declarator is a parameter type.
      {"typedef int T; int k(int (T), T);", "k",
       "function(pointer to function(int) returning int, int) returning int"},
      {"typedef int T; void h(int (const T *));", "h",
       "function(pointer to function(pointer to int) returning int) returning void"},
      {"typedef int T; int m(int *(T));", "m",
       "function(pointer to function(int) returning pointer to int) returning int"},
      {"typedef int T; int n(int (*T));", "n", "function(pointer to int) returning int"},
      {"typedef int T; int o(int (x));", "o", "function(int) returning int"},
      // Pointer levels after suffixes that were appended behind an earlier pointer level.
      {"int **(*(**m)[2])[3];", "m",
       "pointer to pointer to array 2 of pointer to array 3 of pointer to pointer to int"},
      {"char *const *(*r(void))(int);", "r",
       "function(void) returning pointer to function(int) returning pointer to pointer "
       "to unsigned char"},
  };
  for (const Case& c : cases) {
    parse(c.text);
    EXPECT_EQ(shapeOf(c.name), c.shape) << c.text;
  }
}

TEST_F(DeclaratorTest, ADeepPointerDeclaratorGetsEveryLevel) {
  constexpr int levels = 20000;
  std::string text = "int ";
  for (int i = 0; i < levels; ++i) text += (i % 100 == 99) ? "*\n" : "*";
  parse(text + "p;");
  EXPECT_EQ(reported(), Reports{});
  DeclRecord* p = visibleDeclaration("p");
  ASSERT_NE(p, nullptr);
  int pointers = 0;
  const TypeDesc* t = &p->type;
  for (; t && t->code == TC_POINTER; t = t->base) ++pointers;
  EXPECT_EQ(pointers, levels);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(typeShape(t), "int");
}

// The type name of a cast or sizeof is the value its reduction leaves behind.
TEST_F(DeclaratorTest, AbstractDeclaratorsOfTypeNames) {
  struct Case {
    const char* text;
    const char* shape;
  } cases[] = {
      {"int n = sizeof(int (*)[4]);", "pointer to array 4 of int"},
      {"int n = sizeof(char *(*)(int));",
       "pointer to function(int) returning pointer to unsigned char"},
      {"void *n = (void *)(long double **)0;", "pointer to pointer to long double"},
  };
  for (const Case& c : cases) {
    parse(c.text);
    EXPECT_EQ(reported(), Reports{}) << c.text;
    std::string found = "none";
    for (int i = 0; i < parser.parseStackSize; ++i)
      if (parser.parseStackBase[i].symbol == 162) found = typeShape(&parser.parseStackBase[i].value.type);
    EXPECT_EQ(found, c.shape) << c.text;
  }
}

TEST_F(DeclaratorTest, DeclaratorMessages) {
  struct Case {
    const char* text;
    Reports expected;
    Peer peer;
  } cases[] = {
      {"int b[3][];", {"30 KJT0223 @1:9"}, refuses},
      {"static int a[];", {"30 KJT0224 @1:12"}, refuses},
      {"int a[];", {}, accepts},
      {"int f()();", {"30 KJT0171 @1:5"}, refuses},
      {"int a[2]();", {"30 KJT0182 @1:5"}, refuses},
      {"int f()[2];", {"30 KJT0178 @1:8"}, refuses},
      {"int a[0];", {"30 KJT0221 @1:6"}, refuses},
      {"int a[5]; int a[6];", {"30 KJT0222 @1:16"}, refuses},
      {"int f(int, char); int f(int x);", {"30 KJT0320 @1:25"}, refuses},
      {"int f(a, b);", {"30 KJT0325 @1:5"}, refuses},
      {"int (*f)(a, b);", {"30 KJT0325 @1:5"}, refuses},
      {"int g(); int g(int, ...);", {"30 KJT0335 g @1:21"}, refuses},
      {"int h(int, ...); int h(int x, ...);", {}, accepts},
      {"x;", {"30 KJT0043 x @1:1"}, refuses},
      {"*p;", {"30 KJT0043 p @1:1"}, refuses},
      {"int n = sizeof(int x);", {"30 KJT0133 @1:20"}, refuses},
      {"int n = (static int)0;", {"30 KJT0350 @1:10"}, refuses},
      {"int _Builtin foo(void);", {"10 KJT0553 foo @1:0"}, apart},
      {"int _Builtin __strlen(char *);", {}, apart},
      {"_System int f(void);", {"30 KJT0349 'int' @1:9", "30 KJT0043 f @1:1"}, refuses},
      {"int _Optlink f(void); int _System f(void);", {"30 KJT0339 @1:35"}, refuses},
      {"int f(void) const;", {"30 KJT0350 @1:18"}, refuses},
      {"int * const * volatile const * const cp;", {}, accepts},
      {"int * const const cp;", {"30 KJT0278 'const' @1:13"}, refuses},
      {"int * _Packed pp;", {"30 KJT0277 @1:5"}, refuses},
      {"int i = 1, *j = 0;", {}, accepts},
      {"typedef int T; T = 1;", {"30 KJT0350 @1:18"}, refuses},
      // Typedef names in the parentheses of parameter declarators.
      {"typedef int T; int k(int (T), T);", {}, accepts},
      {"typedef int T; void h(int (const T *));", {}, accepts},
      {"typedef int T; int u(int (T[3]), T (T));", {}, accepts},
      {"typedef int T; int n = sizeof(int (*)(T));", {}, accepts},
      // A qualifier repeated after a typedef name, or around it.
      {"typedef int T; T const const a;", { "30 KJT0278 'const' @1:24" }, refuses},
      {"typedef int T; const T const a;", { "30 KJT0278 'const' @1:24" }, refuses},
      {"typedef int T; T const volatile a;", {}, accepts},
      // Objects beyond what the 32-bit target can address.
      {"char c[0x80000000];", { "30 KJT0228 @1:7" }, refuses},
      {"int a[0x40000000];", { "30 KJT0228 @1:5" }, refuses},
      {"int b[65536][65536];", { "30 KJT0228 @1:5" }, refuses},
      {"typedef int B[65536][65536];", { "30 KJT0228 @1:13" }, refuses},
      {"extern int e[]; int e[0x40000000];", { "30 KJT0228 @1:21" }, refuses},
      {"char c[0x7fffffff];", {}, accepts},
      {"int a[0x1fffffff];", {}, accepts},
      {"short s[0x40000000];", {"30 KJT0228 @1:7"}, refuses},
      {"char c[2][0x40000000];", {"30 KJT0228 @1:6"}, refuses},
      {"char e[0xffffffff];", {"30 KJT0228 @1:7"}, refuses},
      // An identifier list outside a definition, also after a prototype.
      {"int f(int); int f(a);", { "30 KJT0325 @1:17" }, refuses},
      {"int f(int, int); int f(a, b);", { "30 KJT0325 @1:22" }, refuses},
      // A variable argument list against what came before.
      {"int x; int x(int, ...);", { "30 KJT0281 x @1:12", "0 KJT0142 signed int  @1:12", "0 KJT0145 function returning  signed int  @1:12" }, refuses},
      {"int e; int e(int, ...); int e(int, ...);", { "30 KJT0281 e @1:12", "0 KJT0142 signed int  @1:12", "0 KJT0145 function returning  signed int  @1:12" }, refuses},
      {"int f(int); int f(int, ...);", { "30 KJT0335 f @1:24" }, refuses},
      {"int f(int, ...); int f(int);", { "30 KJT0335 f @1:24" }, refuses},
      {"int f(int, int, ...); int f(int, int, ...);", {}, accepts},
      // After an erroneous variadic declaration the ellipsis is not reported again.
      {"int f(void x, ...); int f(int);", {"30 KJT0288 @1:7"}, apart},
      {"int f(void x, ...); int f();", {"30 KJT0288 @1:7"}, apart},
  };
  for (const Case& c : cases) {
    parse(c.text);
    EXPECT_EQ(reported(), c.expected) << c.text;
    expectPeerVerdict(c.text, c.expected, c.peer);
  }
}

// Declarations meet their earlier declarations: storage classes, linkage, types and
// prototypes, as the parser hands each declarator on.
TEST_F(DeclaratorTest, RedeclarationsAreMergedOrRefused) {
  struct Case {
    const char* text;
    Reports expected;
    Peer peer;
  } cases[] = {
      {"extern int x; int x = 1;", {}, accepts},
      {"static int x; int x;", {"30 KJT0286 @1:15"}, refuses},
      {"int x; static int x;", {"30 KJT0286 @1:8"}, refuses},
      {"extern int x; static int x;", {"30 KJT0286 @1:15"}, refuses},
      {"static int x; extern int x;", {}, accepts},
      {"int f(void); static int f(void);", {}, apart},
      {"register int r;", {"30 KJT0291 r @1:14"}, refuses},
      {"auto int a;", {"30 KJT0290 a @1:10"}, refuses},
      {"int x; long x;", {"30 KJT0281 x @1:13", "0 KJT0142 signed int  @1:13", "0 KJT0145 signed long  @1:13"}, refuses},
      {"const int f(void);", {"30 KJT0174 @1:11"}, apart},
      {"int f(void x);", {"30 KJT0288 @1:7"}, apart},
      {"int f(int a, long a);", {"30 KJT0281 a @1:19", "0 KJT0142 signed int  @1:19", "0 KJT0145 signed long  @1:19"}, refuses},
      {"int f(static int a);", {"30 KJT0326 @1:7"}, refuses},
      {"int f(register int a);", {}, accepts},
      {"int f(int a, char *b); int f(int a, int b);", {"30 KJT0322 b\1f @1:37", "0 KJT0142 pointer to  unsigned char  @1:37", "0 KJT0145 signed int  @1:37"}, refuses},
      {"int f(int); int f(int, int y);", {"30 KJT0321 y @1:24"}, refuses},
      {"int f(char); int f();", {"30 KJT0338 @1:19", "0 KJT0142 unsigned char  @1:19"}, refuses},
      {"int f(int, double); int f();", {}, accepts},
      {"int f(); int f(float x);", {"30 KJT0338 @1:16", "0 KJT0145 float  @1:16"}, refuses},
      {"int f(); int f(long, double);", {}, accepts},
      // A typedef name and an object of the same name, in either order.
      {"int T; typedef int T;", { "30 KJT0281 T @1:20", "0 KJT0142 signed int  @1:20", "0 KJT0145 signed int  @1:20" }, refuses},
      {"typedef int T; int T;", { "30 KJT0281 T @1:20", "0 KJT0142 signed int  @1:20", "0 KJT0145 signed int  @1:20" }, refuses},
      // The parameter lists of function-pointer parameters.
      {"int f(int (*)(int)); int f(int (*)(long));", { "30 KJT0322 \1f @1:28", "0 KJT0142 pointer to  function returning  signed int  @1:28", "0 KJT0145 pointer to  function returning  signed int  @1:28" }, refuses},
      {"int f(int (*)(int)); int f(int (*)(int, int));", { "30 KJT0322 \1f @1:28", "0 KJT0142 pointer to  function returning  signed int  @1:28", "0 KJT0145 pointer to  function returning  signed int  @1:28" }, refuses},
      {"int f(int (*)(void)); int f(int (*)(int));", { "30 KJT0322 \1f @1:29", "0 KJT0142 pointer to  function returning  signed int  @1:29", "0 KJT0145 pointer to  function returning  signed int  @1:29" }, refuses},
      {"int f(int (*)(int)); int f(int (*)(int, ...));", { "30 KJT0322 \1f @1:28", "0 KJT0142 pointer to  function returning  signed int  @1:28", "0 KJT0145 pointer to  function returning  signed int  @1:28" }, refuses},
      {"int f(int (*)()); int f(int (*)(int, ...));", { "30 KJT0322 \1f @1:25", "0 KJT0142 pointer to  function returning  signed int  @1:25", "0 KJT0145 pointer to  function returning  signed int  @1:25" }, refuses},
      {"int f(int (*)()); int f(int (*)(long));", {}, accepts},
      {"int f(int (*)(char)); int f(int (*)(char));", {}, accepts},
      // Each list meets the earlier list at its own depth.
      {"void (*x())(long, float); void (*x())(long, float);", {}, accepts},
      {"int (*g())(); int (*g())(float);", { "30 KJT0338 @1:26", "0 KJT0145 float  @1:26" }, refuses},
      {"int (*p)(int, int); int (*p)(int);", { "30 KJT0320 @1:30" }, refuses},
      // A prototype that comes with a typedef name.
      {"int f(long); typedef int F(int); F f;", { "30 KJT0281 f @1:36", "0 KJT0142 function returning  signed int  @1:36", "0 KJT0145 function returning  signed int  @1:36" }, refuses},
      {"typedef int F(int, ...); int f(int); F f;", { "30 KJT0281 f @1:40", "0 KJT0142 function returning  signed int  @1:40", "0 KJT0145 function returning  signed int  @1:40" }, refuses},
      {"typedef int F(const int); int f(int); F f;", {}, accepts},
      // A parameter's own qualifiers take no part.
      {"int f(int); int f(const int);", {}, accepts},
      {"void f(int n); void f(const int n);", {}, accepts},
      {"int f(char *); int f(char *const p);", {}, accepts},
      {"int f(); int f(const int);", {}, accepts},
      {"int f(char *); int f(const char *);", { "30 KJT0322 \1f @1:22", "0 KJT0142 pointer to  unsigned char  @1:22", "0 KJT0145 pointer to  const unsigned char  @1:22" }, refuses},
  };
  for (const Case& c : cases) {
    parse(c.text);
    EXPECT_EQ(reported(), c.expected) << c.text;
    expectPeerVerdict(c.text, c.expected, c.peer);
  }
  parse("extern int x; int x = 1; static int y; extern int y;");
  EXPECT_EQ(visibleDeclaration("x")->storageKind, STORAGE_EXTERNAL_DEFINITION);
  EXPECT_EQ(visibleDeclaration("y")->storageKind, STORAGE_STATIC);
}

// /H cuts external names; two identifiers that meet in one cut name are refused.
TEST_F(DeclaratorTest, ExternalNamesAreCutToTheirLength) {
  prepare("int abcdefgh1; int abcdefgh2; static int abcdefgh3; int abc;");
  optionRecord.setU16(OB_EXTERN_LENGTH, 8);
  parse();
  EXPECT_EQ(reported(), (Reports{"30 KJT0248 abcdefgh @1:20"}));
  DeclRecord* first = visibleDeclaration("abcdefgh1");
  ASSERT_NE(first->externName, nullptr);
  EXPECT_STREQ(first->externName->name, "abcdefgh");
  EXPECT_NE(first->flags2 & DF2_NAME_TRUNCATED, 0);
  EXPECT_EQ(visibleDeclaration("abcdefgh3")->externName, nullptr);
  EXPECT_EQ(visibleDeclaration("abc")->flags2 & DF2_NAME_TRUNCATED, 0);
}

// The second T of `T T` is a declarator name: a type specifier cleared the flag, and
// the end of each declaration sets it again.
TEST_F(DeclaratorTest, TypedefNamesAreRedeclaredAndUsed) {
  parse("typedef int T; T x; typedef char C; int f(C T, C y); C *p; int g(T);");
  EXPECT_EQ(reported(), Reports{});
  EXPECT_EQ(shapeOf("x"), "int");
  // Plain char is unsigned unless the options say otherwise.
  EXPECT_EQ(shapeOf("f"), "function(unsigned char, unsigned char) returning int");
  EXPECT_EQ(shapeOf("p"), "pointer to unsigned char");
  EXPECT_EQ(shapeOf("g"), "function(int) returning int");
  // In the same scope a typedef name cannot be declared again as an object.
  parse("typedef int T; char T;");
  EXPECT_EQ(reported().at(0), "30 KJT0281 T @1:21");
}

}  // namespace

// The insert of a type in words: the earlier declaration's type as the message of a
// conflicting redeclaration shows it. Every word ends in a blank, so two blanks stand
// between levels; a typedef name adds no level.
TEST_F(DeclaratorTest, TypesAreShownInWordsInTheirMessages) {
  struct Case {
    const char* declaration;
    const char* insert;
  } cases[] = {
      {"struct S { int a; } *(*x)(void);",
       "pointer to  function returning  pointer to  struct S"},
      {"int _System x(int);", "_System function returning  signed int "},
      {"struct { int a; } x[10];", "array[10] of  struct (no tag) "},
      {"extern int x[];", "array[] of  signed int "},
      {"const volatile unsigned short *const x;", "const pointer to  volatile const unsigned short "},
      {"typedef long L; typedef L *P; P x;", "pointer to  signed long "},
      {"union U *x;", "pointer to  incomplete union U"},
      {"_Packed struct T { char c; } x;", "_Packed struct T"},
      {"enum E { A } x;", "enum "},
      {"long double x;", "long double "},
      {"float (*x)[2];", "pointer to  array[2] of  float "},
  };
  for (const Case& c : cases) {
    std::string text = std::string(c.declaration) + " char *x;";
    parse(text.c_str());
    Reports r = reported();
    ASSERT_GE(r.size(), 2u) << text;
    std::string earlier = r[1].substr(0, r[1].rfind(" @"));
    EXPECT_EQ(earlier, std::string("0 KJT0142 ") + c.insert) << text;
  }
}
