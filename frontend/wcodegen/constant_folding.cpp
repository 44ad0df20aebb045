/*
 * Folds operators on constants, checks and builds conditions, and decides whether a tree can serve
 * as a constant initializer. A binary fold first calls settleConstants to bring both operands to a
 * common type, then computes in 32-bit unsigned arithmetic or on the x87 unit, and finally turns
 * the node itself into the constant. Unary folds promote a copy of the operand's value instead.
 * Overflow is looked for only in a constant context, which is read from the shared
 * expressionState. The initializer check is a recursive walk that also writes byte offsets into
 * the nodes it accepts.
 */
#include "wcodegen/constant_folding.h"

#include <cmath>
#include <cstring>

#include "base/options.h"
#include "model/types.h"
#include "wcode_format.h"
#include "wcodegen/conversions.h"
#include "wcodegen/operator_support.h"
#include "wcodegen/symbols.h"

namespace {

// ---- Values of constant nodes ----------------------------------------------------

uint32_t bitsOf(const ExprNode* n) { return uint32_t(n->value.value.integer); }
int32_t signedOf(const ExprNode* n) { return n->value.value.integer; }
bool isSignedNode(const ExprNode* n) { return !isUnsignedType(n->value.type); }

long double floatingOf(const ExprNode* n) { return floatingValue(n->value.value, n->value.type.sizeKind); }

// Rounded once from the extended value to the node's own precision.
void storeFloating(ExprNode* n, long double x) { storeFloatingValue(n->value.value, n->value.type.sizeKind, x); }

// The negation is done unsigned because the most negative value has no positive int: 0x80000000
// gives the magnitude 2147483648.
uint32_t magnitudeOf(const ExprNode* n, bool isSigned) {
  uint32_t v = bitsOf(n);
  return isSigned && signedOf(n) < 0 ? 0u - v : v;
}

bool inConstantContext() { return expressionState.currentContext == CtxConstant; }

// The current source line, placed at the operator's column and report line.
SourcePosition foldPosition(const ExprNode* node) {
  SourcePosition at = currentPosition();
  at.column = node->position.column;
  at.consoleLine = node->position.reportLine;
  at.consoleColumn = node->position.reportColumn;
  return at;
}

// ---- The x87 unit --------------------------------------------------------------

// Extended precision and rounding to nearest, all exceptions masked, while it lives;
// the control word in force before comes back afterwards.
class ExtendedPrecision {
 public:
  ExtendedPrecision() {
#if defined(__i386__) || defined(__x86_64__)
    __asm__ volatile("fnstcw %0" : "=m"(saved_));
    // Clears the exception masks in bits 0 to 5, the precision in bits 8 and 9 and the rounding in
    // bits 10 and 11, then sets the masks and extended precision and leaves rounding at 00, to
    // nearest. A word of 0x027F becomes 0x037F; the other bits keep their state.
    uint16_t wanted = uint16_t((saved_ & ~0x0F3Fu) | 0x033Fu);
    __asm__ volatile("fldcw %0" : : "m"(wanted) : "memory");
#endif
  }
  ~ExtendedPrecision() {
#if defined(__i386__) || defined(__x86_64__)
    __asm__ volatile("fldcw %0" : : "m"(saved_) : "memory");
#endif
  }
  // A copy would load the saved control word a second time when it is destroyed, perhaps in the
  // middle of another computation.
  ExtendedPrecision(const ExtendedPrecision&) = delete;
  ExtendedPrecision& operator=(const ExtendedPrecision&) = delete;

 private:
  uint16_t saved_ = 0;
};

long double applyFloating(uint8_t op, long double a, long double b) {
  switch (op) {
    case EOP_ADD: return a + b;
    case EOP_SUBTRACT: return a - b;
    case EOP_MULTIPLY: return a * b;
    // Division is the remaining operator. With the exceptions masked, a zero divisor yields an
    // infinity or a NaN and no trap.
    default: return a / b;
  }
}

void warnAboutFloatingResult(const ExprNode* node) {
  if (!checkEnabled(OPT_Kb)) return;
  // Reads the value back after it was stored, so an overflow that arises only in the narrower
  // format is seen as well: 1e30 times 1e30 is finite in extended precision but infinite as a
  // float.
  long double stored = floatingOf(node);
  if (std::isnan(stored)) reportDiagnostic(msg::KJT0867, foldPosition(node), "", nullptr);
  else if (std::isinf(stored)) reportDiagnostic(msg::KJT0866, foldPosition(node), "", nullptr);
}

int foldFloating(ExprNode* node, uint8_t op) {
  {
    ExtendedPrecision precision;
    // The volatile accesses keep the compiler from moving the arithmetic out of the stretch in
    // which the control word is changed. The store belongs inside the block too, as it does the
    // one rounding to the node's precision.
    volatile long double a = floatingOf(node->left);
    volatile long double b = floatingOf(node->right);
    volatile long double result = applyFloating(op, a, b);
    storeFloating(node, result);
  }
  becomeConstant(node, WDT_FLOATING);
  warnAboutFloatingResult(node);
  return 0;
}

// ---- The common step of the binary folds ---------------------------------------------

// Brings both constants to their common type, which becomes the node's. False when
// the fold cannot go on: errors, or the pair did not stay two arithmetic constants.
bool settleConstants(ExprNode* node, const uint8_t* matrix, int& errors) {
  // binaryOperands may turn the node into another operator, so the operator is remembered and a
  // change ends the fold. The callers then return errors, which may be 0: the node is sound but
  // stays unfolded.
  uint8_t op = node->op;
  errors = binaryOperands(node, node->left, node->right, matrix, 5, foldConversionTable);
  if (errors || node->op != op) return false;
  // The operands are read from the node again because the conversion may have replaced them. The
  // folds do the same and leave their operand parameters unnamed.
  const ExprNode* l = node->left;
  const ExprNode* r = node->right;
  return isConstantNode(l) && isConstantNode(r) && isArithmeticType(l->value.type) &&
         isArithmeticType(r->value.type);
}

bool isFloatingResult(const ExprNode* node) { return isFloatingType(node->value.type); }
bool isUnsignedResult(const ExprNode* node) { return isUnsignedType(node->value.type); }

// The node becomes a constant of its settled type; the data type follows the type's
// sign, so that an unsigned result is read as unsigned wherever it goes.
void becomeIntegerResult(ExprNode* node, uint32_t value) {
  // The whole value is cleared first, so that no bytes of a wider floating value stay behind the
  // integer. The result arrives by value, so it may have been computed from this same node.
  std::memset(&node->value.value, 0, sizeof node->value.value);
  node->value.value.integer = int32_t(value);
  becomeConstant(node, isUnsignedResult(node) ? WDT_UNSIGNED : WDT_SIGNED);
}

// ---- Shifts ----------------------------------------------------------------------

// The count as the right operand's signedness reads it.
int64_t shiftCount(const ExprNode* right) {
  // Held in 64 bits so that the callers can negate any count. The bits 0xFFFFFFFF are -1 in a
  // signed operand, a shift by one the other way, but 4294967295 in an unsigned one, which shifts
  // everything out.
  return isSignedNode(right) ? int64_t(signedOf(right)) : int64_t(bitsOf(right));
}
// C++ leaves a shift of a 32-bit value by 32 or more undefined, so such counts are answered with 0
// directly.
uint32_t shiftedLeft(uint32_t v, int64_t n) { return n >= 32 ? 0 : v << n; }
uint32_t shiftedRightLogical(uint32_t v, int64_t n) { return n >= 32 ? 0 : v >> n; }
// Counts above 31 act as 31, which leaves only copies of the sign: -8 shifted by 40 gives -1, and
// 8 gives 0.
uint32_t shiftedRightArithmetic(uint32_t v, int64_t n) {
  return uint32_t(int32_t(v) >> (n > 31 ? 31 : n));
}
uint32_t shiftedRight(const ExprNode* left, int64_t n) {
  return isSignedNode(left) ? shiftedRightArithmetic(bitsOf(left), n)
                            : shiftedRightLogical(bitsOf(left), n);
}

// ---- Conditions --------------------------------------------------------------------

// The last right operand of nested comma operators.
ExprNode* lastOfCommas(ExprNode* n) {
  while (n->op == EOP_COMMA && n->right) n = n->right;
  return n;
}

// A constant whose type carries this flag is not warned about as a condition.
constexpr uint8_t unwarnedConditionFlag = 0x80;

// The condition (x, 5) is judged by its last operand, 5. The exempting flag counts only when the
// constant is the whole condition, not when it stands behind a comma.
void warnAboutConstantCondition(ExprNode* root) {
  if (!checkEnabled(OPT_Kb)) return;
  const ExprNode* constant = lastOfCommas(root);
  if (!isConstantNode(constant)) return;
  if (constant == root && (root->value.type.flags & unwarnedConditionFlag)) return;
  const msg::MessageId& id = constantIsTrue(constant) ? msg::KJT0821 : msg::KJT0822;
  reportDiagnostic(id, positionOf(constant), "", nullptr);
}

// The comparison read with the constant on the right.
uint8_t mirroredComparison(uint8_t op) {
  // 5 < x says the same as x > 5. Equality and inequality read the same from both sides and pass
  // through.
  switch (op) {
    case EOP_GREATER: return EOP_LESS;
    case EOP_LESS: return EOP_GREATER;
    case EOP_GREATER_EQUAL: return EOP_LESS_EQUAL;
    case EOP_LESS_EQUAL: return EOP_GREATER_EQUAL;
    default: return op;
  }
}

void checkIntegralComparison(const ExprNode* node, uint8_t op, const ExprNode* constant,
                             const ExprNode* other) {
  // A constant that the other operand's type cannot hold is reported at the constant itself. The
  // test against zero below is independent of it and reports at the operator.
  if (!constantFitsInteger(other->value.type, constant))
    reportDiagnostic(msg::KJT0838, positionOf(constant), "", nullptr);
  // An unsigned value is never below 0 and always at least 0, so these two comparisons have a
  // known result. The operator is already mirrored: 0 > x arrives as a less-than.
  if (bitsOf(constant) != 0 || !isUnsignedType(other->value.type)) return;
  if (op == EOP_LESS) reportDiagnostic(msg::KJT0822, positionOf(node), "", nullptr);
  else if (op == EOP_GREATER_EQUAL) reportDiagnostic(msg::KJT0821, positionOf(node), "", nullptr);
}

// ---- Constant initializers -----------------------------------------------------

struct Enclosing {
  // Passed by value down the tree, so a count raised for one operand does not reach its siblings
  // or the nodes above.
  int addresses = 0;  // unary & around the node
  int members = 0;    // . around the node
};

bool constantTree(ExprNode* n, Enclosing around);

// The byte offset that a node stands for. Leaves that name something stand for their
// start; a string leaf's value holds its text, not an offset.
int32_t offsetIn(const ExprNode* n) {
  switch (n->op) {
    case EOP_IDENTIFIER:
    case EOP_STRING:
    case EOP_WIDE_STRING:
    case EOP_MEMBER_NAME:
    case EOP_TYPE_NAME: return 0;
    default: return n->value.value.integer;
  }
}
// Offsets are kept in the integer value of the nodes, so the walk changes the tree. A parent reads
// an operand's offset only after that operand has been walked.
void setOffset(ExprNode* n, int32_t offset) { n->value.value.integer = offset; }
void setOffset(ExprNode* n, uint32_t offset) { setOffset(n, int32_t(offset)); }

bool isArrayOfArrays(const TypeDesc& t) {
  return t.code == TC_ARRAY && t.base && t.base->code == TC_ARRAY;
}
bool isStructOrUnionType(const TypeDesc& t) { return isStructOrUnion(t, TagsWithoutBody::included); }

bool constantIdentifier(ExprNode* n, Enclosing around) {
  // Arrays and functions stand for their address, which is constant. Another variable would be
  // read for its value, so it needs an & around it, or must be a structure from which a member is
  // selected; the nodes above then decide about that member.
  const TypeDesc& t = n->value.type;
  return t.code == TC_ARRAY || t.code == TC_FUNCTION || around.addresses > 0 ||
         (isStructOrUnionType(t) && around.members > 0);
}

bool constantSum(ExprNode* n, Enclosing around) {
  if (!constantTree(n->left, around) || !constantTree(n->right, around)) return false;
  // Added unsigned so that a wrap is well defined. An array name counts as 0, so with a constant 8
  // beside it the sum stands for byte 8 of the array.
  setOffset(n, uint32_t(offsetIn(n->left)) + uint32_t(offsetIn(n->right)));
  return true;
}

// Both operands must themselves have array type and share one declaration; a missing declaration
// matches nothing.
bool sameArray(const ExprNode* a, const ExprNode* b) {
  return a->value.type.code == TC_ARRAY && b->value.type.code == TC_ARRAY && a->value.decl &&
         a->value.decl == b->value.decl;
}

bool constantDifference(ExprNode* n, Enclosing around) {
  if (!constantTree(n->left, around) || !constantTree(n->right, around)) return false;
  bool arrays = sameArray(n->left, n->right);
  // The address of an object is not known yet, so it cannot be subtracted unless it cancels out.
  // That happens when both sides lie in the same array, and the node then becomes a plain signed
  // constant.
  if (!isConstantNode(n->right) && !arrays) return false;
  setOffset(n, uint32_t(offsetIn(n->left)) - uint32_t(offsetIn(n->right)));
  if (arrays) becomeConstant(n, WDT_SIGNED);
  return true;
}

bool constantQuotient(ExprNode* n, Enclosing around) {
  if (!constantTree(n->left, around)) return false;
  // The left side is tested after its walk because the walk may have just turned a difference
  // within one array into a constant.
  if (!isConstantNode(n->left) || !isConstantNode(n->right)) return false;
  int32_t divisor = offsetIn(n->right);
  if (divisor == 0) return true;
  int32_t dividend = offsetIn(n->left);
  // The most negative value divided by -1 overflows in C++, so -1 is handled as an unsigned
  // negation, which wraps 0x80000000 to itself.
  setOffset(n, divisor == -1 ? 0u - uint32_t(dividend) : uint32_t(dividend / divisor));
  becomeConstant(n, n->value.type.wcodeType);
  return true;
}

bool constantSubscript(ExprNode* n, Enclosing around) {
  if (!constantTree(n->left, around) || !isConstantNode(n->right)) return false;
  const TypeDesc& element = n->value.type;
  // An element is read for its value unless its address is taken, it is a row of an array of
  // arrays, or it is a structure from which a member is selected.
  bool allowed = around.addresses > 0 || isArrayOfArrays(n->left->value.type) ||
                 (isStructOrUnionType(element) && around.members > 0);
  if (!allowed) return false;
  // In &a[1][2] with int a[3][4] and 4-byte ints, the inner subscript gives 1 * 16 = 16 and the
  // outer one 2 * 4 + 16 = 24.
  uint32_t scaled = uint32_t(typeSize(&element)) * bitsOf(n->right);
  setOffset(n, scaled + uint32_t(offsetIn(n->left)));
  return true;
}

// The offset of the member that a . or -> node selects, within its structure.
uint32_t selectedMemberOffset(const ExprNode* n, const TypeDesc& structure) {
  // The structure's layout is passed along because the same member can lie at different offsets
  // under different layouts. A node without a declaration counts as offset 0.
  return n->value.decl ? uint32_t(memberOffset(n->value.decl, layoutOf(structure))) : 0;
}

bool constantMember(ExprNode* n, Enclosing around) {
  // Raising the count lets the structure on the left pass, although its value alone would not be
  // constant. The test on the selected member below uses the outer count again.
  Enclosing inner = around;
  ++inner.members;
  if (!constantTree(n->left, inner) || !constantTree(n->right, inner)) return false;
  const TypeDesc& member = n->value.type;
  bool allowed = (isStructOrUnionType(member) && around.members > 0) ||
                 member.code == TC_ARRAY || around.addresses > 0;
  if (!allowed) return false;
  // Offsets add up through nested selections: in &s.in.x, with in at byte 4 of s and x at byte 8
  // of in, the node for x stands for 12.
  setOffset(n, uint32_t(offsetIn(n->left)) + selectedMemberOffset(n, n->left->value.type));
  return true;
}

bool isArrayOfStructures(const TypeDesc& t) {
  return t.code == TC_ARRAY && t.base && isStructOrUnionType(*t.base);
}

bool constantPointerMember(ExprNode* n, Enclosing around) {
  if (!constantTree(n->left, around) || !constantTree(n->right, around)) return false;
  // An array's name before -> is a constant address, while a pointer variable would have to be
  // read at run time, so the left side must be an array of structures.
  if (!isArrayOfStructures(n->left->value.type)) return false;
  if (n->value.type.code != TC_ARRAY && around.addresses == 0) return false;
  setOffset(n, uint32_t(offsetIn(n->left)) + selectedMemberOffset(n, *n->left->value.type.base));
  return true;
}

bool constantAddress(ExprNode* n, Enclosing around) {
  // The raised count is what allows the variables, elements and members below the &. The address
  // itself keeps the offset of its operand.
  Enclosing inner = around;
  ++inner.addresses;
  if (!constantTree(n->left, inner)) return false;
  setOffset(n, offsetIn(n->left));
  return true;
}

bool constantIndirection(ExprNode* n, Enclosing around) {
  if (!constantTree(n->left, around)) return false;
  const TypeDesc& operand = n->left->value.type;
  if (operand.code != TC_ARRAY) return false;
  // The first element starts where the array does, so the offset is unchanged. The element must be
  // a row, which is an array again, or have a member selected from it, as in (*a).m.
  if (around.members == 0 && !isArrayOfArrays(operand)) return false;
  setOffset(n, offsetIn(n->left));
  return true;
}

const ExprNode* throughConversion(const ExprNode* n) {
  return n->op == EOP_CONVERSION && n->left ? n->left : n;
}

bool constantCast(ExprNode* n, Enclosing around) {
  ExprNode* operand = n->right;
  if (!operand || !constantTree(operand, around)) return false;
  // An address cast to an arithmetic type is no constant. A conversion node carries the type
  // converted to, so the operand's own type is looked up below it.
  if (isArithmeticType(n->value.type) && !isArithmeticType(throughConversion(operand)->value.type))
    return false;
  setOffset(n, offsetIn(operand));
  return true;
}

bool constantConversion(ExprNode* n, Enclosing around) {
  if (!n->left || !constantTree(n->left, around)) return false;
  setOffset(n, offsetIn(n->left));
  return true;
}

bool constantTree(ExprNode* n, Enclosing around) {
  // Operators with a missing operand are refused through this test, so most of the cases can hand
  // their children down unchecked.
  if (!n) return false;
  switch (n->op) {
    case EOP_IDENTIFIER: return constantIdentifier(n, around);
    case EOP_CONSTANT:
    case EOP_STRING:
    case EOP_WIDE_STRING:
    case EOP_MEMBER_NAME:
    case EOP_TYPE_NAME:
    case EOP_NULL_POINTER:
    case EOP_POINTER_CONSTANT: return true;
    case EOP_ADD:
    case EOP_POINTER_ADD: return constantSum(n, around);
    case EOP_SUBTRACT:
    case EOP_POINTER_SUBTRACT: return constantDifference(n, around);
    case EOP_DIVIDE: return constantQuotient(n, around);
    case EOP_SUBSCRIPT: return constantSubscript(n, around);
    case EOP_MEMBER: return constantMember(n, around);
    case EOP_POINTER_MEMBER: return constantPointerMember(n, around);
    case EOP_ADDRESS: return constantAddress(n, around);
    case EOP_INDIRECTION: return constantIndirection(n, around);
    case EOP_CAST: return constantCast(n, around);
    case EOP_CONVERSION: return constantConversion(n, around);
    // Other operators make the tree non-constant. A product of two constants is no exception,
    // since foldMultiply has made it a constant node before it can be met in this walk.
    default: return false;
  }
}

}  // namespace

// ---- Binary folds ----------------------------------------------------------------

int foldAdd(ExprNode* node, ExprNode*, ExprNode*) {
  int errors = 0;
  if (!settleConstants(node, plusMatrix, errors)) return errors;
  if (isFloatingResult(node)) return foldFloating(node, EOP_ADD);
  const ExprNode* l = node->left;
  const ExprNode* r = node->right;
  uint32_t sum = bitsOf(l) + bitsOf(r);
  // Adding zero cannot overflow, so such sums are not checked. The sum is formed unsigned:
  // 2147483647 + 1 gives 0x80000000, from whose sign and those of the operands the overflow can be
  // told. The wrapped sum is stored even when an error is returned.
  if (inConstantContext() && bitsOf(l) && bitsOf(r))
    errors = checkConstOverflow(signedOf(l) >= 0, signedOf(r) >= 0, !isUnsignedResult(node),
                                node->value.type.sizeKind, int32_t(sum), foldPosition(node));
  becomeIntegerResult(node, sum);
  return errors;
}

int foldSubtract(ExprNode* node, ExprNode*, ExprNode*) {
  int errors = 0;
  if (!settleConstants(node, minusMatrix, errors)) return errors;
  if (isFloatingResult(node)) return foldFloating(node, EOP_SUBTRACT);
  const ExprNode* l = node->left;
  const ExprNode* r = node->right;
  uint32_t difference = bitsOf(l) - bitsOf(r);
  if (inConstantContext()) {
    if (isUnsignedResult(node)) {
      // Reported, but the wrapped difference stands and the expression stays sound.
      if (bitsOf(r) > bitsOf(l)) reportDiagnostic(msg::KJT0417, foldPosition(node), "", nullptr);
    } else if (bitsOf(l) && bitsOf(r)) {
      // The subtraction is checked as the addition of the negated right operand, hence the
      // reversed test of its sign. For 2147483647 - (-1) both terms count as non-negative while
      // the difference wraps to -2147483648.
      errors = checkConstOverflow(signedOf(l) >= 0, signedOf(r) < 0, true, node->value.type.sizeKind,
                                  int32_t(difference), foldPosition(node));
    }
  }
  becomeIntegerResult(node, difference);
  return errors;
}

int foldMultiply(ExprNode* node, ExprNode*, ExprNode*) {
  int errors = 0;
  if (!settleConstants(node, mulDivMatrix, errors)) return errors;
  if (isFloatingResult(node)) return foldFloating(node, EOP_MULTIPLY);
  const ExprNode* l = node->left;
  const ExprNode* r = node->right;
  bool isSigned = !isUnsignedResult(node);
  uint8_t sizeKind = node->value.type.sizeKind;
  // The check takes magnitudes, so -3 * 5 is passed as 3 and 5 along with the signedness.
  if (inConstantContext() && (sizeKind == SK_INT || sizeKind == SK_LONG))
    errors = checkConstMultiplyOverflow(magnitudeOf(l, isSigned), magnitudeOf(r, isSigned), isSigned,
                                        foldPosition(node));
  // After an overflow the node keeps the bits it had. Otherwise the low 32 bits of the unsigned
  // product are right for signed operands as well.
  becomeIntegerResult(node, errors ? bitsOf(node) : bitsOf(l) * bitsOf(r));
  return errors;
}

// Division by zero is caught before the fold; here it would give 0. The most negative
// value divided by -1 wraps to itself with the remainder 0.
int foldDivide(ExprNode* node, ExprNode*, ExprNode*) {
  int errors = 0;
  if (!settleConstants(node, mulDivMatrix, errors)) return errors;
  if (isFloatingResult(node)) return foldFloating(node, EOP_DIVIDE);
  uint32_t a = bitsOf(node->left);
  uint32_t b = bitsOf(node->right);
  // Signed division cuts toward zero: -7 / 2 gives -3.
  uint32_t quotient = 0;
  if (b == 0) quotient = 0;
  else if (isUnsignedResult(node)) quotient = a / b;
  else if (int32_t(b) == -1) quotient = 0u - a;
  else quotient = uint32_t(int32_t(a) / int32_t(b));
  becomeIntegerResult(node, quotient);
  return 0;
}

int foldRemainder(ExprNode* node, ExprNode*, ExprNode*) {
  int errors = 0;
  if (!settleConstants(node, integralMatrix, errors)) return errors;
  uint32_t a = bitsOf(node->left);
  uint32_t b = bitsOf(node->right);
  uint32_t remainder = 0;
  // The most negative value modulo -1 is undefined in C++ just like the division, and every
  // integer is a multiple of -1, so the answer is 0 without computing. Otherwise the sign follows
  // the left operand: -7 % 2 gives -1, which fits the quotient -3.
  if (b == 0 || (!isUnsignedResult(node) && int32_t(b) == -1)) remainder = 0;
  else if (isUnsignedResult(node)) remainder = a % b;
  else remainder = uint32_t(int32_t(a) % int32_t(b));
  becomeIntegerResult(node, remainder);
  return 0;
}

// A negative count shifts the other way: right by its magnitude, arithmetically for a
// signed left operand (by at most 31), logically for an unsigned one.
int foldShiftLeft(ExprNode* node, ExprNode*, ExprNode*) {
  int errors = 0;
  if (!settleConstants(node, integralMatrix, errors)) return errors;
  int64_t n = shiftCount(node->right);
  // 3 << 2 gives 12, and 16 << -2 shifts right by 2 and gives 4.
  uint32_t v = n >= 0 ? shiftedLeft(bitsOf(node->left), n) : shiftedRight(node->left, -n);
  becomeIntegerResult(node, v);
  return 0;
}

int foldShiftRight(ExprNode* node, ExprNode*, ExprNode*) {
  int errors = 0;
  if (!settleConstants(node, integralMatrix, errors)) return errors;
  int64_t n = shiftCount(node->right);
  // The mirror image of the left shift: 3 >> -2 gives 12. With a signed left operand -8 >> 1 gives
  // -4.
  uint32_t v = n < 0 ? shiftedLeft(bitsOf(node->left), -n) : shiftedRight(node->left, n);
  becomeIntegerResult(node, v);
  return 0;
}

int foldBitwise(ExprNode* node, ExprNode*, ExprNode*) {
  int errors = 0;
  uint8_t op = node->op;
  if (!settleConstants(node, integralMatrix, errors)) return errors;
  uint32_t a = bitsOf(node->left);
  uint32_t b = bitsOf(node->right);
  // The operator was read before settling, and whatever is neither and nor or is folded as
  // exclusive or.
  becomeIntegerResult(node, op == EOP_AND ? a & b : op == EOP_OR ? a | b : a ^ b);
  return 0;
}

// The caller supplies the matrix, so relational and equality operators can allow different operand
// types and still share this fold.
int foldCompare(ExprNode* node, ExprNode*, ExprNode*, const uint8_t* matrix) {
  int errors = 0;
  uint8_t op = node->op;
  if (!settleConstants(node, matrix, errors)) return errors;
  const ExprNode* l = node->left;
  const ExprNode* r = node->right;
  int order = 0;  // -1, 0, 1: left below, equal to, above right
  if (isFloatingType(l->value.type) || isFloatingType(r->value.type)) {
    long double a = floatingOf(l);
    long double b = floatingOf(r);
    order = a < b ? -1 : a > b ? 1 : 0;
    if (std::isnan(a) || std::isnan(b)) order = 2;  // unordered: only != holds
  } else if (isSignedNode(l) && isSignedNode(r)) {
    // The signed order holds only when both operands are signed. Otherwise the bits are compared,
    // so -1 is above 1u because it reads as 4294967295.
    order = signedOf(l) < signedOf(r) ? -1 : signedOf(l) > signedOf(r) ? 1 : 0;
  } else {
    order = bitsOf(l) < bitsOf(r) ? -1 : bitsOf(l) > bitsOf(r) ? 1 : 0;
  }
  bool holds = false;
  switch (op) {
    case EOP_GREATER: holds = order == 1; break;
    case EOP_LESS: holds = order == -1; break;
    case EOP_GREATER_EQUAL: holds = order == 1 || order == 0; break;
    case EOP_LESS_EQUAL: holds = order == -1 || order == 0; break;
    case EOP_EQUAL: holds = order == 0; break;
    default: holds = order != 0; break;
  }
  // The result is an int 1 or 0, whatever the common type of the operands was.
  becomeIntConstant(node, holds ? 1 : 0, false);
  return 0;
}

// ---- Unary folds -------------------------------------------------------------------

void promoteConstant(ExprNode* node, const ExprNode* operand) {
  node->value = operand->value;
  TypeDesc& t = node->value.type;
  if (t.code == TC_ENUM) {
    t = sharedTypes.signedInt;
  } else if (t.code == TC_INTEGER && t.sizeKind < SK_INT) {
    // An unsigned type narrower than int becomes signed int, which can hold all its values, unless
    // the option asks for its sign to be kept.
    bool keepsUnsigned = optionRecord.on(OPT_Sr) && isUnsignedType(t);
    t = keepsUnsigned ? sharedTypes.unsignedInt : sharedTypes.signedInt;
  }
}

int foldComplement(ExprNode* node, ExprNode* operand) {
  if (!isIntegralType(operand->value.type)) {
    reportWithType(msg::KJT0100, node, operand);
    return 1;
  }
  promoteConstant(node, operand);
  // The promotion comes first and decides the result: ~ of an unsigned char 0 is the int -1, not
  // 255.
  becomeIntegerResult(node, ~bitsOf(node));
  return 0;
}

int foldLogicalNot(ExprNode* node, ExprNode* operand) {
  if (!isArithmeticType(operand->value.type)) {
    reportWithType(msg::KJT0102, node, operand);
    return 1;
  }
  // Needs no promotion, since only the truth of the operand counts and the result is an int
  // anyway.
  becomeIntConstant(node, constantIsTrue(operand) ? 0 : 1, false);
  return 0;
}

int foldNegate(ExprNode* node, ExprNode* operand) {
  // Tested on the operand's own type, before the promotion can turn a narrow unsigned type into
  // signed int.
  if (checkEnabled(OPT_Kb) && isUnsignedType(operand->value.type))
    reportDiagnostic(msg::KJT0839, positionOf(node), "", nullptr);
  promoteConstant(node, operand);
  TypeDesc& t = node->value.type;
  if (!isFloatingType(t)) {
    // Negated unsigned so that the most negative int wraps to itself without undefined behaviour.
    becomeIntegerResult(node, 0u - bitsOf(node));
    return 0;
  }
  TokenValue& v = node->value.value;
  // Only the sign bit changes: the top bit of the last byte of the value's format
  // (4, 8 or the 10 bytes of the extended value), so that no other byte is touched.
  int signByte = t.sizeKind == SK_FLOAT ? 3 : t.sizeKind == SK_DOUBLE ? 7 : 9;
  // Flipping the bit also turns 0.0 into -0.0, which a subtraction from zero would not do, and it
  // leaves the digits of the value unrounded.
  v.bytes[signByte] ^= 0x80;
  becomeConstant(node, WDT_FLOATING);
  return 0;
}

int foldPlus(ExprNode* node, ExprNode* operand) {
  promoteConstant(node, operand);
  becomeConstant(node, node->value.type.wcodeType);
  return 0;
}

// ---- Conditions ------------------------------------------------------------------

bool constantIsTrue(const ExprNode* constant) {
  // -0.0 compares equal to zero and is false; a NaN differs from everything and is true.
  if (isFloatingType(constant->value.type)) return floatingOf(constant) != 0.0L;
  return bitsOf(constant) != 0;
}

ExprNode* makeNotZeroTest(ExprNode* node) {
  ExprNode* test = newNodeAt(EOP_NOT_EQUAL, node);
  // Read before the node is promoted and placed under the test, so that the new root still tells
  // of side effects below it.
  uint8_t sideEffect = node->value.flags & EF_SIDE_EFFECT;
  ExprNode* operand = promoteOperand(node);
  ExprNode* zero = newNodeAt(EOP_CONSTANT, node);
  becomeIntConstant(zero, 0, false);
  test->left = operand;
  test->right = zero;
  operand->parent = zero->parent = test;
  test->wcodeOp = OP_NEQ;
  // Brings the operand and the int 0 to a common type, so a floating or pointer condition is
  // compared with a zero that suits it. The result type is set to int only afterwards; a null
  // return means that the operand cannot be a condition.
  int errors = binaryOperands(test, operand, zero, equalityMatrix, 5, conversionTable);
  if (errors) return nullptr;
  test->value.type = sharedTypes.signedInt;
  test->value.flags = uint8_t(EF_TRUTH_VALUE | sideEffect);
  test->visited = 1;
  return test;
}

int makeConditionTest(ExprNode** root) {
  // The warning has to come before the test is built, because the root is then a comparison and no
  // longer the constant. If building fails, the caller's root pointer is left as it was.
  warnAboutConstantCondition(*root);
  ExprNode* test = makeNotZeroTest(*root);
  if (!test) return 1;
  *root = test;
  return 0;
}

void checkConstantComparison(ExprNode* node, ExprNode* left, ExprNode* right) {
  // Operands with different type codes are not compared, and the next test passes only pairs with
  // exactly one constant: two constants are folded elsewhere, and two variables tell nothing.
  if (!checkEnabled(OPT_Kb) || left->value.type.code != right->value.type.code) return;
  if (isConstantNode(left) == isConstantNode(right)) return;
  bool constantOnLeft = isConstantNode(left);
  const ExprNode* constant = constantOnLeft ? left : right;
  const ExprNode* other = constantOnLeft ? right : left;
  // From this point the constant is treated as the right operand, so 0 <= x is checked as x >= 0.
  uint8_t op = constantOnLeft ? mirroredComparison(node->op) : node->op;
  if (isIntegralType(constant->value.type)) {
    checkIntegralComparison(node, op, constant, other);
  } else if (isFloatingType(constant->value.type)) {
    long double value = floatingOf(constant);
    if (value != 0.0L && floatRangeCheck(other->value.type, value) != 0)
      reportDiagnostic(msg::KJT0838, positionOf(constant), "", nullptr);
  }
}

// Starts with no & and no . around the root, so a plain variable is refused while an array name
// passes. A successful walk leaves the offsets in the tree.
bool isConstantExpr(ExprNode* node) { return constantTree(node, Enclosing{}); }
