// The tree walk and its handlers on small blocks built by hand, and the entry of a
// procedure of the register convention read from W-code text.
#include "optimizer/tree_walk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/back_end_seam.h"
#include "folding/fold_support.h"
#include "folding/integer_folding.h"
#include "model/compilation_state.h"
#include "model/operator_table.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "optimizer/global_optimizer.h"
#include "optimizer/optimizer_utilities.h"
#include "optimizer/register_parameters.h"
#include "optimizer/walk_test_support.h"
#include "reader/procedure_queue.h"
#include "reader/reader_test_support.h"
#include "reader/statement_trees.h"
#include "wcode_format.h"

namespace {

TEST_F(TreeWalk, OperandsAreVisitedBeforeTheirOperatorAndTheResultTakesTheParentsSlot) {
  static std::vector<std::string> visits;
  visits.clear();
  OptimizerHandler saved[] = {operatorTable[OP_LOD].optimizerHandler, operatorTable[OP_SUB].optimizerHandler};
  registerOptimizerHandler(OP_LOD, [](WcodeNode* n) {
    // The folders learn the parent's operator from the walk.
    visits.push_back(std::string("LOD:") + n->symbol->name + " in " + operatorTable[walkerServices.parentOperator()].name);
    return n;
  });
  registerOptimizerHandler(OP_SUB, [](WcodeNode* n) {
    visits.push_back("SUB");
    return n;
  });
  // x := (y - x) + (1 + 2): the folded sum takes the inner ADD's slot, the folded outer
  // ADD (an INC by 3) the STR's.
  WcodeNode* sum = node(OP_ADD, WDT_SIGNED, 4, node(OP_ADD, WDT_SIGNED, 4, ldc(2), ldc(1)),
                        node(OP_SUB, WDT_SIGNED, 4, leaf(OP_LOD, &x), leaf(OP_LOD, &y)));
  std::vector<Shapes> shapes = walked(procedure({unary(OP_STR, &x, sum)}));
  registerOptimizerHandler(OP_LOD, saved[0]);
  registerOptimizerHandler(OP_SUB, saved[1]);
  EXPECT_EQ(visits, (std::vector<std::string>{"LOD:x in SUB", "LOD:y in SUB", "SUB"}));
  ASSERT_EQ(shapes.size(), 3u);
  EXPECT_EQ(shapes[1], (Shapes{"STR:x(INC(SUB(LOD:x LOD:y)))"}));
}

TEST_F(TreeWalk, TheParentStackGrowsPastItsFirstAllocationAndHeightsAreKept) {
  WcodeNode* tree = leaf(OP_LOD, &x);
  constexpr int depth = 300;
  for (int i = 0; i < depth; ++i) tree = node(OP_COM, WDT_SIGNED, 4, node(OP_COM, WDT_SIGNED, 4, tree));
  WcodeNode* store = unary(OP_STR, &y, tree);
  walked(procedure({store}));
  EXPECT_GE(walkStackCapacity(), 2 * depth);
  EXPECT_EQ(store->height, 2 * depth + 2);
}

TEST_F(TreeWalk, JumpsOnConstantConditionsAreFoldedAndOthersKept) {
  struct Case {
    const char* what;
    uint8_t op;
    int32_t condition;  // -1: NOT x
    Shapes body;
  } cases[] = {
      {"TJP on 1 is always taken", OP_TJP, 1, {"UJP:L"}},
      {"FJP on 0 is always taken", OP_FJP, 0, {"UJP:L"}},
      {"TJP on 0 is never taken", OP_TJP, 0, {"STR:x(LDC:1)"}},
      {"FJP on 7 is never taken", OP_FJP, 7, {"STR:x(LDC:1)"}},
      // qwopt's walk takes the NOT away, qwplain's keeps it.
      {"a NOT condition", OP_FJP, -1,
       walksWithFullHandlers() ? Shapes{"STR:x(LDC:1)", "TJP:L(LOD:x)"} : Shapes{"STR:x(LDC:1)", "FJP:L(NOT(LOD:x))"}},
  };
  for (const Case& c : cases) {
    WcodeNode* condition = c.condition >= 0 ? ldc(c.condition) : node(OP_NOT, WDT_SIGNED, 4, leaf(OP_LOD, &x));
    // Statements behind an always-taken jump go, its label stays.
    std::vector<WcodeNode*> body = {unary(OP_STR, &x, ldc(1)), jump(c.op, condition)};
    if (c.condition >= 0 && (c.condition != 0) == (c.op == OP_TJP)) {
      body.erase(body.begin());
      body.push_back(unary(OP_STR, &y, ldc(2)));
    }
    std::vector<Shapes> shapes = walked(procedure(body));
    ASSERT_EQ(shapes.size(), 3u) << c.what;
    EXPECT_EQ(shapes[1], c.body) << c.what;
  }
}

TEST_F(TreeWalk, ABlockLeftEmptyIsDropped) {
  std::vector<Shapes> shapes = walked(procedure({jump(OP_FJP, ldc(1))}));
  EXPECT_EQ(shapes, (std::vector<Shapes>{{"ENT:k"}, {"END:k"}}));
}

TEST_F(TreeWalk, PopsWithoutSideEffectsSelfAssignmentsAndConstantTypesAreSettled) {
  WcodeNode* call = leaf(OP_CUP, &f);
  WcodeNode* nullPointer = ldc(0, WDT_NULL_POINTER);
  WcodeNode* zeroPointer = ldc(0, WDT_POINTER);
  WcodeNode* pointer = ldc(8, WDT_POINTER);
  std::vector<Shapes> shapes = walked(procedure({
      node(OP_POP, WDT_SIGNED, 4, node(OP_ADD, WDT_SIGNED, 4, leaf(OP_LOD, &y), leaf(OP_LOD, &x))),
      node(OP_POP, WDT_SIGNED, 4, leaf(OP_LOD, &v)),
      node(OP_POP, WDT_SIGNED, 4, call),
      unary(OP_STR, &x, leaf(OP_LOD, &x)),
      unary(OP_STR, &v, leaf(OP_LOD, &v)),
      unary(OP_STR, &x, leaf(OP_LOD, &y)),
      unary(OP_STR, &x, nullPointer),
      unary(OP_STR, &y, zeroPointer),
      unary(OP_STR, &y, pointer),
  }));
  ASSERT_EQ(shapes.size(), 3u);
  EXPECT_EQ(shapes[1], (Shapes{"POP(LOD:v)", "POP(CUP:f)", "STR:v(LOD:v)", "STR:x(LOD:y)", "STR:x(LDC:0)",
                               "STR:y(LDC:0)", "STR:y(LDC:8)"}));
  EXPECT_EQ(nullPointer->type, WDT_SIGNED);
  EXPECT_EQ(zeroPointer->type, WDT_SIGNED);
  EXPECT_EQ(pointer->type, WDT_POINTER);
}

TEST_F(TreeWalk, TheFirstStatementOfABlockCanBeDeleted) {
  std::vector<Shapes> shapes = walked(procedure({unary(OP_STR, &x, leaf(OP_LOD, &x)), unary(OP_STR, &y, ldc(1)),
                                                 unary(OP_STR, &y, leaf(OP_LOD, &y))}));
  ASSERT_EQ(shapes.size(), 3u);
  EXPECT_EQ(shapes[1], (Shapes{"STR:y(LDC:1)"}));
}

TEST_F(TreeWalk, NarrowingIsAskedOfTheAncestors) {
  static std::vector<bool> answers;
  answers.clear();
  OptimizerHandler saved = operatorTable[OP_LOD].optimizerHandler;
  registerOptimizerHandler(OP_LOD, [](WcodeNode* n) {
    answers.push_back(narrowingAllowed(n));
    return n;
  });
  // A comparison lets a load be narrowed when its other operand is no wider.
  auto compareOfHalfword = [this](int32_t otherSize) {
    WcodeNode* load = leaf(OP_LOD, &x);
    load->size = 2;
    WcodeNode* other = ldc(1);
    other->size = otherSize;
    return node(OP_LES, WDT_SIGNED, 4, other, load);
  };
  WcodeNode* lowerX = leaf(OP_LOD, &x);
  lowerX->size = 2;
  WcodeNode* conv = node(OP_CONV, WDT_SIGNED, 2, node(OP_ADD, WDT_SIGNED, 4, ldc(1), lowerX));
  WcodeNode* division = node(OP_CONV, WDT_SIGNED, 4, node(OP_DIV, WDT_SIGNED, 4, ldc(3), leaf(OP_LOD, &x)));
  WcodeNode* plain = leaf(OP_LOD, &x);
  walked(procedure({unary(OP_STR, &y, compareOfHalfword(1)), unary(OP_STR, &y, compareOfHalfword(4)),
                    unary(OP_STR, &y, conv), unary(OP_STR, &y, division), unary(OP_STR, &y, plain)}));
  EXPECT_EQ(answers, (std::vector<bool>{true, false, true, false, false}));
  // Only what keeps the low bytes passes the question on to the halfword conversion: the
  // shifted value of a left shift does, its count, NOT and a conversion to floating do not.
  answers.clear();
  auto underHalfword = [this](uint8_t op, uint8_t type, int32_t size, bool loadShifted) {
    WcodeNode* load = leaf(OP_LOD, &x);
    load->size = 2;
    WcodeNode* inner = op != OP_SLL     ? node(op, type, size, load)
                       : loadShifted ? node(op, type, size, ldc(3), load)
                                     : node(op, type, size, load, ldc(3));
    return unary(OP_STR, &y, node(OP_CONV, WDT_SIGNED, 2, inner));
  };
  walked(procedure({underHalfword(OP_SLL, WDT_SIGNED, 4, true), underHalfword(OP_SLL, WDT_SIGNED, 4, false),
                    underHalfword(OP_NOT, WDT_SIGNED, 4, false), underHalfword(OP_CONV, WDT_FLOATING, 8, false)}));
  registerOptimizerHandler(OP_LOD, saved);
  EXPECT_EQ(answers, (std::vector<bool>{true, false, false, false}));
}

TEST_F(TreeWalk, NegatedAddendsBecomeSubtractionsWhenAFolderAsks) {
  auto negated = [](SymbolEntry* s) { return node(OP_NEG, WDT_SIGNED, 4, leaf(OP_LOD, s)); };
  // x + (-y) and (-y) + x; a shared NEG stays.
  WcodeNode* right = node(OP_ADD, WDT_SIGNED, 4, negated(&y), leaf(OP_LOD, &x));
  WcodeNode* left = node(OP_ADD, WDT_SIGNED, 4, leaf(OP_LOD, &x), negated(&y));
  WcodeNode* shared = negated(&y);
  shared->useCount = 2;
  WcodeNode* kept = node(OP_ADD, WDT_SIGNED, 4, shared, leaf(OP_LOD, &x));
  for (auto [sum, height] : {std::pair{right, 3}, {left, 3}, {kept, 4}}) {
    WcodeNode* store = unary(OP_STR, &x, sum);
    store->height = 4;
    rewriteNegatedAdds(store);
    EXPECT_EQ(store->height, height);
    store->operands()[0] = nullptr;
    store->operandCount = 0;
    releaseTree(store, true);
  }
  EXPECT_EQ(treeShape(right), "SUB(LOD:y LOD:x)");
  EXPECT_EQ(treeShape(left), "SUB(LOD:y LOD:x)");
  EXPECT_EQ(treeShape(kept), "ADD(NEG(LOD:y) LOD:x)");
}

TEST_F(TreeWalk, TheExecutableNeighboursOfAStatementStayInItsBlock) {
  WcodeNode* label = leaf(OP_LAB, &label_);
  WcodeNode* store = unary(OP_STR, &x, ldc(1));
  WcodeNode* marker = leaf(OP_KGR, &x);
  BasicBlock* b = block({label, store, marker});
  EXPECT_EQ(previousExecutable(store), nullptr);
  EXPECT_EQ(nextExecutable(store), nullptr);
  EXPECT_EQ(previousExecutable(marker), store);
  EXPECT_EQ(nextExecutable(label), store);
  // From the block's first statement the search starts at its last one.
  EXPECT_EQ(previousExecutable(label), store);
  EXPECT_EQ(previousExecutableOrNull(label), nullptr);
  EXPECT_EQ(previousExecutableOrNull(marker), store);
  releaseBlockStatements(b);
}

TEST_F(TreeWalk, ListCellsKeepTheirTailAndGoBackToThePool) {
  int items[3];
  ListCell* list = nullptr;
  ListCell* first = pushCell(&items[0], &list);
  EXPECT_EQ(first->previous, first);
  ListCell* second = appendCell(&items[1], &list);
  EXPECT_EQ(list->previous, second);
  ListCell* front = pushCell(&items[2], &list);
  EXPECT_EQ(list, front);
  EXPECT_EQ(front->previous, second) << "the new first cell takes over the tail";
  EXPECT_EQ(findCellByItem(&items[1], list), second);
  EXPECT_EQ(findCellByItem(&x, list), nullptr);
  freeCellList(list);
  ListCell* reused = nullptr;
  EXPECT_EQ(pushCell(&items[0], &reused), front) << "the freed chain is reused from its first cell";
  EXPECT_EQ(reused->item, &items[0]);
  EXPECT_EQ(reused->next, nullptr);
  freeCellList(reused);
}

TEST_F(TreeWalk, ACellThatAPushedCellFollowsCanBeRemoved) {
  // c a b: a's link back leads to c, so that taking a out joins c to b.
  int items[3];
  ListCell* list = nullptr;
  ListCell* a = pushCell(&items[0], &list);
  ListCell* b = appendCell(&items[1], &list);
  ListCell* c = pushCell(&items[2], &list);
  EXPECT_EQ(a->previous, c);
  removeCell(a, &list);
  EXPECT_EQ(c->next, b);
  EXPECT_EQ(b->previous, c);
  EXPECT_EQ(b->next, nullptr);
  EXPECT_EQ(list->previous, b);
  freeCellList(list);
}

// The cell operations that search, add and remove, and the navigation to the first
// executable statement and to blocks at a distance, each at the ends of its list.
TEST_F(TreeWalk, CellsAndBlocksAreFoundAtTheEndsOfTheirLists) {
  int items[3];
  ListCell* only = nullptr;
  removeCell(pushCell(&items[0], &only), &only);
  EXPECT_EQ(only, nullptr) << "removing the only cell empties the list";

  ListCell* list = nullptr;
  ListCell* a = appendCell(&items[0], &list);
  ListCell* b = appendCell(&items[1], &list);
  b->key = 7;
  EXPECT_EQ(findCellByKey(7, list), b);
  EXPECT_EQ(findCellByKey(8, list), nullptr);
  EXPECT_EQ(findOrAddCell(&items[1], &list, true), b) << "a present item keeps its cell";
  EXPECT_EQ(findOrAddCell(&items[2], &list, false), nullptr);
  ListCell* c = findOrAddCell(&items[2], &list, true);
  EXPECT_EQ(list, c) << "an absent item is pushed";
  EXPECT_EQ(c->previous, b);
  removeCell(b, &list);
  EXPECT_EQ(list->previous, a) << "removing the last cell moves the tail back";
  removeCell(c, &list);
  EXPECT_EQ(list, a);
  EXPECT_EQ(a->previous, a) << "the new first cell inherits the tail";
  freeCellList(list);

  WcodeNode* lab = leaf(OP_LAB, &label);
  WcodeNode* store = unary(OP_STR, &x, ldc(1));
  BasicBlock* blocks = procedure({lab, store});
  BasicBlock* body = blocks->next;
  EXPECT_EQ(firstExecutable(lab), store);
  EXPECT_EQ(firstExecutable(store), store);
  EXPECT_EQ(firstExecutable(leaf(OP_LAB, &label_)), nullptr) << "a declarative statement alone in its chain";
  const struct {
    const WcodeNode* statement;
    BasicBlock* from;
    int n;
    WcodeNode* expected;
  } steps[] = {
      {lab, blocks, 0, lab},
      {lab, blocks, 1, body->next->first},
      {lab, blocks, -1, blocks->first},
      {blocks->first, blocks, -1, body->next->first},  // the first block's previous is the last
      {body->next->first, blocks, 1, nullptr},          // past the last block
      {lab, body->next, 0, nullptr},                    // not from the given block on
      {store, blocks, 0, nullptr},                      // starts no block
  };
  for (const auto& step : steps)
    EXPECT_EQ(blockAtDistance(step.statement, step.from, step.n), step.expected) << step.n;
}

TEST_F(TreeWalk, SortIntsOrdersAnyCount) {
  for (std::vector<int32_t> numbers : {std::vector<int32_t>{}, {5}, {9, -3}, {4, -1, 7, 7, 0, -20, 3},
                                       {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}}) {
    std::vector<int32_t> expected = numbers;
    std::sort(expected.begin(), expected.end());
    sortInts(numbers.data(), int32_t(numbers.size()));
    EXPECT_EQ(numbers, expected);
  }
}

TEST_F(TreeWalk, MayAliasLooksForTheFirstSymbolInTheSetsOfTheSecondsClass) {
  int32_t set1[] = {9, 3, 7}, set2[] = {4}, aliasClass[] = {2, 1};
  defineNumberListB(1, set1, 3);
  defineNumberListB(2, set2, 1);
  defineNumberListA(5, aliasClass, 2);
  SymbolEntry a{}, b{}, none{};
  a.number = 7;
  a.storageValue = 1;
  b.number = 12;
  b.storageValue = 5;
  EXPECT_TRUE(mayAlias(&a, nullptr));
  EXPECT_TRUE(mayAlias(nullptr, &b));
  EXPECT_TRUE(mayAlias(&a, &b));
  EXPECT_TRUE(numberListsB.lists[1].sorted) << "the set was sorted when first searched";
  EXPECT_FALSE(mayAlias(&b, &a)) << "a's class 1 is not defined";
  EXPECT_FALSE(mayAlias(&a, &none)) << "no alias class";
  a.number = 8;
  EXPECT_FALSE(mayAlias(&a, &b));
}

// The same test runs on qwplain's objects, where the level stays.
TEST_F(TreeWalk, AnOptionRecordSetsTheLevelInQwoptOnly) {
  optLevel = 3;
  WcodeNode* option = node(OP_OPTN, OPTION_OPT_LEVEL, 0);
  option->value1 = 1;
  walked(procedure({option}));
  EXPECT_EQ(optLevel, optionRecordsSetLevel() ? 1 : 3);
}

// ---- The entry of a register-convention procedure --------------------------------------

using Lines = std::vector<std::string>;

std::string symbolOf(int number, const std::string& name, int size, int type) {
  return "SYM FmtSymbolDef symbol=" + std::to_string(number) + " size=" + std::to_string(size) +
         " related=43 procedure=0 procedure2=0 attributes=source|symbol usage=referenced type=" +
         std::to_string(type) + " storage=2 align=4 segment=0 length=" + std::to_string(name.size()) +
         " text=\"" + name + "\"";
}

// k(int a, double d, struct s of the given size, int b, int c, double e) of linkage 1.
struct RegisterUnit {
  ReaderStreams streams;
  BasicBlock* blocks = nullptr;
  // The first block as the entry left it, before the walk (whose dead stores may drop
  // the stores of parameters that nothing reads).
  static inline Shapes entry;
  static Lines symbols(int structSize, int structType, const std::string& flags) {
    Lines lines = unitHeader();
    Lines k = procedureSymbol(43, "k", flags, 9, 2, 1);
    lines.insert(lines.end(), k.begin(), k.end());
    for (const std::string& s : {symbolOf(44, "a", 4, 5), symbolOf(45, "d", 8, 11),
                                 symbolOf(46, "s", structSize, structType), symbolOf(47, "b", 4, 5),
                                 symbolOf(48, "c", 4, 5), symbolOf(49, "e", 8, 11)})
      lines.push_back(s);
    lines.push_back("EOF FmtInt2 a=0 b=0");
    return lines;
  }
  RegisterUnit(int structSize, int level, int structType = WDT_STRUCTURE, const std::string& flags = "0")
      : streams(wcodeRecordList(symbols(structSize, structType, flags)), wcodeRecordList({"EOF FmtInt2 a=0 b=0"}),
                wcodeRecordList([] {
                  Lines code = procedureCode(43, {44, 45, 46, 47, 48, 49}, {});
                  code.push_back("EOF FmtInt2 a=0 b=0");
                  return code;
                }())) {
    optLevel = uint8_t(level);
    setPassObserver([](const char* pass, BasicBlock* b) {
      if (std::string(pass) == "entry") entry = blockShapes(b);
    });
    while (BasicBlock* p = nextProcedure())
      if (procedureEntry(p)) blocks = optimizeProcedure(p);
    setPassObserver(nullptr);
  }
};

class RegisterEntry : public TreeWalk, public testing::WithParamInterface<int> {};

// One unit a test: the reader keeps its streams open to the end of the process. Below
// level 3 the set-up stores every register parameter at once; at level 3 they stay in
// their registers for the register candidates pass, and every one is placed by the time
// the procedure is handed on.
TEST_P(RegisterEntry, RegisterParametersAreStoredAtEntryBelowLevelThree) {
  const Shapes stored = {"ENT:k",
                         "KGR:d", "PSTR:a", "KGR:a", "STR:a(LGR:a)",
                         "PSTR:d", "STR:d(LGR:d)",
                         "PSTR:s",
                         "PSTR:b", "KGR:b", "STR:b(LGR:b)",
                         "PSTR:c", "KGR:c", "STR:c(LGR:c)",
                         "PSTR:e", "STR:e(LGR:e)",
                         "LEX"};
  const Shapes unstored = {"ENT:k", "PSTR:a", "PSTR:d", "PSTR:s", "PSTR:b", "PSTR:c", "PSTR:e", "LEX"};
  RegisterUnit unit(16, GetParam());
  ASSERT_NE(unit.blocks, nullptr);
  EXPECT_EQ(unit.entry, GetParam() < 3 ? stored : unstored);
  for (const RegisterParameterSlot& slot : entryRegisters.general) EXPECT_EQ(slot.declaration, nullptr);
  for (const RegisterParameterSlot& slot : entryRegisters.x87) EXPECT_EQ(slot.declaration, nullptr);
  // EAX, EDX and ECX in the mask's bits 0x1, 0x8 and 0x4; two x87 registers.
  EXPECT_EQ(entryRegisters.count, 3 + 2 * 16);
  EXPECT_EQ(entryRegisters.mask, 0x1 | 0x8 | 0x4 | 0x100 | 0x200);
  EXPECT_EQ(std::string(entryRegisters.general[1].variable->name), "b");
  EXPECT_EQ(entryRegisters.general[1].registerCode, 4);
  EXPECT_EQ(entryRegisters.general[2].registerCode, 3);
  EXPECT_EQ(entryRegisters.x87[1].registerCode, REG_ST0 + 1);
}

INSTANTIATE_TEST_SUITE_P(Levels, RegisterEntry, testing::Values(0, 1, 3));

// Code generation's values stand here as distinct addresses, one per request.
struct RequestedRegister {
  int32_t registerCode;
  uint32_t size;
};
std::vector<RequestedRegister> requestedRegisters;
VirtualRegister* requestRegister(int32_t registerCode, uint32_t size) {
  requestedRegisters.push_back({registerCode, size});
  static char values[16];
  return reinterpret_cast<VirtualRegister*>(&values[requestedRegisters.size() % 16]);
}

TEST_F(TreeWalk, EachStoredRegisterParameterIsBoundInTheFirstBlocksSlotOfItsRegister) {
  requestedRegisters.clear();
  registerParameterHooks.newRegisterVariable = requestRegister;
  RegisterUnit unit(16, 0);
  registerParameterHooks = {};
  ASSERT_NE(unit.blocks, nullptr);
  const struct {
    const BlockRegisterSlot& slot;
    const char* variable;
    int32_t registerCode;
    uint32_t size;
  } bindings[] = {{unit.blocks->generalRegisters[0], "a", 1, 4}, {unit.blocks->floatRegisters[0], "d", 29, 8},
                  {unit.blocks->generalRegisters[1], "b", 4, 4}, {unit.blocks->generalRegisters[2], "c", 3, 4},
                  {unit.blocks->floatRegisters[1], "e", 30, 8}};
  ASSERT_EQ(requestedRegisters.size(), std::size(bindings));
  for (size_t i = 0; i < std::size(bindings); ++i) {
    const auto& b = bindings[i];
    ASSERT_NE(b.slot.variable, nullptr) << b.variable;
    EXPECT_STREQ(b.slot.variable->name, b.variable);
    EXPECT_EQ(b.slot.registerCode, b.registerCode) << b.variable;
    EXPECT_EQ(requestedRegisters[i].registerCode, b.registerCode) << b.variable;
    EXPECT_EQ(requestedRegisters[i].size, b.size) << b.variable;
    EXPECT_NE(b.slot.value, nullptr);
  }
  EXPECT_EQ(unit.blocks->generalRegisters[3].variable, nullptr);
  // The block's count and mask name the registers its slots bind, as the entry state's do.
  EXPECT_EQ(unit.blocks->registerUseMask, entryRegisters.mask);
  EXPECT_EQ(unit.blocks->registerCount, entryRegisters.count);

  // The slot of a register that holds the variable already keeps its value.
  VirtualRegister* held = unit.blocks->generalRegisters[0].value;
  WcodeNode* store = unit.blocks->first;  // STR a := LGR (a, EAX)
  while (store && !(store->op == OP_STR && std::string(store->symbol->name) == "a")) store = store->next;
  ASSERT_NE(store, nullptr);
  WcodeNode* load = store->operand(0);
  ASSERT_EQ(load->op, OP_LGR);
  registerParameterHooks.newRegisterVariable = requestRegister;
  spillRegisterVariable(unit.blocks, unit.blocks->first, load, 1);
  registerParameterHooks = {};
  EXPECT_EQ(unit.blocks->generalRegisters[0].value, held);
  EXPECT_EQ(requestedRegisters.size(), std::size(bindings));
}

TEST_F(TreeWalk, AStructureTakesOneDescriptorSlotPerDwordRoundedUp) {
  // a, d and 37 bytes (ten dwords) use all twelve slots: nothing later arrives in a
  // register.
  RegisterUnit unit(37, 2);
  ASSERT_NE(unit.blocks, nullptr);
  EXPECT_EQ(unit.entry,
            (Shapes{"ENT:k", "KGR:d", "PSTR:a", "KGR:a", "STR:a(LGR:a)", "PSTR:d", "STR:d(LGR:d)", "PSTR:s",
                    "PSTR:b", "PSTR:c", "PSTR:e", "LEX"}));
  EXPECT_EQ(entryRegisters.count, 1 + 16);
}

// The entry's spill by the caller's descriptor puts their register arguments into memory,
// with the prototype of an open parameter list or without a prototype; in qwopt the
// return block that the entry falls into joins it.
TEST_F(TreeWalk, ProceduresWithArgumentsInMemoryKeepTheirEntry) {
  for (const char* flags : {"argsinmemory", "prototype|argsinmemory"}) {
    RegisterUnit unit(16, 2, WDT_STRUCTURE, flags);
    ASSERT_NE(unit.blocks, nullptr) << flags;
    Shapes entry{"ENT:k", "PSTR:a", "PSTR:d", "PSTR:s", "PSTR:b", "PSTR:c", "PSTR:e", "LEX"};
    if (walksWithFullHandlers()) entry.push_back("RET");
    EXPECT_EQ(blockShapes(unit.blocks), entry) << flags;
    EXPECT_EQ(entryRegisters.count, 0) << flags;
  }
}

TEST_F(TreeWalk, AParameterOfAnotherTypeEndsTheCompilation) {
  // A bit-field type has no place among parameters.
  EXPECT_EXIT((dup2(2, 1), RegisterUnit(4, 2, WDT_SIGNED_BITFIELD)), testing::ExitedWithCode(16), "KJT4008");
}

}  // namespace

namespace {

// A node met again below itself ends the run with the internal error instead of a walk
// without end.
TEST_F(TreeWalk, ANodeBelowItselfEndsTheRunWithTheInternalError) {
  WcodeNode* conversion = unary(OP_CONV, nullptr, ldc(1));
  WcodeNode* jump = unary(OP_FJP, nullptr, conversion);
  conversion->operands()[0] = jump;
  EXPECT_EXIT((dup2(2, 1), walkTree(jump)), testing::ExitedWithCode(16), "KJT4005");
}

}  // namespace
