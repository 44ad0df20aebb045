// The binary arithmetic, shift and bitwise operators: their checks, folds and code.
#include <utility>

#include "base/options.h"
#include "model/declarations.h"
#include "wcode_format.h"
#include "wcodegen/constant_folding.h"
#include "wcodegen/conversions.h"
#include "wcodegen/expression_tables.h"
#include "wcodegen/expression_walk.h"
#include "wcodegen/operator_support.h"
#include "wcodegen/wcode_records.h"

namespace {

// The W-code operator of each node that this file walks.
struct ArithmeticRecord {
  uint8_t op;
  uint8_t wcode;
};
// EOP_SHIFT_RIGHT and EOP_SHIFT_27 both give OP_SRL and only EOP_SHIFT_RIGHT_SIGNED gives OP_SRA,
// so a right shift must have its final operator before it is looked up here.
constexpr ArithmeticRecord arithmeticRecords[] = {
    {EOP_ADD, OP_ADD},          {EOP_SUBTRACT, OP_SUB},        {EOP_MULTIPLY, OP_MPY},
    {EOP_DIVIDE, OP_DIV},       {EOP_REMAINDER, OP_MOD},       {EOP_SHIFT_LEFT, OP_SLL},
    {EOP_SHIFT_RIGHT, OP_SRL},  {EOP_SHIFT_27, OP_SRL},        {EOP_SHIFT_RIGHT_SIGNED, OP_SRA},
    {EOP_AND, OP_ANDI},         {EOP_OR, OP_ORI},              {EOP_XOR, OP_XORI},
    {EOP_POINTER_ADD, OP_ADDA}, {EOP_POINTER_SUBTRACT, OP_SUBA},
};

uint8_t wcodeOperatorOf(uint8_t op) {
  for (const ArithmeticRecord& r : arithmeticRecords)
    if (r.op == op) return r.wcode;
  return OP_UNK;
}

bool isShift(uint8_t op) {
  return op == EOP_SHIFT_LEFT || op == EOP_SHIFT_RIGHT || op == EOP_SHIFT_27 ||
         op == EOP_SHIFT_RIGHT_SIGNED;
}

// True in the two contexts where floating constants fold as well and where an evaluated integral
// division by zero counts as an error.
bool inFoldingContext() {
  uint8_t context = expressionState.currentContext;
  return context == CtxConstant || context == CtxStaticInit;
}

// Integer arithmetic on constants is always folded, floating arithmetic only in
// constant contexts.
bool folds(const ExprNode* left, const ExprNode* right) {
  // For example, 2 + 3 folds in every context, but 2 + 1.5 only in a folding context, because one
  // operand is not integral.
  if (!isConstantNode(left) || !isConstantNode(right)) return false;
  return inFoldingContext() || (isIntegralType(left->value.type) && isIntegralType(right->value.type));
}

// The operand types settled by the usual conversions; the result is no lvalue and has
// a side effect when an operand has.
int settleOperands(ExprNode* node, ExprNode* left, ExprNode* right, const uint8_t* matrix) {
  // Taken from the operands as they came in, before the conversions run, and assigned afterwards
  // so that it replaces whatever flags the node has by then.
  uint8_t effects = sideEffectOf(left, right);
  int errors = binaryOperands(node, left, right, matrix, 5, conversionTable);
  node->value.flags = effects;
  clearLvalue(node);
  // This must follow binaryOperands, which can change the node's operator: p + 3 becomes
  // EOP_POINTER_ADD there and so gets OP_ADDA, not OP_ADD.
  node->wcodeOp = wcodeOperatorOf(node->op);
  return errors;
}

// An array in a sum or difference is used through its address. Both the declaration named by the
// operand and the one at the base of its designation are marked; either may be null.
void markArrayAddressTaken(const ExprNode* operand) {
  if (operand->value.type.code != TC_ARRAY) return;
  if (operand->value.decl) operand->value.decl->flags2 |= DF2_ADDRESS_TAKEN;
  if (operand->designation.baseDecl) operand->designation.baseDecl->flags2 |= DF2_ADDRESS_TAKEN;
}

// "30 KJT0113" at each operand that is not integral, with its type.
int requireIntegralOperands(const ExprNode* left, const ExprNode* right) {
  // Both operands are examined, so two bad ones give two messages. Callers return a nonzero count
  // at once, without folding or converting.
  int errors = 0;
  for (const ExprNode* operand : {left, right}) {
    if (isIntegralType(operand->value.type)) continue;
    reportWithType(msg::KJT0113, operand, operand);
    ++errors;
  }
  return errors;
}

// ---- Division by zero in constant expressions ------------------------------------

// Whether an operand of a logical or conditional operator is evaluated, judged by a
// constant condition; the condition itself always is. fromTrueArm tells the arm of
// ?: that the climb came through.
bool operandEvaluated(const ExprNode* parent, const ExprNode* child, bool fromTrueArm) {
  if (child == parent->left) return true;
  // A condition that is not constant counts the operand as not evaluated, so a zero divisor below
  // it gives no error.
  if (!isConstantNode(parent->left)) return false;
  bool condition = constantIsTrue(parent->left);
  // In 0 && 1 / 0 the condition is false, so the right operand is left out. In 1 ? 2 : 1 / 0 the
  // condition is true while fromTrueArm is false, so the division is left out too.
  switch (parent->op) {
    case EOP_LOGICAL_AND: return condition;
    case EOP_LOGICAL_OR: return !condition;
    default: return condition == fromTrueArm;
  }
}

// A division inside an operand that a constant condition leaves out is not evaluated.
bool divisionEvaluated(const ExprNode* division) {
  bool fromTrueArm = false;
  const ExprNode* child = division;
  // child stays one step behind p, so each parent can tell which of its operands holds the
  // division. One operand left out anywhere on the way up settles the answer.
  for (const ExprNode* p = division->parent; p; child = p, p = p->parent) {
    switch (p->op) {
      // The arms node lies below its conditional, so the flag is set just before that conditional
      // is judged; an outer ?: overwrites it with its own arm.
      case EOP_ARMS: fromTrueArm = child == p->left; break;
      case EOP_LOGICAL_AND:
      case EOP_LOGICAL_OR:
      case EOP_CONDITIONAL:
        if (!operandEvaluated(p, child, fromTrueArm)) return false;
        break;
      default: break;
    }
  }
  return true;
}

// A floating zero does not count, so a division by 0.0 goes on to the ordinary fold or conversion.
bool isIntegralZero(const ExprNode* n) {
  return isConstantNode(n) && isIntegralType(n->value.type) && n->value.value.integer == 0;
}

// Returns the number of errors, which is 1 only for an evaluated division in a folding context.
// Elsewhere there is at most a message under OPT_Kb, and the division stays in the code.
int checkZeroDivisor(ExprNode* node) {
  if (inFoldingContext()) {
    if (!divisionEvaluated(node)) return 0;
    reportDiagnostic(msg::KJT0118, positionOf(node), "", nullptr);
    return 1;
  }
  if (checkEnabled(OPT_Kb))
    reportDiagnostic(node->op == EOP_DIVIDE ? msg::KJT0823 : msg::KJT0824, positionOf(node), "",
                     nullptr);
  return 0;
}

// ---- Semantic handlers -------------------------------------------------------------

int checkAdd(ExprNode* node, ExprNode* left, ExprNode* right) {
  if (folds(left, right)) return foldAdd(node, left, right);
  // The operands are marked while they still have the types they came with, since settleOperands
  // runs the conversions.
  markArrayAddressTaken(left);
  markArrayAddressTaken(right);
  int errors = settleOperands(node, left, right, plusMatrix);
  // The pointer always stands on the left of a pointer addition.
  if (node->op == EOP_POINTER_ADD && node->left && !isPointerLike(node->left->value.type))
    std::swap(node->left, node->right);
  return errors;
}

int checkSubtract(ExprNode* node, ExprNode* left, ExprNode* right) {
  if (folds(left, right)) return foldSubtract(node, left, right);
  if (isPointerLike(left->value.type) && isPointerLike(right->value.type)) {
    int errors = 0;
    // Pointer minus pointer does not pass through settleOperands, so the side effects are gathered
    // before and restored after the call here as well.
    uint8_t effects = sideEffectOf(left, right);
    pointerDifference(node, left, right, &errors);
    node->value.flags = effects;
    return errors;
  }
  markArrayAddressTaken(left);
  markArrayAddressTaken(right);
  return settleOperands(node, left, right, minusMatrix);
}

int checkMultiply(ExprNode* node, ExprNode* left, ExprNode* right) {
  if (folds(left, right)) return foldMultiply(node, left, right);
  return settleOperands(node, left, right, mulDivMatrix);
}

int checkDivision(ExprNode* node, ExprNode* left, ExprNode* right) {
  bool remainder = node->op == EOP_REMAINDER;
  const uint8_t* matrix = remainder ? integralMatrix : mulDivMatrix;
  if (remainder) {
    if (int errors = requireIntegralOperands(left, right)) return errors;
  }
  // The zero test stands before both folds, so neither is given an integral zero divisor. The node
  // still gets its types and W-code operator, so 7 / 0 in ordinary code is generated as a
  // division.
  if (isIntegralZero(right)) {
    int errors = checkZeroDivisor(node);
    return errors + settleOperands(node, left, right, matrix);
  }
  // No call of folds is needed: both operands have passed requireIntegralOperands, and integral
  // constants fold in every context.
  if (remainder && isConstantNode(left) && isConstantNode(right))
    return foldRemainder(node, left, right);
  if (!remainder && folds(left, right)) return foldDivide(node, left, right);
  return settleOperands(node, left, right, matrix);
}

int checkShift(ExprNode* node, ExprNode* left, ExprNode* right) {
  if (int errors = requireIntegralOperands(left, right)) return errors;
  bool rightShift = node->op != EOP_SHIFT_LEFT;
  // Read before settleOperands can convert the left operand: in i >> 2u with a signed i, i is
  // converted for the unsigned count, yet the shift stays arithmetic.
  bool signedLeft = !isUnsignedType(left->value.type);
  // This stands before the fold, so a shift of two signed constants such as 8 >> 1 is reported
  // too.
  if (rightShift && signedLeft && checkEnabled(OPT_Ko))
    reportDiagnostic(msg::KJT0820, positionOf(node), "", nullptr);
  if (isConstantNode(left) && isConstantNode(right))
    return rightShift ? foldShiftRight(node, left, right) : foldShiftLeft(node, left, right);
  // Arithmetic or logical by the left operand alone, whatever the conversions make of it.
  if (rightShift) node->op = signedLeft ? EOP_SHIFT_RIGHT_SIGNED : EOP_SHIFT_RIGHT;
  return settleOperands(node, left, right, integralMatrix);
}

int checkBitwise(ExprNode* node, ExprNode* left, ExprNode* right) {
  if (int errors = requireIntegralOperands(left, right)) return errors;
  // One signed operand is enough: with an unsigned u, u | 1 is reported and u & 1u is not.
  bool eitherSigned = !isUnsignedType(left->value.type) || !isUnsignedType(right->value.type);
  if (eitherSigned && checkEnabled(OPT_Ko)) reportWithType(msg::KJT0819, node, right);
  if (isConstantNode(left) && isConstantNode(right)) return foldBitwise(node, left, right);
  return settleOperands(node, left, right, integralMatrix);
}

// ---- Walks -------------------------------------------------------------------------

WcodeListNode* operatorRecord(const ExprNode* node) {
  uint8_t wcode = wcodeOperatorOf(node->op);
  // A shift record also carries the data type of the left operand, as the check left it; the other
  // operators need no more than their opcode.
  if (isShift(node->op)) return makeTypeRecord(wcode, node->left->value.type.wcodeType);
  return makeBareRecord(wcode);
}

// The operator's record is attached to this node and the operands' code to theirs, so the order of
// the calls is not the order of the output: a + b comes out as LOD, LOD, ADD.
void walkArithmetic(ExprNode* node, uint8_t context) {
  appendCode(node, operatorRecord(node));
  walkOperand(node->left, CtxValue);
  walkOperand(node->right, CtxValue);
  if (context == CtxDiscard) appendCode(node, makePopRecord());
}

// The two pointer operators have no check because a node takes them on during the check of its
// plain sum or difference; they are listed for the walk.
constexpr OperatorHandlers entries[] = {
    {EOP_ADD, checkAdd, walkArithmetic},
    {EOP_SUBTRACT, checkSubtract, walkArithmetic},
    {EOP_MULTIPLY, checkMultiply, walkArithmetic},
    {EOP_DIVIDE, checkDivision, walkArithmetic},
    {EOP_REMAINDER, checkDivision, walkArithmetic},
    {EOP_SHIFT_LEFT, checkShift, walkArithmetic},
    {EOP_SHIFT_RIGHT, checkShift, walkArithmetic},
    {EOP_SHIFT_27, checkShift, walkArithmetic},
    {EOP_SHIFT_RIGHT_SIGNED, checkShift, walkArithmetic},
    {EOP_AND, checkBitwise, walkArithmetic},
    {EOP_OR, checkBitwise, walkArithmetic},
    {EOP_XOR, checkBitwise, walkArithmetic},
    {EOP_POINTER_ADD, nullptr, walkArithmetic},
    {EOP_POINTER_SUBTRACT, nullptr, walkArithmetic},
};

}  // namespace

// The count follows the array. An operator added to it also needs a row in arithmeticRecords, or
// its record is written with OP_UNK.
const OperatorHandlerList arithmeticHandlers{entries, int(sizeof entries / sizeof entries[0])};
