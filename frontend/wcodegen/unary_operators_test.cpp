// Member access, subscripts and the rewrites between *, &, . and ->: the designations
// they make and the records of their walks, on a structure built by hand.
#include <deque>
#include <string>
#include <vector>

#include "base/options.h"
#include "model/declarations.h"
#include "wcode_format.h"
#include "wcodegen/expression_test_support.h"
#include "wcodegen/expression_walk.h"
#include "wcodegen/symbols.h"

namespace {

using Strings = std::vector<std::string>;

// Each test starts from a 20-byte structure S laid out by hand: int a at 0, int b at 4 and int
// c[3] at 8. The trees are built directly from nodes, so the checks see S only through its type,
// its tag and the chain of member declarations.
class UnaryOperatorTest : public OperatorTest {
 public:
  void SetUp() override {
    OperatorTest::SetUp();
    members.clear();
    tag = DeclRecord{};
    tag.name = "S";
    tag.nameSpace = NS_TAG;
    addMember("a", sharedTypes.signedInt, 0);
    addMember("b", sharedTypes.signedInt, 4);
    addMember("c", arrayOf(sharedTypes.signedInt, 3), 8);
    structure = TypeDesc{};
    structure.code = TC_STRUCT;
    structure.tag = &tag;
    structure.size = 20;
    structure.wcodeType = WDT_STRUCTURE;
    structure.firstMember = &members.front();
    // The tag takes its copy of the type last, once the size and first member are set; an access
    // through a pointer that names no member designates this copy.
    tag.type = structure;
  }

  void addMember(const char* name, const TypeDesc& type, int32_t offset) {
    DeclRecord& m = members.emplace_back();
    m.name = name;
    m.type = type;
    // One offset serves both layouts: the members are ints without padding, and c ends at 8 + 12 =
    // 20.
    m.offset = m.packedOffset = offset;
    m.nameSpace = NS_MEMBER;
    // Chains the previous member to the new one, so members must be added in offset order and
    // before the structure takes the front one.
    if (members.size() > 1) members[members.size() - 2].scopeLink = &m;
  }

  // The leaf carries only a spelling; the member operator's check looks it up in the structure and
  // fills in the declaration and type.
  static ExprNode* memberName(const char* spelling) {
    ParseEntry entry;
    entry.value.spelling = spelling;
    return newLeafNode(EOP_MEMBER_NAME, &entry);
  }
  static ExprNode* member(uint8_t op, ExprNode* left, const char* name) {
    return operatorNode(op, left, memberName(name));
  }
  ExprNode* pointer() { return variable("p", pointerTo(structure)); }

  // A deque keeps its elements in place as it grows at the end, which the scopeLink chain and
  // firstMember rely on; a vector could move them.
  std::deque<DeclRecord> members;
  DeclRecord tag{};
  TypeDesc structure;
};

// The fixed leaf walks show every identifier as a bare LOD and every constant as LDC.
TEST_F(UnaryOperatorTest, MembersAreReachedByOffsetBehindAnAddress) {
  // The lambdas capture nothing, so they convert to function pointers and take the fixture as an
  // argument. Each tree is built only when its case runs, because the pool is rewound between
  // cases.
  struct WalkCase {
    const char* what;
    ExprNode* (*build)(UnaryOperatorTest&);
    uint8_t context;
    Strings records;
  };
  const std::vector<WalkCase> cases = {
      {"p->b", [](UnaryOperatorTest& t) { return member(EOP_POINTER_MEMBER, t.pointer(), "b"); }, CtxValue,
       {"LOD", "INC", "IND"}},
      {"p->a at offset 0", [](UnaryOperatorTest& t) { return member(EOP_POINTER_MEMBER, t.pointer(), "a"); },
       CtxValue, {"LOD", "IND"}},
      {"p->c is its address",
       [](UnaryOperatorTest& t) { return member(EOP_POINTER_MEMBER, t.pointer(), "c"); }, CtxValue,
       {"LOD", "INC"}},
      {"p->b = v",
       [](UnaryOperatorTest& t) {
         return operatorNode(EOP_ASSIGN, member(EOP_POINTER_MEMBER, t.pointer(), "b"),
                             variable("v", sharedTypes.signedInt));
       },
       CtxDiscard, {"LOD", "INC", "LOD", "STO"}},
      {"p->b = v used",
       [](UnaryOperatorTest& t) {
         // The used value needs the address twice: DUP copies it before STO consumes one, and IND
         // reads the stored member through the other.
         return operatorNode(EOP_ASSIGN, member(EOP_POINTER_MEMBER, t.pointer(), "b"),
                             variable("v", sharedTypes.signedInt));
       },
       CtxValue, {"LOD", "INC", "DUP", "LOD", "STO", "IND"}},
      {"p->b += 2",
       [](UnaryOperatorTest& t) {
         // DUP leaves one address for the final STO while IND uses the other to fetch the old
         // value.
         return operatorNode(EOP_ADD_ASSIGN, member(EOP_POINTER_MEMBER, t.pointer(), "b"), intConstant(2));
       },
       CtxDiscard, {"LOD", "INC", "DUP", "IND", "LDC", "ADD", "STO"}},
      {"p->c[1]",
       [](UnaryOperatorTest& t) {
         // The array member is not loaded, so LOD and INC 8 leave its address; IXA then scales
         // index 1 by the element size 4, and only the element is read.
         return operatorNode(EOP_SUBSCRIPT, member(EOP_POINTER_MEMBER, t.pointer(), "c"), intConstant(1));
       },
       CtxValue, {"LOD", "INC", "LDC", "IXA", "IND"}},
      {"(*p).b is p->b",
       [](UnaryOperatorTest& t) {
         // The indirection's check changes the member operator above the parentheses to -> and
         // hands it p, so the records match those of p->b.
         return member(EOP_MEMBER, operatorNode(EOP_PARENTHESES, operatorNode(EOP_INDIRECTION, t.pointer())), "b");
       },
       CtxValue, {"LOD", "INC", "IND"}},
  };
  for (const WalkCase& c : cases) {
    EXPECT_EQ(generatedCode(c.build(*this), c.context), c.records) << c.what;
    rewindExprPool();
  }
  // Messages are not cleared between cases, so this one comparison covers them all.
  EXPECT_EQ(reportedMessages(), Strings{});
}

TEST_F(UnaryOperatorTest, AMemberOfANamedStructureIsItsOwnSubSymbol) {
  ExprNode* s = variable("s", structure);
  ExprNode* access = member(EOP_MEMBER, s, "b");
  EXPECT_EQ(checkExprTree(access, CtxValue), 0);
  DeclRecord* sDecl = s->value.decl;
  EXPECT_EQ(access->designation.baseDecl, sDecl);
  // The named object's own offset 0 plus b's 4; the designation still names s, with no address
  // behind it.
  EXPECT_EQ(access->designation.baseOffset, 4);
  EXPECT_EQ(access->designation.lvalueFlags & designationAddressed, 0);
  EXPECT_NE(access->memberSymbol, 0);
  EXPECT_NE(access->memberSymbol, sDecl->wcodeSymbol);
  EXPECT_TRUE(access->value.type.flags & TF_LVALUE);

  // (&s)->b is s.b.
  ExprNode* arrow = member(EOP_POINTER_MEMBER, operatorNode(EOP_PARENTHESES, operatorNode(EOP_ADDRESS, s)), "b");
  // The address check rewrites the arrow and relinks s beneath it. The same s node is reused, so
  // the pool must not be rewound before this.
  EXPECT_EQ(checkExprTree(arrow, CtxValue), 0);
  EXPECT_EQ(arrow->op, EOP_MEMBER);
  EXPECT_EQ(arrow->left, s);
}

TEST_F(UnaryOperatorTest, MisusedMemberOperatorsAreRefused) {
  struct RefusalCase {
    const char* what;
    ExprNode* (*build)(UnaryOperatorTest&);
    Strings messages;
    std::string insert;
  };
  const std::vector<RefusalCase> cases = {
      {"i.a", [](UnaryOperatorTest&) { return member(EOP_MEMBER, variable("i", sharedTypes.signedInt), "a"); },
       {"30 KJT0110"}, ""},
      {"s.z", [](UnaryOperatorTest& t) { return member(EOP_MEMBER, variable("s", t.structure), "z"); },
       {"30 KJT0111"}, "z"},
      {"i->a",
       [](UnaryOperatorTest&) { return member(EOP_POINTER_MEMBER, variable("i", sharedTypes.signedInt), "a"); },
       {"30 KJT0108"}, ""},
      {"ip->a",
       [](UnaryOperatorTest&) {
         // A pointer passes the first test of the base but its int pointee fails the structure
         // test, giving the same message as i->a.
         return member(EOP_POINTER_MEMBER, variable("ip", pointerTo(sharedTypes.signedInt)), "a");
       },
       {"30 KJT0108"}, ""},
  };
  for (const RefusalCase& c : cases) {
    clearMessages();
    EXPECT_EQ(checkExprTree(c.build(*this), CtxValue), 1) << c.what;
    // Stops the test before index 0 is read from an empty list.
    ASSERT_FALSE(reportedMessages().empty()) << c.what;
    EXPECT_EQ(reportedMessages()[0], c.messages[0]) << c.what;
    EXPECT_EQ(reportedInserts()[0], c.insert) << c.what;
    rewindExprPool();
  }
}

TEST_F(UnaryOperatorTest, SubscriptsSwapTheirOperandsAndFoldIntoPointerMembers) {
  ExprNode* a = variable("a", arrayOf(sharedTypes.signedInt, 4));
  // For 2[a] the check swaps the operands, so the array's LOD comes before the index's LDC.
  ExprNode* swapped = operatorNode(EOP_SUBSCRIPT, intConstant(2), a);
  EXPECT_EQ(generatedCode(swapped, CtxValue), (Strings{"LOD", "LDC", "IXA", "IND"}));
  rewindExprPool();

  ExprNode* structures = variable("as", arrayOf(structure, 2));
  // The constant index 0 directly under the member operator lets as[0].b become as->b, and the
  // subscript node leaves the tree.
  ExprNode* first = member(EOP_MEMBER, operatorNode(EOP_SUBSCRIPT, structures, intConstant(0)), "b");
  EXPECT_EQ(checkExprTree(first, CtxValue), 0);
  EXPECT_EQ(first->op, EOP_POINTER_MEMBER);
  EXPECT_EQ(first->left, structures);
}

// Between a _Packed and an unpacked layout a structure is copied block by block, each
// member loaded from the source's layout and stored into the target's.
TEST_F(UnaryOperatorTest, StructuresOfDifferentPackingAreCopiedMemberByMember) {
  initWalkTable();  // the real leaf walks: named sides emit nothing of their own
  enableCheck(OPT_Kb);
  TypeDesc packed = structure;
  // Only the qualifier differs: both types share the tag, the size and the members.
  packed.qualifiers |= bothNibbles(Q_PACKED);
  struct CopyCase {
    const char* what;
    bool throughPointer;
    uint8_t context;
    Strings records;
  };
  // The three blocks are a, b and the whole array c. A used copy ends with one more LOD for its
  // value. Through the pointer, a leading LOD and STR precede the blocks, and INC appears only for
  // the nonzero offsets 4 and 8.
  const std::vector<CopyCase> cases = {
      {"named = named", false, CtxDiscard, {"LOD", "STR", "LOD", "STR", "LOD", "STR"}},
      {"named = named, used", false, CtxValue, {"LOD", "STR", "LOD", "STR", "LOD", "STR", "LOD"}},
      // Each block after the first is stored at its exact address.
      {"*p = named", true, CtxDiscard,
       {"LOD", "STR", "LOD", "LOD", "STO", "LOD", "INC", "LOD", "STO", "LOD", "INC", "LOD", "STO"}},
  };
  for (const CopyCase& c : cases) {
    clearMessages();
    ExprNode* target = c.throughPointer ? operatorNode(EOP_INDIRECTION, variable("pp", pointerTo(packed)))
                                        : variable("packed", packed);
    ExprNode* copy = operatorNode(EOP_ASSIGN, target, variable("natural", structure));
    EXPECT_EQ(generatedCode(copy, c.context), c.records) << c.what;
    // The whole list is compared, so a copy must report exactly this one message and still
    // generate its code.
    EXPECT_EQ(reportedMessages(), Strings{"10 KJT0835"}) << c.what;
    rewindExprPool();
  }
}

}  // namespace
