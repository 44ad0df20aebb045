// The optimizing walk on small procedures built by hand: dead stores and the reads that
// keep them, deferred increments, label counts, the order of register stores, and the
// jumps, calls and POPs that qwopt's walk rewrites.
#include "optimizer/dead_stores.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "folding/fold_support.h"
#include "model/symbol_entry.h"
#include "model/wcode_node.h"
#include "model/compilation_state.h"
#include "optimizer/flag_threading.h"
#include "optimizer/global_optimizer.h"
#include "optimizer/label_references.h"
#include "optimizer/optimizer_utilities.h"
#include "optimizer/tree_invariants.h"
#include "optimizer/tree_walk.h"
#include "optimizer/walk_test_support.h"
#include "wcode_format.h"

namespace {

// A test builds its statements by hand and mostly hands them to optimized, which wraps them in an
// ENT and an END block, links the blocks, runs walkProcedure and returns the shapes that are left.
// The storage class, flags and label kinds set in SetUp decide which reads, calls and jumps can
// keep a store alive, so a change there shifts the expected lists of many cases.
class DeadStores : public TreeWalk {
 protected:
  // The label reference table outlives a single walk, so it is emptied here; counts left by an
  // earlier test would otherwise add to those of this one.
  void SetUp() override {
    TreeWalk::SetUp();
    clearLabelRefs();
    // Each of these belongs to k, the procedure that ENT names in optimized. xe and s7 start as
    // plain automatics and are then given the one property that sets them apart.
    for (SymbolEntry* local : {&x, &y, &s, &t, &xe, &s7}) {
      local->storageClass = STORAGE_AUTOMATIC;
      local->related = &k;
    }
    // Eight bytes let a 4-byte access cover exactly half of the object, bytes 0 to 3 or bytes 4 to
    // 7.
    s.size = t.size = 8;
    // With its address taken, xe may be read by a call, so a store before the call has to stay
    // where the same store to x would go.
    xe.symbolFlags2 = SYM2_ADDRESS_TAKEN;
    // A static outlives the procedure: reaching END without a read does not make a store to s7
    // dead, although it is related to k like the automatics.
    s7.storageClass = STORAGE_STATIC;
    for (SymbolEntry* global : {&g1, &g2, &g3}) global->storageClass = STORAGE_PUBLIC;
    // The three kinds get different treatment at a jump: a loop head's block is looked into for a
    // store that overwrites first, while a jump to a user label keeps the pending store even when
    // the block there reads nothing.
    labelOfKind(label, LABEL_STATEMENT);
    labelOfKind(head, LABEL_LOOP_HEAD);
    labelOfKind(user, LABEL_USER);
  }
  // The kind sits in the upper 16 bits of attribute1. The assignment also clears the lower 16, so
  // call it before setting anything there.
  static void labelOfKind(SymbolEntry& l, int kind) { l.attribute1 = kind << 16; }
  // The blocks linked in order; the first one's previous link is the last.
  static BasicBlock* chain(const std::vector<BasicBlock*>& blocks) {
    // Only the links between neighbours are set here. The last block's next is left as it was, and
    // the loops over the result rely on it being null.
    for (size_t i = 1; i < blocks.size(); ++i) {
      blocks[i - 1]->next = blocks[i];
      blocks[i]->prev = blocks[i - 1];
    }
    // The back link of the first block closes a ring in one direction only: going forward ends at
    // null, while the last block is one step back from the first. A single block becomes its own
    // previous.
    blocks.front()->prev = blocks.back();
    return blocks.front();
  }

  SymbolEntry s = named("s"), t = named("t"), xe = named("xe"), s7 = named("s7"), g1 = named("g1"),
              g2 = named("g2"), g3 = named("g3"), head = named("H"), user = named("U"), a = named("a"),
              b = named("b"), c = named("c"), d = named("d");

  WcodeNode* store(SymbolEntry* symbol, WcodeNode* value) { return unary(OP_STR, symbol, value); }
  WcodeNode* load(SymbolEntry* symbol) { return leaf(OP_LOD, symbol); }
  // An access of size bytes at the offset of the object, named by the object itself.
  WcodeNode* sized(WcodeNode* access, int32_t size, int32_t offset = 0) {
    // The node is changed in place and returned, so calls nest: sized(store(&s, sized(load(&t),
    // 8)), 8) sets the width of the load and of the store separately.
    access->size = size;
    access->value2 = offset;
    return access;
  }
  WcodeNode* ret(WcodeNode* value) { return node(OP_RSTR, WDT_SIGNED, 4, value); }
  // The result is dropped by POP, so the call matters to a case only through what f might read or
  // change.
  WcodeNode* call() { return node(OP_POP, WDT_SIGNED, 4, leaf(OP_CUP, &f)); }
  WcodeNode* lab(SymbolEntry* l) { return leaf(OP_LAB, l); }
  WcodeNode* goTo(SymbolEntry* l) { return leaf(OP_UJP, l); }

  // Blocks of statements, made afresh for each run, and what the walk leaves of them.
  using Body = std::vector<std::vector<WcodeNode*>>;
  // The body is a function and not a finished tree because the walk rewrites and releases nodes;
  // calling it when the case runs gives that run nodes of its own.
  struct BlockCase {
    const char* what;
    std::function<Body()> body;
    Shapes after;
  };

  // ENT, the given blocks, END: the statements of all blocks after the walk, ENT and END
  // left out; the blocks and the label counts must hold what every pass keeps true.
  Shapes optimized(const std::vector<std::vector<WcodeNode*>>& body, bool optimize = true) {
    // ENT and END both carry k, which is also what the shape filter below matches on. The body's
    // first block is therefore entered by falling in from ENT, and that counts as a reference to a
    // label it starts with.
    std::vector<BasicBlock*> blocks = {block({leaf(OP_ENT, &k)})};
    for (const auto& statements : body) blocks.push_back(block(statements));
    blocks.push_back(block({leaf(OP_END, &k)}));
    Shapes shapes;
    BasicBlock* walked = walkProcedure(chain(blocks), optimize, 1, 0);
    // The invariants are checked on the blocks the walk returns, before the shapes are read, so a
    // broken chain or count is reported even where the statements look right.
    EXPECT_EQ(treeInvariantFault(walked), "");
    // The shapes of all blocks go into one flat list. Block borders are not visible in it; a label
    // shows only where its LAB statement is still there.
    for (BasicBlock* bb = walked; bb; bb = bb->next)
      for (const std::string& shape : blockShapes(bb))
        if (shape != "ENT:k" && shape != "END:k") shapes.push_back(shape);
    return shapes;
  }
};

TEST_F(DeadStores, AStoreGoesWhenNothingCanReadItsBytesBeforeTheyAreOverwrittenOrTheEnd) {
  // Coverage is judged by bytes. An 8-byte store to s followed by a 4-byte one at offset 0 leaves
  // bytes 4 to 7 live, so both stay; in the other order bytes 0 to 3 lie within 0 to 7 and the
  // first goes. At the loop head that stores x first, the earlier store is dead through the
  // overwrite and the later one through END, hence the empty list. Where the head stores only 4 of
  // the 8 bytes of s, the earlier store stays.
  const struct {
    const char* what;
    std::function<std::vector<std::vector<WcodeNode*>>()> body;
    Shapes kept;
  } cases[] = {
      {"overwritten", [&] { return std::vector<std::vector<WcodeNode*>>{{store(&x, ldc(1)), store(&x, ldc(2)), ret(load(&x))}}; },
       {"STR:x(LDC:2)", "RSTR(LOD:x)"}},
      {"overwritten across a call that cannot see x",
       [&] { return std::vector<std::vector<WcodeNode*>>{{store(&x, ldc(1)), call(), store(&x, ldc(2)), ret(load(&x))}}; },
       {"POP(CUP:f)", "STR:x(LDC:2)", "RSTR(LOD:x)"}},
      {"escaping x across a call",
       [&] { return std::vector<std::vector<WcodeNode*>>{{store(&xe, ldc(1)), call(), store(&xe, ldc(2)), ret(load(&xe))}}; },
       {"STR:xe(LDC:1)", "POP(CUP:f)", "STR:xe(LDC:2)", "RSTR(LOD:xe)"}},
      {"read before it is overwritten",
       [&] { return std::vector<std::vector<WcodeNode*>>{{store(&x, ldc(1)), store(&g1, load(&x)), store(&x, ldc(2)), ret(load(&x))}}; },
       {"STR:x(LDC:1)", "STR:g1(LOD:x)", "STR:x(LDC:2)", "RSTR(LOD:x)"}},
      {"never read", [&] { return std::vector<std::vector<WcodeNode*>>{{store(&x, ldc(1)), ret(ldc(0))}}; }, {"RSTR(LDC:0)"}},
      {"a static local never read", [&] { return std::vector<std::vector<WcodeNode*>>{{store(&s7, ldc(1))}}; },
       {"STR:s7(LDC:1)"}},
      {"a value that calls", [&] { return std::vector<std::vector<WcodeNode*>>{{store(&x, leaf(OP_CUP, &f))}}; },
       {"STR:x(CUP:f)"}},
      {"half of the bytes overwritten",
       [&] { return std::vector<std::vector<WcodeNode*>>{{sized(store(&s, sized(load(&t), 8)), 8), sized(store(&s, ldc(1)), 4), ret(sized(load(&s), 4, 4))}}; },
       {"STR:s(LOD:t)", "STR:s(LDC:1)", "RSTR(LOD:s)"}},
      {"all of the bytes overwritten",
       [&] { return std::vector<std::vector<WcodeNode*>>{{sized(store(&s, ldc(1)), 4), sized(store(&s, sized(load(&t), 8)), 8), ret(sized(load(&s), 4, 4))}}; },
       {"STR:s(LOD:t)", "RSTR(LOD:s)"}},
      {"a later block reads other bytes of the object",
       [&] { return std::vector<std::vector<WcodeNode*>>{{sized(store(&s, sized(load(&t), 8)), 8)}, {lab(&label), ret(sized(load(&s), 4, 4))}}; },
       {"STR:s(LOD:t)", "RSTR(LOD:s)"}},
      {"a later block reads nothing",
       [&] { return std::vector<std::vector<WcodeNode*>>{{store(&x, ldc(1))}, {lab(&label), ret(ldc(0))}}; },
       {"RSTR(LDC:0)"}},
      {"before a jump to a loop head whose block reads x",
       [&] { return std::vector<std::vector<WcodeNode*>>{{store(&x, ldc(1)), goTo(&head)}, {lab(&head), store(&g1, load(&x))}}; },
       {"STR:x(LDC:1)", "STR:g1(LOD:x)"}},
      {"before a jump to a loop head whose block stores x first",
       [&] { return std::vector<std::vector<WcodeNode*>>{{store(&x, ldc(1)), goTo(&head)}, {lab(&head), store(&x, ldc(2))}}; },
       {}},
      {"before a jump to a loop head whose block stores part of s first",
       [&] { return std::vector<std::vector<WcodeNode*>>{{sized(store(&s, sized(load(&t), 8)), 8), goTo(&head)}, {lab(&head), sized(store(&s, ldc(2)), 4)}}; },
       {"STR:s(LOD:t)"}},
      {"before a computed jump, which may go back to a read",
       [&] { return std::vector<std::vector<WcodeNode*>>{{store(&x, ldc(1)), node(OP_IJMP, WDT_POINTER, 4, load(&g1))}, {lab(&user), ret(ldc(0))}}; },
       {"STR:x(LDC:1)", "IJMP(LOD:g1)", "LAB:U", "RSTR(LDC:0)"}},
      {"a global read through a pointer before it is overwritten",
       [&] { return std::vector<std::vector<WcodeNode*>>{{store(&g1, ldc(1)), store(&g2, node(OP_IND, WDT_SIGNED, 4, load(&x))), store(&g1, ldc(2))}}; },
       {"STR:g1(LDC:1)", "STR:g2(IND(LOD:x))", "STR:g1(LDC:2)"}},
      {"before a jump to a user label",
       [&] { return std::vector<std::vector<WcodeNode*>>{{store(&x, ldc(1)), goTo(&user)}, {lab(&user), ret(ldc(0))}}; },
       {"STR:x(LDC:1)", "RSTR(LDC:0)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(optimized(c.body()), c.kept) << c.what;
}

// The call must still happen, so the statement cannot go although x is overwritten. Its shape is
// the same as that of a live store; only the flag tells the two apart.
TEST_F(DeadStores, AnOverwrittenStoreWithACallKeepsOnlyItsValue) {
  WcodeNode* first = store(&x, leaf(OP_CUP, &f));
  EXPECT_EQ(optimized({{first, store(&x, ldc(2)), ret(load(&x))}}),
            (Shapes{"STR:x(CUP:f)", "STR:x(LDC:2)", "RSTR(LOD:x)"}));
  // Reading the node after the walk is sound here because the statement was kept, as the first
  // shape shows.
  EXPECT_TRUE(first->treeFlags & TREE_DISCARDED_VALUE);
}

// Storing x into itself changes nothing only when load and store have the same width; a 1-byte
// read widened into x can change the other bytes. With optimize off the same-width store still
// goes, so its removal does not depend on the tracking of pending stores.
TEST_F(DeadStores, AStoreOfItselfInAnotherSizeStays) {
  EXPECT_EQ(optimized({{store(&x, sized(load(&x), 1)), ret(load(&x))}}, false), (Shapes{"STR:x(LOD:x)", "RSTR(LOD:x)"}));
  EXPECT_EQ(optimized({{store(&x, load(&x)), ret(load(&x))}}, false), (Shapes{"RSTR(LOD:x)"}));
}

// y = x; x = x + 1; z = 3; w = x: the increment waits until x is read.
TEST_F(DeadStores, APostIncrementMovesDownToTheNextReadOfItsVariable) {
  // One load node serves both the copy and the increment, as for a post-increment: the old value
  // is read once and used twice.
  WcodeNode* old = load(&x);
  WcodeNode* copy = store(&g1, old);
  // The second parent needs a hold of its own, since releasing one user must not free the node
  // under the other.
  addHold(old);
  WcodeNode* step = node(OP_INC, WDT_SIGNED, 4, old);
  step->value1 = 1;
  // With x at 5, g1 gets 5 and x must be 6 by the time g3 reads it. The store to g2 does not name
  // x, so the increment may pass it, but it has to land before the store to g3.
  EXPECT_EQ(optimized({{store(&x, ldc(5)), copy, store(&x, step), store(&g2, ldc(3)), store(&g3, load(&x)), ret(load(&x))}}),
            (Shapes{"STR:x(LDC:5)", "STR:g1(LOD:x)", "STR:g2(LDC:3)", "STR:x(INC(LOD:x))", "STR:g3(LOD:x)",
                    "RSTR(LOD:x)"}));
}

TEST_F(DeadStores, LabelCountsHoldTheJumpsAndTheFallInAndFollowADeletedSelfJump) {
  // The helper aims the jump at label, so this one goes back to the start of its own block.
  WcodeNode* selfJump = jump(OP_FJP, load(&g1));
  WcodeNode* back = goTo(&label);
  // M's block is entered only from the block above it, so its LAB goes and its UJP moves into L's
  // block. That turns the UJP into a second jump from L's block to itself, which is why two self
  // jumps are expected from one that was written as such.
  EXPECT_EQ(optimized({{lab(&label), store(&g2, ldc(1)), selfJump}, {lab(&label_), back}}),
            (Shapes{"LAB:L", "STR:g2(LDC:1)", "FJP:L(LOD:g1)", "UJP:L"}))
      << "M's block, reached only by falling in, joins L's";
  int32_t references = 0, selfJumps = 0;
  // The two numbers mean something only when the table has an entry for the label, so the test
  // stops here without one.
  ASSERT_TRUE(labelRefCounts(&label, &references, &selfJumps));
  EXPECT_EQ(references, 3) << "the fall-in, the FJP and the UJP";
  EXPECT_EQ(selfJumps, 2);
  EXPECT_EQ(labelRefCount(&label_), 0);
  EXPECT_NE(labelBlock(&label), nullptr);
  // keepCounts is false, so deleting the FJP must take one off both numbers: references go from 3
  // to 2 and self jumps from 2 to 1.
  removeStatementTree(selfJump, true, false);
  labelRefCounts(&label, &references, &selfJumps);
  EXPECT_EQ(references, 2);
  EXPECT_EQ(selfJumps, 1);
  // No statement of this procedure names U, so the table must hold no entry for it.
  EXPECT_FALSE(hasLabelRef(&user));
  // The rest of a block goes from a statement on, its jumps uncounted.
  WcodeNode* stored = back->prev;
  // The statement before the UJP is fetched first, because back may be released by this call. With
  // the UJP gone only the fall-in is left of L's references, and the store to g2 ends the block.
  deleteStatementsFrom(back, false);
  EXPECT_EQ(labelRefCount(&label), 1);
  EXPECT_EQ(stored->next, nullptr);
}

// The clean-up after the walk: jumps threaded on, blocks that nothing reaches removed,
// a block joined to its only predecessor, the reversed jump over a jump, the stores to
// locals before a return, and a cycle of jump blocks that ends.
TEST_F(DeadStores, TheJumpCleanUpTidiesTheBlocks) {
  // In the second case FJP:L over UJP:U, with L next, becomes TJP:U, and the label L is no longer
  // needed. In the fourth, the only reference to L comes from its own block, so a count above zero
  // does not save it. Where U only returns, the jump to it becomes a RET in place. In the cycle, L
  // and U jump to each other; threading has to stop, and what stays is one block that jumps to
  // itself.
  const BlockCase cases[] = {
      {"a goto to a goto",
       [&] { return Body{{jump(OP_FJP, load(&g1)), store(&g2, ldc(1)), goTo(&user)},
                         {lab(&label), goTo(&user)}, {lab(&user), ret(ldc(0))}}; },
       {"FJP:U(LOD:g1)", "STR:g2(LDC:1)", "LAB:U", "RSTR(LDC:0)"}},
      {"a conditional jump over a jump",
       [&] { return Body{{jump(OP_FJP, load(&g1)), goTo(&user)}, {lab(&label), store(&g2, ldc(1))},
                         {lab(&user), ret(ldc(0))}}; },
       {"TJP:U(LOD:g1)", "STR:g2(LDC:1)", "LAB:U", "RSTR(LDC:0)"}},
      {"a store to a local before a return, beside one to a global",
       [&] { return Body{{store(&g1, ldc(1)), store(&x, ldc(2)), leaf(OP_RET, nullptr)}}; },
       {"STR:g1(LDC:1)", "RET"}},
      {"a labelled block reached only by its own jump",
       [&] { return Body{{store(&g1, ldc(1)), leaf(OP_RET, nullptr)}, {lab(&label), store(&g2, ldc(1)), goTo(&label)}}; },
       {"STR:g1(LDC:1)", "RET"}},
      {"a jump to a block that only returns",
       [&] { return Body{{jump(OP_FJP, load(&g1)), store(&g2, ldc(1)), goTo(&user)}, {lab(&label), store(&g3, ldc(2))},
                         {lab(&user), leaf(OP_RET, nullptr)}}; },
       {"FJP:L(LOD:g1)", "STR:g2(LDC:1)", "RET", "LAB:L", "STR:g3(LDC:2)", "RET"}},
      {"an unreached block ending in BRK before a label that a jump reaches",
       [&] { return Body{{unary(OP_FJP, &user, load(&g1)), leaf(OP_RET, nullptr)}, {lab(&label), store(&g2, ldc(1)), leaf(OP_BRK, nullptr)},
                         {lab(&user), store(&g3, ldc(2)), leaf(OP_RET, nullptr)}}; },
       {"FJP:U(LOD:g1)", "RET", "LAB:U", "STR:g3(LDC:2)", "RET"}},
      {"a cycle of jump blocks",
       [&] { return Body{{jump(OP_FJP, load(&g1)), ret(ldc(0))}, {lab(&label), goTo(&user)}, {lab(&user), goTo(&label)}}; },
       {"FJP:L(LOD:g1)", "RSTR(LDC:0)", "LAB:L", "UJP:L"}},
  };
  for (const auto& c : cases) {
    // The cases share the same label symbols, so counts from the case before would make unreached
    // blocks look reached.
    clearLabelRefs();
    EXPECT_EQ(optimized(c.body()), c.after) << c.what;
  }
}

// In a run of register stores the taller trees move up, but never past a store whose
// variable they read, nor past one that reads the variable they set.
TEST_F(DeadStores, RegisterStoresMoveUpOnlyPastStoresTheyDoNotDependOn) {
  auto sgr = [&](SymbolEntry* variable, WcodeNode* value) { return unary(OP_SGR, variable, value); };
  // The walk turns the addition of 1 into INC, which is how these values appear in the expected
  // shapes. The point is only that the tree is one level taller than a bare LGR.
  auto taller = [&](SymbolEntry* variable) { return node(OP_ADD, WDT_SIGNED, 4, ldc(1), leaf(OP_LGR, variable)); };
  // In the first case the lower store reads b, which the taller one sets: moving it up would give
  // a the new b. In the second the taller one reads b and would see the old value. In the third
  // the two share no variable that is written, so the taller store goes first.
  const struct {
    const char* what;
    std::function<std::vector<WcodeNode*>()> run;
    Shapes order;
  } cases[] = {
      {"a = b; b = c + 1", [&] { return std::vector<WcodeNode*>{sgr(&a, leaf(OP_LGR, &b)), sgr(&b, taller(&c))}; },
       {"SGR:a(LGR:b)", "SGR:b(INC(LGR:c))"}},
      {"b = c; a = b + 1", [&] { return std::vector<WcodeNode*>{sgr(&b, leaf(OP_LGR, &c)), sgr(&a, taller(&b))}; },
       {"SGR:b(LGR:c)", "SGR:a(INC(LGR:b))"}},
      {"a = c; b = d + 1", [&] { return std::vector<WcodeNode*>{sgr(&a, leaf(OP_LGR, &c)), sgr(&b, taller(&d))}; },
       {"SGR:b(INC(LGR:d))", "SGR:a(LGR:c)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(optimized({c.run()}), c.order) << c.what;
}

TEST_F(DeadStores, JumpsOnSharedOrWrappedConditionsAreSettled) {
  // Both jumps test the same node, not two equal loads, so the first jump settles what the second
  // will find.
  WcodeNode* shared = load(&g1);
  addHold(shared);
  EXPECT_EQ(optimized({{jump(OP_FJP, shared), jump(OP_FJP, shared), store(&g2, ldc(1))}}, false),
            (Shapes{"FJP:L(LOD:g1)", "STR:g2(LDC:1)"}))
      << "the second jump is never taken";
  // FJP jumps on zero, so getting past it means the value is not zero. A TJP on the same value is
  // then certain to jump and becomes a UJP, and the store behind it can no longer be reached and
  // goes too.
  WcodeNode* opposite = load(&g1);
  addHold(opposite);
  EXPECT_EQ(optimized({{jump(OP_FJP, opposite), unary(OP_TJP, &label_, opposite), store(&g2, ldc(1))}}, false),
            (Shapes{"FJP:L(LOD:g1)", "UJP:M"}))
      << "the second jump is always taken";
  // The NOT over a floating operand stays under the jump; it is not dropped by reversing the jump
  // as it is for an integer.
  WcodeNode* real = leaf(OP_LOD, &d, WDT_FLOATING);
  real->size = 8;
  EXPECT_EQ(optimized({{jump(OP_FJP, node(OP_NOT, WDT_SIGNED, 1, real))}}, false), (Shapes{"FJP:L(NOT(LOD:d))"}));
  // Both wrappers come off: the FJP jumps when !g1 is zero, that is when g1 is not zero, which is
  // TJP on g1 itself.
  WcodeNode* notOfInt = node(OP_NOT, WDT_SIGNED, 1, load(&g1));
  EXPECT_EQ(optimized({{jump(OP_FJP, node(OP_CONV, WDT_SIGNED, 4, notOfInt))}}, false), (Shapes{"TJP:L(LOD:g1)"}));
}

TEST_F(DeadStores, BuiltInAbsoluteValuesBecomeAbsAndStringCallsChain) {
  SymbolEntry labs = named("__labs"), abs = named("__abs"), strcpy = named("__strcpy"), strcat = named("__strcat");
  // The names alone are not enough of a setup: these symbols also get the linkage of built-in
  // code.
  for (SymbolEntry* builtin : {&labs, &abs, &strcpy, &strcat}) builtin->linkage = LINKAGE_BUILTIN_CODE;
  // A constant argument is folded at once, so labs(5) leaves 5 with neither a call nor an ABS.
  EXPECT_EQ(optimized({{store(&g1, unary(OP_CUP, &labs, ldc(5)))}}), (Shapes{"STR:g1(LDC:5)"}));
  EXPECT_EQ(optimized({{store(&g1, unary(OP_CUP, &labs, load(&g2)))}}), (Shapes{"STR:g1(ABS(LOD:g2))"}));
  EXPECT_EQ(optimized({{store(&g1, unary(OP_CFP, &abs, ldc(-5)))}}), (Shapes{"STR:g1(CFP:__abs(LDC:-5))"}))
      << "a call through a pointer stays";

  // Both calls write to the same destination and share its load, so the node needs a second hold.
  WcodeNode* destination = load(&g1);
  addHold(destination);
  // The operands are given as source address, then destination, so the destination is operand 1,
  // the one examined below.
  WcodeNode* first = node(OP_CUP, WDT_POINTER, 4, leaf(OP_LDA, &g2), destination);
  first->symbol = &strcpy;
  first->aux = &strcpy;
  WcodeNode* second = node(OP_CUP, WDT_POINTER, 4, leaf(OP_LDA, &g3), destination);
  second->symbol = &strcat;
  second->aux = &strcat;
  // strcpy returns its destination, so the strcat can take that result in place of the load of g1.
  // The strcpy shows twice in the shapes but is one node with two users, which the identity check
  // confirms; the load is left with a single use.
  EXPECT_EQ(optimized({{node(OP_POP, WDT_POINTER, 4, first), node(OP_POP, WDT_POINTER, 4, second)}}, false),
            (Shapes{"POP(CUP:__strcpy(LDA:g2 LOD:g1))", "POP(CUP:__strcat(LDA:g3 CUP:__strcpy(LDA:g2 LOD:g1)))"}));
  EXPECT_EQ(second->operand(1), first);
  EXPECT_EQ(destination->useCount, 1);
}

// ---- Logical values and conditional stores -----------------------------------------------

// The front end's flag: t = 1 on one path, t = 0 on the other, tested where they meet.
TEST_F(DeadStores, JumpsToAFlagStoreGoWhereTheTestSendsItsValue) {
  optLevel = 1;
  // The flag is what lets the stores to t vanish once the jumps are threaded; the last case does
  // the same with x, which lacks it, and there a store remains.
  t.symbolFlags |= SYM_TEMPORARY;
  // SetUp made t eight bytes wide; as a flag it is 4 bytes.
  t.size = 4;
  SymbolEntry l1 = named("L1"), l0 = named("L0"), join = named("J"), exit = named("X");
  for (SymbolEntry* l : {&l1, &l0, &join, &exit}) labelOfKind(*l, LABEL_STATEMENT);
  // The jump leaves for X when !t is zero. So a path that stores 1 ends at X, and one that stores
  // 0 goes on with the store of 5 to g2.
  auto test = [&] { return unary(OP_FJP, &exit, node(OP_NOT, WDT_SIGNED, 1, load(&t))); };
  // In the first case the jump to L1 stores 1 and is sent to X. The jump to L0 stores 0 and must
  // land just after the test, in the middle of J's block, so that block is split and the rest gets
  // a new label, BLBL. Where the 0 path simply falls into the rest, no such label is left. In the
  // fourth case two jumps lead to L0, and both must end at the new label, the one counted earlier
  // as well.
  const BlockCase cases[] = {
      {"conditional jumps to both stores",
       [&] { return Body{{unary(OP_TJP, &l1, load(&g1)), unary(OP_TJP, &l0, load(&g2)), leaf(OP_RET, nullptr)},
                         {lab(&l1), store(&t, ldc(1)), goTo(&join)}, {lab(&l0), store(&t, ldc(0))},
                         {lab(&join), test(), store(&g2, ldc(5))}, {lab(&exit), store(&g3, ldc(6)), leaf(OP_RET, nullptr)}}; },
       {"TJP:X(LOD:g1)", "TJP:BLBL(LOD:g2)", "RET", "LAB:BLBL", "STR:g2(LDC:5)", "LAB:X", "STR:g3(LDC:6)", "RET"}},
      // An unconditional jump is not threaded by the walk: the store it reaches jumps on.
      {"an unconditional jump to the store that falls into the test",
       [&] { return Body{{unary(OP_TJP, &l1, load(&g1)), goTo(&l0)},
                         {lab(&l1), store(&t, ldc(1)), goTo(&join)}, {lab(&l0), store(&t, ldc(0))},
                         {lab(&join), test(), store(&g2, ldc(5))}, {lab(&exit), store(&g3, ldc(6)), leaf(OP_RET, nullptr)}}; },
       {"TJP:X(LOD:g1)", "STR:g2(LDC:5)", "LAB:X", "STR:g3(LDC:6)", "RET"}},
      {"an unconditional jump to the store of 1 that falls into the test",
       [&] { return Body{{unary(OP_TJP, &l0, load(&g1)), goTo(&l1)},
                         {lab(&l0), store(&t, ldc(0)), goTo(&join)}, {lab(&l1), store(&t, ldc(1))},
                         {lab(&join), test(), store(&g2, ldc(5))}, {lab(&exit), store(&g3, ldc(6)), leaf(OP_RET, nullptr)}}; },
       {"FJP:X(LOD:g1)", "STR:g2(LDC:5)", "LAB:X", "STR:g3(LDC:6)", "RET"}},
      // The UJP to L0 is counted before the FJP to L0 is threaded: it moves along.
      {"a jump counted earlier follows the threaded one",
       [&] { return Body{{unary(OP_TJP, &label, load(&g1)), goTo(&l0)},
                         {lab(&label), unary(OP_FJP, &l0, load(&g2)), store(&t, ldc(1)), goTo(&join)},
                         {lab(&l0), store(&t, ldc(0))},
                         {lab(&join), test(), store(&g2, ldc(5))}, {lab(&exit), store(&g3, ldc(6)), leaf(OP_RET, nullptr)}}; },
       {"FJP:BLBL(LOD:g1)", "TJP:X(LOD:g2)", "LAB:BLBL", "STR:g2(LDC:5)", "LAB:X", "STR:g3(LDC:6)", "RET"}},
      {"if (c) goto N; t = 0; goto J; N: becomes one reversed jump",
       [&] { return Body{{unary(OP_TJP, &l1, load(&g1)), store(&t, ldc(0)), goTo(&join)},
                         {lab(&l1), store(&t, ldc(1))},
                         {lab(&join), test(), store(&g2, ldc(5))}, {lab(&exit), store(&g3, ldc(6)), leaf(OP_RET, nullptr)}}; },
       {"TJP:X(LOD:g1)", "STR:g2(LDC:5)", "LAB:X", "STR:g3(LDC:6)", "RET"}},
      // x is no flag: it becomes the condition's value, tested as it stands.
      {"a variable without the mark keeps its stores",
       [&] { return Body{{unary(OP_TJP, &l1, load(&g1)), store(&x, ldc(0)), goTo(&join)}, {lab(&l1), store(&x, ldc(1))},
                         {lab(&join), unary(OP_FJP, &exit, node(OP_NOT, WDT_SIGNED, 1, load(&x))), store(&g2, ldc(5))},
                         {lab(&exit), store(&g3, ldc(6)), leaf(OP_RET, nullptr)}}; },
       {"STR:x(CONV(NEQ(LDC:0 LOD:g1)))", "TJP:X(LOD:x)", "STR:g2(LDC:5)", "LAB:X", "STR:g3(LDC:6)", "RET"}},
  };
  for (const auto& c : cases) {
    // The label symbols live across the cases, so their counts have to start from nothing each
    // time.
    clearLabelRefs();
    Shapes shapes = optimized(c.body());
    // New labels are numbered from a counter: only their prefix is compared.
    for (std::string& shape : shapes)
      if (size_t at = shape.find("BLBL"); at != std::string::npos)
        while (at + 4 < shape.size() && std::isdigit(static_cast<unsigned char>(shape[at + 4]))) shape.erase(at + 4, 1);
    EXPECT_EQ(shapes, c.after) << c.what;
  }
}

// The new block binds the registers as its source does but holds no cell list of its
// own yet: two blocks never share one.
TEST_F(DeadStores, ASplitBlockTakesTheRegistersButNotTheCellList) {
  WcodeNode* first = store(&g1, ldc(1));
  WcodeNode* last = store(&g2, ldc(2));
  BasicBlock* source = block({lab(&label), first, last});
  BasicBlock* rest = block({leaf(OP_END, &k)});
  chain({source, rest});
  // No walk runs here, so the state that splitting may consult is set by hand, and it is reset at
  // the end so that no pointer to these blocks stays behind.
  walkState.firstBlock = source;
  ListCell* cells = nullptr;
  appendCell(&x, &cells);
  source->cells = cells;
  source->registerUseMask = 0x1;
  source->registerCount = 1;
  source->generalRegisters[0] = {nullptr, &x, 1};
  // The split falls behind the given statement: first stays in the source block and last moves.
  // The returned symbol is the label that starts the new block.
  SymbolEntry* split = splitBlockAfter(source, first);
  BasicBlock* made = source->next;
  // If no block had been put in between, made would be the END block, and the checks that follow
  // would describe the wrong one.
  ASSERT_NE(made, rest);
  EXPECT_EQ(made->next, rest);
  EXPECT_EQ(blockShapes(source), (Shapes{"LAB:L", "STR:g1(LDC:1)"}));
  // The new label and the moved store.
  EXPECT_EQ(blockShapes(made).size(), 2u);
  EXPECT_EQ(made->first->symbol, split);
  EXPECT_EQ(made->first->next, last);
  EXPECT_EQ(source->cells, cells);
  EXPECT_EQ(made->cells, nullptr);
  EXPECT_EQ(made->registerUseMask, 0x1);
  EXPECT_EQ(made->generalRegisters[0].variable, &x);
  // walkState is shared beyond this test, while the blocks and cells it was pointed at belong to
  // this one.
  walkState = WalkState{};
}

// A value counts as shared across a statement when one node is used both before it and from it on.
// Splitting there would leave the two uses in different blocks.
TEST_F(DeadStores, ABlockIsNotSplitBetweenTwoUsesOfASharedValue) {
  WcodeNode* shared = load(&g1);
  addHold(shared);
  WcodeNode* later = store(&g3, shared);
  BasicBlock* b = block({store(&g2, shared), later, store(&g3, ldc(1))});
  EXPECT_TRUE(sharesValuesAcross(later, b));
  EXPECT_FALSE(sharesValuesAcross(later->next, b)) << "both uses before the statement";
  // Two loads of g1 that look alike are separate nodes, each with one use, so a split between them
  // parts nothing.
  BasicBlock* apart = block({store(&g2, load(&g1)), store(&g3, load(&g1))});
  EXPECT_FALSE(sharesValuesAcross(apart->first->next, apart));
}

// if (c) g3 = a; else g3 = b; over conditions of each kind, run by the table of values.
TEST_F(DeadStores, AnIfElseOfNeighbouringConstantsStoresTheConditionAsZeroOrOne) {
  optLevel = 1;
  SymbolEntry join = named("J");
  labelOfKind(join, LABEL_STATEMENT);
  WcodeNode* real = nullptr;
  auto floating = [&] {
    real = leaf(OP_LOD, &d, WDT_FLOATING);
    real->size = 8;
    return real;
  };
  // The result is the smaller constant plus the condition as 0 or 1. For 5/4 on !x the FJP falls
  // through when g1 is 0, which gives 4 + 1; for 4/5 the condition is negated to g1 != 0. A
  // smaller constant of 1 becomes INC, and 0 needs no addition. Equal constants need no condition,
  // but a call in it is kept under POP. 2 and 7 differ by 5, so the branches stay.
  const struct {
    const char* what;
    // TJP falls through on zero, so it swaps the sense: 1/0 on g1 gives NOT, where FJP gives NEQ
    // with 0.
    uint8_t op;
    std::function<WcodeNode*()> condition;
    int32_t a, b;  // a when the jump is not taken
    Shapes after;
  } cases[] = {
      {"1/0 on a comparison", OP_FJP, [&] { return node(OP_LES, WDT_SIGNED, 1, ldc(3), load(&g1)); }, 1, 0,
       {"STR:g3(CONV(LES(LDC:3 LOD:g1)))"}},
      {"0/1 on a comparison", OP_FJP, [&] { return node(OP_LES, WDT_SIGNED, 1, ldc(3), load(&g1)); }, 0, 1,
       {"STR:g3(CONV(GEQ(LDC:3 LOD:g1)))"}},
      {"1/0 on a value", OP_FJP, [&] { return load(&g1); }, 1, 0, {"STR:g3(CONV(NEQ(LDC:0 LOD:g1)))"}},
      {"0/1 on a value", OP_TJP, [&] { return load(&g1); }, 0, 1, {"STR:g3(CONV(NEQ(LDC:0 LOD:g1)))"}},
      {"1/0 on a value, TJP", OP_TJP, [&] { return load(&g1); }, 1, 0, {"STR:g3(CONV(NOT(LOD:g1)))"}},
      {"0/1 on !x", OP_FJP, [&] { return node(OP_NOT, WDT_SIGNED, 1, load(&g1)); }, 0, 1,
       {"STR:g3(CONV(NEQ(LDC:0 LOD:g1)))"}},
      {"5/4 on !x", OP_FJP, [&] { return node(OP_NOT, WDT_SIGNED, 1, load(&g1)); }, 5, 4,
       {"STR:g3(ADD(LDC:4 CONV(NOT(LOD:g1))))"}},
      {"4/5 on !x", OP_FJP, [&] { return node(OP_NOT, WDT_SIGNED, 1, load(&g1)); }, 4, 5,
       {"STR:g3(ADD(LDC:4 CONV(NEQ(LDC:0 LOD:g1))))"}},
      {"2/1 on a comparison", OP_FJP, [&] { return node(OP_EQU, WDT_SIGNED, 1, ldc(3), load(&g1)); }, 2, 1,
       {"STR:g3(INC(CONV(EQU(LDC:3 LOD:g1))))"}},
      {"1/0 on !f", OP_FJP, [&] { return node(OP_NOT, WDT_SIGNED, 1, floating()); }, 1, 0,
       {"STR:g3(CONV(NOT(LOD:d)))"}},
      {"0/1 on !f", OP_FJP, [&] { return node(OP_NOT, WDT_SIGNED, 1, floating()); }, 0, 1,
       {"STR:g3(CONV(NOT(NOT(LOD:d))))"}},
      {"3/3 on a value", OP_FJP, [&] { return load(&g1); }, 3, 3, {"STR:g3(LDC:3)"}},
      {"3/3 on a call", OP_FJP, [&] { return leaf(OP_CUP, &f); }, 3, 3, {"POP(CUP:f)", "STR:g3(LDC:3)"}},
      {"2/7 stays", OP_FJP, [&] { return load(&g1); }, 2, 7,
       {"FJP:L(LOD:g1)", "STR:g3(LDC:2)", "UJP:J", "LAB:L", "STR:g3(LDC:7)", "LAB:J", "RSTR(LOD:g3)"}},
  };
  for (const auto& c : cases) {
    clearLabelRefs();
    // The fall-through block stores a and jumps over the block at L, which stores b; both meet at
    // J, where g3 is read.
    Shapes shapes = optimized({{unary(c.op, &label, c.condition()), store(&g3, ldc(c.a)), goTo(&join)},
                               {lab(&label), store(&g3, ldc(c.b))}, {lab(&join), ret(load(&g3))}});
    // The closing return is in every run but is listed only by the case whose branches stay, so it
    // is dropped from the others before comparing.
    if (shapes.back() == "RSTR(LOD:g3)" && c.after.back() != "RSTR(LOD:g3)") shapes.pop_back();
    EXPECT_EQ(shapes, c.after) << c.what;
  }
}

// ---- The passes by level ------------------------------------------------------------------

std::vector<std::string> passesRun;

// Level by procedure: which passes ran, whether the walk optimized (it deletes a store that
// nothing reads), and the level after the passes.
TEST_F(DeadStores, EachLevelRunsItsPassesAndAnOptionRecordChangesTheLevel) {
  // The record keeps its kind where other nodes have their data type, and the new level in value1.
  auto option = [&](int32_t level) {
    WcodeNode* o = node(OP_OPTN, OPTION_OPT_LEVEL, 0);
    o->value1 = level;
    return o;
  };
  // The walk's own mode is settled at ENT, while the passes after it go by the level at the walk's
  // end. So an option 0 inside a level 2 procedure still gives an optimizing walk but no cse, and
  // an option 3 inside a level 0 one gives a plain walk followed by the later passes. Without ENT
  // the walk stays plain even at level 3, yet the later passes run.
  const struct {
    const char* what;
    uint8_t level;
    bool entry;
    int optionBefore, optionInside;  // -1: none
    std::vector<std::string> passes;
    bool optimized;
    uint8_t levelAfter;
  } cases[] = {
      {"level 0", 0, true, -1, -1, {"entry", "walk"}, false, 0},
      {"level 1", 1, true, -1, -1, {"entry", "walk"}, true, 1},
      {"level 2", 2, true, -1, -1, {"entry", "walk", "cse", "walk2", "postpass"}, true, 2},
      {"level 3", 3, true, -1, -1, {"entry", "walk", "cse", "walk2", "postpass"}, true, 3},
      {"without ENT", 3, false, -1, -1, {"entry", "walk", "cse", "walk2", "postpass"}, false, 3},
      {"an option 0 in the walk", 2, true, -1, 0, {"entry", "walk"}, true, 0},
      {"an option 3 in the walk", 0, true, -1, 3, {"entry", "walk", "cse", "walk2", "postpass"}, false, 3},
      {"an option 3 before ENT", 1, true, 3, -1, {"entry", "walk", "cse", "walk2", "postpass"}, true, 3},
      {"an option 0 before ENT", 3, true, 0, -1, {"entry", "walk"}, false, 0},
  };
  // The lambda captures nothing; it can record the names because passesRun is at namespace scope.
  setPassObserver([](const char* pass, BasicBlock*) { passesRun.push_back(pass); });
  for (const auto& c : cases) {
    passesRun.clear();
    // Option records change the level, as levelAfter shows, so it is set anew for each case.
    optLevel = c.level;
    std::vector<WcodeNode*> head;
    // The record goes into the same block as ENT, ahead of it, so the walk meets it before it
    // settles its mode.
    if (c.optionBefore >= 0) head.push_back(option(c.optionBefore));
    if (c.entry) head.push_back(leaf(OP_ENT, &k));
    else head.push_back(leaf(OP_LEX, &k));
    // Nothing reads x, so whether this store is still there afterwards shows if the walk was
    // optimizing.
    std::vector<WcodeNode*> statements = {store(&x, ldc(1)), ret(ldc(0))};
    // First in the second block means right after ENT, when the mode is already settled.
    if (c.optionInside >= 0) statements.insert(statements.begin(), option(c.optionInside));
    BasicBlock* result = optimizeProcedure(chain({block(head), block(statements), block({leaf(OP_END, &k)})}));
    ASSERT_NE(result, nullptr) << c.what;
    EXPECT_EQ(passesRun, c.passes) << c.what;
    bool stored = false;
    for (BasicBlock* bb = result; bb; bb = bb->next)
      for (const std::string& shape : blockShapes(bb)) stored = stored || shape == "STR:x(LDC:1)";
    EXPECT_EQ(!stored, c.optimized) << c.what;
    EXPECT_EQ(optLevel, c.levelAfter) << c.what;
  }
  // The observer stays installed until replaced, and would go on recording the passes of later
  // tests.
  setPassObserver(nullptr);
}

}  // namespace
