/*
 * Checks the layout of structures and unions, the size and values of enumerations, and the
 * messages for faulty declarations. A test hands C text to the fixture's parse, compares reported
 * with the expected messages, and then looks up a tag or a variable to examine the records the
 * parser left behind. Two helpers turn a tag into a short string, so that one table row states a
 * whole layout or size. The last test asks a second compiler to confirm the natural layouts.
 */
#include "parser/structs_and_enums.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/options.h"
#include "e2e_test_support.h"
#include "model/declarations.h"
#include "model/identifiers.h"
#include "parser/parser_test_support.h"
#include "wcode_format.h"
#include "wcodegen/symbols.h"

namespace {

using Reports = std::vector<std::string>;

class StructsAndEnumsTest : public ParserFixture {
 protected:
  // Tests here set the packing to 1 or 2 and raise the language level; both are globals and would
  // otherwise carry over into the tests that run next.
  void TearDown() override {
    optionRecord = OptionRecord{};
    currentPacking = 4;
    ParserFixture::TearDown();
  }

  // A name can carry records of several name spaces, such as a variable and a tag both called S,
  // so the walk passes over the others. A name without a tag gives null, which both helpers below
  // turn into text.
  static DeclRecord* tagNamed(const char* name) {
    NameCell* cell = nullptr;
    if (!lookupIdentifier(name, std::strlen(name), cell)) return nullptr;
    for (DeclRecord* d = cell->first; d; d = d->next)
      if (d->nameSpace == NS_TAG) return d;
    return nullptr;
  }

  // "c 0/0 i 4/1 | 8/5 | 4/1": each member's natural and packed offset (a bit-field
  // with ":bit offset", an unnamed one as "-"), then the two sizes and the tag's two
  // alignments.
  static std::string layoutOf(const DeclRecord* tag) {
    if (!tag) return "no tag";
    const TypeDesc& t = tag->type;
    if (t.code != TC_STRUCT && t.code != TC_UNION) return "code " + std::to_string(t.code);
    std::string s;
    for (const DeclRecord* m = t.firstMember; m; m = m->scopeLink) {
      s += (m->name[0] == '#' ? std::string("-") : m->name) + " " + std::to_string(m->offset) + "/" +
           std::to_string(m->packedOffset);
      // For a bit-field type.count holds the first bit within the byte at the offset: in "int a:3;
      // int b:7;" b starts at byte 0, bit 3, and prints as "b 0/0:3".
      if (isBitFieldType(m->type)) s += ":" + std::to_string(m->type.count);
      s += " ";
    }
    return s + "| " + std::to_string(t.size) + "/" + std::to_string(t.packedSize) + " | " +
           std::to_string(tag->alignment) + "/" + std::to_string(tag->packedAlignment);
  }

  // "1 unsigned": an enumeration's size and sign.
  static std::string enumSizeOf(const DeclRecord* tag) {
    if (!tag || tag->type.code != TC_ENUM) return "not an enum";
    const TypeDesc& t = tag->type;
    bool isUnsigned = t.sign == SIGN_UNSIGNED && t.wcodeType == WDT_UNSIGNED;
    bool isSigned = t.sign == SIGN_SIGNED && t.wcodeType == WDT_SIGNED;
    return std::to_string(t.size) + (isUnsigned ? " unsigned" : isSigned ? " signed" : " ?");
  }
};

// In struct D the double sits at 4, not 8, because alignment stops at the packing of 4. Struct W
// has 7 + 10 + 16 = 33 bits, hence 5 bytes, and its c starts at bit 17, which is byte 2, bit 1. In
// struct Out, in keeps its natural 4 bytes even in the packed form (1 + 4 = 5), while p, itself
// _Packed, takes 3 (5 + 3 = 8).
TEST_F(StructsAndEnumsTest, StructsAndUnionsAreLaidOutNaturallyAndPacked) {
  struct Case {
    const char* text;
    const char* tag;
    const char* layout;
  } cases[] = {
      {"struct S { char c; int i; };", "S", "c 0/0 i 4/1 | 8/5 | 4/1"},
      {"struct A { char c[3]; int n[2]; short s; };", "A", "c 0/0 n 4/3 s 12/11 | 16/13 | 4/1"},
      {"struct D { char c; double d; float f; char *p; };", "D", "c 0/0 d 4/1 f 12/9 p 16/13 | 20/17 | 4/1"},
      // Bit-fields share their bytes and align to 1; the bytes close before a member
      // that is not a bit-field.
      {"struct B { int a:3; int b:7; char c; };", "B", "a 0/0:0 b 0/0:3 c 2/2 | 3/3 | 1/1"},
      {"struct W { int a:7; int b:10; int c:16; };", "W", "a 0/0:0 b 0/0:7 c 2/2:1 | 5/5 | 1/1"},
      // :0 closes the open byte and takes the natural offset to the next 4 bytes.
      {"struct Z { int a:4; int :0; char b; };", "Z", "a 0/0:0 - 4/1:0 b 4/1 | 8/2 | 4/1"},
      {"struct Y { char c; int :0; char d; };", "Y", "c 0/0 - 4/1:0 d 4/1 | 8/2 | 4/1"},
      {"union U { char c; double d; int f:20; };", "U", "c 0/0 d 0/0 f 0/0:0 | 8/8 | 4/1"},
      {"union V { int a:9; char c; int :0; };", "V", "a 0/0:0 c 0/0 - 0/0:0 | 4/2 | 4/1"},
      // A nested struct aligns as its tag says; a _Packed one takes the packed form.
      {"struct In { char c; short s; }; struct Out { char a; struct In in; _Packed struct In p; int z; };",
       "Out", "a 0/0 in 2/1 p 6/5 z 12/8 | 16/12 | 4/1"},
      {"struct L { char c; struct M { short s; } m[2]; };", "L", "c 0/0 m 2/1 | 6/5 | 2/1"},
      // The parameters of a member's prototype are no members; a member may point to
      // the struct being defined.
      {"struct F { int (*f)(int a, int b); char c; };", "F", "f 0/0 c 4/4 | 8/5 | 4/1"},
      {"struct N { char c; struct N *next; };", "N", "c 0/0 next 4/1 | 8/5 | 4/1"},
      {"typedef short T; struct S { T a; unsigned d:2, e:3; T b; };", "S", "a 0/0 d 2/2:0 e 2/2:2 b 4/3 | 6/5 | 2/1"},
  };
  for (const Case& c : cases) {
    parse(c.text);
    EXPECT_EQ(reported(), Reports{}) << c.text;
    EXPECT_EQ(layoutOf(tagNamed(c.tag)), c.layout) << c.text;
  }
}

// With packing 1 nothing is padded, so both forms agree on i at 1, s at 5 and size 7. With packing
// 2 the int moves to offset 2 in the natural form, while the packed form keeps it at 1.
TEST_F(StructsAndEnumsTest, ThePackingInForceCapsScalarAlignments) {
  currentPacking = 1;
  parse("struct P { char c; int i; short s; };");
  EXPECT_EQ(layoutOf(tagNamed("P")), "c 0/0 i 1/1 s 5/5 | 7/7 | 1/1");
  currentPacking = 2;
  parse("struct P { char c; int i; };");
  EXPECT_EQ(layoutOf(tagNamed("P")), "c 0/0 i 2/1 | 6/5 | 2/1");
}

// A run is a stretch of members whose natural and packed paddings agree; its start
// records the bytes to the next start.
TEST_F(StructsAndEnumsTest, MembersFormRunsWherePackingChangesNothing) {
  // In the second row a and b fill bytes 0 and 1, and i follows at 4 naturally but at 2 packed, so
  // the first run is 2 bytes long and a new one starts at i. That run covers i and s, 4 + 2 = 6
  // bytes; the padding after the last member is not counted.
  struct Case {
    const char* text;
    std::vector<std::pair<const char*, int32_t>> runs;  // start and length
  } cases[] = {
      {"struct R { char c; int i; };", {{"c", 1}, {"i", 4}}},
      {"struct R { char a; char b; int i; short s; };", {{"a", 2}, {"i", 6}}},
      {"struct R { int a:4; int :0; char b; };", {{"a", 1}, {"#", 1}}},
      {"union R { char c; double d; };", {{"c", 8}}},
  };
  for (const Case& c : cases) {
    parse(c.text);
    std::vector<std::pair<std::string, int32_t>> runs;
    for (const DeclRecord* m = tagNamed("R")->type.firstMember; m; m = m->scopeLink) {
      if (!(m->flags2 & DF2_RUN_START)) continue;
      runs.emplace_back(m->name[0] == '#' ? "#" : m->name, m->type.runLength);
      if (m->nextRunStart) {
        EXPECT_TRUE(m->nextRunStart->flags2 & DF2_RUN_START) << c.text;
      }
    }
    std::vector<std::pair<std::string, int32_t>> expected(c.runs.begin(), c.runs.end());
    EXPECT_EQ(runs, expected) << c.text;
  }
}

// f and pf are declared while F has no body, so the body has to complete descriptors that exist
// already: f gets the natural size of 8 and pf, through its qualifier, the packed size of 5. The
// pointer p refers to the tag's own descriptor by address and so sees the finished body.
TEST_F(StructsAndEnumsTest, UsesOfABodylessTagAreCompletedByItsBody) {
  parse(
      "extern struct F f; typedef struct F T; extern _Packed struct F pf; struct F *p;\n"
      "struct F { char c; int i; };\n"
      "T t;");
  EXPECT_EQ(reported(), Reports{});
  DeclRecord* tag = tagNamed("F");
  ASSERT_EQ(tag->type.code, TC_STRUCT);
  EXPECT_EQ(tag->memberCount, 2);
  for (const char* name : {"f", "t"}) {
    const TypeDesc& t = visibleDeclaration(name)->type;
    EXPECT_EQ(t.code, TC_STRUCT) << name;
    EXPECT_EQ(t.size, 8) << name;
    EXPECT_EQ(t.firstMember, tag->type.firstMember) << name;
  }
  const TypeDesc& packed = visibleDeclaration("pf")->type;
  EXPECT_EQ(packed.size, 5);
  EXPECT_TRUE(packed.qualifiers & Q_PACKED);
  EXPECT_EQ(visibleDeclaration("p")->type.base, &tag->type);
}

// A value of 200 exceeds 127 but fits 0 to 255, so one unsigned byte is enough; 300 fits two
// signed bytes, while 40000 exceeds 32767 and makes the two bytes unsigned. A negative value rules
// out the unsigned forms, so -1 with 128 takes two signed bytes.
TEST_F(StructsAndEnumsTest, EnumerationsTakeTheSizeOfTheirValueRange) {
  struct Case {
    const char* text;
    const char* size;
  } cases[] = {
      {"enum E { A = 200 };", "1 unsigned"},  {"enum E { A = 300 };", "2 signed"},
      {"enum E { A = 40000 };", "2 unsigned"}, {"enum E { A = 70000 };", "4 signed"},
      {"enum E { A = -1, B = 127 };", "1 signed"}, {"enum E { A = -1, B = 128 };", "2 signed"},
      {"enum E { A = -32769 };", "4 signed"}, {"enum E { A, B, C };", "1 unsigned"},
  };
  for (const Case& c : cases) {
    parse(c.text);
    EXPECT_EQ(reported(), Reports{}) << c.text;
    EXPECT_EQ(enumSizeOf(tagNamed("E")), c.size) << c.text;
  }
  // The migration level makes every enumeration four bytes.
  optionRecord.setByte(OB_LANGUAGE_LEVEL, 2);
  parse("enum E { A = 200 };");
  EXPECT_EQ(enumSizeOf(tagNamed("E")), "4 signed");
}

TEST_F(StructsAndEnumsTest, EnumeratorsCountOnFromTheLatestValue) {
  parse("enum E { A, B = 5, C, D = -3, F, G = B + 10 }; enum E e;");
  EXPECT_EQ(reported(), Reports{});
  DeclRecord* tag = tagNamed("E");
  std::string chain;
  // Enumerators hang on nextEnumerator, not on the scopeLink that joins struct members, and
  // type.firstMember of an enumerator points back to its tag.
  for (const DeclRecord* r = tag->type.firstMember; r; r = r->nextEnumerator) {
    EXPECT_EQ(r->type.code, TC_ENUM_CONSTANT);
    EXPECT_EQ(r->type.firstMember, tag);
    EXPECT_EQ(r->type.count, r->enumeratorValue);
    chain += std::string(r->name) + "=" + std::to_string(r->enumeratorValue) + " ";
  }
  EXPECT_EQ(chain, "A=0 B=5 C=6 D=-3 F=-2 G=15 ");
  // In the tag's descriptor count and element hold the smallest and the largest value, here those
  // of D and G, wherever they stand in the list.
  EXPECT_EQ(tag->type.count, -3);
  EXPECT_EQ(tag->type.element, 15);
  EXPECT_EQ(visibleDeclaration("e")->type.firstMember, tag->type.firstMember);
  // An enumeration defined inside a value keeps its own chain.
  parse("enum E { A, B = sizeof(enum I { X, Y }), C };");
  EXPECT_EQ(reported(), Reports{});
  chain.clear();
  for (const DeclRecord* r = tagNamed("E")->type.firstMember; r; r = r->nextEnumerator)
    chain += std::string(r->name) + "=" + std::to_string(r->enumeratorValue) + " ";
  // The inner enumeration holds 0 and 1 and so takes one byte, which makes B 1. X and Y belong to
  // the chain of I, and C must still be linked after B.
  EXPECT_EQ(chain, "A=0 B=1 C=2 ");
}

TEST_F(StructsAndEnumsTest, FaultyDeclarationsAreReported) {
  // An expected report reads as a number, the message id, an insert where there is one, and the
  // line and column counted from 1. In the rows on size the largest one accepted is 0x7fffffff:
  // members that end at 8 + 0x7ffffff8 = 0x80000000 are one byte too many, and so is a union of
  // 0x7fffffff bytes once its size is rounded up to a multiple of 4. Struct F, with 0x7ffffffe + 1
  // bytes, just fits.
  struct Case {
    const char* text;
    Reports expected;
  } cases[] = {
      // Tags.
      {"struct S; union S *p;", {"30 KJT0283 S @1:17"}},
      {"struct S { struct S { int x; } y; };", {"30 KJT0283 S @1:19"}},
      {"struct S { int a; }; struct S { int b; };", {"30 KJT0181 S @1:29"}},
      {"struct T { };", {"30 KJT0068 struct @1:12"}},
      {"union T { };", {"30 KJT0068 union @1:11"}},
      {"struct S { int a; }; enum S e;", {"30 KJT0116 S @1:27"}},
      {"enum E { A }; enum E { B };", {"30 KJT0181 E @1:20"}},
      // Bit-fields.
      {"struct T { int x:33; };", {"30 KJT0060 x @1:16"}},
      {"struct T { int x:0; };", {"30 KJT0062 x @1:16"}},
      {"struct T { int *p:3; };", {"30 KJT0061 p @1:16"}},
      {"struct T { long b:3; };", {"30 KJT0061 b @1:12"}},
      {"struct T { char a:4; };", {"30 KJT0061 a @1:12"}},
      {"struct T { int x:-1; };", {"30 KJT0064 x @1:16"}},
      {"struct T { int x:1.5; };", {"30 KJT0065 x @1:16"}},
      {"int n; struct T { int x:n; };", {"30 KJT0063 x @1:23"}},
      {"struct T { int a; int a:3; };", {"30 KJT0282 a @1:23", "0 KJT0142 signed int  @1:23"}},
      // Members.
      {"struct T { int a; char a; };", {"30 KJT0281 a @1:24", "0 KJT0142 signed int  @1:24", "0 KJT0145 unsigned char  @1:24"}},
      {"struct I; struct T { struct I i; };", {"30 KJT0044 @1:22"}},
      {"struct T { static int a; };", {"30 KJT0067 @1:12"}},
      {"struct T { int; };", {"30 KJT0069 @1:15"}},
      {"struct T { int a[]; };", {"30 KJT0225 @1:16"}},
      {"struct T { int f(void); };", {"30 KJT0173 @1:16"}},
      // Structures beyond what the 32-bit target can address: by their members (with
      // padding between them), by the padding after the last, by a union's alignment, by
      // an enclosing structure; one byte less fits.
      {"struct { char a[0x7fffffff]; char b[10]; } v;", {"30 KJT0228 @1:1"}},
      {"struct T { char c; int i; char a[0x7ffffff8]; };", {"30 KJT0228 @1:1"}},
      {"struct T { int i; char a[0x7ffffff9]; };", {"30 KJT0228 @1:1"}},
      {"union U { int i; char a[0x7fffffff]; };", {"30 KJT0228 @1:1"}},
      {"struct F { char a[0x7ffffffe]; char b; }; struct O { struct F f; char c; };", {"30 KJT0228 @1:43"}},
      {"struct F { char a[0x7ffffffe]; char b; } f;", {}},
      // Enumerators.
      {"enum { X = 2147483647, Y };", {"30 KJT0308 @1:24"}},
      {"enum { X = 4294967295u };", {"30 KJT0308 @1:8"}},
      {"enum { X = 1.5 };", {"30 KJT0302 @1:8"}},
      {"int n; enum { X = n };", {"30 KJT0302 @1:15"}},
      {"int A; enum { A };", {"30 KJT0281 A @1:15", "0 KJT0142 signed int  @1:15"}},
  };
  for (const Case& c : cases) {
    parse(c.text);
    EXPECT_EQ(reported(), c.expected) << c.text;
  }
}

// Every struct or union with a faulty member, and every tag it defines, is erroneous:
// later uses stay silent.
TEST_F(StructsAndEnumsTest, AFaultyBodyLeavesAnErroneousTag) {
  // The second row has a sound member after the faulty one, which must not make the tag usable
  // again. The tag is erroneous rather than missing, so the variable t finds it and adds no second
  // report.
  for (const char* text : {"struct T { int x:33; }; struct T t;", "struct T { int; int b; }; struct T t;",
                           "struct T { }; struct T t;", "struct T { int a[]; }; struct T t;",
                           "struct T { char a[0x7fffffff]; char b; }; struct T t;"}) {
    parse(text);
    EXPECT_EQ(reported().size(), 1u) << text;
    EXPECT_EQ(tagNamed("T")->type.code, TC_ERROR) << text;
  }
}

// A struct variable's sub-symbols are its members, nested ones flattened, at their
// offsets in the variable's layout.
TEST_F(StructsAndEnumsTest, StructVariablesHaveTheirMembersAsSubSymbols) {
  parse(
      "struct In { short s; int b:3; }; struct S { char c; int i; struct In in; int a[2]; } s;\n"
      "_Packed struct S ps;");
  ASSERT_EQ(reported(), Reports{});
  struct Case {
    const char* name;
    // In the packed form i follows c at 1, and in starts at 1 + 4 = 5. Struct In keeps its natural
    // size of 4, so a starts at 9, and the members s and b of in stand at 5 + 0 and 5 + 2. An
    // array adds a second entry in angle brackets at its own offset.
    const char* subSymbols;
  } cases[] = {
      {"s", "c@0 i@4 in@8 s@8 b@10 a@12 <a>@12 "},
      {"ps", "c@0 i@1 in@5 s@5 b@7 a@9 <a>@9 "},
  };
  for (const Case& c : cases) {
    DeclRecord* d = visibleDeclaration(c.name);
    if (!d->wcodeSymbol) assignSymbolNumber(d);
    std::string list;
    for (const IldNode* n = d->subSymbols; n; n = n->next)
      list += std::string(n->name) + "@" + std::to_string(n->offset) + " ";
    EXPECT_EQ(list, c.subSymbols) << c.name;
  }
}

// The natural layouts agree with the peer compiler's: its verdict on assertions of our
// sizes and offsets.
TEST_F(StructsAndEnumsTest, NaturalLayoutsAgreeWithThePeer) {
  struct Case {
    const char* definition;
    const char* type;
  } cases[] = {
      {"struct S { char c; int i; };", "struct S"},
      {"struct A { char c[3]; int n[2]; short s; };", "struct A"},
      {"struct D { char c; double d; float f; char *p; };", "struct D"},
      {"struct In { char c; short s; }; struct Out { char a; struct In in; int z; };", "struct Out"},
      {"union U { char c; double d; short s[3]; };", "union U"},
      {"struct N { char c; union { short s; char b[3]; } u; char e; };", "struct N"},
  };
  for (const Case& c : cases) {
    parse(c.definition);
    ASSERT_EQ(reported(), Reports{}) << c.definition;
    const char* tagName = std::strchr(c.type, ' ') + 1;
    const DeclRecord* tag = tagNamed(tagName);
    // For struct S the check becomes sizeof(struct S) == 8 && __builtin_offsetof(struct S, c) == 0
    // && __builtin_offsetof(struct S, i) == 4.
    std::string check = "sizeof(" + std::string(c.type) + ") == " + std::to_string(tag->type.size);
    for (const DeclRecord* m = tag->type.firstMember; m; m = m->scopeLink) {
      if (m->name[0] == '#') continue;
      check += " && __builtin_offsetof(" + std::string(c.type) + ", " + m->name +
               ") == " + std::to_string(m->offset);
    }
    // A false check gives the array a size of -1, which a C compiler must reject, so a unit that
    // is accepted means that all its numbers agree.
    std::string unit = std::string(c.definition) + "\ntypedef char layout[(" + check + ") ? 1 : -1];\n";
    std::optional<bool> verdict = peerAccepts(unit);
    // GTEST_SKIP also returns from the test, so the line below does not read an empty verdict.
    if (!verdict) GTEST_SKIP() << "no peer compiler";
    EXPECT_TRUE(*verdict) << unit;
  }
}

}  // namespace

