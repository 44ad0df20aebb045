// The fixture of the loop passes' tree tests: a procedure of one loop built by hand, with
// a preheader that sets i to 0, a header that starts with the loop's label L and a latch
// that jumps back to it while i < 10, then the block of the label M where the loop falls
// out. s is the loop's own work (s = s + value), never invariant.
#pragma once
#include <vector>

#include "model/compilation_state.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "optimizer/loop_test_support.h"
#include "optimizer/walk_test_support.h"
#include "wcode_format.h"

class LoopTrees : public TreeWalk {
 protected:
  void SetUp() override {
    TreeWalk::SetUp();
    for (SymbolEntry* local : {&x, &y, &k, &i, &s}) local->storageClass = STORAGE_AUTOMATIC;
    g.storageClass = STORAGE_PUBLIC;
    pointee.storageClass = STORAGE_PUBLIC;
    proc.storageClass = STORAGE_EXTERNAL_DEFINITION;
    print.linkage = LINKAGE_CODE_SYSTEM;
    currentProcedure = &proc;
    passStamp = 2;
  }
  void TearDown() override {
    clearLabelRefs();
    symbolTableHooks = SymbolTableHooks{};
    currentProcedure = nullptr;
    passStamp = 0;
  }
  SymbolEntry i = named("i"), s = named("s"), g = named("g"), pointee = named("int*"), proc = named("proc"),
              print = named("print");

  // A load or store of the variable in its own type and size.
  WcodeNode* load(SymbolEntry* symbol) {
    WcodeNode* l = leaf(OP_LOD, symbol, symbol->dataType ? symbol->dataType : uint8_t(WDT_SIGNED));
    if (symbol->size) l->size = int32_t(symbol->size);
    return l;
  }
  WcodeNode* store(SymbolEntry* symbol, WcodeNode* value) {
    WcodeNode* st = unary(OP_STR, symbol, value);
    st->type = value->type;
    st->size = value->size;
    return st;
  }
  static WcodeNode* of(uint8_t op, WcodeNode* left, WcodeNode* right) { return node(op, WDT_SIGNED, 4, right, left); }
  WcodeNode* through(WcodeNode* pointer) {
    WcodeNode* n = node(OP_IND, WDT_SIGNED, 4, pointer);
    n->symbol = &pointee;
    return n;
  }
  WcodeNode* accumulate(WcodeNode* value) { return store(&s, of(OP_ADD, load(&s), value)); }

  struct Procedure {
    BasicBlock* entry;
    BasicBlock* preheader;
    BasicBlock* header;
    BasicBlock* latch;
  };
  // ENT, the preheader, the loop's blocks, the block of M, the blocks after it, END.
  Procedure loopOf(std::vector<std::vector<WcodeNode*>> bodies, const std::vector<std::vector<WcodeNode*>>& after = {}) {
    Procedure p{};
    p.entry = block({leaf(OP_ENT, &proc)});
    p.preheader = block({store(&i, ldc(0))});
    std::vector<BasicBlock*> blocks{p.entry, p.preheader};
    for (size_t b = 0; b < bodies.size(); ++b) {
      if (b == 0) bodies[b].insert(bodies[b].begin(), leaf(OP_LAB, &label));
      if (b + 1 == bodies.size()) bodies[b].push_back(unary(OP_TJP, &label, of(OP_LES, load(&i), ldc(10))));
      blocks.push_back(block(bodies[b]));
    }
    p.header = blocks[2];
    p.latch = blocks.back();
    blocks.push_back(block({leaf(OP_LAB, &label_)}));
    for (const std::vector<WcodeNode*>& statements : after) blocks.push_back(block(statements));
    blocks.push_back(block({leaf(OP_END, &proc)}));
    linkTestBlocks(blocks);
    countTestLabels(p.entry);
    return p;
  }
  static constexpr const char* back = "TJP:L(LES(LDC:10 LOD:i))";
};
