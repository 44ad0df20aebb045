// Shared services of the constant folders.
#include "folding/fold_support.h"

#include "model/symbol_entry.h"
#include "model/wcode_node.h"
#include "reader/statement_trees.h"
#include "wcode_format.h"

// Edits operand trees in place while keeping their holds, operand counts and heights in step.
// Helpers that drop or set an operand work out the height again from the operands left.
// becomeConstant releases the operands first and then goes through changeOperator, so a DIV or MOD
// is parted from its partner before it turns into a leaf. Of the two evaluation tests,
// mustBeEvaluated builds on hasSideEffects and adds pointer loads and ordinary stores.
int32_t extendFromSize(int32_t value, int32_t size, bool isSigned) {
  if (size == 1) return isSigned ? int32_t(int8_t(value)) : int32_t(uint8_t(value));
  if (size == 2) return isSigned ? int32_t(int16_t(value)) : int32_t(uint16_t(value));
  return value;
}

int32_t constantValue(const WcodeNode* node) {
  if (node->size != 1 && node->size != 2 && node->size != 4) return 0;
  return extendFromSize(node->value1, node->size, node->type == WDT_SIGNED);
}

uint8_t mirroredComparison(uint8_t op) {
  switch (op) {
    case OP_GEQ: return OP_LEQ;
    case OP_LEQ: return OP_GEQ;
    case OP_GRT: return OP_LES;
    case OP_LES: return OP_GRT;
    default: return op;
  }
}

void releaseOperands(WcodeNode* node) {
  for (int i = 0; i < node->operandCount; ++i) {
    releaseTree(node->operand(i), true);
    node->operands()[i] = nullptr;
  }
  node->operandCount = 0;
  node->height = 1;
}

WcodeNode* becomeConstant(WcodeNode* node, int32_t value) {
  releaseOperands(node);
  changeOperator(node, OP_LDC);
  node->value1 = value;
  node->value2 = node->value3 = 0;
  node->symbol = nullptr;
  node->aux = nullptr;
  if (node->type == WDT_POINTER && value == 0) node->type = WDT_SIGNED;
  return node;
}

WcodeNode* replaceOperandByItsOperand(WcodeNode* node, int index, int innerIndex) {
  WcodeNode* inner = node->operand(index);
  WcodeNode* kept = inner->operand(innerIndex);
  // The hold has to come before the release: if inner has no other holder, releasing it lets go of
  // kept as well, and the node would point at a freed operand. If inner is shared it survives, and
  // kept then has both as holders.
  addHold(kept);
  releaseTree(inner, true);
  setOperandSlot(node, index, kept);
  return kept;
}

bool hasSideEffects(const WcodeNode* node) {
  switch (node->op) {
    case OP_CUP: case OP_CFP: return true;
    case OP_STR:
      if ((node->treeFlags & TREE_STORE_ANCHOR) || isVolatile(node->symbol)) return true;
      break;
    case OP_IND: case OP_STO: case OP_LOD:
      if (accessesVolatile(node)) return true;
      break;
    default: break;
  }
  WcodeNode* const* operands = const_cast<WcodeNode*>(node)->operands();
  for (int i = 0; i < node->operandCount; ++i)
    if (operands[i] && hasSideEffects(operands[i])) return true;
  return false;
}

bool mustBeEvaluated(const WcodeNode* node) {
  switch (node->op) {
    case OP_IND: case OP_STO: case OP_STR: return true;
    default: break;
  }
  if (hasSideEffects(node)) return true;
  // The operands are searched a second time because hasSideEffects passes over an ordinary IND,
  // STO or STR deeper in the tree; with this loop a NEG over a plain IND counts too.
  WcodeNode* const* operands = const_cast<WcodeNode*>(node)->operands();
  for (int i = 0; i < node->operandCount; ++i)
    if (operands[i] && mustBeEvaluated(operands[i])) return true;
  return false;
}

void addHold(WcodeNode* node) {
  ++node->useCount;
  ++node->refCount;
}

void dropFirstOperand(WcodeNode* node) {
  releaseTree(node->operand(0), true);
  // Slot 0 is the right operand. With a single operand nothing moves up, and the next line just
  // empties the slot.
  if (node->operandCount >= 2) node->operands()[0] = node->operand(1);
  node->operands()[node->operandCount - 1] = nullptr;
  --node->operandCount;
  recomputeHeight(node);
}

void dropSecondOperand(WcodeNode* node) {
  releaseTree(node->operand(1), true);
  node->operands()[1] = nullptr;
  --node->operandCount;
  recomputeHeight(node);
}

WcodeNode* heldCopy(WcodeNode* node) {
  WcodeNode* copy = copyTree(node);
  addHold(copy);
  return copy;
}

void changeOperator(WcodeNode* node, uint8_t op) {
  if (node->op == op) return;
  // The partners point at each other through next. Both links go, or the other node would still
  // name one that no longer divides.
  if ((node->op == OP_DIV || node->op == OP_MOD) && node->next) {
    node->next->next = nullptr;
    node->next = nullptr;
  }
  node->op = op;
}

void recomputeHeight(WcodeNode* node) {
  int16_t height = 0;
  for (int i = 0; i < node->operandCount; ++i)
    if (node->operand(i) && node->operand(i)->height > height) height = node->operand(i)->height;
  setHeightAbove(node, height);
}

void setOperandSlot(WcodeNode* node, int index, WcodeNode* operand) {
  node->operands()[index] = operand;
  recomputeHeight(node);
}

WcodeNode* newFoldNode(uint8_t op, uint8_t type, int32_t size, WcodeNode* right, WcodeNode* left) {
  WcodeNode* node = allocTreeNode(2);
  node->op = op;
  node->type = type;
  node->size = size;
  node->useCount = node->refCount = 1;
  node->line = 0xFFFF;
  node->operands()[0] = right;
  node->operands()[1] = left;
  // A lone operand has to come as right: left alone would count two with slot 0 empty.
  node->operandCount = uint16_t(left ? 2 : right ? 1 : 0);
  recomputeHeight(node);
  return node;
}
