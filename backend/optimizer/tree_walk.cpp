#include "optimizer/tree_walk.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/back_end_seam.h"
#include "base/messages.h"
#include "folding/fold_support.h"
#include "folding/integer_folding.h"
#include "model/compilation_state.h"
#include "model/operator_table.h"
#include "model/symbol_entry.h"
#include "model/wcode_node.h"
#include "optimizer/dead_stores.h"
#include "optimizer/fill_loops.h"
#include "optimizer/flag_threading.h"
#include "optimizer/global_optimizer.h"
#include "optimizer/jump_cleanup.h"
#include "optimizer/label_references.h"
#include "optimizer/optimizer_utilities.h"
#include "optimizer/register_promotion.h"
#include "reader/statement_trees.h"
#include "wcode_format.h"

WalkState walkState;

namespace {

// The ancestors of the node being walked, from the statement root up to its parent.
struct ParentStack {
  WcodeNode** nodes = nullptr;
  int depth = 0;
  int capacity = 0;
};
ParentStack parents;
constexpr int walkStackGrowth = 128;

void growWalkStack(WcodeNode* node) {
  int capacity = parents.capacity + walkStackGrowth;
  void* grown = std::realloc(parents.nodes, sizeof(WcodeNode*) * size_t(capacity));
  if (!grown) reportMessage(MOD_QYWALK1, msg::KJT4004, 0, walkState.statement ? walkState.statement->line : 0);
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

int labelKind(const SymbolEntry* label) { return label ? (label->attribute1 >> 16) & 0xFF : 0; }

bool isConditionalJump(const WcodeNode* node) { return node->op == OP_FJP || node->op == OP_TJP; }

uint8_t reversedJump(uint8_t op) { return op == OP_FJP ? OP_TJP : OP_FJP; }

bool isFloating(const WcodeNode* node) { return node->type == WDT_FLOATING; }

// Nothing after an unconditional transfer is reached: the block's later statements go,
// declarative ones and a switch's end kept. They were not walked yet, so no count knows
// them.
void removeUnreachableAfter(WcodeNode* transfer) {
  for (WcodeNode* s = transfer->next; s;) {
    WcodeNode* next = s->next;
    if (!isDeclarative(s) && s->op != OP_SWE) {
      // A register store goes with the marker right behind it.
      if (s->op == OP_SGR && next && next->op == OP_KGR) {
        next = next->next;
        removeStatementTree(s->next, true, true);
      }
      removeStatementTree(s, true, true);
    }
    s = next;
  }
}

// A NOT of a value that is not floating becomes the reversed jump on the value; a CONV
// that does not narrow a value that is not floating goes.
void dropConditionWrappers(WcodeNode* jump) {
  for (;;) {
    WcodeNode* condition = jump->operand(0);
    if (condition->operandCount != 1 || isFloating(condition->operand(0))) return;
    if (condition->op == OP_NOT) {
      jump->op = reversedJump(jump->op);
    } else if (condition->op != OP_CONV || condition->size < condition->operand(0)->size) {
      return;
    }
    replaceOperandByItsOperand(jump, 0);
  }
}

// A jump on a constant condition is always or never taken.
WcodeNode* foldConstantJump(WcodeNode* jump) {
  if (!jump->operandCount || !jump->operand(0)) return jump;
  const WcodeNode* condition = jump->operand(0);
  if (condition->op != OP_LDC) {
    if (walksWithFullHandlers()) dropConditionWrappers(jump);
    return jump;
  }
  bool nonZero = constantValue(condition) != 0;
  if (nonZero == (jump->op == OP_TJP)) {
    jump->op = OP_UJP;
    dropFirstOperand(jump);
    jump->height = 1;
    removeUnreachableAfter(jump);
    return jump;
  }
  return removeStatementTree(jump, true, true);
}

// The next conditional jump of the block on the same shared condition is decided by
// this one: on the same sense it is never taken, on the other always.
void settleSharedCondition(WcodeNode* jump) {
  WcodeNode* condition = jump->operand(0);
  for (WcodeNode* s = jump->next; s; s = s->next) {
    if (!isConditionalJump(s) || !s->operandCount || s->operand(0) != condition) continue;
    if (s->op == jump->op) {
      s->op = OP_POP;
      s->symbol = nullptr;
      s->aux = nullptr;
      s->type = condition->type;
      s->size = condition->size;
    } else {
      s->op = OP_UJP;
      s->operands()[0] = nullptr;
      s->operandCount = 0;
      s->height = 1;
      releaseTree(condition, false);
    }
    return;
  }
}

// A conditional jump over an unconditional one to the next block becomes the reversed
// jump to the unconditional one's target.
void reverseOverUnconditional(WcodeNode* jump) {
  WcodeNode* over = nextExecutable(jump);
  const BasicBlock* next = walkState.block->next;
  if (!over || over->op != OP_UJP || !next || !next->first || next->first->op != OP_LAB ||
      next->first->symbol != jump->symbol)
    return;
  jump->op = reversedJump(jump->op);
  jump->symbol = over->symbol;
  jump->aux = over->aux;
  removeUnreachableAfter(jump);
}

// Whether the label starts the block being walked.
bool startsCurrentBlock(const SymbolEntry* label) {
  const WcodeNode* first = walkState.block->first;
  return first && first->op == OP_LAB && first->symbol == label;
}

WcodeNode* optJump(WcodeNode* node) {
  bool full = walksWithFullHandlers();
  if (walkState.optimize) placeDeferredIncrements(node, true, false);
  if (isConditionalJump(node)) {
    if (walkState.optimize && optLevel != 0) threadFlagBranch(node, walkState.block);
    node = foldConstantJump(node);
    if (!node) return nullptr;
    if (full && isConditionalJump(node) && node->operand(0)->useCount >= 2) settleSharedCondition(node);
  }
  switch (node->op) {
    case OP_CMP: case OP_IJMP:
      walkState.cleansUpJumps = false;
      // A computed jump may go back to code that read what is pending.
      if (walkState.optimize) noteJump(node);
      return node;
    case OP_UJP: case OP_RET: case OP_SWE: case OP_BRK:
      if (full) removeUnreachableAfter(node);
      break;
    default: break;
  }
  if (!walkState.optimize) return node;
  if (isConditionalJump(node)) reverseOverUnconditional(node);
  if (node->op == OP_RET || node->op == OP_BRK) return node;
  if (isConditionalJump(node) && labelKind(node->symbol) == LABEL_STATEMENT) {
    node = mergeConditionalStore(node);
    if (!isConditionalJump(node)) {
      noteStore(node);
      return node;
    }
  }
  // A switch may go back to its cases, before the statements that are pending.
  noteJump(node);
  if (operatorTable[node->op].flags & OPF_JUMP && node->op != OP_SWE)
    countLabelRef(node->symbol, nullptr, 1, startsCurrentBlock(node->symbol) ? 1 : 0);
  return node;
}

bool isBuiltinNamed(const WcodeNode* call, std::initializer_list<const char*> names) {
  if (call->op != OP_CUP || !call->symbol || call->symbol->linkage != LINKAGE_BUILTIN_CODE) return false;
  for (const char* name : names)
    if (call->symbol->name && std::strcmp(call->symbol->name, name) == 0) return true;
  return false;
}

// strcpy(d, a); strcat(d, b) with one node for d: the second call appends to the first
// one's result, which is d.
void chainStringCalls(WcodeNode* pop) {
  WcodeNode* call = pop->operand(0);
  if (call->operandCount < 2 || !isBuiltinNamed(call, {"__strcat"})) return;
  const WcodeNode* before = previousExecutableOrNull(pop);
  if (!before || before->op != OP_POP || !before->operandCount) return;
  WcodeNode* earlier = const_cast<WcodeNode*>(before)->operand(0);
  if (earlier == call || earlier->operandCount < 2 || !isBuiltinNamed(earlier, {"__strcpy", "__strcat"})) return;
  WcodeNode* destination = call->operand(1);
  if (earlier->operand(1) != destination) return;
  addHold(earlier);
  call->operands()[1] = earlier;
  releaseTree(destination, false);
  recomputeHeight(call);
}

WcodeNode* optPop(WcodeNode* node) {
  if (!node->operandCount || !hasSideEffects(node->operand(0))) return removeStatementTree(node, true, false);
  if (walksWithFullHandlers()) chainStringCalls(node);
  return node;
}

WcodeNode* optLoad(WcodeNode* node) {
  if (walkState.optimize && (node->op == OP_LOD || node->op == OP_LDA)) noteLoad(node);
  if (node->op == OP_LDC &&
      (node->type == WDT_NULL_POINTER || (node->type == WDT_POINTER && node->value1 == 0)))
    node->type = WDT_SIGNED;
  if (walkState.optimize && node->op == OP_LDC && node->useCount > 1) {
    // Each holder of a constant gets its own, which its parent's folder may change.
    WcodeNode* copy = heldCopy(node);
    releaseTree(node, false);
    return copy;
  }
  promoteKilledTemporary(node);
  return node;
}

bool isSelfAssignment(WcodeNode* store) {
  if (store->op != OP_STR || store->operandCount == 0 || !store->symbol) return false;
  if (store->symbol->symbolFlags & SYM_VOLATILE) return false;
  const WcodeNode* value = store->operand(0);
  return value->op == OP_LOD && value->useCount == 1 && value->symbol == store->symbol &&
         value->aux == store->aux && value->value1 == store->value1 &&
         value->value2 == store->value2 && value->size == store->size;
}

// A store of 0 or 1 to a killed flag takes the path that the flag's test would take.
WcodeNode* threadFlagStore(WcodeNode* store) {
  if (store->op != OP_STR || store->operandCount != 1 || store->operand(0)->op != OP_LDC) return store;
  switch (store->type) {
    case WDT_FUNCTION_POINTER: case WDT_POINTER: case WDT_SIGNED: case WDT_UNSIGNED: break;
    default: return store;
  }
  int32_t value = constantValue(store->operand(0));
  if (value != 0 && value != 1) return store;
  WcodeNode* next = nextExecutable(store);
  if (!next) return threadFlagStoreFallThrough(store, store->symbol, value, walkState.block);
  if (next->op == OP_UJP) return threadFlagStoreJump(store, store->symbol, value, next, walkState.block);
  return store;
}

WcodeNode* optStore(WcodeNode* node) {
  if (walkState.optimize) placeDeferredIncrements(node, node->op == OP_RSTR, false);
  if (node->op == OP_STO) node = foldStoreThroughAddress(node);
  if (!node) return node;
  if (walkState.optimize) node = threadFlagStore(node);
  if (!node) return node;
  if (isSelfAssignment(node)) return removeStatementTree(node, true, false);
  if (walkState.optimize) noteStore(node);
  return node;
}

// An 'O' option changes the level for the rest of the walk and the passes after it.
WcodeNode* optOption(WcodeNode* node) {
  if (node->type == OPTION_OPT_LEVEL) optLevel = uint8_t(node->value1);
  return node;
}

WcodeNode* optEntry(WcodeNode* node) {
  walkState.procedure = node->symbol;
  return node;
}

WcodeNode* optEnd(WcodeNode* node) {
  if (walkState.optimize) noteEnd();
  return node;
}

WcodeNode* optRegisterStore(WcodeNode* node) {
  if (walkState.optimize && !walkState.firstRegisterStore && node->next && node->next->op == OP_SGR)
    walkState.firstRegisterStore = node;
  return node;
}

// The built-ins of absolute values, called with the types they take, become the ABS
// operator, which folds a constant; a call of other types stays for code generation to
// report.
WcodeNode* optCall(WcodeNode* node) {
  if (!walkState.optimize) return node;
  noteCall(node);
  static constexpr struct {
    const char* name;
    uint8_t type;
    int32_t size;
  } absoluteValues[] = {{"__abs", WDT_SIGNED, 4}, {"__labs", WDT_SIGNED, 4}, {"__fabs", WDT_FLOATING, 8}};
  if (node->operandCount != 1 || !node->operand(0)) return node;
  const WcodeNode* argument = node->operand(0);
  for (const auto& builtin : absoluteValues) {
    if (!isBuiltinNamed(node, {builtin.name})) continue;
    if (node->type != builtin.type || node->size != builtin.size || argument->type != builtin.type ||
        argument->size != builtin.size)
      return node;
    node->op = OP_ABS;
    node->symbol = nullptr;
    node->aux = nullptr;
    node->modifier = 0;
    OptimizerHandler fold = operatorTable[OP_ABS].optimizerHandler;
    return fold ? fold(node) : node;
  }
  return node;
}

WcodeNode* optLabel(WcodeNode* node) {
  if (labelKind(node->symbol) == LABEL_LOOP_HEAD) loopHeadSeen = true;
  if (walkState.optimize && node->op == OP_LAB) {
    BasicBlock* block = walkState.block;
    const WcodeNode* head = block != walkState.firstBlock ? block->prev->first : nullptr;
    if (labelKind(node->symbol) == LABEL_LOOP_EXIT && optLevel > 2 && walkState.pass == 0 && head &&
        head->op == OP_LAB && labelKind(head->symbol) == LABEL_LOOP_HEAD)
      convertFillLoop(block->prev->first, node, 0, 0, 0);
    int fallIn = block != walkState.firstBlock && fallsIntoNext(block->prev) ? 1 : 0;
    countLabelRef(node->symbol, block, fallIn, 0);
  }
  return node;
}

// The statement's slot in its chain once its tree was walked: r replaces s, or s is gone.
WcodeNode* walkStatement(BasicBlock* block, WcodeNode* s) {
  WcodeNode* next = s->next;
  WcodeNode* prev = s->prev;
  bool wasFirst = s == block->first;
  walkState.statement = s;
  walkState.statementUnlinked = false;
  messageContext.currentLine = s->line;
  WcodeNode* r = s->op == OP_LOC ? s : walkTree(s);
  if (walkState.statementUnlinked) {
    // Its handler took the statement out (statements may have moved in front of it).
    walkState.statementUnlinked = false;
    return walkState.resumeAt;
  }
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

// Unlinks the empty blocks; the first block's prev leads to the last block.
BasicBlock* dropEmptyBlocks(BasicBlock* first) {
  for (BasicBlock* block = first; block;) {
    BasicBlock* next = block->next;
    if (!block->first) {
      first = unlinkBlock(first, block);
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
    reportMessage(MOD_QYWALK1, msg::KJT4005, __LINE__, walkState.statement ? walkState.statement->line : 0);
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
  WcodeNode* r = handler ? handler(node) : node;
  if (walkState.optimize && r && r->op == OP_IND) noteIndirectLoad(r);
  return r;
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

BasicBlock* walkProcedure(BasicBlock* blocks, bool optimize, int cleanUp, int pass) {
  walkState = WalkState{};
  walkState.optimize = optimize;
  walkState.pass = pass;
  walkState.firstBlock = blocks;
  walkState.cleansUpJumps = optimize;
  if (optimize && pass == 1) rememberLabelReferences();
  if (optimize) {
    clearLabelRefs();
    startFlagThreading(blocks);
    startFillLoops();
  }
  for (BasicBlock* block = blocks; block; block = block->next) {
    walkState.block = block;
    walkState.firstRegisterStore = nullptr;
    for (WcodeNode* s = block->first; s;) s = walkStatement(block, s);
    if (!optimize) continue;
    WcodeNode* runStart = walkState.firstRegisterStore;
    endBlockStores(block);
    if (runStart && block->first) orderRegisterStores(runStart, block);
  }
  blocks = dropEmptyBlocks(blocks);
  if (optimize) {
    releasePendingStores();
    startFlagThreading(nullptr);
  }
  if (walkState.cleansUpJumps) {
    walkState.firstBlock = blocks;
    cleanUpJumps(cleanUp, pass);
    blocks = walkState.firstBlock;
  } else {
    // Without jump clean-up no loop pass runs.
    loopHeadSeen = false;
  }
  walkState = WalkState{};
  return blocks;
}

int walkStackCapacity() { return parents.capacity; }

void registerWalkHandlers() {
  static constexpr struct {
    uint8_t op;
    OptimizerHandler handler;
  } handlers[] = {
      {OP_ENT, optEntry}, {OP_END, optEnd}, {OP_SGR, optRegisterStore},
      {OP_CUP, optCall}, {OP_CFP, optCall},
      {OP_LAB, optLabel}, {OP_GLAB, optLabel}, {OP_SENT, optLabel},
      {OP_FJP, optJump}, {OP_TJP, optJump}, {OP_UJP, optJump}, {OP_RET, optJump},
      {OP_CMP, optJump}, {OP_IJMP, optJump}, {OP_SWE, optJump}, {OP_BRK, optJump},
      {OP_POP, optPop},
      {OP_LDC, optLoad}, {OP_LCA, optLoad}, {OP_LDA, optLoad}, {OP_LOD, optLoad}, {OP_LODL, optLoad},
      {OP_STR, optStore}, {OP_STO, optStore}, {OP_FILL, optStore}, {OP_RSTR, optStore},
  };
  for (const auto& h : handlers) registerOptimizerHandler(h.op, h.handler);
  if (optionRecordsSetLevel()) registerOptimizerHandler(OP_OPTN, optOption);
  walkerServices.parentOperator = parentOperator;
  walkerServices.narrowingAllowed = [](WcodeNode* operand) { return uint8_t(narrowingAllowed(operand)); };
}
