// The code of && and ||, of the conditional operator and of the comma operator, which
// lay their operands' code out around jumps and compiler temporaries, and of an object
// at a constant offset from a declaration.
#include "model/declarations.h"
#include "model/function_definitions.h"
#include "wcode_format.h"
#include "wcodegen/constant_pool.h"
#include "wcodegen/expression_tables.h"
#include "wcodegen/expression_walk.h"
#include "wcodegen/operator_support.h"
#include "wcodegen/symbols.h"
#include "wcodegen/wcode_records.h"

namespace {

int32_t newCodeLabel() { return labelCounter++; }

// ---- Compiler temporaries ------------------------------------------------------------

WcodeListNode* storeInto(const DeclRecord* temporary) { return makeDeclRefRecord(OP_STR, temporary); }

// The node's own code reads the temporary once and ends its life.
void loadTemporary(ExprNode* node, const DeclRecord* temporary) {
  appendCode(node, makeDeclRefRecord(OP_LOD, temporary));
  appendCode(node, makeDeclRefRecord(OP_KILL, temporary));
}

// A temporary that holds an address of an object of the type.
DeclRecord* newPointerTemporary(const TypeDesc& type) { return newTempDecl(pointerTypeTo(&type)); }

// ---- Conditions --------------------------------------------------------------------

// What the code of a condition does: it leaves a truth value to be tested, or it
// jumps to its label when the condition is true and falls through when it is false,
// or the reverse. The order is that of the rows of the table below.
enum class Form : uint8_t { value, jumpsWhenTrue, jumpsWhenFalse };

struct Condition {
  WcodeListNode* code;
  Form form;
  int32_t label;
  uint8_t kind;
};

// An operand walked as a condition, with its side code in front of its code.
Condition walkedCondition(ExprNode* operand) {
  walkOperand(operand, CtxCondition);
  Condition c{collectTreeCode(operand), Form::value, 0, 0};
  if (operand->trueLabel) {
    c.form = Form::jumpsWhenTrue;
    c.label = operand->trueLabel;
    c.kind = operand->trueKind;
  } else if (operand->falseLabel) {
    c.form = Form::jumpsWhenFalse;
    c.label = operand->falseLabel;
    c.kind = operand->falseKind;
  }
  return c;
}

// The labels that a step of a logical operator's code names: a new label, or the
// label of the left (A) or the right (B) operand's form.
enum class LabelOf : uint8_t { none, fresh, a, b };

struct Step {
  uint8_t op;  // a jump, or LAB to place the label
  LabelOf label;
};

// The code that && appends to its operands' code for one pair of forms, and the form
// of the result. Steps end at the first without a label.
struct Combination {
  Step a[4];
  Step b[2];
  Form result;
  LabelOf resultLabel;
};

constexpr Form V = Form::value;
constexpr Form T = Form::jumpsWhenTrue;
constexpr Form F = Form::jumpsWhenFalse;
constexpr Step fjpFresh{OP_FJP, LabelOf::fresh};
constexpr Step ujpFresh{OP_UJP, LabelOf::fresh};
constexpr Step labFresh{OP_LAB, LabelOf::fresh};
constexpr Step labA{OP_LAB, LabelOf::a};
constexpr Step labB{OP_LAB, LabelOf::b};

// Rows by the forms of A and B, in the order value, true form, false form. || is the
// same table with the true and false forms exchanged and TJP for FJP.
constexpr Combination andCombinations[9] = {
    {{fjpFresh}, {fjpFresh}, F, LabelOf::fresh},                          // V V
    {{fjpFresh}, {labFresh}, T, LabelOf::b},                              // V T
    {{{OP_FJP, LabelOf::b}}, {}, F, LabelOf::b},                          // V F
    {{ujpFresh, labA}, {fjpFresh}, F, LabelOf::fresh},                    // T V
    {{ujpFresh, labA}, {labFresh}, T, LabelOf::b},                        // T T
    {{{OP_UJP, LabelOf::b}, labA}, {}, F, LabelOf::b},                    // T F
    {{}, {{OP_FJP, LabelOf::a}}, F, LabelOf::a},                          // F V
    {{}, {{OP_UJP, LabelOf::a}, labB}, F, LabelOf::a},                    // F T
    {{ujpFresh, labA, {OP_UJP, LabelOf::b}, labFresh}, {}, F, LabelOf::b},  // F F
};

Form dual(Form form) { return form == T ? F : form == F ? T : V; }

// Lays out the steps of one operator; the new label is taken when a step first
// names it.
struct Layout {
  bool isOr;
  const Condition& a;
  const Condition& b;
  int32_t fresh = 0;

  void labelOf(LabelOf which, int32_t& label, uint8_t& kind) {
    switch (which) {
      case LabelOf::a: label = a.label; kind = a.kind; return;
      case LabelOf::b: label = b.label; kind = b.kind; return;
      default:
        if (!fresh) fresh = newCodeLabel();
        label = fresh;
        kind = LABEL_STATEMENT;
    }
  }

  WcodeListNode* record(const Step& step) {
    int32_t label = 0;
    uint8_t kind = 0;
    labelOf(step.label, label, kind);
    if (step.op == OP_LAB) return makeLabelRecord(label, kind);
    uint8_t op = isOr && step.op == OP_FJP ? uint8_t(OP_TJP) : step.op;
    return makeJumpRecord(op, label, kind);
  }

  template <int N>
  void append(WcodeListNode*& code, const Step (&steps)[N]) {
    for (const Step& step : steps) {
      if (step.label == LabelOf::none) return;
      code = joinWcodeLists(code, record(step));
    }
  }
};

// The code of A followed by the code of B, joined by the operator's jumps.
Condition combined(bool isOr, Condition a, Condition b) {
  Form formA = isOr ? dual(a.form) : a.form;
  Form formB = isOr ? dual(b.form) : b.form;
  const Combination& row = andCombinations[int(formA) * 3 + int(formB)];
  Layout layout{isOr, a, b};
  layout.append(a.code, row.a);
  layout.append(b.code, row.b);
  Condition result{joinWcodeLists(a.code, b.code), isOr ? dual(row.result) : row.result, 0, 0};
  layout.labelOf(row.resultLabel, result.label, result.kind);
  return result;
}

// The condition's code in the node, by what the consumer wants: the jumps themselves,
// nothing (the result label placed behind the code), or the value 0 or 1 through a
// temporary.
void finishCondition(ExprNode* node, Condition c, uint8_t context) {
  if (context == CtxCondition) {
    appendCode(node, c.code);
    if (c.form == Form::jumpsWhenTrue) {
      node->trueLabel = c.label;
      node->trueKind = c.kind;
    } else {
      node->falseLabel = c.label;
      node->falseKind = c.kind;
    }
    return;
  }
  if (context == CtxDiscard) {
    appendCode(node, joinWcodeLists(c.code, makeLabelRecord(c.label, c.kind)));
    return;
  }
  DeclRecord* temporary = newTempDecl(sharedTypes.signedInt);
  int32_t end = newCodeLabel();
  int32_t fallThrough = c.form == Form::jumpsWhenTrue ? 0 : 1;
  WcodeListNode* code = c.code;
  for (WcodeListNode* r : {makeIntConstRef(OP_LDC, SK_INT, fallThrough), storeInto(temporary),
                           makeJumpRecord(OP_UJP, end, LABEL_STATEMENT), makeLabelRecord(c.label, c.kind),
                           makeIntConstRef(OP_LDC, SK_INT, 1 - fallThrough), storeInto(temporary),
                           makeLabelRecord(end, LABEL_STATEMENT)})
    code = joinWcodeLists(code, r);
  appendSideCode(node, code);
  loadTemporary(node, temporary);
}

void walkLogical(ExprNode* node, uint8_t context) {
  Condition a = walkedCondition(node->left);
  Condition b = walkedCondition(node->right);
  node->left = node->right = nullptr;
  finishCondition(node, combined(node->op == EOP_LOGICAL_OR, a, b), context);
}

// ---- The conditional operator ---------------------------------------------------------

// The condition's code made to jump to its label when it is false.
void jumpWhenFalse(Condition& c) {
  if (c.form == Form::jumpsWhenFalse) return;
  int32_t label = newCodeLabel();
  if (c.form == Form::value) {
    c.code = joinWcodeLists(c.code, makeJumpRecord(OP_FJP, label, LABEL_STATEMENT));
  } else {
    c.code = joinWcodeLists(c.code, makeJumpRecord(OP_UJP, label, LABEL_STATEMENT));
    c.code = joinWcodeLists(c.code, makeLabelRecord(c.label, c.kind));
  }
  c = {c.code, Form::jumpsWhenFalse, label, LABEL_STATEMENT};
}

WcodeListNode* walkedArm(ExprNode* arm, uint8_t context) {
  walkOperand(arm, context);
  return collectTreeCode(arm);
}

void walkConditional(ExprNode* node, uint8_t context) {
  ExprNode* arms = node->right;
  const TypeDesc& type = node->value.type;
  bool isVoid = type.code == TC_VOID;
  bool byAddress = isStructOrUnion(type, TagsWithoutBody::excluded) && context != CtxValue;
  uint8_t armContext = isVoid ? CtxDiscard : byAddress ? CtxAddress : CtxValue;
  if (byAddress && arms->left->designation.baseDecl)
    arms->left->designation.baseDecl->flags2 |= DF2_ADDRESS_TAKEN;
  Condition condition = walkedCondition(node->left);
  WcodeListNode* trueArm = walkedArm(arms->left, armContext);
  WcodeListNode* falseArm = walkedArm(arms->right, armContext);
  node->left = node->right = nullptr;
  jumpWhenFalse(condition);
  int32_t end = newCodeLabel();
  DeclRecord* temporary = nullptr;
  if (!isVoid) {
    temporary = byAddress ? newPointerTemporary(type) : newTempDecl(type);
    trueArm = joinWcodeLists(trueArm, storeInto(temporary));
    falseArm = joinWcodeLists(falseArm, storeInto(temporary));
  }
  trueArm = joinWcodeLists(trueArm, makeJumpRecord(OP_UJP, end, LABEL_STATEMENT));
  trueArm = joinWcodeLists(trueArm, makeLabelRecord(condition.label, condition.kind));
  falseArm = joinWcodeLists(falseArm, makeLabelRecord(end, LABEL_STATEMENT));
  WcodeListNode* code = joinWcodeLists(joinWcodeLists(condition.code, trueArm), falseArm);
  if (context == CtxDiscard) {
    appendCode(node, code);
    return;
  }
  appendSideCode(node, code);
  if (temporary) loadTemporary(node, temporary);
}

// ---- The comma operator --------------------------------------------------------------

void takeLabelsOf(ExprNode* node, const ExprNode* operand) {
  node->trueLabel = operand->trueLabel;
  node->falseLabel = operand->falseLabel;
  node->trueKind = operand->trueKind;
  node->falseKind = operand->falseKind;
}

// Whether an operand walked in the context leaves an address rather than a value.
bool leavesAddress(const TypeDesc& type, uint8_t context) {
  bool aggregate = isStructOrUnion(type, TagsWithoutBody::excluded) || type.code == TC_ARRAY;
  if (context == CtxAddress) return true;
  if (context == CtxOperand) return aggregate || type.code == TC_FUNCTION;
  return context == CtxMemberBase && aggregate;
}

// The temporary through which the comma's value passes: of the value's type, or a
// pointer to the object whose address the right operand left (an array's temporary
// is a pointer to its element already).
DeclRecord* commaTemporary(const TypeDesc& type, uint8_t context) {
  if (leavesAddress(type, context) && type.code != TC_ARRAY) return newPointerTemporary(type);
  return newTempDecl(type);
}

void walkComma(ExprNode* node, uint8_t context) {
  ExprNode* right = node->right;
  if (!hasSideEffect(node->left)) {
    walkOperand(right, context);
    if (context == CtxCondition) takeLabelsOf(node, right);
    return;
  }
  walkOperand(node->left, CtxDiscard);
  walkOperand(right, context);
  WcodeListNode* code = joinWcodeLists(collectTreeCode(node->left), collectTreeCode(right));
  node->left = node->right = nullptr;
  switch (context) {
    case CtxValue:
    case CtxAddress:
    case CtxOperand:
    case CtxMemberBase: {
      DeclRecord* temporary = commaTemporary(node->value.type, context);
      appendSideCode(node, joinWcodeLists(code, storeInto(temporary)));
      loadTemporary(node, temporary);
      return;
    }
    case CtxDesignated:
      appendSideCode(node, code);
      return;
    case CtxCondition:
      takeLabelsOf(node, right);
      appendCode(node, code);
      return;
    default:
      appendCode(node, code);
      return;
  }
}

// ---- An object at a constant offset from a declaration ------------------------------

void walkDeclarationOffset(ExprNode* node, uint8_t context) {
  bool loads = context == CtxValue || context == CtxCondition;
  bool addresses = context == CtxAddress || context == CtxOperand || context == CtxDesignated ||
                   context == CtxMemberBase;
  if (!loads && !addresses) return;
  appendCode(node, makeDeclRefRecord(OP_LDA, node->value.decl));
  if (int32_t offset = node->value.value.integer) appendCode(node, makeIntRecord(OP_INC, offset));
  if (loads && node->value.type.code != TC_ARRAY) appendCode(node, makeSymRefRecord(OP_IND, node->memberSymbol));
}

constexpr OperatorHandlers entries[] = {
    {EOP_LOGICAL_AND, nullptr, walkLogical},
    {EOP_LOGICAL_OR, nullptr, walkLogical},
    {EOP_CONDITIONAL, nullptr, walkConditional},
    {EOP_COMMA, nullptr, walkComma},
    {EOP_DECLARATION_OFFSET, nullptr, walkDeclarationOffset},
};

}  // namespace

const OperatorHandlerList logicalCodeHandlers{entries, int(sizeof entries / sizeof entries[0])};
