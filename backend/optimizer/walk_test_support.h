// The fixture of the walk's tests: small procedures built by hand from nodes and blocks.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folding/fold_support.h"
#include "folding/integer_folding.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "optimizer/tree_walk.h"
#include "reader/reader_test_support.h"
#include "reader/statement_trees.h"
#include "wcode_format.h"

using Shapes = std::vector<std::string>;

// Lets a test build a small procedure by hand, run the tree walk over it and compare the result as
// text. The node helpers make the statements, procedure links them into blocks, and walked runs
// the walk and returns the shapes block by block. Nodes point at the fixture's own symbols, so
// they must not be used after the test ends.
class TreeWalk : public testing::Test {
 protected:
  void SetUp() override {
    resetReaderFloors();
    initSymbolTables();
    registerIntegerFolders();
    registerWalkHandlers();
  }

  static SymbolEntry named(const char* name, uint32_t flags = 0) {
    SymbolEntry symbol{};
    symbol.name = name;
    symbol.symbolFlags = flags;
    return symbol;
  }
  SymbolEntry x = named("x"), y = named("y"), v = named("v", SYM_VOLATILE), f = named("f"), k = named("k"),
              label = named("L"), label_ = named("M");

  // The right operand comes before the left, so a node with one operand passes only that one.
  static WcodeNode* node(uint8_t op, uint8_t type = WDT_SIGNED, int32_t size = 4, WcodeNode* right = nullptr,
                         WcodeNode* left = nullptr) {
    return newFoldNode(op, type, size, right, left);
  }
  static WcodeNode* ldc(int32_t value, uint8_t type = WDT_SIGNED) {
    WcodeNode* n = node(OP_LDC, type);
    n->value1 = value;
    return n;
  }
  static WcodeNode* leaf(uint8_t op, SymbolEntry* symbol, uint8_t type = WDT_SIGNED) {
    WcodeNode* n = node(op, type);
    n->symbol = symbol;
    n->aux = symbol;
    return n;
  }
  static WcodeNode* unary(uint8_t op, SymbolEntry* symbol, WcodeNode* operand) {
    WcodeNode* n = node(op, WDT_SIGNED, 4, operand);
    n->symbol = symbol;
    n->aux = symbol;
    return n;
  }
  // The target is fixed to L; a jump to another label goes through unary with that symbol.
  WcodeNode* jump(uint8_t op, WcodeNode* condition) { return unary(op, &label, condition); }

  // A procedure of three blocks: ENT, the statements, END.
  BasicBlock* procedure(const std::vector<WcodeNode*>& statements) {
    BasicBlock* entry = block({leaf(OP_ENT, &k)});
    BasicBlock* body = block(statements);
    BasicBlock* end = block({leaf(OP_END, &k)});
    entry->next = body;
    body->prev = entry;
    body->next = end;
    end->prev = entry;
    entry->prev = end;
    return entry;
  }
  static BasicBlock* block(const std::vector<WcodeNode*>& statements) {
    BasicBlock* b = allocBlock();
    for (WcodeNode* s : statements) appendStatement(b, s);
    return b;
  }
  // The statements of every block, one block after another.
  static std::vector<Shapes> walked(BasicBlock* blocks) {
    std::vector<Shapes> shapes;
    // The walk runs once, in the loop's initialiser, before a shape is read. The loop then follows
    // the list that the walk returns, not the blocks passed in.
    for (BasicBlock* b = walkProcedure(blocks, false, 1, 0); b; b = b->next) shapes.push_back(blockShapes(b));
    return shapes;
  }
};

