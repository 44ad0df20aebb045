// Local common subexpressions on blocks built by hand: which nodes end up shared, which
// a store or a store through a pointer keeps apart, which divisions are paired, and
// counts that outgrow 16 bits; keys that only their padding tells apart.
#include "optimizer/local_cse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unordered_map>
#include <vector>

#include "model/compilation_state.h"
#include "model/symbol_entry.h"
#include "model/wcode_node.h"
#include "optimizer/local_cse_key.h"
#include "optimizer/walk_test_support.h"
#include "wcode_format.h"

namespace {

class LocalCse : public TreeWalk {
 protected:
  void SetUp() override {
    TreeWalk::SetUp();
    for (SymbolEntry* local : {&x, &y, &b, &c}) local->storageClass = STORAGE_AUTOMATIC;
    passStamp = 1;
  }
  void TearDown() override { passStamp = 0; }
  SymbolEntry b = named("b"), c = named("c"), g = named("g");

  WcodeNode* store(SymbolEntry* symbol, WcodeNode* value) { return unary(OP_STR, symbol, value); }
  WcodeNode* load(SymbolEntry* symbol) { return leaf(OP_LOD, symbol); }
  WcodeNode* product() { return node(OP_MPY, WDT_SIGNED, 4, load(&c), load(&b)); }
  static WcodeNode* valueOf(WcodeNode* statement) { return statement->operand(0); }
  // The nodes were made at the current stamp; the pass visits those below its own.
  static void run(const std::vector<WcodeNode*>& statements) {
    ++passStamp;
    localCse(block(statements)->first);
  }
};

TEST_F(LocalCse, ARepeatedProductAndAStoredValueAreShared) {
  WcodeNode* first = store(&x, node(OP_INC, WDT_SIGNED, 4, product()));
  WcodeNode* second = store(&y, product());
  WcodeNode* third = store(&g, load(&x));
  run({first, second, third});
  WcodeNode* shared = valueOf(first)->operand(0);
  EXPECT_EQ(valueOf(second), shared);
  EXPECT_EQ(shared->useCount, 2);
  EXPECT_EQ(shared->refCount, 2);
  EXPECT_EQ(valueOf(third), valueOf(first));
  EXPECT_EQ(valueOf(first)->useCount, 2);
}

TEST_F(LocalCse, AStoreKeepsTheValuesThatReadItsLocationApart) {
  // b = b * c; y = b * c: the second product reads the new b. Through a pointer every
  // load of memory that may be addressed is read again; a private local is not.
  WcodeNode* first = store(&b, product());
  WcodeNode* second = store(&y, product());
  WcodeNode* before = store(&x, node(OP_ADD, WDT_SIGNED, 4, load(&g), load(&c)));
  WcodeNode* through = node(OP_STO, WDT_SIGNED, 4, ldc(5), leaf(OP_LOD, &y, WDT_POINTER));
  WcodeNode* after = store(&y, node(OP_ADD, WDT_SIGNED, 4, load(&g), load(&c)));
  run({first, second, before, through, after});
  EXPECT_NE(valueOf(second), valueOf(first));
  EXPECT_NE(valueOf(after), valueOf(before));
  EXPECT_NE(valueOf(after)->operand(0), valueOf(before)->operand(0));
  EXPECT_EQ(valueOf(after)->operand(1), valueOf(before)->operand(1));
}

TEST_F(LocalCse, ADivisionPairsWithTheRemainderOfTheSameOperandOrderOnly) {
  auto of = [&](uint8_t op, SymbolEntry* left, SymbolEntry* right) {
    return node(op, WDT_SIGNED, 4, load(right), load(left));
  };
  WcodeNode* quotient = store(&x, of(OP_DIV, &b, &c));
  WcodeNode* swapped = store(&y, of(OP_MOD, &c, &b));
  WcodeNode* remainder = store(&g, of(OP_MOD, &b, &c));
  run({quotient, swapped, remainder});
  EXPECT_EQ(valueOf(quotient)->next, valueOf(remainder));
  EXPECT_EQ(valueOf(remainder)->next, valueOf(quotient));
  EXPECT_EQ(valueOf(swapped)->next, nullptr);
}

TEST_F(LocalCse, OneConstantServesMoreUsesThanSixteenBitsCount) {
  constexpr int uses = 40000;
  std::vector<WcodeNode*> statements;
  for (int i = 0; i < uses; ++i) statements.push_back(store(&g, ldc(7)));
  run(statements);
  WcodeNode* constant = valueOf(statements.front());
  EXPECT_EQ(valueOf(statements.back()), constant);
  EXPECT_EQ(constant->useCount, uses);
  EXPECT_EQ(constant->refCount, uses);
}

// A key copied into the tables may carry other bytes in its padding than the key looked
// up: the load of a local twice stored then found the entry of the first store, which
// the second one had not been able to forget.
TEST(LocalCseKey, KeysThatDifferOnlyInTheirPaddingAreOneKey) {
  static int location;
  CseKey clean, dirty;
  std::memset(&clean, 0, sizeof clean);
  std::memset(&dirty, 0xA5, sizeof dirty);
  for (CseKey* k : {&clean, &dirty}) {
    k->op = OP_LOD;
    k->type = WDT_UNSIGNED;
    k->modifier = k->pad = 0;
    k->size = 4;
    k->value1 = k->value2 = k->value3 = 0;
    k->symbol = &location;
    k->aux = k->right = k->left = nullptr;
  }
  EXPECT_TRUE(clean == dirty);
  std::unordered_map<CseKey, int, CseKeyHash> entries;
  entries.emplace(dirty, 1);
  EXPECT_EQ(entries.erase(clean), 1u);
  EXPECT_TRUE(entries.empty());
}

}  // namespace
