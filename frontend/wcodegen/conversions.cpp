/*
 * Applies the C operand conversions to expression trees, both in ordinary checking and in constant
 * folding. The caller passes a matrix, the classes of the two operands pick a slot number from it,
 * and the slot picks a handler from conversionTable or foldConversionTable, which their init
 * functions must have filled before. A handler gets the consumer, the operand that sets the type
 * and the operand to convert, and returns the node that takes the latter's place. Failures are
 * counted through the errors argument, and conversionState notes that a seg16 pointer was
 * converted.
 */
#include "wcodegen/conversions.h"

#include <cfloat>
#include <cmath>

#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "base/options.h"
#include "model/declarations.h"
#include "model/function_definitions.h"
#include "wcode_format.h"
#include "wcodegen/operator_support.h"

// Indexed by the slot numbers that stand in the matrices below. A slot that conversionSlotTable
// does not list stays null, so a matrix may name only listed slots.
ConversionHandler conversionTable[conversionSlots];
ConversionHandler foldConversionTable[conversionSlots];
ConversionState conversionState;

// Rows: the left operand's class (0 none, 1 integer, 2 floating, 3 pointer, 4 other).
const uint8_t plusMatrix[25] = {0, 0, 0, 0, 0, 0, 3, 4, 26, 1, 0, 4, 6, 1, 1, 0, 26, 1, 28, 1, 0, 1, 1, 1, 1};
// Subtraction is not symmetric: pointer minus integer is slot 29, integer minus pointer is refused
// in slot 1, and two pointers go to slot 30.
const uint8_t minusMatrix[25] = {0, 0, 0, 0, 0, 0, 3, 4, 1, 1, 0, 4, 6, 1, 1, 0, 29, 1, 30, 1, 0, 1, 1, 1, 1};
// A pointer with an integer (slot 7) or with another pointer (slot 8) gets the message for pointer
// operands; a pointer with a floating value gets the general refusal of slot 1.
const uint8_t mulDivMatrix[25] = {0, 0, 0, 0, 0, 0, 3, 4, 7, 1, 0, 4, 6, 1, 1, 0, 7, 1, 8, 1, 0, 1, 1, 1, 1};
// Equals mulDivMatrix except for floating operands: where that one converts in slots 4 and 6, this
// one holds the refusal slot 1.
const uint8_t integralMatrix[25] = {0, 0, 0, 0, 0, 0, 3, 1, 7, 1, 0, 1, 1, 1, 1, 0, 7, 1, 8, 1, 0, 1, 1, 1, 1};
// A cell is found at left class times 5 plus right class: a pointer against an integer is cell 3 *
// 5 + 1 = 16, which holds slot 36.
const uint8_t equalityMatrix[25] = {0, 0,  0,  0,  0, 0, 32, 33, 36, 1, 0, 33, 34,
                                    2, 1,  0,  36, 2, 37, 1, 0,  1,  1, 1, 1};
// Unlike equality, an integer against a pointer is refused here in slot 2, and that handler makes
// no exception for a null pointer constant.
const uint8_t relationalMatrix[25] = {0, 0, 0, 0, 0, 0, 32, 33, 2,  1, 0, 33, 34,
                                      2, 1, 0, 2, 2, 35, 1, 0,  1,  1, 1, 1};

// Rows: the target's class (0 none, 1 error, 2 integer, 3 floating, 4 pointer,
// 5 structure, 6 union, 7 other); columns: the source's. A floating value and a
// pointer are never assigned to each other: refused as their casts are (slot 38).
const uint8_t assignMatrix[64] = {
    11, 11, 11, 11, 11, 11, 11, 24,  //
    11, 12, 12, 12, 12, 12, 12, 24,  //
    11, 12, 13, 14, 36, 20, 22, 24,  //
    11, 12, 15, 16, 38, 20, 22, 24,  //
    11, 12, 36, 38, 18, 19, 19, 24,  //
    11, 12, 20, 20, 20, 21, 20, 24,  //
    11, 12, 22, 22, 22, 22, 23, 24,  //
    11, 24, 24, 24, 24, 24, 24, 24,
};
// Differs from assignMatrix in two cells: integer to pointer and pointer to integer are plain
// conversions in slot 17 instead of the checked mix in slot 36.
const uint8_t castMatrix[64] = {
    11, 11, 11, 11, 11, 11, 11, 24,  //
    11, 12, 12, 12, 12, 12, 12, 24,  //
    11, 12, 13, 14, 17, 20, 22, 24,  //
    11, 12, 15, 16, 38, 20, 22, 24,  //
    11, 12, 17, 38, 18, 19, 19, 24,  //
    11, 12, 20, 20, 20, 21, 20, 24,  //
    11, 12, 22, 22, 22, 22, 23, 24,  //
    11, 24, 24, 24, 24, 24, 24, 24,
};

namespace {

// ---- Type facts ------------------------------------------------------------------

bool sameArithmeticKind(const TypeDesc& a, const TypeDesc& b) {
  // Compares the size kind and not the size, so int and long count as different although both take
  // four bytes.
  return a.code == b.code && a.sizeKind == b.sizeKind && a.sign == b.sign;
}
// The pointee of a pointer, the element of an array; null for anything else.
TypeDesc* pointeeOf(const TypeDesc& t) {
  return t.code == TC_POINTER || t.code == TC_ARRAY ? t.base : nullptr;
}
bool pointsTo(const TypeDesc& t, int16_t code) {
  const TypeDesc* p = pointeeOf(t);
  return p && p->code == code;
}
bool pointsToFunction(const TypeDesc& t) { return t.code == TC_POINTER && pointsTo(t, TC_FUNCTION); }
bool atMigrationLevel() { return optionRecord.byte(OB_LANGUAGE_LEVEL) == LANG_MIG; }

// The value stored into a bit-field: an int of the field's signedness.
TypeDesc bitFieldValueType(const TypeDesc& field) { return integerType(SK_INT, field.sign); }

// ---- Nodes -----------------------------------------------------------------------

void replaceOperandLink(ExprNode* node, const ExprNode* old, ExprNode* replacement) {
  if (!node) return;
  // Finds the link by node address, so it has to run while the consumer still points to the old
  // operand. Without a match nothing changes.
  if (node->left == old) node->left = replacement;
  else if (node->right == old) node->right = replacement;
}

ExprNode* newIntConstantAt(const ExprNode* place, int32_t value) {
  ExprNode* c = newNodeAt(EOP_CONSTANT, place);
  c->value.type = sharedTypes.signedInt;
  c->value.value.integer = value;
  return c;
}

// ---- Messages --------------------------------------------------------------------

// The consumer's position; the operand's when there is no consumer.
SourcePosition placeOf(const ExprNode* consumer, const ExprNode* operand) {
  return positionOf(consumer ? consumer : operand);
}
void report(const msg::MessageId& id, const ExprNode* consumer, const ExprNode* operand,
            const char* insert = "") {
  reportDiagnostic(id, placeOf(consumer, operand), insert, nullptr);
}
void showType(const msg::MessageId& id, const ExprNode* operand) { showOperandType(operand, id); }
void showBothTypes(const ExprNode* target, const ExprNode* operand) {
  showType(msg::KJT0140, target);
  showType(msg::KJT0140, operand);
}
// Hands the operand back unchanged so that the tree stays whole; the raised error count is what
// tells the caller of the refusal.
ExprNode* refuse(const msg::MessageId& id, ExprNode* consumer, ExprNode* target, ExprNode* operand,
                 int* errors) {
  report(id, consumer, operand);
  showBothTypes(target, operand);
  ++*errors;
  return operand;
}

bool isReturnStore(const ExprNode* consumer) { return consumer && consumer->op == EOP_RETURN_STORE; }
bool isArgument(const ExprNode* consumer) { return consumer && consumer->op == EOP_ARGUMENT; }

// An argument shows the parameter's type and the argument's; other consumers show the
// two operand types.
void showTypesForConsumer(const ExprNode* consumer, const ExprNode* target, const ExprNode* operand) {
  if (isArgument(consumer)) {
    showType(msg::KJT0141, target);
    showType(msg::KJT0147, operand);
  } else {
    showBothTypes(target, operand);
  }
}

// The warnings that stand for a mismatch at the migration language level.
void warnMigrationMismatch(const msg::MessageId& otherwise, const ExprNode* consumer,
                           const ExprNode* target, const ExprNode* operand) {
  // A return store names the function in its message and shows no types; the other two cases show
  // both.
  if (isReturnStore(consumer)) {
    report(msg::KJT0646, consumer, operand, currentFunctionName());
  } else if (isArgument(consumer)) {
    report(msg::KJT0647, consumer, operand);
    showTypesForConsumer(consumer, target, operand);
  } else {
    report(otherwise, consumer, operand);
    showBothTypes(target, operand);
  }
}

// ---- Precision loss --------------------------------------------------------------

bool checksPrecisionLoss(const ExprNode* consumer) {
  // A promotion passes no consumer and therefore never warns. Among consumers, only those that
  // store, pass or return a value are checked.
  if (!consumer || !checkEnabled(OPT_Ka)) return false;
  return consumer->op == EOP_ASSIGN || consumer->op == EOP_ARGUMENT || consumer->op == EOP_RETURN_STORE;
}

bool integralLoss(const TypeDesc& to, const TypeDesc& from) {
  // Pairs of floating types come here too and are decided by this line alone: double to float
  // loses, float to double does not.
  if (to.size < from.size) return true;
  if (!isIntegralType(to)) return false;
  // A signed value may be negative, so an unsigned target of whatever size counts as a loss.
  if (isUnsignedType(to) && from.sign == SIGN_SIGNED) return true;
  // At equal size the upper half of the unsigned range does not fit. Unsigned short to int passes,
  // because the size grows.
  return to.sign == SIGN_SIGNED && isUnsignedType(from) && to.size == from.size;
}

// A float holds every integer from -16777215 to 8388608 exactly.
bool floatLoses(const ExprNode* operand) {
  // The value is unknown before run time, so a loss is assumed.
  if (!isConstantNode(operand)) return true;
  int32_t v = operand->value.value.integer;
  return v < -16777215 || v > 8388608;
}

bool precisionLossNoted(const ExprNode* consumer, const TypeDesc& to, const ExprNode* operand) {
  const TypeDesc& from = operand->value.type;
  if (!checksPrecisionLoss(consumer) || !isArithmeticType(to) || isBitFieldType(to) || isBitFieldType(from))
    return false;
  // An enumeration and an integer have different type codes, so equal codes alone would miss that
  // pair.
  if (to.code == from.code || (isIntegralType(to) && isIntegralType(from))) return integralLoss(to, from);
  if (isIntegralType(to) && isFloatingType(from)) return true;
  // A two-byte integer fits the 24 significant bits of a float, and a double holds every four-byte
  // one, so only four bytes into a float need the closer look.
  if (isFloatingType(to) && to.sizeKind == SK_FLOAT && isIntegralType(from) && from.size == 4)
    return floatLoses(operand);
  return false;
}

void reportPrecisionLoss(const ExprNode* consumer, const ExprNode* target, const ExprNode* operand) {
  report(msg::KJT0817, consumer, operand);
  if (isArgument(consumer)) {
    showType(msg::KJT0141, target);
    showType(msg::KJT0147, operand);
  } else if (isReturnStore(consumer)) {
    showType(msg::KJT0146, target);
    showType(msg::KJT0148, operand);
  } else {
    showBothTypes(target, operand);
  }
}

// ---- Constant values -------------------------------------------------------------

long double extendedValueOf(const ExprNode* c) {
  const TypeDesc& t = c->value.type;
  const TokenValue& v = c->value.value;
  if (isFloatingType(t)) return floatingValue(v, t.sizeKind);
  // Unsigned and pointer patterns widen without a sign: 0xFFFFFFFF gives 4294967295, where a
  // signed int gives -1.
  if (isUnsignedType(t) || t.code == TC_POINTER) return uint32_t(v.integer);
  return v.integer;
}


// Truncated toward zero as the x87 stores an integer; a value beyond the 32-bit range
// of the target (and a NaN) gives the integer indefinite. An unsigned target takes the
// low 32 bits of the 64-bit result, so a negative value wraps.
constexpr int32_t integerIndefinite = INT32_MIN;
int32_t truncatedInteger(long double x, bool unsignedTarget) {
  long double t = std::trunc(x);
  long double high = unsignedTarget ? 4294967296.0L : 2147483648.0L;
  // The range test is written as a negation because a NaN fails both comparisons and must end up
  // here as well. 3e9 is out of range for a signed target but stays valid for an unsigned one.
  if (!(t >= -2147483648.0L && t < high)) return integerIndefinite;
  // The detour over 64 bits keeps the conversion defined for both signs: -1.0 becomes 0xFFFFFFFF,
  // and 3e9 keeps its pattern for an unsigned target.
  return int32_t(uint32_t(int64_t(t)));
}


}  // namespace

// Returns a non-seg16 operand as it is. Otherwise a conversion to the plain pointer type is made
// and put in the operand's place in the consumer. With a null consumer no link is changed, and the
// caller must store the result itself.
ExprNode* flatPointer(ExprNode* consumer, ExprNode* operand) {
  if (!isSeg16Type(operand->value.type)) return operand;
  TypeDesc flat = operand->value.type;
  flat.qualifiers &= uint8_t(~bothNibbles(Q_SEG16));
  flat.wcodeType = WDT_POINTER;
  ExprNode* conversion = newConversionNode(operand, flat);
  replaceOperandLink(consumer, operand, conversion);
  conversionState.seg16ConversionUsed = true;
  return conversion;
}


// Keeps the low bits and extends them again by the target's signedness: 200 becomes -56 as a
// signed char and stays 200 as an unsigned one. Int and long pass through.
int32_t narrowedInteger(int32_t v, const TypeDesc& to) {
  bool isSigned = !isUnsignedType(to);
  if (to.sizeKind == SK_CHAR) return isSigned ? int32_t(int8_t(uint8_t(v))) : int32_t(uint8_t(v));
  if (to.sizeKind == SK_SHORT) return isSigned ? int32_t(int16_t(uint16_t(v))) : int32_t(uint16_t(v));
  return v;
}

TokenValue convertedConstant(const ExprNode* c, const TypeDesc& to) {
  TokenValue v{};
  const TypeDesc& from = c->value.type;
  if (isFloatingType(to)) {
    long double x = extendedValueOf(c);
    // A value outside the target's range is replaced before it is stored: 1e300 for a float gives
    // check 2 and becomes infinity, 1e-60 gives check 1 and becomes zero.
    if (int check = floatRangeCheck(to, x)) x = floatRangeReplacement(check);
    storeFloatingValue(v, to.sizeKind, x);
    return v;
  }
  // A floating source is narrowed in two steps, first to 32 bits and then to the target's size:
  // 300.7 gives 300, which a char cuts to 44. A pointer target takes the unsigned range.
  int32_t pattern = isFloatingType(from) ? truncatedInteger(extendedValueOf(c), isUnsignedType(to) || to.code == TC_POINTER)
                                     : c->value.value.integer;
  v.integer = narrowedInteger(pattern, to);
  return v;
}

namespace {

TypeDesc constantTypeOf(const TypeDesc& to) {
  TypeDesc t = to;
  // The result of a conversion is a value and can no longer be assigned to.
  t.flags &= uint8_t(~TF_LVALUE);
  return t;
}

// The type of a value of the type: an array stands for a pointer to its first element
// and a function for a pointer to it, so that a constant compared with them is a pointer.
TypeDesc operandTypeOf(const TypeDesc& t) {
  if (t.code == TC_ARRAY && t.base) return pointerTypeTo(t.base);
  if (t.code == TC_FUNCTION) return pointerTypeTo(&t);
  return constantTypeOf(t);
}

// ---- Handlers --------------------------------------------------------------------

ExprNode* refuseSilently(ExprNode*, ExprNode*, ExprNode* operand, int* errors) {
  // Serves the slots where an operand has no usable type. The count makes the consumer fail, but
  // no message is given here.
  ++*errors;
  return operand;
}

ExprNode* refuseOperandTypes(ExprNode* consumer, ExprNode* target, ExprNode* operand, int* errors) {
  return refuse(msg::KJT0117, consumer, target, operand, errors);
}

ExprNode* refusePointerWithArithmetic(ExprNode* consumer, ExprNode* target, ExprNode* operand, int* errors) {
  // The pointer can be on either side. What it points to chooses the message: void and incomplete
  // tags have their own, and the rest get the general one with both types shown.
  const TypeDesc& pointer = isPointerLike(target->value.type) ? target->value.type : operand->value.type;
  const TypeDesc* pointee = pointeeOf(pointer);
  if (pointee && pointee->code == TC_VOID) {
    report(msg::KJT0119, consumer, operand);
  } else if (pointee && isIncompleteTag(*pointee)) {
    report(msg::KJT0130, consumer, operand);
  } else {
    return refuse(msg::KJT0117, consumer, target, operand, errors);
  }
  ++*errors;
  return operand;
}

ExprNode* refusePointerOperand(ExprNode* consumer, ExprNode* target, ExprNode* operand, int* errors) {
  return refuse(msg::KJT0122, consumer, target, operand, errors);
}

ExprNode* checkSameTag(ExprNode* consumer, ExprNode* target, ExprNode* operand, int* errors) {
  // Structures and unions match by the identity of their tag, not by their members. A match needs
  // no conversion, so the operand is used as it is.
  if (target->value.type.tag == operand->value.type.tag) return operand;
  report(msg::KJT0115, consumer, operand);
  ++*errors;
  return operand;
}

ExprNode* refusePointerSum(ExprNode* consumer, ExprNode*, ExprNode* operand, int* errors) {
  report(msg::KJT0128, consumer, operand);
  ++*errors;
  return operand;
}

ExprNode* refuseFloatingPointerMix(ExprNode* consumer, ExprNode*, ExprNode* operand, int* errors) {
  report(msg::KJT0082, consumer, operand);
  // With an error type the operand falls into the error classes of operandClass5 and
  // operandClass8, so a later lookup no longer treats it as a pointer or floating value.
  operand->value.type.code = TC_ERROR;
  ++*errors;
  return operand;
}

// Integer pairs of a fold: the common type is int-sized, unsigned when either is.
ExprNode* foldIntegerPair(ExprNode*, ExprNode* target, ExprNode* operand, int*) {
  // The common type is written into the target, while the operand keeps its 32-bit pattern, which
  // is already right. For -1 and 1u the target turns unsigned, and the pattern of -1 then counts
  // as 4294967295. A long also becomes int kind, as both take four bytes. Whoever needs the common
  // type must read it from the target after this call.
  TypeDesc& t = target->value.type;
  uint8_t sign = isUnsignedType(t) || isUnsignedType(operand->value.type) ? SIGN_UNSIGNED : SIGN_SIGNED;
  t.sizeKind = SK_INT;
  t.size = 4;
  t.sign = sign;
  t.wcodeType = sign == SIGN_UNSIGNED ? WDT_UNSIGNED : WDT_SIGNED;
  return operand;
}

// The integer cut to 24 significant bits, so that its conversion to float truncates.
int32_t cutToFloatPrecision(int32_t v, bool isUnsignedValue) {
  // For a negative value the exclusive-or gives its complement, so the highest bit is found
  // without the run of sign bits: -16777216 gives 16777215, whose top bit is 23, and nothing is
  // cut.
  uint32_t magnitudeBits = isUnsignedValue ? uint32_t(v) : uint32_t(v ^ (v >> 31));
  // The result of __builtin_clz is undefined for zero, hence the test.
  int highest = magnitudeBits ? 31 - __builtin_clz(magnitudeBits) : 0;
  // Bits 23 to 0 fill a float's precision, and anything above that many is cut from the bottom.
  // 16777219 has top bit 24, so one bit goes and 16777218 is left; rounding to nearest would give
  // 16777220.
  int cut = highest > 23 ? highest - 23 : 0;
  if (isUnsignedValue) return int32_t((uint32_t(v) >> cut) << cut);
  // The right shift works on the signed value to keep the sign; the left shift works on the
  // unsigned pattern, as shifting a negative value left was undefined before C++20.
  return int32_t(uint32_t(v >> cut) << cut);
}

ExprNode* foldIntToFloat(ExprNode*, ExprNode* target, ExprNode* operand, int*) {
  const TypeDesc& to = target->value.type;
  bool isUnsignedValue = isUnsignedType(operand->value.type);
  int32_t v = operand->value.value.integer;
  // Double and long double hold every 32-bit integer exactly, so only a float target needs the
  // cut.
  if (to.sizeKind == SK_FLOAT) v = cutToFloatPrecision(v, isUnsignedValue);
  long double x = isUnsignedValue ? (long double)uint32_t(v) : (long double)v;
  storeFloatingValue(operand->value.value, to.sizeKind, x);
  operand->value.type = floatingType(to.sizeKind);
  return operand;
}

ExprNode* foldFloatWiden(ExprNode*, ExprNode* target, ExprNode* operand, int*) {
  uint8_t wider = target->value.type.sizeKind;
  // This handler only widens. An operand that is already as wide as the target, or wider, is
  // returned untouched.
  if (operand->value.type.sizeKind >= wider) return operand;
  storeFloatingValue(operand->value.value, wider, extendedValueOf(operand));
  operand->value.type = floatingType(wider);
  return operand;
}

// ---- Pointer checks --------------------------------------------------------------

bool functionTypesDiffer(TypeDesc* a, TypeDesc* b) { return !compatibleTypes(a, b, QM_EXACT, true); }

// The pointer-to-function results of two function types, when both have one.
bool resultsArePointersToDifferentFunctions(TypeDesc* f1, TypeDesc* f2) {
  TypeDesc* r1 = f1 ? f1->base : nullptr;
  TypeDesc* r2 = f2 ? f2->base : nullptr;
  if (!r1 || !r2 || !pointsToFunction(*r1) || !pointsToFunction(*r2)) return false;
  return functionTypesDiffer(r1->base, r2->base);
}

// Pointees that do not agree: an error, or a warning at the migration level.
void reportPointeeMismatch(ExprNode* consumer, ExprNode* target, ExprNode* operand, int* errors) {
  const TypeDesc& to = target->value.type;
  const TypeDesc& from = operand->value.type;
  // A mismatch that involves a function stays an error at every language level. For other pointees
  // the migration level only warns, which leaves the error count alone and lets the caller go on.
  if (!atMigrationLevel() || pointsTo(to, TC_FUNCTION) || pointsTo(from, TC_FUNCTION)) {
    refuse(msg::KJT0127, consumer, target, operand, errors);
    return;
  }
  warnMigrationMismatch(msg::KJT0648, consumer, target, operand);
}

bool pointerPair(const TypeDesc& a, const TypeDesc& b) {
  // An array stands in for a pointer here, but one side must be a real pointer, so two arrays do
  // not form a pair. Functions are handled on separate paths.
  return isPointerLike(a) && isPointerLike(b) && a.code != TC_FUNCTION && b.code != TC_FUNCTION &&
         (a.code == TC_POINTER || b.code == TC_POINTER);
}

// Checks a pointer pair of an assignment or cast; returns false when it refused it.
bool pointerAssignmentAllowed(ExprNode* consumer, ExprNode* target, ExprNode* operand, int* errors) {
  TypeDesc& to = target->value.type;
  TypeDesc& from = operand->value.type;
  bool nullSource = isNullPointerConstant(operand);
  // The count may already be above zero on entry, so a refusal is recognised by a change and not
  // by the value itself.
  int before = *errors;
  if (pointerPair(to, from)) {
    // The pointees need not agree for a null pointer constant, when either side points to void, or
    // in a cast. The function tests further down still apply to a cast.
    if (!nullSource && !pointsTo(to, TC_VOID) && !pointsTo(from, TC_VOID) &&
        !compatibleTypes(to.base, from.base, QM_ASSIGN, true) && !(consumer && consumer->op == EOP_CAST))
      reportPointeeMismatch(consumer, target, operand, errors);
  } else if (to.code == TC_POINTER && from.code == TC_FUNCTION) {
    // A function given to a pointer passes up to three tests, from general compatibility to an
    // exact match to the functions its result points to. The chain ends at the first failure, so
    // there is one message at most.
    if (!compatibleTypes(to.base, &from, 2, true)) {
      refuse(msg::KJT0227, consumer, target, operand, errors);
    } else if (pointsTo(to, TC_FUNCTION) && functionTypesDiffer(to.base, &from)) {
      report(msg::KJT0226, consumer, operand);
      ++*errors;
    } else if (resultsArePointersToDifferentFunctions(to.base, &from)) {
      refuse(msg::KJT0227, consumer, target, operand, errors);
    }
  }
  // A mismatch that only caused a warning has not changed the count and goes on to the function
  // tests below.
  if (*errors != before) return false;
  if (pointsToFunction(to) && pointsToFunction(from) && functionTypesDiffer(to.base, from.base)) {
    report(msg::KJT0226, consumer, operand);
    ++*errors;
    return false;
  }
  // A void pointer and a function do not mix in either direction. Only a null pointer constant is
  // let through.
  bool voidAgainstFunction = (pointsTo(to, TC_VOID) && (from.code == TC_FUNCTION || pointsToFunction(from))) ||
                             (pointsTo(from, TC_VOID) && (to.code == TC_FUNCTION || pointsToFunction(to)));
  if (voidAgainstFunction && !nullSource) {
    report(msg::KJT0097, consumer, operand);
    showTypesForConsumer(consumer, target, operand);
    ++*errors;
    return false;
  }
  return true;
}

ExprNode* checkPointerAssignment(ExprNode* consumer, ExprNode* target, ExprNode* operand, int* errors) {
  if (!pointerAssignmentAllowed(consumer, target, operand, errors)) return operand;
  const TypeDesc& to = target->value.type;
  // Only a change between seg16 and flat needs a conversion node. Other accepted pairs keep their
  // operand, and the assignment takes its type from the target anyway.
  if (isSeg16Type(to) == isSeg16Type(operand->value.type)) return operand;
  TypeDesc converted = constantTypeOf(to);
  converted.wcodeType = isSeg16Type(to) ? WDT_FAR_POINTER : WDT_POINTER;
  conversionState.seg16ConversionUsed = true;
  return newConversionNode(operand, converted);
}

// Turns an index into a byte offset. A constant is multiplied in place, modulo 2 to the 32nd, so
// index 3 over 8-byte elements becomes 24. Another index gets a multiply node whose left side is
// the promoted integer and whose right side is the size.
ExprNode* scaledInteger(ExprNode* consumer, ExprNode* integer, int32_t size) {
  ExprNode* promoted = promoteOperand(integer);
  if (isConstantNode(promoted)) {
    promoted->value.value.integer = int32_t(uint32_t(promoted->value.value.integer) * uint32_t(size));
    return promoted;
  }
  ExprNode* product = newNodeAt(EOP_MULTIPLY, promoted);
  product->parent = consumer;
  product->left = promoted;
  product->right = newIntConstantAt(promoted, size);
  promoted->parent = product->right->parent = product;
  product->value.type = constantTypeOf(promoted->value.type);
  // The product has to show that its index has a side effect, as users of the tree see only the
  // upper node's flags.
  product->value.flags = promoted->value.flags & EF_SIDE_EFFECT;
  product->wcodeOp = OP_MPY;
  return product;
}

ExprNode* checkPointerArithmetic(ExprNode* consumer, ExprNode* target, ExprNode* operand, int* errors) {
  // The target is the pointer on whichever side it was written, because binaryOperands passes the
  // operand of the higher class as target: 3 + p arrives like p + 3.
  const TypeDesc& pointer = target->value.type;
  const TypeDesc* pointee = pointeeOf(pointer);
  if (pointer.code == TC_FUNCTION || (pointee && pointee->code == TC_VOID)) {
    report(msg::KJT0117, consumer, operand);
    showType(msg::KJT0140, operand);
  } else if (pointee && pointee->code == TC_FUNCTION) {
    report(msg::KJT0168, consumer, operand);
  } else if (pointee && isIncompleteTag(*pointee)) {
    report(msg::KJT0130, consumer, operand);
  } else {
    // Without a consumer there is no operator node to change, so the integer is returned unscaled.
    // The same happens when errors were counted before.
    if (*errors || !consumer) return operand;
    // The operator changes together with the scaling: p + 3 over 4-byte elements becomes a pointer
    // add of p and 12.
    consumer->op = consumer->op == EOP_SUBTRACT ? EOP_POINTER_SUBTRACT : EOP_POINTER_ADD;
    // This may replace the pointer inside the consumer, so the caller must afterwards read it from
    // the node and not from its own variable.
    flatPointer(consumer, target);
    return scaledInteger(consumer, operand, pointee ? typeSize(pointee) : 1);
  }
  ++*errors;
  return operand;
}

void checkPointerComparison(ExprNode* consumer, ExprNode* target, ExprNode* operand, int* errors,
                            bool equality) {
  TypeDesc& a = target->value.type;
  TypeDesc& b = operand->value.type;
  if (pointerPair(a, b)) {
    // Null pointer constants and void pointers are excused for equality only; an ordering needs
    // compatible pointees in every case.
    bool exempt = equality && (isNullPointerConstant(target) || isNullPointerConstant(operand) ||
                               pointsTo(a, TC_VOID) || pointsTo(b, TC_VOID));
    if (!exempt && !compatibleTypes(a.base, b.base, 2, false)) {
      if (atMigrationLevel()) warnMigrationMismatch(msg::KJT0648, consumer, target, operand);
      else refuse(msg::KJT0127, consumer, target, operand, errors);
    }
    return;
  }
  // What is left here is a function on some side or a pair of arrays, and an ordering of those
  // gets no further check.
  if (!equality) return;
  bool functionSide = a.code == TC_FUNCTION || b.code == TC_FUNCTION;
  // If neither side is a real pointer, this names the right-hand type, and the test of its code
  // below keeps the first branch from using it as one.
  TypeDesc& pointer = a.code == TC_POINTER ? a : b;
  TypeDesc& other = a.code == TC_POINTER ? b : a;
  ExprNode* pointerNode = a.code == TC_POINTER ? target : operand;
  // A function must be compatible with what the pointer points to. Void is left to the second
  // branch, which refuses it unless the pointer is a null constant.
  if (functionSide && pointer.code == TC_POINTER && pointer.base && pointer.base->code != TC_VOID &&
      !compatibleTypes(pointer.base, &other, 2, false)) {
    refuse(msg::KJT0127, consumer, target, operand, errors);
  } else if (pointsTo(pointer, TC_VOID) && !isNullPointerConstant(pointerNode) &&
             (other.code == TC_FUNCTION || pointsToFunction(other))) {
    report(msg::KJT0098, consumer, operand);
    ++*errors;
  }
}

ExprNode* comparedPointers(ExprNode* consumer, ExprNode* target, ExprNode* operand, int* errors,
                           bool equality) {
  int before = *errors;
  checkPointerComparison(consumer, target, operand, errors, equality);
  // Only a refusal ends the work. A pair that was merely warned about still has to be converted.
  if (*errors != before) return operand;
  flatPointer(consumer, target);
  // The target was replaced through the consumer's link, while the operand goes back to the
  // caller, which stores it. Hence the null consumer here.
  return flatPointer(nullptr, operand);
}

ExprNode* checkPointerEquality(ExprNode* consumer, ExprNode* target, ExprNode* operand, int* errors) {
  return comparedPointers(consumer, target, operand, errors, true);
}
ExprNode* checkPointerRelation(ExprNode* consumer, ExprNode* target, ExprNode* operand, int* errors) {
  return comparedPointers(consumer, target, operand, errors, false);
}

ExprNode* checkIntPointerMix(ExprNode* consumer, ExprNode* target, ExprNode* operand, int* errors) {
  const TypeDesc& to = target->value.type;
  // A null pointer constant against a pointer is accepted, as in p = 0 or p == 0. Another integer
  // against a pointer, or a pointer given to an integer, is a mismatch.
  bool mismatch = (isPointerLike(to) && !isNullPointerConstant(operand)) || isPointerLike(operand->value.type);
  if (mismatch) {
    if (!atMigrationLevel()) return refuse(msg::KJT0117, consumer, target, operand, errors);
    warnMigrationMismatch(msg::KJT0645, consumer, target, operand);
  }
  // Even the accepted null constant is wrapped, so that both sides have a pointer type. An array
  // as target gives a pointer to its element.
  return newConversionNode(operand, operandTypeOf(to));
}

// ---- The slot table --------------------------------------------------------------

struct ConversionSlot {
  uint8_t slot;
  ConversionHandler check;  // conversionTable
  ConversionHandler fold;   // foldConversionTable; null: never reached while folding
};

// The numbers must agree with the matrices, so a new slot needs an entry here as well as a cell
// there. Slots 32, 33 and 34 use the same handlers as 3, 4 and 6. A null fold entry stays null in
// foldConversionTable, and a matrix used for folding must not lead to it.
constexpr ConversionSlot conversionSlotTable[] = {
    {0, refuseSilently, refuseSilently},
    {1, refuseOperandTypes, refuseOperandTypes},
    {2, refusePointerWithArithmetic, refusePointerWithArithmetic},
    {3, convertOperand, foldIntegerPair},
    {4, convertOperand, foldIntToFloat},
    {6, convertOperand, foldFloatWiden},
    {7, refusePointerOperand, refusePointerOperand},
    {8, refusePointerOperand, refusePointerOperand},
    {9, convertOperand, nullptr},
    {10, convertOperand, nullptr},
    {11, refuseSilently, refuseSilently},
    {12, refuseSilently, refuseSilently},
    {13, convertOperand, nullptr},
    {14, convertOperand, nullptr},
    {15, convertOperand, nullptr},
    {16, convertOperand, nullptr},
    {17, convertOperand, nullptr},
    {18, checkPointerAssignment, nullptr},
    {19, refuseOperandTypes, refuseOperandTypes},
    {20, refuseOperandTypes, refuseOperandTypes},
    {21, checkSameTag, checkSameTag},
    {22, refuseOperandTypes, refuseOperandTypes},
    {23, checkSameTag, checkSameTag},
    {24, refuseOperandTypes, refuseOperandTypes},
    {25, refuseOperandTypes, refuseOperandTypes},
    {26, checkPointerArithmetic, checkPointerArithmetic},
    {27, refuseOperandTypes, refuseOperandTypes},
    {28, refusePointerSum, refusePointerSum},
    {29, checkPointerArithmetic, checkPointerArithmetic},
    {30, pointerDifference, pointerDifference},
    {31, refuseOperandTypes, refuseOperandTypes},
    {32, convertOperand, foldIntegerPair},
    {33, convertOperand, foldIntToFloat},
    {34, convertOperand, foldFloatWiden},
    {35, checkPointerRelation, checkPointerRelation},
    {36, checkIntPointerMix, checkIntPointerMix},
    {37, checkPointerEquality, nullptr},
    {38, refuseFloatingPointerMix, nullptr},
};

// ---- The usual arithmetic conversions ----------------------------------------------

bool isFloatingOfKind(const ExprNode* n, uint8_t sizeKind) {
  return isFloatingType(n->value.type) && n->value.type.sizeKind == sizeKind;
}
bool isIntegerOf(const ExprNode* n, uint8_t sizeKind, uint8_t sign) {
  const TypeDesc& t = n->value.type;
  return t.code == TC_INTEGER && t.sizeKind == sizeKind && t.sign == sign;
}
bool isPlainInteger(const ExprNode* n) {
  return n->value.type.code == TC_INTEGER && n->value.type.sizeKind == SK_INT;
}

// Binds an operator node to the handler its matrix chose. The handler runs only if the two kinds
// differ, and its errors gather here until binaryOperands returns them.
struct ArithmeticPair {
  ExprNode* node;
  ConversionHandler handler;
  int errors = 0;

  bool same() const { return sameArithmeticKind(node->left->value.type, node->right->value.type); }
  // The right operand takes the left one's type, and the node takes it too.
  void convertRight() {
    if (!same()) node->right = handler(node, node->left, node->right, &errors);
    // The node takes its value after the handler has run, because foldIntegerPair changes the type
    // of the left operand itself.
    takeValueOf(node, node->left);
  }
  void convertLeft() {
    if (!same()) node->left = handler(node, node->right, node->left, &errors);
    takeValueOf(node, node->right);
  }
  // The one of the two operands that matches decides; false when neither does.
  template <typename Match>
  bool convertToward(Match matches) {
    // The left operand is tested first, so if both match, the right one is brought to the left
    // one's type.
    if (matches(node->left)) convertRight();
    else if (matches(node->right)) convertLeft();
    else return false;
    return true;
  }
};

// A long against an unsigned int: both become unsigned long.
bool longAgainstUnsignedInt(ArithmeticPair& pair) {
  // A four-byte long cannot hold the upper half of the unsigned int range, such as 4294967295, so
  // neither operand's own type would do.
  ExprNode* node = pair.node;
  bool applies = (isIntegerOf(node->left, SK_LONG, SIGN_SIGNED) && isIntegerOf(node->right, SK_INT, SIGN_UNSIGNED)) ||
                 (isIntegerOf(node->right, SK_LONG, SIGN_SIGNED) && isIntegerOf(node->left, SK_INT, SIGN_UNSIGNED));
  if (!applies) return false;
  TypeDesc unsignedLong = integerType(SK_LONG, SIGN_UNSIGNED);
  for (ExprNode** side : {&node->left, &node->right}) {
    // The 32-bit pattern is the same in both types, so a constant only needs the new type and no
    // conversion node.
    if (isConstantNode(*side)) (*side)->value.type = unsignedLong;
    else *side = newConversionNode(*side, unsignedLong);
  }
  takeValueOf(node, node->left);
  return true;
}

void usualArithmeticConversions(ArithmeticPair& pair) {
  // The widest kind is tried first, so a float with a long double meets at long double. This must
  // come before the promotions, which would turn a float into a double: an int with a float ends
  // as float.
  for (uint8_t kind : {uint8_t(SK_LONG_DOUBLE), uint8_t(SK_DOUBLE), uint8_t(SK_FLOAT)})
    if (pair.convertToward([kind](const ExprNode* n) { return isFloatingOfKind(n, kind); })) return;
  ExprNode* node = pair.node;
  // From here on both operands are integers. Anything narrower than int is raised first, so two
  // chars are computed as int.
  node->left = promoteOperand(node->left);
  node->right = promoteOperand(node->right);
  if (pair.convertToward([](const ExprNode* n) { return isIntegerOf(n, SK_LONG, SIGN_UNSIGNED); })) return;
  // Must come before the signed long step, which would otherwise convert the unsigned int to
  // signed long.
  if (longAgainstUnsignedInt(pair)) return;
  if (pair.convertToward([](const ExprNode* n) { return isIntegerOf(n, SK_LONG, SIGN_SIGNED); })) return;
  if (pair.convertToward([](const ExprNode* n) { return isIntegerOf(n, SK_INT, SIGN_UNSIGNED); })) return;
  // Neither side is unsigned any more at this point, so two operands of int kind need little more
  // than the node taking over the type.
  if (isPlainInteger(node->left) && isPlainInteger(node->right)) pair.convertLeft();
}

}  // namespace

// ---- Classes -----------------------------------------------------------------------

TypeDesc integerType(uint8_t sizeKind, uint8_t sign) {
  TypeDesc t;
  t.code = TC_INTEGER;
  t.sizeKind = sizeKind;
  t.sign = sign;
  completeScalarType(&t);
  return t;
}
TypeDesc floatingType(uint8_t sizeKind) {
  TypeDesc t;
  t.code = TC_FLOATING;
  t.sizeKind = sizeKind;
  completeScalarType(&t);
  return t;
}


// Enumerations count as integers, and arrays and functions as pointers. Structures and everything
// else share class 4, whose rows and columns refuse.
int operandClass5(int16_t typeCode) {
  switch (typeCode) {
    case TC_NONE:
    case TC_PRAGMA_PLACEHOLDER:
    case TC_ERROR: return 0;
    case TC_INTEGER:
    case TC_ENUM: return 1;
    case TC_FLOATING: return 2;
    case TC_POINTER:
    case TC_ARRAY:
    case TC_FUNCTION: return 3;
    default: return 4;
  }
}

// Separates what operandClass5 joins: no type from an error type, and structures from unions,
// because an assignment accepts the last two when the tags agree.
int operandClass8(int16_t typeCode) {
  switch (typeCode) {
    case TC_NONE: return 0;
    case TC_PRAGMA_PLACEHOLDER:
    case TC_ERROR: return 1;
    case TC_INTEGER:
    case TC_ENUM: return 2;
    case TC_FLOATING: return 3;
    case TC_POINTER:
    case TC_ARRAY:
    case TC_FUNCTION: return 4;
    case TC_STRUCT: return 5;
    case TC_UNION: return 6;
    default: return 7;
  }
}

// Has to run before the first assignConversion, which reads conversionTable directly. Clearing
// first makes a repeated call give the same table.
void initConversionTable() {
  for (ConversionHandler& h : conversionTable) h = nullptr;
  for (const ConversionSlot& s : conversionSlotTable) conversionTable[s.slot] = s.check;
}

// Must run before a caller hands foldConversionTable to binaryOperands.
void initFoldConversionTable() {
  for (ConversionHandler& h : foldConversionTable) h = nullptr;
  for (const ConversionSlot& s : conversionSlotTable) foldConversionTable[s.slot] = s.fold;
}

// ---- Operands ------------------------------------------------------------------------

void markOperandError(ExprNode* node) {
  DeclRecord* decl = node->value.decl;
  // Only an identifier with a declaration is reported, and only once: the declaration gets an
  // error type below, so its next use returns here without a message.
  if (node->op != EOP_IDENTIFIER || !decl || decl->type.code == TC_ERROR) return;
  reportDiagnostic(msg::KJT0041, positionOf(node), node->value.spelling ? node->value.spelling : "", nullptr);
  decl->type.code = TC_ERROR;
  decl->depth = 1;
  forgetScopeSkips();
}

int binaryOperands(ExprNode* node, ExprNode* left, ExprNode* right, const uint8_t* matrix, int width,
                   ConversionHandler* table) {
  int errors = 0;
  // Both operands are looked at before giving up, so two bad identifiers in one expression are
  // both marked.
  for (ExprNode* operand : {left, right}) {
    if (operand->value.type.code >= firstRealTypeCode) continue;
    markOperandError(operand);
    ++errors;
  }
  if (errors) return errors;
  // The links must be set before a handler runs, since flatPointer finds the place to change by
  // looking for the old operand in them.
  node->left = left;
  node->right = right;
  int leftClass = operandClass5(left->value.type.code);
  int rightClass = operandClass5(right->value.type.code);
  // For p + 3 with plusMatrix and width 5 the cell is 3 * 5 + 1 = 16, which gives slot 26.
  ConversionHandler handler = table[matrix[leftClass * width + rightClass]];
  // Arithmetic pairs choose their direction by type rank and not by class, since an int and a long
  // are of the same class.
  if (isArithmeticType(left->value.type) && isArithmeticType(right->value.type)) {
    ArithmeticPair pair{node, handler};
    usualArithmeticConversions(pair);
    return pair.errors;
  }
  // The operand of the higher class becomes the target, so a handler for a pointer and an integer
  // finds the pointer there whatever the written order.
  if (leftClass >= rightClass) {
    node->right = handler(node, left, right, &errors);
    // Reads the link again instead of using left, because the handler may have put another node
    // there.
    takeValueOf(node, node->left);
  } else {
    node->left = handler(node, right, left, &errors);
    takeValueOf(node, node->right);
  }
  return errors;
}

// Raises enumerations, bit-fields and integers narrower than int, and turns float into double;
// other nodes come back unchanged. An unsigned narrow integer becomes unsigned int only with
// OPT_Sr on, otherwise int. The result is not linked to a parent, so the caller must store it.
ExprNode* promoteOperand(ExprNode* node) {
  const TypeDesc& t = node->value.type;
  TypeDesc promoted;
  if (t.code == TC_ENUM) promoted = integerType(SK_INT, SIGN_SIGNED);
  else if (isBitFieldType(t)) promoted = bitFieldPromotion(t);
  else if (t.code == TC_INTEGER && t.sizeKind < SK_INT)
    promoted = integerType(SK_INT, optionRecord.on(OPT_Sr) && isUnsignedType(t) ? SIGN_UNSIGNED : SIGN_SIGNED);
  else if (isFloatingType(t) && t.sizeKind == SK_FLOAT) promoted = floatingType(SK_DOUBLE);
  else return node;
  // The promoted node keeps the operand's value description.
  ExprNode target = *node;
  // The local copy serves only as a pattern. Its value is copied out by convertOperand, so nothing
  // keeps its address.
  target.value.type = promoted;
  int errors = 0;
  return convertOperand(nullptr, &target, node, &errors);
}

// Converts a constant in place and wraps other operands in a conversion node, as it does for a
// bit-field or pointer target. It adds no errors, only warnings about lost precision, and the
// caller must put the result in the operand's place.
ExprNode* convertOperand(ExprNode* consumer, ExprNode* target, ExprNode* operand, int*) {
  const TypeDesc& to = target->value.type;
  bool loss = precisionLossNoted(consumer, to, operand);
  if (isConstantNode(operand) && isArithmeticType(to) && !isBitFieldType(to)) {
    // The types alone say that an int loses in a char, but the constant 5 fits and gets no
    // warning. A constant -1 for an unsigned target does not fit and keeps it.
    if (loss && isIntegralType(to) && isIntegralType(operand->value.type) && constantFitsInteger(to, operand))
      loss = false;
    if (loss) reportPrecisionLoss(consumer, target, operand);
    // The value has to be converted before the type is overwritten, because convertedConstant
    // reads the old type to interpret it.
    operand->value.value = convertedConstant(operand, to);
    operand->value.type = constantTypeOf(to);
    return operand;
  }
  if (loss) reportPrecisionLoss(consumer, target, operand);
  ExprNode* conversion = newNodeAt(EOP_CONVERSION, operand);
  // Takes over the target's value description, where newConversionNode keeps the operand's. Of the
  // flags, only the operand's side effect is kept.
  conversion->value = target->value;
  conversion->value.type = isBitFieldType(to) ? bitFieldValueType(to) : constantTypeOf(to);
  conversion->value.flags = operand->value.flags & EF_SIDE_EFFECT;
  conversion->left = operand;
  operand->parent = conversion;
  return conversion;
}

int assignConversion(ExprNode* node, ExprNode* target, ExprNode* source, const uint8_t* matrix,
                     int width) {
  const TypeDesc& to = target->value.type;
  const TypeDesc& from = source->value.type;
  int errors = 0;
  // Using an array or a function as a value yields its address, so the declarations behind the
  // source are marked.
  if (from.code == TC_ARRAY || from.code == TC_FUNCTION) {
    for (DeclRecord* d : {source->value.decl, source->designation.baseDecl})
      if (d) d->flags2 |= DF2_ADDRESS_TAKEN;
  }
  // With equal kinds nothing is converted and node->right is not set here, so the caller must have
  // linked the source already. A bit-field target goes through its handler even then.
  bool unchanged = isArithmeticType(to) && isArithmeticType(from) && sameArithmeticKind(to, from) && !isBitFieldType(to);
  if (!unchanged) {
    ConversionHandler handler = conversionTable[matrix[operandClass8(to.code) * width + operandClass8(from.code)]];
    node->right = handler(node, target, source, &errors);
  }
  takeValueOf(node, target);
  // The assignment has the target's type, but the value of a stored bit-field counts with its
  // promoted type.
  if (isBitFieldType(node->value.type)) node->value.type = bitFieldPromotion(node->value.type);
  return errors;
}

// Wraps the operand without a check or a warning. Only the operand's parent is set; linking the
// new node is up to the caller.
ExprNode* newConversionNode(ExprNode* operand, const TypeDesc& type) {
  ExprNode* conversion = newNodeAt(EOP_CONVERSION, operand);
  conversion->value = operand->value;
  conversion->value.type = type;
  conversion->value.flags &= EF_SIDE_EFFECT;
  conversion->left = operand;
  operand->parent = conversion;
  return conversion;
}

// Rebuilds the consumer from a - b into (a - b) / size: two pointers to 4-byte elements that lie
// 16 bytes apart give 16 / 4 = 4. The pointees must be compatible, and two void pointers are
// refused.
ExprNode* pointerDifference(ExprNode* consumer, ExprNode* target, ExprNode* operand, int* errors) {
  TypeDesc* a = pointeeOf(target->value.type);
  TypeDesc* b = pointeeOf(operand->value.type);
  if (!compatibleTypes(a, b, 2, false)) return refuse(msg::KJT0104, consumer, target, operand, errors);
  if (a && b && a->code == TC_VOID && b->code == TC_VOID) {
    report(msg::KJT0131, consumer, operand);
    ++*errors;
    return operand;
  }
  ExprNode* difference = newNodeAt(EOP_SUBTRACT, consumer);
  // Both sides are made flat first, so the subtraction works on one kind of pointer.
  difference->left = flatPointer(consumer, target);
  difference->right = flatPointer(consumer, operand);
  difference->left->parent = difference->right->parent = difference;
  // Copied while the consumer still has its own value; the types of both nodes are set to int
  // afterwards.
  difference->value = consumer->value;
  difference->value.type = sharedTypes.signedInt;
  difference->parent = consumer;
  difference->wcodeOp = OP_SUB;
  ExprNode* size = newIntConstantAt(consumer, a ? typeSize(a) : 1);
  size->parent = consumer;
  consumer->op = EOP_DIVIDE;
  consumer->left = difference;
  consumer->right = size;
  consumer->value.type = sharedTypes.signedInt;
  consumer->wcodeOp = OP_DIV;
  // The caller stores the result as the node's right side, so the divisor is returned; returning
  // the operand would overwrite it.
  return size;
}

bool constantFitsInteger(const TypeDesc& type, const ExprNode* constant) {
  const TypeDesc& t = constant->value.type;
  if (!isIntegralType(t)) return false;
  // The pattern is read by the constant's own signedness into 64 bits, so both ranges can be
  // compared: an unsigned 4294967295 does not fit an int, although its bits are those of -1.
  int64_t v = isUnsignedType(t) ? int64_t(uint32_t(constant->value.value.integer)) : constant->value.value.integer;
  bool toUnsigned = isUnsignedType(type);
  int64_t low = toUnsigned ? 0 : INT32_MIN;
  int64_t high = toUnsigned ? int64_t(UINT32_MAX) : INT32_MAX;
  if (type.sizeKind == SK_CHAR) {
    low = toUnsigned ? 0 : -128;
    high = toUnsigned ? 255 : 127;
  } else if (type.sizeKind == SK_SHORT) {
    low = toUnsigned ? 0 : -32768;
    high = toUnsigned ? 65535 : 32767;
  }
  return v >= low && v <= high;
}

int floatRangeCheck(const TypeDesc& type, long double value) {
  // Zero lies below the smallest magnitude and would otherwise be reported as too small.
  if (value == 0) return 0;
  long double smallest = LDBL_MIN;
  long double largest = LDBL_MAX;
  if (type.sizeKind == SK_FLOAT) {
    // FLT_MIN is the smallest normal value, so a denormal such as 1e-40 counts as too small.
    smallest = FLT_MIN;
    largest = FLT_MAX;
  } else if (type.sizeKind == SK_DOUBLE) {
    smallest = DBL_MIN;
    largest = DBL_MAX;
  }
  // The code is 1 for too small and 2 for too large, plus 128 for a negative value: -1e300 for a
  // float gives 130. A NaN fails both comparisons and gives 0.
  int negative = std::signbit(value) ? 128 : 0;
  long double magnitude = std::fabs(value);
  if (magnitude < smallest) return 1 + negative;
  if (magnitude > largest) return 2 + negative;
  return 0;
}

long double floatRangeReplacement(int check) {
  // Keeps the sign of the replaced value: 129 gives -0.0 and 130 gives negative infinity.
  switch (check) {
    case 1: return 0.0L;
    case 129: return -0.0L;
    case 2: return HUGE_VALL;
    case 130: return -HUGE_VALL;
    default: return 0.0L;
  }
}

namespace {

// Resets only the conversion state. The two handler tables stay filled, as their contents come
// from conversionSlotTable alone.
void releaseConversionState() { conversionState = ConversionState{}; }
const bool conversionReleaseRegistered = registerStateRelease(releaseConversionState);

}  // namespace
