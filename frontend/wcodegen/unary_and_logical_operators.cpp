// Unary + - ! ~, the logical operators, the conditional operator, the comparisons, the
// comma operator and sizeof: their checks and folds, and the code of the unary
// operators and the comparisons.
#include "base/options.h"
#include "model/declarations.h"
#include "wcode_format.h"
#include "wcodegen/constant_folding.h"
#include "wcodegen/constant_pool.h"
#include "wcodegen/conversions.h"
#include "wcodegen/expression_tables.h"
#include "wcodegen/expression_walk.h"
#include "wcodegen/operator_support.h"
#include "wcodegen/symbols.h"
#include "wcodegen/wcode_records.h"

namespace {

// ---- Unary operators ---------------------------------------------------------------

// An operand without a value type is reported once by its name; the error type was
// reported where it arose.
int refuseOperand(ExprNode* node, ExprNode* operand, const msg::MessageId& id) {
  const TypeDesc& t = operand->value.type;
  if (!hasValueType(t)) markOperandError(operand);
  else if (t.code != TC_ERROR) reportWithType(id, node, operand);
  // The result is 1 even where nothing was printed, so a caller can return it directly as its
  // error count and an operand of the error type still stops the check of the operator above it.
  return 1;
}

// The operand promoted in its place; the node takes its value description.
void promoteInto(ExprNode* node, ExprNode* operand) {
  // promoteOperand may hand back a new node above the operand, such as the conversion of a short
  // to int, so the child link and the parent link are both set again. Without that the walk would
  // miss the conversion.
  ExprNode* promoted = promoteOperand(operand);
  node->left = promoted;
  promoted->parent = node;
  node->value = promoted->value;
  // Only the side effect mark survives. A truth value mark inherited from the operand would be
  // wrong here, since in -(a < b) the result can be -1.
  node->value.flags &= EF_SIDE_EFFECT;
  clearLvalue(node);
}

// A constant is folded before its type is looked at, as in the other unary checks here. Unary plus
// sets no wcodeOp because it has no record of its own: promotion is its whole effect.
int checkUnaryPlus(ExprNode* node, ExprNode* operand, ExprNode*) {
  if (isConstantNode(operand)) return foldPlus(node, operand);
  if (!isArithmeticType(operand->value.type)) return refuseOperand(node, operand, msg::KJT0120);
  promoteInto(node, operand);
  return 0;
}

int checkNegate(ExprNode* node, ExprNode* operand, ExprNode*) {
  if (isConstantNode(operand)) return foldNegate(node, operand);
  if (!isArithmeticType(operand->value.type)) return refuseOperand(node, operand, msg::KJT0101);
  // This message adds nothing to the error count, so the negation of an unsigned operand is still
  // accepted and promoted. Constants never get here, as they have already gone to foldNegate.
  if (checkEnabled(OPT_Kb) && isUnsignedType(operand->value.type))
    reportDiagnostic(msg::KJT0839, positionOf(node), "", nullptr);
  promoteInto(node, operand);
  node->wcodeOp = OP_NEG;
  return 0;
}

// Arithmetic operands are promoted, while pointers, arrays and functions keep their type because
// walkUnary compares them with a null pointer instead. In both cases the result is a signed int.
int checkLogicalNot(ExprNode* node, ExprNode* operand, ExprNode*) {
  if (isConstantNode(operand)) return foldLogicalNot(node, operand);
  const TypeDesc& t = operand->value.type;
  if (isArithmeticType(t)) {
    promoteInto(node, operand);
  } else if (!isPointerLike(t)) {
    return refuseOperand(node, operand, msg::KJT0102);
  }
  node->value.type = sharedTypes.signedInt;
  // EF_TRUTH_VALUE tells needsZeroTest that the value is already 0 or 1, so in !x && y the left
  // operand gets no second test against zero. The operand's side effects must be carried along, or
  // a fold could drop them.
  node->value.flags = uint8_t(EF_TRUTH_VALUE | (operand->value.flags & EF_SIDE_EFFECT));
  node->wcodeOp = isPointerLike(t) ? OP_EQU : OP_NOT;
  return 0;
}

// The operand must be integral, not just arithmetic: ~ on a double is refused with KJT0100,
// whereas unary minus accepts it. The message under OPT_Ko for operands that are not unsigned is
// no error.
int checkComplement(ExprNode* node, ExprNode* operand, ExprNode*) {
  if (isConstantNode(operand)) return foldComplement(node, operand);
  if (!isIntegralType(operand->value.type)) return refuseOperand(node, operand, msg::KJT0100);
  if (checkEnabled(OPT_Ko) && !isUnsignedType(operand->value.type))
    reportWithType(msg::KJT0819, node, operand);
  promoteInto(node, operand);
  node->wcodeOp = OP_COM;
  return 0;
}

// The context is passed on unchanged, so a discarded +x is walked as a discarded x.
void walkUnaryPlus(ExprNode* node, uint8_t context) { walkOperand(node->left, context); }

// The operand's value and the node's own records after it; a discarded value needs
// only the operand's side effects.
void walkUnary(ExprNode* node, uint8_t context) {
  if (context == CtxDiscard) {
    walkOperand(node->left, CtxDiscard);
    return;
  }
  walkOperand(node->left, CtxValue);
  // There is no NOT for a pointer: !p loads p, loads a null pointer and compares the two, giving
  // LOD, LDC, EQU. The type is read from node->left, the operand as the check left it.
  if (node->op == EOP_LOGICAL_NOT && isPointerLike(node->left->value.type)) {
    appendCode(node, makeConstRef(OP_LDC, WDT_NULL_POINTER, 0));
    appendCode(node, makeBareAltRecord(OP_EQU));
    return;
  }
  uint8_t wcode = node->op == EOP_NEGATE ? OP_NEG : node->op == EOP_COMPLEMENT ? OP_COM : OP_NOT;
  appendCode(node, makeBareRecord(wcode));
}

// ---- Conditions of && || ?: -------------------------------------------------------

int checkConditionOperand(ExprNode* node, ExprNode* operand) {
  // Arrays and functions pass as pointer-like. The error type is turned away as well, but
  // refuseOperand then counts it without a further message.
  const TypeDesc& t = operand->value.type;
  if (hasValueType(t) && t.code != TC_ERROR && (isPointerLike(t) || isArithmeticType(t))) return 0;
  return refuseOperand(node, operand, msg::KJT0121);
}

// Constants need no test because the folds ask constantIsTrue. && and || are named by their
// operators because foldLogical leaves EF_TRUTH_VALUE unset on them, though their result is 0 or 1
// too.
bool needsZeroTest(const ExprNode* n) {
  return !isConstantNode(n) && !(n->value.flags & EF_TRUTH_VALUE) && n->op != EOP_LOGICAL_AND &&
         n->op != EOP_LOGICAL_OR;
}

// The operand turned into its test against zero where it needs one.
ExprNode* testedOperand(ExprNode* parent, ExprNode* operand, int& errors) {
  // A failed test raises the caller's count and returns the operand itself, so the caller can
  // store the result in the tree without checking for null.
  if (!needsZeroTest(operand)) return operand;
  ExprNode* test = makeNotZeroTest(operand);
  if (!test) {
    ++errors;
    return operand;
  }
  test->parent = parent;
  return test;
}

// A logical operator with a constant operand: the other operand, or the constant
// result when the constant decides it alone.
void foldLogical(ExprNode* node) {
  // The operands must already have been through testedOperand: replaceByOperand puts one of them
  // in the node's place, and the result has to be 0 or 1. So 1.5 && x becomes x != 0 and not x.
  bool isOr = node->op == EOP_LOGICAL_OR;
  ExprNode* left = node->left;
  ExprNode* right = node->right;
  bool leftConstant = isConstantNode(left);
  bool rightConstant = isConstantNode(right);
  // Two constants are handled apart because constants carry no zero test: 0.0 || 2 must give 1,
  // and taking over the right operand would give 2.
  if (leftConstant && rightConstant) {
    bool l = constantIsTrue(left);
    bool r = constantIsTrue(right);
    becomeIntConstant(node, (isOr ? l || r : l && r) ? 1 : 0, false);
  } else if (leftConstant) {
    // A constant decides the result when its truth equals isOr: 0 && f() gives 0 and 1 || f()
    // gives 1. The right operand may be dropped even with side effects, since it would never be
    // evaluated.
    if (constantIsTrue(left) == isOr) becomeIntConstant(node, isOr ? 1 : 0, false);
    else replaceByOperand(node, right);
  } else if (rightConstant && !hasSideEffect(left)) {
    if (constantIsTrue(right) == isOr) becomeIntConstant(node, isOr ? 1 : 0, false);
    else replaceByOperand(node, left);
  } else {
    node->value.type = sharedTypes.signedInt;
    node->value.flags = sideEffectOf(left, right);
  }
}

int checkLogical(ExprNode* node, ExprNode* left, ExprNode* right) {
  // Both operands are checked before returning, so two bad operands give two errors. Folding
  // happens only once both have passed and their zero tests have been built.
  int errors = checkConditionOperand(node, left) + checkConditionOperand(node, right);
  if (errors) return errors;
  bool bothConstant = isConstantNode(left) && isConstantNode(right);
  node->left = testedOperand(node, left, errors);
  if (!bothConstant) node->right = testedOperand(node, right, errors);
  if (errors) return errors;
  foldLogical(node);
  return 0;
}

// ---- The arms of ?: --------------------------------------------------------------

bool isVoid(const ExprNode* n) { return n->value.type.code == TC_VOID; }

int refuseArms(const msg::MessageId& id, ExprNode* arms, ExprNode* trueArm, ExprNode* falseArm) {
  // One error is counted although three messages come out: the refusal and then the type of each
  // arm.
  reportDiagnostic(id, positionOf(arms), "", nullptr);
  showOperandType(trueArm);
  showOperandType(falseArm);
  return 1;
}

int settleVoidArms(ExprNode* arms, ExprNode* trueArm, ExprNode* falseArm) {
  // settleArms calls this when at least one arm is void, so the test catches exactly the mixed
  // case, such as a void call against an int.
  if (!isVoid(trueArm) || !isVoid(falseArm)) return refuseArms(msg::KJT0123, arms, trueArm, falseArm);
  arms->value.type = sharedTypes.voidType;
  return 0;
}

int settleStructureArms(ExprNode* arms, ExprNode* trueArm, ExprNode* falseArm) {
  const TypeDesc& t = trueArm->value.type;
  const TypeDesc& f = falseArm->value.type;
  // Both arms must refer to the same tag record; equal members under two tags are not enough. Tags
  // without a body are let in by settleArms but refused here, so they end with KJT0125 and not
  // among the arithmetic arms.
  bool sameTag = isStructOrUnion(t, TagsWithoutBody::excluded) &&
                 isStructOrUnion(f, TagsWithoutBody::excluded) && t.tag && t.tag == f.tag;
  if (!sameTag) {
    reportDiagnostic(msg::KJT0125, positionOf(arms), "", nullptr);
    return 1;
  }
  // The result is reached through the address of the arm chosen: the tag's designation.
  takeValueOf(arms, trueArm);
  ref_ildb(&arms->value.type);
  DeclRecord* tag = t.tag;
  // The member symbols depend on the layout, so a packed structure takes a different list from its
  // tag than a naturally aligned one.
  IldNode* subSymbols = tag->pointerSubSymbols[isPackedType(t) ? LAYOUT_PACKED : LAYOUT_NATURAL];
  arms->designation =
      LvalueDesignation{tag, subSymbols, &tag->type, 0, uint8_t(designationValid | designationAddressed)};
  // The designation lets members of the result be reached, but the result itself is no lvalue and
  // cannot be assigned to.
  clearLvalue(arms);
  return 0;
}

int settleArithmeticArms(ExprNode* arms, ExprNode* trueArm, ExprNode* falseArm) {
  // The first arm that is not arithmetic is reported at its own position and ends the check, so
  // two bad arms still count as one error.
  for (ExprNode* arm : {trueArm, falseArm}) {
    if (isArithmeticType(arm->value.type)) continue;
    reportDiagnostic(msg::KJT0122, positionOf(arm), "", nullptr);
    return 1;
  }
  // The arms are converted to a common type as the operands of + are: in c ? i : 2.0 the int arm
  // becomes floating, and so does the whole expression.
  return binaryOperands(arms, trueArm, falseArm, plusMatrix, 5, conversionTable);
}

// ---- Pointer arms --------------------------------------------------------------

// What a pointer-like arm points to: a pointer's pointee, an array's element, a
// function itself.
TypeDesc* pointeeOf(ExprNode* arm) { return pointeeOrFunction(arm->value.type); }
bool isVoidPointee(const TypeDesc* t) { return t && t->code == TC_VOID; }
bool isFunctionPointee(const TypeDesc* t) { return t && t->code == TC_FUNCTION; }
bool isPointerPointee(const TypeDesc* t) { return t && t->code == TC_POINTER; }

// The pointee is referenced and not copied, so it must live as long as the type does;
// settlePointerArms takes it from newTypeDesc. Everything not set here starts as zero.
TypeDesc pointerType(TypeDesc* pointee) {
  TypeDesc p{};
  p.code = TC_POINTER;
  p.sizeKind = SK_POINTER;
  p.size = 4;
  p.wcodeType = WDT_POINTER;
  p.base = pointee;
  return p;
}

// An arm in a cast to the type, in the arm's place, checked as casts are.
int castArm(ExprNode* arms, bool trueArm, const TypeDesc& type) {
  // slot is a reference to the child link itself, so assigning the finished cast to it below
  // replaces the arm in the tree. Pointers to the old arm then point beneath the cast.
  ExprNode*& slot = trueArm ? arms->left : arms->right;
  ExprNode* arm = slot;
  ExprNode* typeName = newNodeAt(EOP_TYPE_NAME, arm);
  typeName->value.type = type;
  ExprNode* cast = newNodeAt(EOP_CAST, arm);
  cast->left = typeName;
  cast->right = arm;
  typeName->parent = arm->parent = cast;
  // The arm's whole value description is taken first and only the type replaced, so marks such as
  // EF_SIDE_EFFECT stay visible above the cast.
  cast->value = arm->value;
  cast->value.type = type;
  cast->designation = arm->designation;
  clearLvalue(cast);
  slot = cast;
  int errors = checkExprTree(cast, expressionState.currentContext);
  cast->visited = 1;
  return errors;
}

// Both arms cast to the type, which becomes the arms' type.
int armsCast(ExprNode* arms, const TypeDesc& type) {
  int errors = castArm(arms, true, type) + castArm(arms, false, type);
  // This must follow the casts: arms->left is by now the new cast node, not the arm the caller
  // started with.
  arms->value = arms->left->value;
  arms->value.type = type;
  return errors;
}

// The arm that is no null pointer constant gives the type, an array or a function as
// a pointer; the constant is cast to it.
int settleNullArm(ExprNode* arms, ExprNode* pointerArm) {
  TypeDesc type = decayedValueType(pointerArm->value.type);
  // The comparison picks the opposite arm. For c ? p : 0 the pointer arm is arms->left, the flag
  // is false, and the 0 on the right is cast to the type of p. The pointer arm itself gets no
  // cast.
  int errors = castArm(arms, pointerArm != arms->left, type);
  arms->value = pointerArm->value;
  arms->value.type = type;
  clearLvalue(arms);
  return errors;
}

bool pointeesMatch(TypeDesc* t, TypeDesc* f) {
  // When both arms point to pointers, the pointees are compared under QM_EXACT, a different mode
  // from the one used for other pointees.
  if (isPointerPointee(t) && isPointerPointee(f)) return compatibleTypes(t, f, QM_EXACT, true);
  return compatibleTypes(t, f, 2, true);
}

int settlePointerArms(ExprNode* arms, ExprNode* trueArm, ExprNode* falseArm) {
  bool truePointer = isPointerLike(trueArm->value.type);
  bool falsePointer = isPointerLike(falseArm->value.type);
  // With one pointer-like arm, the other must be a null pointer constant: c ? p : 0 is accepted, c
  // ? p : 1.0 gets KJT0126.
  if (truePointer != falsePointer) {
    ExprNode* other = truePointer ? falseArm : trueArm;
    if (!isNullPointerConstant(other)) {
      reportDiagnostic(msg::KJT0126, positionOf(arms), "", nullptr);
      return 1;
    }
    return settleNullArm(arms, truePointer ? trueArm : falseArm);
  }
  // Both arms are pointer-like here, so this concerns null pointer constants that have a pointer
  // type. They must be caught before the void rule below, or one of type void * would make the
  // whole result void * instead of the other arm's type.
  if (isNullPointerConstant(falseArm)) return settleNullArm(arms, trueArm);
  if (isNullPointerConstant(trueArm)) return settleNullArm(arms, falseArm);
  TypeDesc* t = pointeeOf(trueArm);
  TypeDesc* f = pointeeOf(falseArm);
  bool voidT = isVoidPointee(t);
  bool voidF = isVoidPointee(f);
  if ((voidT && isFunctionPointee(f)) || (voidF && isFunctionPointee(t)) ||
      (!voidT && !voidF && !pointeesMatch(t, f)))
    return refuseArms(msg::KJT0127, arms, trueArm, falseArm);
  // A fresh description is needed because the qualifiers of both pointees are merged into it;
  // changing *t or *f would alter the type of the arm. A void pointee wins over an object type, so
  // int * with void * gives void *.
  TypeDesc* pointee = newTypeDesc();
  *pointee = voidF && !voidT ? *f : *t;
  pointee->qualifiers |= uint8_t(t->qualifiers | f->qualifiers);
  return armsCast(arms, pointerType(pointee));
}

int settleArms(ExprNode* arms) {
  ExprNode* trueArm = arms->left;
  ExprNode* falseArm = arms->right;
  // The order of these tests decides the message for mixed arms. Void comes first, so void against
  // a pointer gets KJT0123; a structure against a pointer gets KJT0125. Arithmetic arms are what
  // remains.
  if (isVoid(trueArm) || isVoid(falseArm)) return settleVoidArms(arms, trueArm, falseArm);
  if (isStructOrUnion(trueArm->value.type, TagsWithoutBody::included) ||
      isStructOrUnion(falseArm->value.type, TagsWithoutBody::included))
    return settleStructureArms(arms, trueArm, falseArm);
  if (isPointerLike(trueArm->value.type) || isPointerLike(falseArm->value.type))
    return settlePointerArms(arms, trueArm, falseArm);
  return settleArithmeticArms(arms, trueArm, falseArm);
}

// The condition and arms arrive as two children, the second an EOP_ARMS node whose own check does
// nothing. Its settling is done here, even after a refused condition, so errors in both are
// reported together.
int checkConditional(ExprNode* node, ExprNode* condition, ExprNode* arms) {
  int errors = checkConditionOperand(node, condition);
  if (!errors) node->left = condition = testedOperand(node, condition, errors);
  errors += settleArms(arms);
  if (errors) return errors;
  // The choice comes after settleArms, so the surviving arm already has its conversion to the
  // common type, and a bad arm is refused even if the condition would never select it.
  if (isConstantNode(condition)) {
    replaceByOperand(node, constantIsTrue(condition) ? arms->left : arms->right);
    return 0;
  }
  takeValueOf(node, arms);
  node->position = arms->position;
  // The arms are read again from the node because settling may have put casts in their place. The
  // flags are assigned afresh, so a conditional used as a condition gets its own zero test.
  node->value.flags = uint8_t(sideEffectOf(condition, arms) | sideEffectOf(arms->left, arms->right));
  clearLvalue(node);
  return 0;
}

// ---- Comparisons -------------------------------------------------------------------

uint8_t comparisonRecord(uint8_t op) {
  switch (op) {
    case EOP_GREATER: return OP_GRT;
    case EOP_LESS: return OP_LES;
    case EOP_GREATER_EQUAL: return OP_GEQ;
    case EOP_LESS_EQUAL: return OP_LEQ;
    case EOP_EQUAL: return OP_EQU;
    // EOP_NOT_EQUAL ends here; the other five comparisons have their own cases.
    default: return OP_NEQ;
  }
}

// Under /Ke an enumeration is compared only with its own values.
void checkEnumerationComparison(const ExprNode* left, const ExprNode* right) {
  if (!checkEnabled(OPT_Ke)) return;
  for (const ExprNode* side : {left, right}) {
    const ExprNode* other = side == left ? right : left;
    // An enumeration is identified by its first member. The loop stops at the first mismatch, so
    // comparing values of two different enumerations gives one message, placed at the right
    // operand.
    if (side->value.type.code != TC_ENUM || enumerationOf(other) == side->value.type.firstMember) continue;
    reportDiagnostic(msg::KJT0830, positionOf(other), "", nullptr);
    return;
  }
}

// Equality and the relational operators permit different operand pairs, hence the two matrices.
// The matrix is also passed to the fold, so constants meet the same rules as variables.
int checkComparison(ExprNode* node, ExprNode* left, ExprNode* right) {
  checkEnumerationComparison(left, right);
  bool equality = node->op == EOP_EQUAL || node->op == EOP_NOT_EQUAL;
  const uint8_t* matrix = equality ? equalityMatrix : relationalMatrix;
  if (isConstantNode(left) && isConstantNode(right)) return foldCompare(node, left, right, matrix);
  checkConstantComparison(node, left, right);
  uint8_t effects = sideEffectOf(left, right);
  int errors = binaryOperands(node, left, right, matrix, 5, conversionTable);
  // The result is int whatever type the operands were converted to. Marking it as a truth value
  // keeps a < b && c from testing the comparison against zero again.
  node->value.type = sharedTypes.signedInt;
  node->value.flags = uint8_t(EF_TRUTH_VALUE | effects);
  node->wcodeOp = comparisonRecord(node->op);
  return errors;
}

void walkComparison(ExprNode* node, uint8_t context) {
  walkOperand(node->left, CtxValue);
  walkOperand(node->right, CtxValue);
  appendCode(node, makeBareAltRecord(comparisonRecord(node->op)));
  // Both operands are evaluated and compared even when the value is discarded, so the result has
  // to be popped or it would stay on the stack.
  if (context == CtxDiscard) appendCode(node, makePopRecord());
}

// ---- Comma and sizeof ----------------------------------------------------------------

bool outsideSizeofInConstant() {
  // sizeofDepth is above zero while an operand of sizeof is being checked. A comma is acceptable
  // there even in a constant expression, because the operand is not evaluated.
  uint8_t context = expressionState.currentContext;
  return (context == CtxConstant || context == CtxStaticInit) && expressionState.sizeofDepth == 0;
}

int checkComma(ExprNode* node, ExprNode* left, ExprNode* right) {
  int errors = 0;
  if (outsideSizeofInConstant()) {
    reportDiagnostic(msg::KJT0356, positionOf(node), "", nullptr);
    errors = 1;
  }
  // This runs even after the error above, so one comma can get both messages. A left operand of
  // type void is exempt, as it has no value to lose.
  if (checkEnabled(OPT_Kb) && !hasSideEffect(left) && !isVoid(left))
    reportDiagnostic(msg::KJT0812, positionOf(left), "", nullptr);
  takeValueOf(node, right);
  // The value is the right operand's, but the left one is evaluated too, so its side effects have
  // to be added or a fold above could drop it.
  node->value.flags |= sideEffectOf(left, right);
  clearLvalue(node);
  // Inside sizeof an array result has decayed to a pointer.
  if (expressionState.sizeofDepth > 0 && node->value.type.code == TC_ARRAY) node->value.type.size = 4;
  return errors;
}

// The size that sizeof gives its operand, or the message that refuses it.
const msg::MessageId* sizeOfOperand(const ExprNode* operand, int64_t& size) {
  // size is written only when null is returned; with a message it keeps what the caller put there.
  const TypeDesc& t = operand->value.type;
  switch (t.code) {
    case TC_STRUCT_TAG: return &msg::KJT0134;
    case TC_UNION_TAG: return &msg::KJT0135;
    case TC_STRUCT:
    case TC_UNION: size = isPackedType(t) ? t.packedSize : t.size; return nullptr;
    case TC_ARRAY:
      // An array-typed sum such as a + 1 counts as a pointer: for int a[10] its size is 4, while a
      // itself gives 40.
      if (operand->op == EOP_POINTER_ADD || operand->op == EOP_POINTER_SUBTRACT) size = 4;
      else if (t.count < 0) return &msg::KJT0136;
      else size = t.size;
      return nullptr;
    case TC_POINTER: size = 4; return nullptr;
    case TC_VOID:
    case TC_FUNCTION: return &msg::KJT0106;
    case TC_ENUM:
      // A size of 0 marks an enumeration that has no size to give, so it is refused instead of
      // yielding 0.
      if (t.size == 0) return &msg::KJT0149;
      size = t.size;
      return nullptr;
    default:
      // A bit-field shares TC_INTEGER with ordinary integers and must be turned away before
      // typeSize is asked.
      if (t.code == TC_INTEGER && t.sizeKind == SK_BITFIELD) return &msg::KJT0106;
      size = typeSize(&t);
      return nullptr;
  }
}

int checkSizeof(ExprNode* node, ExprNode* operand, ExprNode*) {
  // The count is lowered before the first return, so a refused operand leaves the depth balanced
  // too. Otherwise later commas in constant expressions would pass as if they were inside sizeof.
  --expressionState.sizeofDepth;
  if (!hasValueType(operand->value.type)) {
    const char* name = operand->value.spelling ? operand->value.spelling : "";
    reportDiagnostic(msg::KJT0041, positionOf(operand), name, nullptr);
    return 1;
  }
  if (operand->value.type.code == TC_ERROR) return 1;
  int64_t size = 0;
  if (const msg::MessageId* refusal = sizeOfOperand(operand, size)) {
    reportDiagnostic(*refusal, positionOf(operand), "", nullptr);
    return 1;
  }
  // Sizes up to 2147483647 become signed int constants; from 2147483648 on the last argument is
  // true, as the value no longer fits a signed int.
  becomeIntConstant(node, uint32_t(size), size >= int64_t(1) << 31);
  node->value.decl = nullptr;
  return 0;
}

// Each row pairs an operator with its check and its walk. A null walk means that this table
// supplies no code generation for the operator. A new row needs a check that returns the number of
// errors, 0 for success.
constexpr OperatorHandlers entries[] = {
    {EOP_UNARY_PLUS, checkUnaryPlus, walkUnaryPlus},
    {EOP_NEGATE, checkNegate, walkUnary},
    {EOP_LOGICAL_NOT, checkLogicalNot, walkUnary},
    {EOP_COMPLEMENT, checkComplement, walkUnary},
    {EOP_LOGICAL_AND, checkLogical, nullptr},
    {EOP_LOGICAL_OR, checkLogical, nullptr},
    {EOP_CONDITIONAL, checkConditional, nullptr},
    {EOP_ARMS, semanticNothing, walkNothing},
    {EOP_GREATER, checkComparison, walkComparison},
    {EOP_LESS, checkComparison, walkComparison},
    {EOP_GREATER_EQUAL, checkComparison, walkComparison},
    {EOP_LESS_EQUAL, checkComparison, walkComparison},
    {EOP_EQUAL, checkComparison, walkComparison},
    {EOP_NOT_EQUAL, checkComparison, walkComparison},
    {EOP_COMMA, checkComma, nullptr},
    {EOP_SIZEOF, checkSizeof, nullptr},
};

}  // namespace

// The count is computed from the array, so rows can be added without touching this line.
const OperatorHandlerList unaryAndLogicalHandlers{entries, int(sizeof entries / sizeof entries[0])};
