// Floating folding and the pool of floating literals.
#include "folding/float_folding.h"

#include <cfenv>
#include <cmath>
#include <cstring>

#include "base/arena.h"
#include "base/back_end_seam.h"
#include "base/messages.h"
#include "folding/fold_support.h"
#include "folding/long_double.h"
#include "model/operator_table.h"
#include "model/static_data.h"
#include "model/symbol_entry.h"
#include "model/wcode_node.h"
#include "reader/statement_trees.h"
#include "vtx.h"
#include "wcode_format.h"

namespace {

// ---- The literal pool ------------------------------------------------------------------

constexpr int poolBuckets = 67;
constexpr int entriesPerBlock = 29;
constexpr size_t keyBytes = 12;

// A pooled literal. Each chain is sorted by memcmp of the keys, and literals are equal only when
// size and bytes agree: 0.0 and -0.0 stay apart, and so do 1.0 of size 4 and 1.0 of size 8.
struct FloatLiteral {
  uint8_t key[keyBytes];
  SymbolEntry* symbol;
  FloatLiteral* next;
  FloatLiteral* prev;  // the head's previous entry is the chain's tail
};

struct FloatLiteralPool {
  FloatLiteral* chains[poolBuckets];
  FloatLiteral* freeList;
};
FloatLiteralPool floatLiteralPool{};

struct FloatFoldState {
  FloatFoldCallback callback;
};
FloatFoldState floatFoldState{};

void buildKey(const uint8_t* value, uint32_t size, uint8_t* key) {
  std::memset(key, 0, keyBytes);
  std::memcpy(key, value, size < 10 ? size : 10);
  key[10] = uint8_t(size);
  key[11] = uint8_t(size >> 8);
}

// Adds the key's three words, wrapping on overflow, and takes the unsigned remainder, so the index
// is never negative. For the float 1.0 the sum is 0x3f800000 + 0 + 0x00040000 = 1065615360, which
// is bucket 58.
int bucketOf(const uint8_t* key) {
  uint32_t sum = 0;
  for (size_t i = 0; i < keyBytes; i += 4) {
    uint32_t word = 0;
    std::memcpy(&word, key + i, 4);
    sum += word;
  }
  return int(sum % poolBuckets);
}

// Entries are cut from arena blocks of 29 and chained through next. The entry returned still
// points into the free list; linkBefore overwrites both of its links.
FloatLiteral* takePoolEntry() {
  if (!floatLiteralPool.freeList) {
    auto* block = static_cast<FloatLiteral*>(arenaAllocRecord(entriesPerBlock * sizeof(FloatLiteral)));
    for (int i = 0; i < entriesPerBlock; ++i) {
      block[i] = FloatLiteral{};
      block[i].next = i + 1 < entriesPerBlock ? &block[i + 1] : nullptr;
    }
    floatLiteralPool.freeList = block;
  }
  FloatLiteral* entry = floatLiteralPool.freeList;
  floatLiteralPool.freeList = entry->next;
  return entry;
}

// Links the entry before position (or at the end when position is null).
void linkBefore(FloatLiteral*& head, FloatLiteral* entry, FloatLiteral* position) {
  if (!head) {
    head = entry;
    entry->next = nullptr;
    entry->prev = entry;
    return;
  }
  if (!position) {
    // The head's prev gives the tail without a walk along the chain.
    FloatLiteral* tail = head->prev;
    tail->next = entry;
    entry->prev = tail;
    entry->next = nullptr;
    head->prev = entry;
    return;
  }
  entry->next = position;
  entry->prev = position->prev;
  // A new head has just taken over the old head's prev, which is the tail, so the rule for the
  // head still holds. The tail's next stays null: the chain is circular only backwards.
  if (position == head) {
    head = entry;
  } else {
    position->prev->next = entry;
  }
  position->prev = entry;
}

// The new literal is found again as the one with the highest number, so no other literal may be
// defined between these two statements.
SymbolEntry* defineFloatLiteral(const uint8_t* value, uint32_t size) {
  newStaticData(0, WDT_FLOATING, 1, size, 1, value, size);
  return literalByNumber(literalTable.highestNumber)->symbol;
}

}  // namespace

SymbolEntry* internFloatLiteral(const uint8_t* value, uint32_t size, bool create) {
  uint8_t key[keyBytes];
  buildKey(value, size, key);
  // A reference, so that linkBefore can replace the chain's head in the pool itself.
  FloatLiteral*& head = floatLiteralPool.chains[bucketOf(key)];
  FloatLiteral* position = head;
  while (position && std::memcmp(position->key, key, keyBytes) < 0) position = position->next;
  // The scan stopped at the first key not below the wanted one. If it is equal, this is the
  // literal; if not, the new entry belongs before it, or at the end when position is null.
  if (position && std::memcmp(position->key, key, keyBytes) == 0) return position->symbol;
  if (!create) return nullptr;
  FloatLiteral* entry = takePoolEntry();
  std::memcpy(entry->key, key, keyBytes);
  entry->symbol = defineFloatLiteral(value, size);
  linkBefore(head, entry, position);
  return entry->symbol;
}

namespace {

// ---- Literal values ----------------------------------------------------------------------

const LiteralEntry* floatLiteralOf(const WcodeNode* node) {
  // Only a plain load counts; a nonzero value1 or value2 rules it out. The symbol's literalNumber
  // is believed only when the table entry points back to the same symbol.
  if (node->op != OP_LOD || !node->symbol || node->value2 != 0 || node->value1 != 0) return nullptr;
  const LiteralEntry* literal = literalByNumber(node->symbol->literalNumber);
  if (!literal || literal->symbol != node->symbol || literal->dataType != WDT_FLOATING) return nullptr;
  return literal;
}

void unsupportedFloatSize() { reportMessage(MOD_QYCSE, msg::KJT4005, __LINE__, 0); }

// Widens the stored bytes to 80 bits, which is exact for sizes 4 and 8. Size 16 copies just the 10
// bytes that carry the value.
long double literalValue(const LiteralEntry* literal) {
  switch (literal->size) {
    case 4: { float f; std::memcpy(&f, literal->value, 4); return f; }
    case 8: { double d; std::memcpy(&d, literal->value, 8); return d; }
    case 16: { long double x = 0; std::memcpy(&x, literal->value, 10); return x; }
    default: unsupportedFloatSize(); return 0;
  }
}

// The value rounded to size, as bytes of a literal of that size.
void valueBytes(long double value, int32_t size, uint8_t* bytes) {
  // The caller's buffer must hold 16 bytes. Clearing them all gives the six padding bytes of a
  // long double a fixed content.
  std::memset(bytes, 0, 16);
  if (size == 4) {
    float f = longDoubleToFloat(value);
    std::memcpy(bytes, &f, 4);
  } else if (size == 8) {
    double d = longDoubleToDouble(value);
    std::memcpy(bytes, &d, 8);
  } else {
    std::memcpy(bytes, &value, 10);
  }
}

// ---- Protected computation ------------------------------------------------------------

struct FloatComputation {
  uint8_t op;
  int32_t size;  // of the result
  long double left, right;
  long double value;
  int32_t integer;
  // Tells which field holds the result: integer for comparisons and conversions to integer, value
  // otherwise.
  bool integerResult;
  // False when the fold must be given up although no exception was reported, as for a NaN in a
  // comparison or a truncated value out of range.
  bool valid;
};

long double roundedTo(long double value, int32_t size) {
  if (size == 4) return longDoubleToFloat(value);
  if (size == 8) return longDoubleToDouble(value);
  return value;
}

bool compare(uint8_t op, long double a, long double b) {
  switch (op) {
    case OP_EQU: return longDoubleEqual(a, b);
    case OP_NEQ: return longDoubleNotEqual(a, b);
    case OP_GEQ: return longDoubleAboveOrEqual(a, b);
    case OP_GRT: return longDoubleAbove(a, b);
    case OP_LEQ: return longDoubleBelowOrEqual(a, b);
    default: return longDoubleBelow(a, b);
  }
}

void computeBinary(void* context) {
  auto* c = static_cast<FloatComputation*>(context);
  c->valid = true;
  switch (c->op) {
    case OP_ADD: c->value = longDoubleAdd(c->left, c->right); break;
    case OP_SUB: c->value = longDoubleSubtract(c->left, c->right); break;
    case OP_MPY: c->value = longDoubleMultiply(c->left, c->right); break;
    case OP_DIV: c->value = longDoubleDivide(c->left, c->right); break;
    case OP_MOD:
      // A zero divisor is caught before the remainder is taken; value then keeps its initial 0 and
      // is not used.
      c->valid = !longDoubleIsZero(c->right);
      if (c->valid) c->value = longDoubleRemainder(c->left, c->right);
      break;
    // Only comparisons arrive here, as foldFloatBinary lets no other operators through. With a NaN
    // operand the comparison is left to run time.
    default:
      c->valid = !std::isnan(c->left) && !std::isnan(c->right);
      c->integer = compare(c->op, c->left, c->right);
      c->integerResult = true;
      return;
  }
  c->value = roundedTo(c->value, c->size);
  // Tested after the rounding, since narrowing can underflow where the 80-bit result did not:
  // 1e-30 * 1e-30 is 1e-60, normal in 80 bits but far below the smallest float.
  if (std::fetestexcept(FE_UNDERFLOW)) c->valid = false;
}

// A truncated value that the target type holds: signed 32-bit, or unsigned for type 6.
void computeTruncation(FloatComputation* c, uint8_t type) {
  long double truncated = std::trunc(c->left);
  // Only a 4-byte unsigned target has the range 0 to 4294967295. Other targets are checked against
  // the signed 32-bit range, and foldFloatUnary cuts the result to their size. A NaN fails both
  // comparisons and is not folded.
  long double low = type == WDT_UNSIGNED && c->size == 4 ? 0.0L : -2147483648.0L;
  long double high = type == WDT_UNSIGNED && c->size == 4 ? 4294967296.0L : 2147483648.0L;
  c->valid = truncated >= low && truncated < high;
  // The step through int64_t is needed because values from 2147483648 up do not fit int32_t:
  // 4294967295.0 becomes the word -1.
  if (c->valid) c->integer = int32_t(uint32_t(int64_t(truncated)));
  c->integerResult = true;
}

// The computation plus what only a conversion needs. computeUnary receives the whole record as its
// context, while runProtected looks at the inner c.
struct UnaryComputation {
  FloatComputation c;
  uint8_t targetType;
  bool toInteger;
};

void computeUnary(void* context) {
  auto* u = static_cast<UnaryComputation*>(context);
  FloatComputation* c = &u->c;
  c->valid = true;
  if (u->toInteger) return computeTruncation(c, u->targetType);
  switch (c->op) {
    case OP_NEG: c->value = longDoubleNegate(c->left); break;
    case OP_ABS: c->value = longDoubleAbsolute(c->left); break;
    // A CONV has nothing to compute: the rounding below does the conversion.
    default: c->value = c->left; break;
  }
  c->value = roundedTo(c->value, c->size);
  if (std::fetestexcept(FE_UNDERFLOW)) c->valid = false;
}

// c must be the record that context points to, or lies within, and is taken by reference: valid is
// read after the operation has set it. A copy would still show the initial false.
bool runProtected(void (*operation)(void*), void* context, const FloatComputation& c) {
  uint32_t raised = vtxProtectedFloatOperation(operation, context);
  return raised == 0 && c.valid;
}

// ---- Rewriting folded nodes ------------------------------------------------------------

// The callback hears of the operands, right first, before they go.
void releaseFoldedOperands(WcodeNode* node) {
  for (int i = 0; i < node->operandCount; ++i)
    if (floatFoldState.callback) floatFoldState.callback(node->operand(i), 1);
  releaseOperands(node);
}

WcodeNode* becomeIntegerConstant(WcodeNode* node, int32_t value) {
  releaseFoldedOperands(node);
  return becomeConstant(node, value);
}

// Turns the node into a plain load that floatLiteralOf recognizes, so that the node above it can
// fold in turn. The size is left alone and must already be the literal's.
void pointAtLiteral(WcodeNode* node, SymbolEntry* literal) {
  changeOperator(node, OP_LOD);
  node->symbol = literal;
  node->aux = literal;
  node->type = WDT_FLOATING;
  node->value1 = node->value2 = node->value3 = 0;
}

WcodeNode* becomeFloatLiteral(WcodeNode* node, long double value) {
  uint8_t bytes[16];
  valueBytes(value, node->size, bytes);
  SymbolEntry* literal = internFloatLiteral(bytes, uint32_t(node->size), true);
  releaseFoldedOperands(node);
  pointAtLiteral(node, literal);
  return node;
}

bool isFloatSize(int32_t size) { return size == 4 || size == 8 || size == 16; }

bool isIntegerConstant(const WcodeNode* node) {
  return node->op == OP_LDC && (node->type == WDT_SIGNED || node->type == WDT_UNSIGNED ||
                                node->type == WDT_POINTER || node->type == WDT_FUNCTION_POINTER);
}

}  // namespace

WcodeNode* foldFloatBinary(WcodeNode* node) {
  if (node->operandCount != 2) return node;
  // Slot 0 is the right operand and slot 1 the left, which matters for SUB, DIV, MOD and the
  // ordered comparisons.
  const LiteralEntry* right = floatLiteralOf(node->operand(0));
  const LiteralEntry* left = floatLiteralOf(node->operand(1));
  if (!right || !left) return node;
  bool comparison = operatorTable[node->op].flags & OPF_COMPARISON;
  bool arithmetic = node->op == OP_ADD || node->op == OP_SUB || node->op == OP_MPY ||
                    node->op == OP_DIV || node->op == OP_MOD;
  if (!comparison && !arithmetic) return node;
  // A comparison is exempt because it becomes an integer constant, so its node's size need not be
  // a floating one.
  if (!comparison && !isFloatSize(node->size)) return node;
  FloatComputation c{};
  c.op = node->op;
  c.size = node->size;
  c.left = literalValue(left);
  c.right = literalValue(right);
  // Nothing has been changed up to here, so a fold that is given up leaves the tree as it was.
  if (!runProtected(computeBinary, &c, c)) return node;
  if (c.integerResult) return becomeIntegerConstant(node, c.integer);
  return becomeFloatLiteral(node, c.value);
}

WcodeNode* foldFloatWithCallback(WcodeNode* node, FloatFoldCallback callback) {
  // The callback reaches releaseFoldedOperands through the shared state and is cleared afterwards,
  // so that other folds call nobody. It must not itself call foldFloatWithCallback, which would
  // clear it before the second operand.
  floatFoldState.callback = callback;
  WcodeNode* folded = foldFloatBinary(node);
  floatFoldState.callback = nullptr;
  return folded;
}

WcodeNode* foldFloatUnary(WcodeNode* node) {
  if (node->operandCount != 1) return node;
  WcodeNode* operand = node->operand(0);
  bool conversion = node->op == OP_CONV;
  if (!conversion && node->op != OP_NEG && node->op != OP_ABS) return node;
  UnaryComputation u{};
  u.c.op = node->op;
  u.c.size = node->size;
  u.targetType = node->type;
  if (const LiteralEntry* literal = floatLiteralOf(operand)) {
    u.c.left = literalValue(literal);
    u.toInteger = node->type != WDT_FLOATING;
    // A literal becomes an integer only through CONV to a signed or unsigned type; a CONV to a
    // pointer stays.
    if (u.toInteger && !(conversion && (node->type == WDT_SIGNED || node->type == WDT_UNSIGNED))) return node;
  } else if (conversion && node->type == WDT_FLOATING && isIntegerConstant(operand)) {
    int32_t value = constantValue(operand);
    // Pointer types convert like unsigned: the word -1 gives -1.0 for WDT_SIGNED and 4294967295.0
    // otherwise.
    u.c.left = operand->type == WDT_SIGNED ? longDoubleFromInt32(value) : longDoubleFromUint32(uint32_t(value));
  } else {
    return node;
  }
  if (!u.toInteger && !isFloatSize(node->size)) return node;
  if (!runProtected(computeUnary, &u, u.c)) return node;
  if (!u.toInteger) return becomeFloatLiteral(node, u.c.value);
  // 300.0 converted to unsigned of size 1 truncates to 300, of which the low byte, 44, is kept.
  return becomeIntegerConstant(node, extendFromSize(u.c.integer, node->size, node->type == WDT_SIGNED));
}

namespace {

// ---- Simplification ---------------------------------------------------------------------

WcodeNode*& rightOf(WcodeNode* node) { return node->operands()[0]; }
// Both functions return the slot itself, so std::swap exchanges the operands in place.
WcodeNode*& leftOf(WcodeNode* node) { return node->operands()[1]; }

bool isNegation(const WcodeNode* node) { return node->op == OP_NEG && node->operandCount == 1; }

// x + (-y) is x - y, x - (-y) is x + y, (-x) + y is y - x.
void foldNegationIntoOperator(WcodeNode* node) {
  if (node->op != OP_ADD && node->op != OP_SUB) return;
  // One negation goes per call, the right one first: (-x) + (-y) becomes (-x) - y, and the left
  // negation stays because the node is now a SUB.
  if (isNegation(rightOf(node))) {
    replaceOperandByItsOperand(node, 0);
    node->op = node->op == OP_ADD ? OP_SUB : OP_ADD;
  } else if (node->op == OP_ADD && isNegation(leftOf(node))) {
    replaceOperandByItsOperand(node, 1);
    // With the negation gone the node reads x + y; the exchange puts y on the left, so that SUB
    // gives y - x.
    std::swap(rightOf(node), leftOf(node));
    node->op = OP_SUB;
  }
}

// Literals to the right, the taller operand to the left.
void settleFloatOrder(WcodeNode* node) {
  WcodeNode* right = rightOf(node);
  WcodeNode* left = leftOf(node);
  bool literalLeft = floatLiteralOf(left) && !floatLiteralOf(right);
  if (!literalLeft && left->height >= right->height) return;
  uint8_t flags = operatorTable[node->op].flags;
  // SUB, DIV and MOD keep their order. A comparison is mirrored along with the exchange, so 1.0 <
  // x becomes x > 1.0; mirroredComparison must hand ADD and MPY back unchanged.
  if (!(flags & (OPF_COMMUTATIVE | OPF_COMPARISON))) return;
  std::swap(rightOf(node), leftOf(node));
  node->op = mirroredComparison(node->op);
}

struct Reciprocal {
  long double divisor;
  int32_t size;
  long double value;
  bool valid;
};

void computeReciprocal(void* context) {
  auto* r = static_cast<Reciprocal*>(context);
  r->value = roundedTo(1.0L / r->divisor, r->size);
  r->valid = std::fpclassify(r->value) == FP_NORMAL && r->value * r->divisor == 1.0L;
}

// x / 2^k is x * 2^-k when 2^-k is a normal value of the literal's size: the product
// is then the same correctly rounded value as the quotient.
void divisionToProduct(WcodeNode* node) {
  const LiteralEntry* literal = floatLiteralOf(rightOf(node));
  if (node->op != OP_DIV || !literal || node->size != int32_t(literal->size)) return;
  Reciprocal r{literalValue(literal), node->size, 0, false};
  int exponent = 0;
  // frexp returns a magnitude of exactly 0.5 only for powers of two: 8 is 0.5 * 2^4 and goes on to
  // become a product with 0.125, while 6 is 0.75 * 2^3 and stays a division. Zero yields 0 and
  // stays as well.
  if (!std::isfinite(r.divisor) || std::fabs(std::frexp(r.divisor, &exponent)) != 0.5L) return;
  uint32_t raised = vtxProtectedFloatOperation(computeReciprocal, &r);
  if (raised || !r.valid) return;
  uint8_t bytes[16];
  valueBytes(r.value, node->size, bytes);
  SymbolEntry* reciprocal = internFloatLiteral(bytes, uint32_t(node->size), true);
  // The load may have other holders that still need the old divisor, so a copy is redirected. It
  // must be made before the original is released.
  WcodeNode* load = heldCopy(rightOf(node));
  pointAtLiteral(load, reciprocal);
  releaseTree(rightOf(node), true);
  setOperandSlot(node, 0, load);
  changeOperator(node, OP_MPY);
}

}  // namespace

WcodeNode* simplifyFloatTree(WcodeNode* node) {
  if (node->operandCount != 2) return node;
  // The negation goes first because it can change the operator and exchange the operands, on which
  // the later steps depend. Two literals are folded last: 6.0 / 2.0 becomes 6.0 * 0.5 and then
  // 3.0.
  foldNegationIntoOperator(node);
  settleFloatOrder(node);
  divisionToProduct(node);
  if (floatLiteralOf(rightOf(node)) && floatLiteralOf(leftOf(node))) return foldFloatBinary(node);
  return node;
}

void resetFloatFolding() {
  // The entries are only forgotten, as their memory belongs to the arena. A value interned again
  // afterwards gets a new symbol.
  floatLiteralPool = FloatLiteralPool{};
  floatFoldState = FloatFoldState{};
}

// These two hand the node back even when nothing was folded, whereas their qwplain counterparts
// return null.
WcodeNode* foldFloatingTree(WcodeNode* node) { return simplifyFloatTree(node); }
WcodeNode* foldFloatingUnary(WcodeNode* node) { return foldFloatUnary(node); }
