// Induction variables and strength reduction, the loop driver's last pass on a loop that
// stays a loop. A basic induction variable is a private local stored once in the loop,
// with its own value stepped by a constant; an expression linear in it (a sum, a
// difference, an address index or a product with an invariant operand) becomes a
// compiler temporary that the preheader initialises and the loop steps right after the
// variable. The same walk collects the loop facts (optimizer/loop_facts.h) and, for a loop
// left only by falling out of its back jump, hands them to the loop register allocation.
#pragma once
#include <cstdint>

#include "model/list_cell.h"

struct BasicBlock;
struct LoopRecord;
struct WcodeNode;

// One per basic induction variable and per linear expression of the loop.
struct InductionRecord {
  InductionRecord* next;
  InductionRecord* previous;  // the first record's previous is the last
  InductionRecord* parent;    // null for a basic variable, else the record the expression uses
  // A basic variable's STR; an expression's operator node; after a reduction, the
  // temporary's update statement.
  WcodeNode* node;
  WcodeNode* factor;     // a product's invariant factor (null after a reduction)
  // A basic variable's step (an LDC); a sum's invariant operand; after a reduction, the
  // load of the temporary's step, or null for a constant step (the update's INC has it).
  WcodeNode* increment;
  BasicBlock* block;     // where the node was found
  WcodeNode* initStatement;    // after a reduction: the temporary's preheader store
  WcodeNode* updateStatement;  // and its store in the loop
  ListCell* uses;        // a basic variable's: the nodes with a load of it as an operand
  InductionRecord* duplicates;  // equal expressions of other blocks, linked by next/previous
  WcodeNode* statement;  // the statement the node was found in
  int32_t invariantIndex;  // 1: the right operand (operand 0) is the invariant one; 2: the left
  int32_t useCount;        // the node's, when it was found
  uint8_t op;              // the node's operator; a basic variable's INC or DEC
};

// Runs the pass on one loop of the flow graph.
void reduceInductionVariables(LoopRecord* loop);

// For the tests: called with the loop where the loop register allocation takes the loop
// facts, whether or not it runs.
extern void (*loopFactsObserver)(const LoopRecord* loop);
