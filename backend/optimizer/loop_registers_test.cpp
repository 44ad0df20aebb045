// The loop register allocation on small loops built by hand, with the facts that the
// induction-variable pass would collect for them: which variables get which register,
// the preheader load, the write-backs, the markers and the register given up around an
// inner loop. Statements print as OP:symbol, with @r for the register of LGR, SGR, KGR.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "folding/fold_support.h"
#include "model/operator_table.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "optimizer/flow_graph.h"
#include "optimizer/label_references.h"
#include "optimizer/loop_facts.h"
#include "optimizer/loop_test_support.h"
#include "optimizer/optimizer_utilities.h"
#include "optimizer/register_parameters.h"
#include "optimizer/tree_invariants.h"
#include "reader/reader_test_support.h"
#include "reader/statement_trees.h"
#include "wcode_format.h"

namespace {

char registerValues[16];
VirtualRegister* fakeRegister(int32_t registerCode, uint32_t) {
  return reinterpret_cast<VirtualRegister*>(&registerValues[registerCode & 15]);
}

class LoopRegisters : public testing::Test {
 protected:
  void SetUp() override {
    resetReaderFloors();
    initSymbolTables();
    clearLabelRefs();
    loopFacts = {};
    entryRegisters = {};
    registerParameterHooks.newRegisterVariable = fakeRegister;
  }
  void TearDown() override {
    releaseFlowGraph();
    clearLabelRefs();
    loopFacts = {};
    entryRegisters = {};
    registerParameterHooks = {};
  }

  // Between the cases of a table.
  void reset() {
    TearDown();
    symbols.clear();
    uses.clear();
    order.clear();
    SetUp();
  }

  std::map<std::string, SymbolEntry> symbols;
  std::map<SymbolEntry*, LoopVariableUse> uses;
  std::vector<SymbolEntry*> order;

  SymbolEntry* var(const std::string& name, int32_t size = 4) {
    SymbolEntry& s = symbols[name];
    if (!s.name) {
      s.name = symbols.find(name)->first.c_str();
      s.storageClass = STORAGE_AUTOMATIC;
      s.dataType = WDT_SIGNED;
      s.size = uint32_t(size);
    }
    return &s;
  }
  static WcodeNode* node(uint8_t op, int32_t size = 4, WcodeNode* right = nullptr, WcodeNode* left = nullptr) {
    return newFoldNode(op, WDT_SIGNED, size, right, left);
  }
  static WcodeNode* named(WcodeNode* n, SymbolEntry* symbol) {
    n->symbol = symbol;
    n->aux = symbol;
    return n;
  }
  // The variable's access, entered in its facts (the latest first).
  WcodeNode* access(WcodeNode* n, bool load) {
    LoopVariableUse& u = uses[n->symbol];
    if (!u.variable) {
      u.variable = n->symbol;
      order.push_back(n->symbol);
    }
    pushCell(n, &u.nodes);
    (load ? u.loadCount : u.storeCount) += 1;
    return n;
  }
  WcodeNode* lod(SymbolEntry* v) { return access(named(node(OP_LOD, int32_t(v->size)), v), true); }
  WcodeNode* str(SymbolEntry* v, WcodeNode* value) {
    return access(named(node(OP_STR, int32_t(v->size), value), v), false);
  }
  // v = v + 1
  WcodeNode* step(SymbolEntry* v) {
    WcodeNode* load = lod(v);
    return str(v, node(OP_ADD, int32_t(v->size), node(OP_LDC), load));
  }
  WcodeNode* jump(uint8_t op, int label, WcodeNode* condition = nullptr) {
    return named(node(op, 4, condition), labelSymbol(label));
  }
  WcodeNode* labelAt(int label) { return named(node(OP_LAB), labelSymbol(label)); }
  SymbolEntry* labelSymbol(int number) {
    SymbolEntry& l = symbols["L" + std::to_string(number)];
    l.name = "L";
    l.number = number;
    return &l;
  }

  BasicBlock* procedure(const std::vector<std::vector<WcodeNode*>>& blocks) {
    BasicBlock* first = nullptr;
    for (const auto& statements : blocks) {
      BasicBlock* b = allocBlock();
      for (WcodeNode* s : statements) appendStatement(b, s);
      first = linkTestBlock(first, b);
    }
    countTestLabels(first);
    return first;
  }

  // The facts of the variables entered so far, in the order they were first met.
  void enterFacts() {
    LoopVariableUse* previous = nullptr;
    for (SymbolEntry* s : order) {
      LoopVariableUse* u = &uses[s];
      u->integerPrevious = previous;
      (previous ? previous->integerNext : loopFacts.integerList) = u;
      previous = u;
    }
  }
  // The counts, links and register slots stay sound.
  void allocate(LoopRecord* loop, WcodeNode* backJump) {
    enterFacts();
    allocateLoopRegisters(nullptr, backJump, loop);
    BasicBlock* first = loop->header->block;
    while (first->prev->next) first = first->prev;
    EXPECT_EQ(treeInvariantFault(first), "");
  }

  static int32_t registerOf(const BasicBlock* block, const SymbolEntry* v) {
    for (const BlockRegisterSlot& slot : block->generalRegisters)
      if (slot.variable == v) return slot.registerCode;
    return 0;
  }
  static std::string shape(const WcodeNode* n) {
    std::string out = operatorTable[n->op].name;
    if (n->symbol && n->symbol->name) out += ":" + std::string(n->symbol->name);
    if (n->op == OP_LGR || n->op == OP_SGR || n->op == OP_KGR) out += "@" + std::to_string(n->value2);
    if (n->op == OP_LAB || n->operandCount == 0) return out;
    out += "(";
    for (int i = 0; i < n->operandCount; ++i) out += (i ? " " : "") + shape(const_cast<WcodeNode*>(n)->operand(i));
    return out + ")";
  }
  static std::string text(BasicBlock* blocks) {
    std::string out;
    for (BasicBlock* b = blocks; b; b = b->next) {
      for (WcodeNode* s = b->first; s; s = s->next) out += (s == b->first ? "" : " ") + shape(s);
      out += '\n';
    }
    return out;
  }

  // A one-block loop over v = v + 1 for each variable: X; L1: ... TJP L1; RET.
  struct OneBlockLoop {
    BasicBlock* blocks;
    WcodeNode* backJump;
  };
  OneBlockLoop oneBlockLoop(const std::vector<SymbolEntry*>& variables, bool switchEnd = false) {
    std::vector<WcodeNode*> body{labelAt(1)};
    for (SymbolEntry* v : variables) body.push_back(step(v));
    WcodeNode* back = jump(OP_TJP, 1, node(OP_LDC));
    body.push_back(back);
    std::vector<std::vector<WcodeNode*>> blocks{{named(node(OP_STR, 4, node(OP_LDC)), var("z"))}};
    if (switchEnd) {
      blocks.push_back({labelAt(1)});
      blocks.push_back({node(OP_ENDS)});
      body.erase(body.begin());
    }
    blocks.push_back(body);
    blocks.push_back({node(OP_RET)});
    BasicBlock* first = procedure(blocks);
    EXPECT_TRUE(findLoops(first));
    return {first, back};
  }
};

// Which registers equal-demand loops give their variables, in the order the table tries them.
TEST_F(LoopRegisters, RegistersFollowTheDemandsAndTheLimits) {
  struct Case {
    const char* name;
    int count;
    int32_t size;
    std::vector<std::pair<int32_t, int32_t>> demands;  // register code, count
    int32_t sharedAddresses;
    bool switchEnd;
    std::vector<int32_t> registers;
    uint32_t callMask;  // the registers the loop's calls do not keep
  };
  const Case cases[] = {
      {"equal demands: ECX EDX EDI ESI EBX, and a sixth variable none", 6, 4, {}, 0, false,
       {REG_ECX, REG_EDX, REG_EDI, REG_ESI, REG_EBX, 0}, 0},
      // The table sorts to ECX EBX EDI ESI EDX EAX.
      {"a division demands EAX and EDX: they come last", 5, 4, {{REG_EAX, 2}, {REG_EDX, 2}}, 0, false,
       {REG_ECX, REG_EBX, REG_EDI, REG_ESI, REG_EDX}, 0},
      {"shared address values: four", 5, 4, {}, 1, false, {REG_ECX, REG_EDX, REG_EDI, REG_ESI, 0}, 0},
      {"byte variables: the four byte registers", 5, 1, {}, 0, false, {REG_ECX, REG_EDX, REG_EBX, REG_EAX, 0}, 0},
      // The table sorts to ESI EDI EAX EDX ECX EBX.
      {"word variables never get EDI or ESI", 2, 2, {{REG_ECX, 1}, {REG_EDX, 1}, {REG_EBX, 1}}, 0, false,
       {REG_EAX, REG_EDX}, 0},
      {"a switch end leaves one byte register", 4, 1, {}, 0, true, {REG_ECX, REG_EDX, REG_EBX, 0}, 0},
      // The table sorts to ESI EBX EDI ECX EDX EAX; the registers the calls destroy are
      // taken too (register assignment keeps the value across each call).
      {"calls in the loop: the demands decide", 4, 4, {{REG_EAX, 1}, {REG_ECX, 1}, {REG_EDX, 1}}, 0, false,
       {REG_ESI, REG_EBX, REG_EDI, REG_ECX}, 0x0D},
  };
  for (const Case& c : cases) {
    std::vector<SymbolEntry*> variables;
    for (int i = 0; i < c.count; ++i) variables.push_back(var(std::string(c.name) + char('a' + i), c.size));
    OneBlockLoop loop = oneBlockLoop(variables, c.switchEnd);
    ASSERT_NE(loopList, nullptr) << c.name;
    for (auto [code, count] : c.demands) loopList->registerDemand[code - REG_EAX] = count;
    loopFacts.sharedAddressCount = c.sharedAddresses;
    loopList->callClobberMask = c.callMask;
    if (c.sharedAddresses)
      for (auto& [symbol, use] : uses) use.loadCount = 3;  // enough memory accesses to be worth it
    allocate(loopList, loop.backJump);
    BasicBlock* header = loopList->header->block;
    std::vector<int32_t> got;
    for (SymbolEntry* v : variables) got.push_back(registerOf(header, v));
    EXPECT_EQ(got, c.registers) << c.name;
    reset();
  }
}

// Only a private local the loop does not bind yet gets a register: any other copy could go
// stale at a call, a store through a pointer or a return from the loop.
TEST_F(LoopRegisters, VariablesOutsideTheLoopsControlStayInMemory) {
  struct Case {
    const char* name;
    void (*prepare)(SymbolEntry* v, BasicBlock* header);
  };
  const Case cases[] = {
      {"a global", [](SymbolEntry* v, BasicBlock*) { v->storageClass = STORAGE_PUBLIC; }},
      {"a volatile local", [](SymbolEntry* v, BasicBlock*) { v->symbolFlags |= SYM_VOLATILE; }},
      {"a variable the header binds already",
       [](SymbolEntry* v, BasicBlock* header) {
         header->generalRegisters[0] = {nullptr, v, REG_EBX};
         header->registerCount = 1;
         header->registerUseMask = registerMaskBit(REG_EBX);
       }},
      {"a variable with a load the facts do not list",
       [](SymbolEntry* v, BasicBlock* header) {
         WcodeNode* missed = named(node(OP_STR, 4, named(node(OP_LOD), v)), v);
         insertStatementAfter(header, missed, header->first->next);
       }},
  };
  for (const Case& c : cases) {
    SymbolEntry* v = var("v");
    OneBlockLoop loop = oneBlockLoop({v});
    c.prepare(v, loopList->header->block);
    allocate(loopList, loop.backJump);
    EXPECT_EQ(registerOf(loopList->header->block, v), c.prepare == cases[2].prepare ? REG_EBX : 0) << c.name;
    EXPECT_EQ(loop.blocks->next->first->next->op, OP_STR) << c.name;
    reset();
  }
}

// A variable the loop only reads is loaded in the preheader and never written back, and
// the preheader's store to it must stay; a changed one is written back after the back jump.
TEST_F(LoopRegisters, ReadOnlyVariableIsLoadedOnceAndNotWrittenBack) {
  SymbolEntry* s = var("s");
  SymbolEntry* k = var("k");
  WcodeNode* init = named(node(OP_STR, 4, node(OP_LDC)), k);
  WcodeNode* load = lod(k);
  WcodeNode* other = lod(k);
  WcodeNode* sum = step(s);
  sum->operand(0)->operands()[0] = node(OP_ADD, 4, load, other);  // s = s + (k + k)
  WcodeNode* back = jump(OP_TJP, 1, node(OP_LDC));
  BasicBlock* blocks = procedure({{init}, {labelAt(1), sum, back}, {node(OP_RET)}});
  ASSERT_TRUE(findLoops(blocks));
  allocate(loopList, back);
  EXPECT_EQ(text(blocks),
            "STR:k(LDC) SGR:s@4(LOD:s) SGR:k@3(LOD:k) KGR:k@3 KGR:s@4\n"
            "LAB:L KGR:s@4 KGR:k@3 SGR:s@4(ADD(ADD(LGR:k@3 LGR:k@3) LGR:s@4)) TJP:L(LDC) KGR:s@4 KGR:k@3 STR:s(LGR:s@4)\n"
            "RET\n");
  EXPECT_TRUE(init->treeFlags & TREE_STORE_ANCHOR);
  EXPECT_TRUE(blocks->first->next->treeFlags & TREE_LOOP_REGISTER_LOAD);
  EXPECT_EQ(loopList->firstWriteBack, blocks->next->first->prev);
  EXPECT_TRUE(blocks->next->flags & BLOCK_LOOP_REGISTER);
  EXPECT_EQ(blocks->next->registerUseMask, registerMaskBit(REG_ECX) | registerMaskBit(REG_EDX));
}

// A loop that returns from inside writes the variable back before its return jump too.
TEST_F(LoopRegisters, ChangedVariableIsWrittenBackBeforeTheReturnJump) {
  SymbolEntry* v = var("v");
  WcodeNode* back = jump(OP_TJP, 1, node(OP_LDC));
  WcodeNode* result = named(node(OP_RSTR, 4, node(OP_LDC)), var("result"));
  BasicBlock* blocks = procedure({{named(node(OP_STR, 4, node(OP_LDC)), var("z"))},
                                  {labelAt(1), step(v), jump(OP_FJP, 2, node(OP_LDC))},
                                  {result, jump(OP_UJP, 9)},
                                  {labelAt(2), back},
                                  {labelAt(9), node(OP_RET)}});
  ASSERT_TRUE(findLoops(blocks));
  allocate(loopList, back);
  EXPECT_EQ(text(blocks),
            "STR:z(LDC) SGR:v@3(LOD:v) KGR:v@3\n"
            "LAB:L KGR:v@3 SGR:v@3(ADD(LDC LGR:v@3)) FJP:L(LDC) KGR:v@3\n"
            "KGR:v@3 STR:v(LGR:v@3) RSTR:result(LDC) UJP:L KGR:v@3\n"
            "LAB:L KGR:v@3 TJP:L(LDC) KGR:v@3 STR:v(LGR:v@3)\n"
            "LAB:L RET\n");
}

// Around an inner loop that does not use the variable, the outer loop's register goes:
// written back at the end of the inner loop's preheader, reloaded after the inner loop's
// write-back, both marked alike with the inner loop's depth. The inner loop's variable
// takes ECX, though its calls destroy it; the outer one EDX.
TEST_F(LoopRegisters, RegisterIsGivenUpAroundAnInnerLoop) {
  SymbolEntry* v = var("v");
  SymbolEntry* a = var("a");
  WcodeNode* outerStep = step(v);
  uses.clear();
  order.clear();
  WcodeNode* innerBack = jump(OP_TJP, 2, node(OP_LDC));
  WcodeNode* outerBack = jump(OP_TJP, 1, node(OP_LDC));
  WcodeNode* innerStep = step(a);
  BasicBlock* blocks = procedure({{named(node(OP_STR, 4, node(OP_LDC)), var("z"))},
                                  {labelAt(1), outerStep},
                                  {labelAt(2), innerStep, innerBack},
                                  {outerBack},
                                  {node(OP_RET)}});
  ASSERT_TRUE(findLoops(blocks));
  LoopRecord* inner = loopList;
  LoopRecord* outer = inner->next;
  ASSERT_NE(outer, nullptr);
  appendCell(a, &inner->variables);
  inner->callClobberMask = 0x0D;
  allocate(inner, innerBack);
  ASSERT_NE(inner->firstWriteBack, nullptr);
  loopFacts = {};
  uses.clear();
  order.clear();
  access(outerStep, false);
  access(outerStep->operand(0)->operand(1), true);
  allocate(outer, outerBack);
  EXPECT_EQ(text(blocks),
            "STR:z(LDC) SGR:v@4(LOD:v) KGR:v@4\n"
            "LAB:L KGR:v@4 SGR:v@4(ADD(LDC LGR:v@4)) STR:v(LGR:v@4) SGR:a@3(LOD:a) KGR:a@3 NOP:v\n"
            "LAB:L KGR:a@3 SGR:a@3(ADD(LDC LGR:a@3)) TJP:L(LDC) KGR:a@3 STR:a(LGR:a@3) SGR:v@4(LOD:v) KGR:v@4\n"
            "KGR:v@4 TJP:L(LDC) KGR:v@4 STR:v(LGR:v@4)\n"
            "RET\n");
  WcodeNode* writeBack = nullptr;
  WcodeNode* reload = nullptr;
  for (BasicBlock* b = blocks; b; b = b->next)
    for (WcodeNode* s = b->first; s; s = s->next)
      if (s->symbol == v && (s->treeFlags & (TREE_LOOP_CANDIDATE | TREE_LOOP_CANDIDATE_WIDE)))
        (s->op == OP_STR ? writeBack : reload) = s;
  ASSERT_NE(writeBack, nullptr);
  ASSERT_NE(reload, nullptr);
  EXPECT_EQ(writeBack->treeFlags & TREE_LOOP_CANDIDATE, TREE_LOOP_CANDIDATE);  // the outer loop changes v
  EXPECT_EQ(reload->treeFlags & TREE_LOOP_CANDIDATE, TREE_LOOP_CANDIDATE);
  EXPECT_EQ(uint32_t(writeBack->value3), (uint32_t(inner->depth) << 16) | 0x0D);
  EXPECT_EQ(uint32_t(reload->value3), uint32_t(inner->depth) << 16);
}

// After v = X, the statements of the block read X from v's register up to v's next store,
// but not inside a tree that a statement before the store holds (X is computed there);
// v = v in between goes.
TEST_F(LoopRegisters, LaterUsesOfAStoredValueReadTheRegister) {
  SymbolEntry* v = var("v");
  WcodeNode* x = node(OP_NEG, 4, named(node(OP_LOD), var("p")));
  WcodeNode* early = node(OP_ADD, 4, x, node(OP_LDC));  // held before and after the store
  WcodeNode* back = jump(OP_TJP, 1, node(OP_LDC));
  std::vector<WcodeNode*> body{labelAt(1), named(node(OP_STR, 4, early), var("e")), str(v, x),
                               named(node(OP_STR, 4, node(OP_ADD, 4, x, node(OP_LDC))), var("z")),
                               named(node(OP_STR, 4, node(OP_MPY, 4, early, node(OP_LDC))), var("f"))};
  body.push_back(str(v, lod(v)));
  body.push_back(str(v, node(OP_LDC)));
  body.push_back(named(node(OP_STR, 4, x), var("y")));
  body.push_back(back);
  x->useCount = x->refCount = 4;
  early->useCount = early->refCount = 2;
  BasicBlock* blocks = procedure({{named(node(OP_STR, 4, node(OP_LDC)), var("w"))}, body, {node(OP_RET)}});
  ASSERT_TRUE(findLoops(blocks));
  allocate(loopList, back);
  EXPECT_EQ(text(blocks->next),
            "LAB:L KGR:v@3 STR:e(ADD(NEG(LOD:p) LDC)) SGR:v@3(NEG(LOD:p)) STR:z(ADD(LGR:v@3 LDC)) "
            "STR:f(MPY(ADD(NEG(LOD:p) LDC) LDC)) SGR:v@3(LDC) STR:y(NEG(LOD:p)) TJP:L(LDC) KGR:v@3 STR:v(LGR:v@3)\n"
            "RET\n");
  EXPECT_EQ(x->useCount, 3);
}

// The register holds the value as the store leaves it: a value of another size than the
// variable's is not read from it.
TEST_F(LoopRegisters, AValueOfAnotherSizeIsNotReadFromTheRegister) {
  SymbolEntry* c = var("c", 1);
  WcodeNode* x = node(OP_NEG, 4, named(node(OP_LOD), var("p")));
  x->useCount = x->refCount = 2;
  WcodeNode* back = jump(OP_TJP, 1, node(OP_LDC));
  WcodeNode* load = lod(c);
  BasicBlock* blocks = procedure({{named(node(OP_STR, 4, node(OP_LDC)), var("w"))},
                                  {labelAt(1), str(c, x), named(node(OP_STR, 4, node(OP_ADD, 4, x, load)), var("z")),
                                   back},
                                  {node(OP_RET)}});
  ASSERT_TRUE(findLoops(blocks));
  allocate(loopList, back);
  EXPECT_EQ(text(blocks->next),
            "LAB:L KGR:c@3 SGR:c@3(NEG(LOD:p)) STR:z(ADD(NEG(LOD:p) LGR:c@3)) TJP:L(LDC) KGR:c@3 STR:c(LGR:c@3)\n"
            "RET\n");
}

}  // namespace
