// A killed temporary that one block sets before its jump to the join and the block
// before the join sets before falling in: the second optimizing walk keeps it in a free
// general register, and leaves it in memory when the shape or the registers do not allow.
#include "optimizer/register_promotion.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/operator_table.h"
#include "model/symbol_entry.h"
#include "model/wcode_node.h"
#include "optimizer/label_references.h"
#include "optimizer/register_parameters.h"
#include "optimizer/tree_invariants.h"
#include "optimizer/tree_walk.h"
#include "optimizer/walk_test_support.h"
#include "wcode_format.h"

namespace {

// The statement with the register of each register operator (@r, a marker that counts as
// a use +).
std::string registerShape(const WcodeNode* node) {
  std::string shape = operatorTable[node->op].name;
  if (node->symbol && node->symbol->name) shape += ":" + std::string(node->symbol->name);
  else if (node->op == OP_LDC) shape += ":" + std::to_string(node->value1);
  if (node->op == OP_LGR || node->op == OP_SGR || node->op == OP_KGR) shape += "@" + std::to_string(node->value2);
  if (node->op == OP_KGR && node->value3 == 1) shape += "+";
  if (node->operandCount == 0) return shape;
  shape += "(";
  for (int i = 0; i < node->operandCount; ++i)
    shape += (i ? " " : "") + registerShape(const_cast<WcodeNode*>(node)->operand(i));
  return shape + ")";
}

class RegisterPromotion : public TreeWalk {
 protected:
  void SetUp() override {
    TreeWalk::SetUp();
    clearLabelRefs();
    temporary.symbolFlags = SYM_TEMPORARY;
    for (SymbolEntry* l : {&label, &label_, &other}) l->attribute1 = LABEL_STATEMENT << 16;
    for (SymbolEntry* local : {&temporary, &x}) {
      local->storageClass = STORAGE_AUTOMATIC;
      local->related = &k;
    }
    y.storageClass = STORAGE_PUBLIC;
  }
  SymbolEntry temporary = named("t"), other = named("O");

  WcodeNode* store(SymbolEntry* symbol, int32_t value, uint8_t type = WDT_SIGNED) {
    WcodeNode* s = unary(OP_STR, symbol, ldc(value, type));
    s->type = type;
    return s;
  }
  WcodeNode* lab(SymbolEntry* l) { return leaf(OP_LAB, l); }

  // r: ENT; if (!x) goto M; t = 7; goto L; q: M: t = 0; join: L: y = t; END, with y a
  // global. 7 and 0 are no neighbouring constants, which the first walk would merge
  // into one store of the condition.
  struct Procedure {
    BasicBlock* entry;
    BasicBlock* r;
    BasicBlock* q;
    BasicBlock* join;
    BasicBlock* end;
    WcodeNode* load;
  };
  Procedure procedure(uint8_t type = WDT_SIGNED) {
    Procedure p;
    p.r = block({leaf(OP_ENT, &k), jump(OP_FJP, leaf(OP_LOD, &x)), store(&temporary, 7, type), leaf(OP_UJP, &label)});
    p.r->first->next->symbol = &label_;
    p.r->first->next->aux = &label_;
    p.entry = p.r;
    p.q = block({lab(&label_), store(&temporary, 0, type)});
    p.load = leaf(OP_LOD, &temporary, type);
    p.join = block({lab(&label), unary(OP_STR, &y, p.load)});
    p.end = block({leaf(OP_END, &k)});
    std::vector<BasicBlock*> blocks = {p.r, p.q, p.join, p.end};
    for (size_t i = 1; i < blocks.size(); ++i) {
      blocks[i - 1]->next = blocks[i];
      blocks[i]->prev = blocks[i - 1];
    }
    p.entry->prev = p.end;
    return p;
  }
  // The block binds x to every general register from EAX to last.
  void bindUpTo(BasicBlock* b, int last) {
    for (int r = REG_EAX; r <= last; ++r) {
      b->generalRegisters[r - 1] = {nullptr, &x, r};
      b->registerUseMask |= registerMaskBit(r);
      ++b->registerCount;
    }
  }
  static std::vector<Shapes> shapes(BasicBlock* blocks) {
    std::vector<Shapes> all;
    for (BasicBlock* b = blocks; b; b = b->next) {
      Shapes s;
      for (WcodeNode* n = b->first; n; n = n->next) s.push_back(registerShape(n));
      all.push_back(s);
    }
    return all;
  }
};

TEST_F(RegisterPromotion, TheTwoStoresAndTheLoadUseOneFreeRegisterWithItsMarkers) {
  Procedure p = procedure();
  // The jumping block binds EAX already: the three blocks take EBX.
  p.r->registerCount = 1;
  p.r->registerUseMask = registerMaskBit(REG_EAX);
  p.r->generalRegisters[0] = {nullptr, &x, REG_EAX};
  BasicBlock* blocks = walkProcedure(walkProcedure(p.entry, true, 1, 0), true, 1, 1);
  EXPECT_EQ(shapes(blocks), (std::vector<Shapes>{{"ENT:k", "FJP:M(LOD:x)", "SGR:t@2(LDC:7)", "UJP:L", "KGR:t@2"},
                                                  {"LAB:M", "SGR:t@2(LDC:0)", "KGR:t@2"},
                                                  {"LAB:L", "KGR:t@2+", "STR:y(LGR:t@2)", "END:k"}}));
  for (BasicBlock* b : {p.r, p.q, p.join}) {
    const BlockRegisterSlot* slot = blockRegisterSlot(b, REG_EBX, false);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->variable, &temporary);
  }
  EXPECT_EQ(p.r->registerCount, 2);
  EXPECT_EQ(p.r->registerUseMask, registerMaskBit(REG_EAX) | registerMaskBit(REG_EBX));
  EXPECT_EQ(p.join->registerCount, 1);
  EXPECT_EQ(p.join->registerUseMask, registerMaskBit(REG_EBX));
  EXPECT_EQ(treeInvariantFault(blocks), "");
}

// Each case changes the procedure so that the temporary stays in memory.
TEST_F(RegisterPromotion, TheTemporaryStaysInMemoryUnlessTheShapeAndARegisterAllowIt) {
  const struct {
    const char* what;
    std::function<void(Procedure&)> change;
    int pass;  // 0: the first walk only
  } cases[] = {
      {"in the first walk", [](Procedure&) {}, 0},
      {"a variable that no KILL marked", [this](Procedure&) { temporary.symbolFlags = 0; }, 1},
      {"a floating temporary", [this](Procedure& p) { p = procedure(WDT_FLOATING); }, 1},
      {"another jump reaches the join",
       [this](Procedure& p) { insertStatementAfter(p.q, jump(OP_TJP, leaf(OP_LOD, &y)), p.q->first); }, 1},
      // The second walk meets the join before the block that jumps back to it.
      {"a later block jumps back to the join",
       [this](Procedure& p) {
         insertStatementAfter(p.r, jump(OP_TJP, leaf(OP_LOD, &y)), p.r->first);
         p.r->first->next->symbol = &other, p.r->first->next->aux = &other;
         BasicBlock* back = block({lab(&other), jump(OP_TJP, leaf(OP_LOD, &y))});
         back->prev = p.join, back->next = p.end;
         p.join->next = back, p.end->prev = back;
       },
       1},
      {"the jumping block stores another variable",
       [this](Procedure& p) { p.r->first->prev->prev->symbol = &y, p.r->first->prev->prev->aux = &y; }, 1},
      {"the jumping block goes elsewhere",
       [this](Procedure& p) { p.r->first->prev->symbol = &other, p.r->first->prev->aux = &other; }, 1},
      {"a part of the temporary is stored", [](Procedure& p) { p.q->first->next->value2 = 2; }, 1},
      {"every general register is bound", [this](Procedure& p) { bindUpTo(p.q, REG_ESI); }, 1},
      {"a one-byte temporary when only EDI and ESI are free",
       [this](Procedure& p) {
         bindUpTo(p.q, REG_EDX);
         for (WcodeNode* s : {p.r->first->prev->prev, p.q->first->next, p.load}) s->size = 1;
       },
       1},
  };
  for (const auto& c : cases) {
    clearLabelRefs();
    temporary.symbolFlags = SYM_TEMPORARY;
    Procedure p = procedure();
    c.change(p);
    BasicBlock* blocks = walkProcedure(p.entry, true, 1, 0);
    if (c.pass == 1) blocks = walkProcedure(blocks, true, 1, 1);
    EXPECT_EQ(p.load->op, OP_LOD) << c.what;
    for (const Shapes& s : shapes(blocks))
      for (const std::string& statement : s) EXPECT_EQ(statement.find("GR:t"), std::string::npos) << c.what;
  }
}

}  // namespace
