#include "optimizer/tree_walk.h"

#include <cstdlib>

#include "base/messages.h"
#include "folding/fold_support.h"
#include "folding/integer_folding.h"
#include "model/compilation_state.h"
#include "model/operator_table.h"
#include "model/symbol_entry.h"
#include "model/wcode_node.h"
#include "optimizer/optimizer_utilities.h"
#include "reader/statement_trees.h"
#include "wcode_format.h"

namespace {

// The ancestors of the node being walked, from the statement root up to its parent.
struct ParentStack {
  WcodeNode** nodes = nullptr;
  int depth = 0;
  int capacity = 0;
};
ParentStack parents;
constexpr int walkStackGrowth = 128;

struct WalkState {
  bool optimize = false;
  int pass = 0;
  BasicBlock* block = nullptr;
  WcodeNode* statement = nullptr;
};
WalkState walk;

void growWalkStack(WcodeNode* node) {
  int capacity = parents.capacity + walkStackGrowth;
  void* grown = std::realloc(parents.nodes, sizeof(WcodeNode*) * size_t(capacity));
  if (!grown) reportMessage(MOD_QYWALK1, msg::KJT4004, 0, walk.statement ? walk.statement->line : 0);
  parents.nodes = static_cast<WcodeNode**>(grown);
  parents.capacity = capacity;
  parents.nodes[parents.depth++] = node;
}

void pushParent(WcodeNode* node) {
  if (parents.depth == parents.capacity) {
    growWalkStack(node);
    return;
  }
  parents.nodes[parents.depth++] = node;
}

// Takes the statement out of its block and releases its tree.
void removeStatement(BasicBlock* block, WcodeNode* statement) {
  WcodeNode* prev = statement->prev;
  WcodeNode* next = statement->next;
  if (statement == block->first) {
    block->first = next;
    if (next) next->prev = prev == statement ? next : prev;
  } else {
    prev->next = next;
    if (next) next->prev = prev;
    else block->first->prev = prev;
  }
  statement->next = statement->prev = nullptr;
  releaseTree(statement, true);
}

// Nothing after an unconditional transfer is reached: the block's later statements go,
// declarative ones and a switch's end kept.
void removeUnreachableAfter(WcodeNode* transfer) {
  for (WcodeNode* s = transfer->next; s;) {
    WcodeNode* next = s->next;
    if (!isDeclarative(s) && s->op != OP_SWE) {
      // A register store goes with the marker right behind it.
      if (s->op == OP_SGR && next && next->op == OP_KGR) {
        next = next->next;
        removeStatement(walk.block, s->next);
      }
      removeStatement(walk.block, s);
    }
    s = next;
  }
}

bool isConditionalJump(const WcodeNode* node) { return node->op == OP_FJP || node->op == OP_TJP; }

// A jump on a constant condition is always or never taken.
WcodeNode* foldConstantJump(WcodeNode* jump) {
  const WcodeNode* condition = jump->operandCount ? jump->operand(0) : nullptr;
  if (!condition || condition->op != OP_LDC) return jump;
  bool nonZero = constantValue(condition) != 0;
  if (nonZero == (jump->op == OP_TJP)) {
    jump->op = OP_UJP;
    dropFirstOperand(jump);
    jump->height = 1;
    removeUnreachableAfter(jump);
    return jump;
  }
  releaseTree(jump, true);
  return nullptr;
}

WcodeNode* optJump(WcodeNode* node) {
  if (isConditionalJump(node)) return foldConstantJump(node);
  return node;
}

WcodeNode* optPop(WcodeNode* node) {
  if (node->operandCount && hasSideEffects(node->operand(0))) return node;
  releaseTree(node, true);
  return nullptr;
}

WcodeNode* optLoad(WcodeNode* node) {
  if (node->op == OP_LDC &&
      (node->type == WDT_NULL_POINTER || (node->type == WDT_POINTER && node->value1 == 0)))
    node->type = WDT_SIGNED;
  return node;
}

bool isSelfAssignment(WcodeNode* store) {
  if (store->op != OP_STR || store->operandCount == 0 || !store->symbol) return false;
  if (store->symbol->symbolFlags & SYM_VOLATILE) return false;
  const WcodeNode* value = store->operand(0);
  return value->op == OP_LOD && value->useCount == 1 && value->symbol == store->symbol &&
         value->aux == store->aux && value->value1 == store->value1 &&
         value->value2 == store->value2;
}

WcodeNode* optStore(WcodeNode* node) {
  if (node->op == OP_STO) node = foldStoreThroughAddress(node);
  if (node && isSelfAssignment(node)) {
    releaseTree(node, true);
    return nullptr;
  }
  return node;
}

// An 'O' option changes the level for the rest of the walk and the passes after it.
WcodeNode* optOption(WcodeNode* node) {
  if (node->type == OPTION_OPT_LEVEL) optLevel = uint8_t(node->value1);
  return node;
}

// The statement's slot in its chain once its tree was walked: r replaces s, or s is gone.
WcodeNode* walkStatement(BasicBlock* block, WcodeNode* s) {
  WcodeNode* next = s->next;
  WcodeNode* prev = s->prev;
  bool wasFirst = s == block->first;
  walk.statement = s;
  messageContext.currentLine = s->line;
  WcodeNode* r = s->op == OP_LOC ? s : walkTree(s);
  if (r && negationIntroduced) {
    r = rewriteNegatedAdds(r);
    negationIntroduced = false;
  }
  if (r) {
    if (r != s) {
      // A handler replaced the statement itself: it takes s's place in the chain.
      r->next = next;
      r->prev = prev;
      if (wasFirst) block->first = r;
      else prev->next = r;
      if (next) next->prev = r;
      else if (!wasFirst) block->first->prev = r;
      else r->prev = r;
    }
    return r->next;
  }
  if (wasFirst) {
    block->first = next;
    if (next) next->prev = prev == s ? next : prev;
    return next;
  }
  if (prev->next != s) return prev->next;
  prev->next = next;
  if (next) next->prev = prev;
  else block->first->prev = prev;
  return next;
}

void freeBlock(BasicBlock* block) {
  freeCellList(static_cast<ListCell*>(block->cells));
  block->cells = nullptr;
  block->next = blockFreeList;
  blockFreeList = block;
}

// Unlinks the empty blocks; the first block's prev leads to the last block.
BasicBlock* dropEmptyBlocks(BasicBlock* first) {
  BasicBlock* block = first;
  while (block) {
    BasicBlock* next = block->next;
    if (!block->first) {
      if (block == first) {
        if (next) next->prev = block->prev == block ? next : block->prev;
        first = next;
      } else {
        block->prev->next = next;
        if (next) next->prev = block->prev;
        else first->prev = block->prev;
      }
      freeBlock(block);
    }
    block = next;
  }
  return first;
}

WcodeNode* withoutNegatedOperand(WcodeNode* add) {
  for (int i = 0; i < 2; ++i) {
    WcodeNode* negation = add->operand(i);
    if (negation->op != OP_NEG || negation->useCount != 1 || negation->operandCount != 1) continue;
    WcodeNode* negated = negation->operand(0);
    addHold(negated);
    releaseTree(negation, true);
    WcodeNode* other = add->operand(1 - i);
    // The negated value is subtracted: it becomes the right operand.
    add->operands()[0] = negated;
    add->operands()[1] = other;
    add->op = OP_SUB;
    recomputeHeight(add);
    return add;
  }
  return add;
}

// The operator of the parent of the node being handled; a statement has none.
constexpr uint8_t noParentOperator = 0xFF;
static_assert(wcodeOperatorCount <= noParentOperator);
uint8_t parentOperator() { return parents.depth ? parents.nodes[parents.depth - 1]->op : noParentOperator; }

}  // namespace

WcodeNode* walkTree(WcodeNode* node) {
  // A node met again below itself would be walked for ever: no tree holds itself.
  if (node->treeFlags & TREE_ON_WALK_PATH)
    reportMessage(MOD_QYWALK1, msg::KJT4005, __LINE__, walk.statement ? walk.statement->line : 0);
  node->treeFlags |= TREE_ON_WALK_PATH;
  int16_t height = 0;
  for (int i = 0; i < node->operandCount; ++i) {
    pushParent(node);
    WcodeNode* r = walkTree(node->operand(i));
    --parents.depth;
    node->operands()[i] = r;
    if (r && r->height > height) height = r->height;
  }
  node->treeFlags &= uint16_t(~TREE_ON_WALK_PATH);
  setHeightAbove(node, height);
  OptimizerHandler handler = operatorTable[node->op].optimizerHandler;
  return handler ? handler(node) : node;
}

WcodeNode* rewriteNegatedAdds(WcodeNode* node) {
  for (int i = 0; i < node->operandCount; ++i) rewriteNegatedAdds(node->operand(i));
  if (node->op == OP_ADD && node->operandCount == 2) withoutNegatedOperand(node);
  // A dropped NEG shortens every tree above it.
  if (node->operandCount) recomputeHeight(node);
  return node;
}

WcodeNode* walkAncestor(int depth) {
  return depth < parents.depth ? parents.nodes[parents.depth - 1 - depth] : nullptr;
}

namespace {

bool isIntegerValue(const WcodeNode* node) {
  return node->type == WDT_SIGNED || node->type == WDT_UNSIGNED || node->type == WDT_POINTER ||
         node->type == WDT_FUNCTION_POINTER;
}

// Whether the low bytes of the ancestor's value depend on nothing but the low bytes of
// the child: sums, differences, products, bitwise operations, negation, complement,
// steps, the shifted value of a left shift and conversions between integers. Any
// other ancestor (a division, a right shift, NOT, ABS, a conversion to floating, a
// load through the value, a call) needs the value whole.
bool keepsLowBytes(WcodeNode* ancestor, const WcodeNode* child) {
  if (!isIntegerValue(ancestor) || !isIntegerValue(child)) return false;
  switch (ancestor->op) {
    case OP_ADD: case OP_SUB: case OP_MPY: case OP_ANDI: case OP_ORI: case OP_XORI:
    case OP_NEG: case OP_COM: case OP_INC: case OP_DEC: case OP_CONV:
      return true;
    case OP_SLA: case OP_SLL:
      return ancestor->operandCount == 2 && ancestor->operand(1) == child;
    default: return false;
  }
}

}  // namespace

bool narrowingAllowed(const WcodeNode* node) {
  const WcodeNode* child = node;
  for (int k = parents.depth - 1; k >= 0; --k) {
    WcodeNode* ancestor = parents.nodes[k];
    if (ancestor->useCount > 1) return false;
    if (operatorTable[ancestor->op].flags & OPF_COMPARISON) {
      if (ancestor->operandCount < 2) return false;
      const WcodeNode* other = ancestor->operand(0) == child ? ancestor->operand(1) : ancestor->operand(0);
      return other->size <= node->size;
    }
    if (ancestor->op == OP_CONV && ancestor->size == node->size && ancestor->type == node->type) return true;
    if (!keepsLowBytes(ancestor, child)) return false;
    child = ancestor;
  }
  return false;
}

BasicBlock* walkProcedure(BasicBlock* blocks, bool optimize, int, int pass) {
  walk = WalkState{optimize, pass, nullptr, nullptr};
  for (BasicBlock* block = blocks; block; block = block->next) {
    walk.block = block;
    for (WcodeNode* s = block->first; s;) s = walkStatement(block, s);
  }
  blocks = dropEmptyBlocks(blocks);
  walk = WalkState{};
  return blocks;
}

int walkStackCapacity() { return parents.capacity; }

void registerWalkHandlers() {
  static constexpr struct {
    uint8_t op;
    OptimizerHandler handler;
  } handlers[] = {
      {OP_FJP, optJump}, {OP_TJP, optJump}, {OP_POP, optPop},
      {OP_LDC, optLoad}, {OP_STR, optStore}, {OP_STO, optStore},
  };
  for (const auto& h : handlers) registerOptimizerHandler(h.op, h.handler);
  if (optionRecordsSetLevel()) registerOptimizerHandler(OP_OPTN, optOption);
  walkerServices.parentOperator = parentOperator;
  walkerServices.narrowingAllowed = [](WcodeNode* operand) { return uint8_t(narrowingAllowed(operand)); };
}
