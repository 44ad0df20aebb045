// What the tests of the code generators share: a clean instruction list and register
// state around each test, the procedure being compiled, and tree nodes made by hand that
// go back when the test ends.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codegen/float_codegen.h"
#include "codegen/generic_generators.h"
#include "codegen/instruction_list.h"
#include "codegen/operand_descriptors.h"
#include "codegen/virtual_registers.h"
#include "model/compilation_state.h"
#include "model/operator_table.h"
#include "model/symbol_entry.h"
#include "model/wcode_node.h"
#include "wcode_format.h"

class GeneratorTest : public testing::Test {
 protected:
  void SetUp() override {
    resetInstructionList();
    resetVirtualRegisters();
    resetGeneratorProtocol();
  }
  void TearDown() override {
    currentProcedure = nullptr;
    resetCodegenHandlers();
    resetFloatCodegenHandlers();
    for (WcodeNode* n : nodes_) releaseNode(n);
    nodes_.clear();
    resetTreeNodes();
    resetInstructionList();
    resetVirtualRegisters();
  }

  // Makes procedure the one being compiled, a defined procedure of the nesting level.
  void enterProcedure(uint8_t level) {
    procedure.storageClass = STORAGE_EXTERNAL_DEFINITION;
    procedure.nestingLevel = level;
    currentProcedure = &procedure;
  }

  // A node with its operands (operand 0 the right one), held once.
  WcodeNode* treeNode(uint8_t op, uint8_t type, int32_t size, const std::vector<WcodeNode*>& operands = {}) {
    WcodeNode* n = allocTreeNode(int(operands.size()));
    n->op = op;
    n->type = type;
    n->size = size;
    n->refCount = n->useCount = 1;
    n->operandCount = uint16_t(operands.size());
    for (size_t i = 0; i < operands.size(); ++i) n->operands()[i] = operands[i];
    nodes_.push_back(n);
    return n;
  }

  // A constant leaf.
  WcodeNode* constant(int32_t value, uint8_t type = WDT_SIGNED, int32_t size = 4) {
    WcodeNode* n = treeNode(OP_LDC, type, size);
    n->value1 = value;
    n->height = 1;
    return n;
  }
  // A comparison of left with right (right is the first operand slot), and a jump on a
  // condition to a label.
  WcodeNode* compare(uint8_t op, WcodeNode* left, WcodeNode* right, int32_t size = 4) {
    WcodeNode* n = treeNode(op, WDT_SIGNED, size, {right, left});
    n->height = 2;
    return n;
  }
  WcodeNode* jumpTo(uint8_t op, WcodeNode* condition, SymbolEntry* label) {
    WcodeNode* n = treeNode(op, WDT_NONE, 0, {condition});
    n->symbol = label;
    return n;
  }

  // The instructions of the current piece, and their opcodes.
  static std::vector<const InstructionNode*> instructions() {
    std::vector<const InstructionNode*> list;
    for (const InstructionNode* n = instructionPieceHead; n; n = n->next) list.push_back(n);
    return list;
  }
  // The current piece as the instruction dump prints it.
  static std::string printedPiece() { return instructionListText(instructionPieceHead); }
  static std::vector<uint8_t> opcodes() {
    std::vector<uint8_t> list;
    for (const InstructionNode* n : instructions()) list.push_back(n->opcode);
    return list;
  }

  SymbolEntry procedure{};
  std::vector<WcodeNode*> nodes_;
};
