/*
 * Checks an expression tree from the leaves up, then walks it to hang W-code records on its nodes.
 * checkAndGenerateExpr is the way through: checkExprTree runs the semantic handlers,
 * exprResultToEntry copies the root's result to the parse entry, and WcodeWalk lets the walk
 * handlers generate for the wanted context. collectTreeCode afterwards takes the records off the
 * nodes as one list. Both handler tables must be filled before the first tree, and a tree with
 * errors gets no code.
 */
#include "wcodegen/expression_walk.h"

#include <cstdio>

#include "base/diagnostics.h"
#include "model/declarations.h"
#include "wcodegen/call_operators.h"
#include "wcodegen/constant_folding.h"
#include "wcodegen/expression_tables.h"
#include "wcodegen/operator_support.h"
#include "wcodegen/wcode_lists.h"

namespace {

// The order matters where two lists name the same operator: a later handler that is not null
// replaces an earlier one.
const OperatorHandlerList* const handlerLists[] = {&leafHandlers, &arithmeticHandlers,
                                                   &logicalCodeHandlers,
                                                   &unaryAndLogicalHandlers, &castHandlers,
                                                   &unaryHandlers, &offsetofHandlers,
                                                   &callHandlers};

// A node that reaches a slot without a handler is an operator whose check is not built:
// the run stops rather than let the expression lose its code.
int semanticHandlerMissing(const ExprNode* node) {
  reportDiagnostic(msg::KJT0001, positionOf(node), "checkExprTree", nullptr);
  // Counted as one error, so if the report returns, the operators above are marked erroneous and
  // no code is walked.
  return 1;
}

int runSemanticHandler(ExprNode* node) {
  SemanticHandler handler = semanticTable[node->op];
  if (!handler) return semanticHandlerMissing(node);
  return handler == semanticNothing ? 0 : handler(node, node->left, node->right);
}

// An operand already visited is not checked again, since its handler may have rewritten it; its
// stored error count is returned instead. A missing operand counts no errors.
int checkOperand(ExprNode* operand, uint8_t context) {
  if (!operand || operand->visited) return operand ? operand->errorCount : 0;
  int errors = checkExprTree(operand, context);
  operand->visited = 1;
  return errors;
}

void markErroneous(ExprNode* node) { node->value.type.code = TC_ERROR; }

// A volatile scalar object: reading it is an effect of its own, even when the value is
// not used.
bool isVolatileRead(const ExprNode* node) {
  const TypeDesc& t = node->value.type;
  return (t.flags & TF_LVALUE) && (t.qualifiers & Q_VOLATILE) && hasClass(t, TCB_SCALAR);
}

}  // namespace

void decayType(TypeDesc& t) {
  if (t.code == TC_FUNCTION) {
    // The function type is copied out before t is overwritten, because the new pointer has to
    // refer to it.
    TypeDesc* function = newTypeDesc();
    *function = t;
    TypeDesc pointer{};
    pointer.code = TC_POINTER;
    pointer.sizeKind = SK_POINTER;
    pointer.size = 4;
    pointer.base = function;
    t = pointer;
  } else if (t.code == TC_ARRAY) {
    // An array's base is already its element type, so it can serve as the pointee: an array of 10
    // ints becomes a 4-byte pointer to int.
    t.code = TC_POINTER;
    t.size = 4;
  } else {
    return;
  }
  // The pointer is a computed value and no longer an object that can be assigned to.
  t.flags &= uint8_t(~TF_LVALUE);
}

namespace {

uint8_t resolvedContext(const ParseEntry* entry, uint8_t context) {
  // Only CtxByType depends on the type: a structure or union with a body is wanted by address,
  // anything else by value.
  if (context != CtxByType) return context;
  return isStructOrUnion(entry->value.type, TagsWithoutBody::excluded) ? CtxAddress : CtxValue;
}

void copyConstant(ParseEntry* entry, const ExprNode* root) { entry->value.constValue = root->value.value; }

// Operands come before their operator, left before right, as a stack machine needs: a + b gives
// the load of a, the load of b, then the add. Side code is gathered in a list of its own in the
// same order.
void collectPostOrder(ExprNode* node, WcodeListNode*& side, WcodeListNode*& code) {
  if (!node) return;
  collectPostOrder(node->left, side, code);
  collectPostOrder(node->right, side, code);
  side = joinWcodeLists(side, node->sideCode);
  code = joinWcodeLists(code, node->code);
  // The records now belong to the collected lists; clearing the pointers keeps a second collection
  // from joining them again.
  node->sideCode = node->code = nullptr;
}

}  // namespace

// Errors add up towards the root. A node with a faulty operand is only marked, without running its
// handler, so one mistake does not set off further messages in each operator above it.
int checkExprTree(ExprNode* node, uint8_t context) {
  expressionState.currentContext = context;
  int errors = 0;
  if (node->op == EOP_CALL) {
    errors = checkCallTree(node);
  } else {
    // Raised before the operand is checked, so that handlers below can tell they are under a
    // sizeof.
    if (node->op == EOP_SIZEOF) ++expressionState.sizeofDepth;
    errors = checkOperand(node->left, context) + checkOperand(node->right, context);
    // Checking the operands went through this same global, so it is set again before the node's
    // own handler reads it.
    expressionState.currentContext = context;
    if (errors) {
      markErroneous(node);
      // The sizeof handler, which leaves the operand's depth, is not run.
      if (node->op == EOP_SIZEOF) --expressionState.sizeofDepth;
    } else {
      errors = runSemanticHandler(node);
      if (!errors && isVolatileRead(node)) node->value.flags |= EF_SIDE_EFFECT;
    }
  }
  // The field has 16 bits and is capped, so 40000 errors are stored as 32767; the caller still
  // gets the full sum.
  node->errorCount = int16_t(errors > INT16_MAX ? INT16_MAX : errors);
  return errors;
}

int checkAndGenerateExpr(ParseEntry* entry, uint8_t context) {
  ExprNode* root = entry->expr;
  expressionState.currentRoot = root;
  expressionState.errorCount = 0;
  if (!root) return 0;
  entry->value = ParseValue{};
  if (!treeIsChecked(root, context)) {
    entry->value.type.code = TC_VOID;  // left unchecked: it stands as a void expression
    return 0;
  }
  int errors = checkExprTree(root, context);
  // A condition that is not yet a truth value gets a test against zero, except && and ||, which
  // are left as they are. The test may become the new root, so the entry has to follow it before
  // the result is copied.
  if (!errors && context == CtxCondition && !(root->value.flags & EF_TRUTH_VALUE) &&
      root->op != EOP_LOGICAL_AND && root->op != EOP_LOGICAL_OR) {
    errors += makeConditionTest(&root);
    entry->expr = root;
  }
  exprResultToEntry(root, entry);
  if (errors > 0) {
    // The count includes errors from makeConditionTest, which the errorCount of the root need not
    // show.
    entry->value.type.code = TC_ERROR;
  } else {
    WcodeWalk(entry, context);
  }
  expressionState.errorCount = errors;
  return errors;
}

void exprResultToEntry(ExprNode* node, ParseEntry* entry) {
  ParseValue& v = entry->value;
  if (node->errorCount > 0) {
    v.type.code = TC_ERROR;
    return;
  }
  v.type = node->value.type;
  v.constValue = node->value.value;
  v.sideEffect = (node->value.flags & EF_SIDE_EFFECT) != 0;
  v.decl = node->value.decl;
  v.labelNumber = node->value.decl ? node->value.decl->labelNumber : 0;
  v.storageKind = node->value.storageKind;
  v.designation = node->designation;
  // Only the entry's copy decays; the node keeps its array or function type for the walk.
  decayType(v.type);
}

int WcodeWalk(ParseEntry* entry, uint8_t context) {
  // The type looked at is the entry's, so exprResultToEntry must have filled it before.
  context = resolvedContext(entry, context);
  ExprNode* root = entry->expr;
  ParseValue& v = entry->value;
  switch (context) {
    case CtxDiscard:
    case CtxDesignated:
      walkOperand(root, context);
      v.valueState = VS_DISCARDED;
      break;
    case CtxValue:
      walkOperand(root, context);
      // Asked after the walk, so the entry gets the constant as the walk left it.
      if (isConstantNode(root)) copyConstant(entry, root);
      v.valueState = isConstantNode(root) ? VS_CONSTANT : VS_VALUE;
      break;
    // Nothing is walked in this context: a constant goes to the entry as a value, and any other
    // tree produces no records.
    case CtxConstant:
      if (isConstantNode(root)) {
        copyConstant(entry, root);
        v.storageKind = 0;
        v.valueState = VS_CONSTANT;
      } else {
        v.valueState = VS_VALUE;
      }
      break;
    case CtxAddress:
    case CtxOperand:
      walkOperand(root, context);
      v.valueState = VS_ADDRESS;
      break;
    case CtxCondition:
      walkOperand(root, context);
      // The labels and their kinds are read only once the walk is over, since handlers may set
      // them on the root.
      v.trueLabel = root->trueLabel;
      v.falseLabel = root->falseLabel;
      v.trueLabelKind = root->trueKind;
      v.falseLabelKind = root->falseKind;
      // A truth value takes precedence over jumps; with neither, the state keeps what the entry
      // had.
      if (root->value.flags & EF_TRUTH_VALUE) v.valueState = VS_TRUTH_VALUE;
      else if (root->trueLabel || root->falseLabel) v.valueState = VS_JUMPS;
      break;
    default:
      // CtxStaticInit and CtxMemberBase end here as well, as no case above takes them.
      std::printf("WcodeWalk: default case encountered!\n");
      reportDiagnostic(msg::KJT0001, positionOf(root), "WcodeWalk", nullptr);
      return 0;
  }
  return 0;
}

void walkOperand(ExprNode* node, uint8_t context) {
  if (!node) return;
  WalkHandler walk = walkTable[node->op];
  if (!walk) {
    reportDiagnostic(msg::KJT0001, positionOf(node), "WcodeWalk", nullptr);
    return;
  }
  // A volatile object has to be read even if its value is unused: the statement "v;" generates the
  // load and then a pop, which takes the value off the stack again.
  if (context == CtxDiscard && isVolatileRead(node)) {
    walk(node, CtxValue);
    appendCode(node, makePopRecord());
    return;
  }
  walk(node, context);
}

WcodeListNode* collectTreeCode(ExprNode* node) {
  WcodeListNode* side = nullptr;
  WcodeListNode* code = nullptr;
  collectPostOrder(node, side, code);
  // All side code precedes all ordinary code, even when it came from the last operand.
  return joinWcodeLists(side, code);
}

void appendCode(ExprNode* node, WcodeListNode* list) { node->code = joinWcodeLists(node->code, list); }
void appendSideCode(ExprNode* node, WcodeListNode* list) {
  node->sideCode = joinWcodeLists(node->sideCode, list);
}

void initSemanticTable() {
  // Slots are emptied first, so an operator that no list handles stays null and is reported when a
  // tree uses it.
  for (auto& slot : semanticTable) slot = nullptr;
  for (const OperatorHandlerList* list : handlerLists)
    for (int i = 0; i < list->count; ++i)
      if (list->entries[i].semantic) semanticTable[list->entries[i].op] = list->entries[i].semantic;
}

// Filled separately from the semantic table, so an operator can have its check from one list and
// its code from another.
void initWalkTable() {
  for (auto& slot : walkTable) slot = nullptr;
  for (const OperatorHandlerList* list : handlerLists)
    for (int i = 0; i < list->count; ++i)
      if (list->entries[i].walk) walkTable[list->entries[i].op] = list->entries[i].walk;
}
