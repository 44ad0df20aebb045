// Local common subexpressions on blocks built by hand: which nodes end up shared, which
// a store or a store through a pointer keeps apart, which divisions are paired, which
// floating values calls leave x87 registers for, and counts that outgrow 16 bits; keys
// that only their padding tells apart.
#include "optimizer/local_cse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/compilation_state.h"
#include "model/module_tables.h"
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

// Floating locals d and e are stored to p and r, a call follows (or two), and d and e
// are stored again: a load after the calls shares the one before only while each call
// leaves it an x87 register; one that does not fit is loaded again, and that load
// serves the uses after it. Option 'Q' keeps every one.
class FloatingAcrossCalls : public LocalCse {
 protected:
  void SetUp() override {
    LocalCse::SetUp();
    for (SymbolEntry* local : {&d, &e, &p, &r}) {
      local->storageClass = STORAGE_AUTOMATIC;
      local->dataType = WDT_FLOATING;
    }
    symbolTableHooks.callEffects = [](const WcodeNode* call) {
      return CallEffects{uint32_t(call->value1), call->value2 != 0, uint32_t(call->value3)};
    };
  }
  void TearDown() override {
    symbolTableHooks.callEffects = nullptr;
    optionValues[OPTION_FLOAT_VALUES_KEPT] = 0;
    LocalCse::TearDown();
  }
  SymbolEntry d = named("d"), e = named("e"), p = named("p"), r = named("r");
  WcodeNode* loadFloating(SymbolEntry* s) {
    WcodeNode* n = leaf(OP_LOD, s, WDT_FLOATING);
    n->size = 8;
    return n;
  }
  WcodeNode* storeFloating(SymbolEntry* s, WcodeNode* value) {
    WcodeNode* n = store(s, value);
    n->type = WDT_FLOATING;
    n->size = 8;
    return n;
  }
  // A call of f that leaves the given number of x87 registers.
  WcodeNode* call(int freeSlots) {
    WcodeNode* n = leaf(OP_CUP, &f);
    n->value1 = freeSlots;
    return n;
  }
};

TEST_F(FloatingAcrossCalls, ALoadIsKeptAcrossCallsOnlyWhileEachLeavesItARegister) {
  struct Case {
    std::vector<int> calls;
    bool q;
    bool dShared, eShared;
  } cases[] = {
      {{2}, false, true, true},     {{1}, false, true, false},   {{0}, false, false, false},
      {{2, 1}, false, true, false}, {{2, 0}, false, false, false}, {{0}, true, true, true},
      {{}, false, true, true},
  };
  for (const Case& c : cases) {
    optionValues[OPTION_FLOAT_VALUES_KEPT] = c.q;
    std::vector<WcodeNode*> statements = {storeFloating(&p, loadFloating(&d)), storeFloating(&r, loadFloating(&e))};
    for (int slots : c.calls) statements.push_back(call(slots));
    WcodeNode* dAfter = storeFloating(&p, loadFloating(&d));
    WcodeNode* eAfter = storeFloating(&r, loadFloating(&e));
    WcodeNode* eLater = storeFloating(&p, loadFloating(&e));
    for (WcodeNode* s : {dAfter, eAfter, eLater}) statements.push_back(s);
    run(statements);
    SCOPED_TRACE(testing::Message() << c.calls.size() << " calls, first leaving " << (c.calls.empty() ? 0 : c.calls[0]));
    EXPECT_EQ(valueOf(dAfter) == valueOf(statements[0]), c.dShared);
    EXPECT_EQ(valueOf(eAfter) == valueOf(statements[1]), c.eShared);
    EXPECT_EQ(valueOf(eLater), valueOf(eAfter));
  }
}

TEST_F(FloatingAcrossCalls, AStoredFloatingValueIsForwardedOnlyWithOptionQ) {
  for (bool q : {false, true}) {
    optionValues[OPTION_FLOAT_VALUES_KEPT] = q;
    WcodeNode* product = node(OP_MPY, WDT_FLOATING, 8, loadFloating(&e), loadFloating(&d));
    WcodeNode* first = storeFloating(&p, product);
    WcodeNode* second = storeFloating(&r, loadFloating(&p));
    run({first, second});
    EXPECT_EQ(valueOf(second) == product, q) << q;
  }
}

// Values read before and after one statement that changes memory: an int global g, a
// private local x, an int through the pointer q, a local e whose address is taken, and a
// floating global gd and private local xd. Which of them the second reads share with the
// first ones ('1') or read again ('0').
TEST_F(FloatingAcrossCalls, EachChangeKillsWhatItMayModify) {
  SymbolEntry gd = named("gd"), xd = named("xd"), e = named("e"), m = named("m");
  e.storageClass = xd.storageClass = STORAGE_AUTOMATIC;
  e.symbolFlags2 = SYM2_ADDRESS_TAKEN;
  gd.dataType = xd.dataType = WDT_FLOATING;
  auto reads = [&] {
    return std::vector<WcodeNode*>{
        store(&y, load(&g)), store(&y, load(&x)),
        store(&y, node(OP_IND, WDT_SIGNED, 4, leaf(OP_LOD, &c, WDT_POINTER))), store(&y, load(&e)),
        storeFloating(&p, loadFloating(&gd)), storeFloating(&p, loadFloating(&xd))};
  };
  auto builtinWriting = [&](WcodeNode* argument) {
    WcodeNode* n = call(8);
    n->value2 = 1;  // expanded in place
    n->value3 = 0x1;
    n->operands()[0] = argument;
    n->operandCount = 1;
    return n;
  };
  struct Case {
    const char* change;
    std::function<WcodeNode*()> make;
    const char* shared;
  } cases[] = {
      {"m = 5", [&] { return store(&m, ldc(5)); }, "110111"},
      {"g = 5", [&] { return store(&g, ldc(5)); }, "010111"},
      {"x = 5", [&] { return store(&x, ldc(5)); }, "101111"},
      {"e = 5", [&] { return store(&e, ldc(5)); }, "110011"},
      {"*q = 5", [&] { return node(OP_STO, WDT_SIGNED, 4, ldc(5), leaf(OP_LOD, &c, WDT_POINTER)); }, "010001"},
      {"f()", [&] { return call(8); }, "010001"},
      {"built-in through &m", [&] { return builtinWriting(leaf(OP_LDA, &m, WDT_POINTER)); }, "010011"},
      {"built-in through q", [&] { return builtinWriting(leaf(OP_LOD, &c, WDT_POINTER)); }, "010001"},
  };
  for (const Case& c : cases) {
    std::vector<WcodeNode*> first = reads(), second = reads();
    std::vector<WcodeNode*> statements = first;
    statements.push_back(c.make());
    statements.insert(statements.end(), second.begin(), second.end());
    run(statements);
    std::string shared;
    for (size_t i = 0; i < first.size(); ++i) shared += valueOf(second[i]) == valueOf(first[i]) ? '1' : '0';
    EXPECT_EQ(shared, c.shared) << c.change;
  }
}

// A quotient and remainder computed again after a call pair with each other; the pair
// before the call keeps its own links.
TEST_F(FloatingAcrossCalls, ADivisionComputedAgainAfterACallPairsAsAPair) {
  auto of = [&](uint8_t op) { return node(op, WDT_SIGNED, 4, load(&c), load(&b)); };
  WcodeNode* quotient = store(&x, of(OP_DIV));
  WcodeNode* remainder = store(&y, of(OP_MOD));
  WcodeNode* quotientAfter = store(&x, of(OP_DIV));
  WcodeNode* remainderAfter = store(&y, of(OP_MOD));
  run({quotient, remainder, call(8), quotientAfter, remainderAfter});
  EXPECT_NE(valueOf(quotientAfter), valueOf(quotient));
  EXPECT_EQ(valueOf(quotient)->next, valueOf(remainder));
  EXPECT_EQ(valueOf(remainder)->next, valueOf(quotient));
  EXPECT_EQ(valueOf(quotientAfter)->next, valueOf(remainderAfter));
  EXPECT_EQ(valueOf(remainderAfter)->next, valueOf(quotientAfter));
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
