// Integer folding: all values are 32-bit two's complement, computed in uint32_t so that
// wrap-around is defined; signed division is checked for INT_MIN / -1 before it is done.
#include "folding/integer_folding.h"

#include <climits>
#include <utility>
#include <vector>

#include "base/back_end_seam.h"
#include "base/messages.h"
#include "folding/fold_support.h"
#include "model/operator_table.h"
#include "model/symbol_entry.h"
#include "model/wcode_node.h"
#include "reader/statement_trees.h"
#include "wcode_format.h"

bool negationIntroduced = false;
WalkerServices walkerServices;

namespace {

bool isIntegerType(uint8_t type) {
  return type == WDT_FUNCTION_POINTER || type == WDT_POINTER || type == WDT_SIGNED ||
         type == WDT_UNSIGNED;
}
bool isConstant(const WcodeNode* node) { return node->op == OP_LDC && isIntegerType(node->type); }
bool isAddress(const WcodeNode* node) { return node->op == OP_LDA; }
bool hasFlag(uint8_t op, uint8_t flag) { return operatorTable[op].flags & flag; }
WcodeNode*& rightOf(WcodeNode* node) { return node->operands()[0]; }
WcodeNode*& leftOf(WcodeNode* node) { return node->operands()[1]; }

// ---- Node rewriters ----------------------------------------------------------------

// The node becomes the address with its offset moved by delta.
WcodeNode* becomeAddress(WcodeNode* node, const WcodeNode* address, int32_t offset) {
  SymbolEntry* symbol = address->symbol;
  void* aux = address->aux;
  int32_t member = address->value1, displacement = address->value3;
  uint8_t type = address->type;
  int32_t size = address->size;
  releaseOperands(node);
  changeOperator(node, OP_LDA);
  node->symbol = symbol;
  node->aux = aux;
  node->value1 = member;
  node->value2 = offset;
  node->value3 = displacement;
  node->type = type;
  node->size = size;
  return node;
}

// The node gives way to one of its operands: the parent takes the node's hold on it.
WcodeNode* replaceByOperand(WcodeNode* node, int index) {
  WcodeNode* kept = node->operand(index);
  addHold(kept);
  releaseTree(node, true);
  return kept;
}

// A constant that this node alone holds, so that it may be changed in place.
WcodeNode* ownConstant(WcodeNode* node, int index) {
  WcodeNode* constant = node->operand(index);
  if (constant->refCount > 1) {
    WcodeNode* copy = heldCopy(constant);
    releaseTree(constant, true);
    node->operands()[index] = copy;
    constant = copy;
  }
  return constant;
}

// The node becomes a unary op of its left operand, with amount in its first word.
WcodeNode* becomeUnaryOfLeft(WcodeNode* node, uint8_t op, int32_t amount) {
  WcodeNode* left = leftOf(node);
  releaseTree(rightOf(node), true);
  node->operands()[0] = left;
  node->operands()[1] = nullptr;
  node->operandCount = 1;
  changeOperator(node, op);
  node->value1 = amount;
  recomputeHeight(node);
  return node;
}

// The node becomes opNew of its left operand and a constant right operand.
WcodeNode* withConstantRight(WcodeNode* node, uint8_t op, int32_t value) {
  WcodeNode* constant = ownConstant(node, 0);
  constant->value1 = value;
  constant->type = WDT_SIGNED;
  changeOperator(node, op);
  return node;
}

// ---- Integer arithmetic on target widths --------------------------------------------

bool isSignedType(uint8_t type) { return type == WDT_SIGNED; }

int32_t quotient(int32_t a, int32_t b, bool isSigned) {
  if (!isSigned) return int32_t(uint32_t(a) / uint32_t(b));
  if (a == INT_MIN && b == -1) return INT_MIN;
  return a / b;
}
int32_t remainder(int32_t a, int32_t b, bool isSigned) {
  if (!isSigned) return int32_t(uint32_t(a) % uint32_t(b));
  if (b == -1) return 0;
  return a % b;
}
// The generated shift tests its count as signed against 31: a negative count is in range
// and shifts by its low five bits.
int32_t shiftLeft(int32_t a, int32_t count) {
  if (count < 0) count &= 31;
  return uint32_t(count) >= 32 ? 0 : int32_t(uint32_t(a) << count);
}
int32_t shiftRight(int32_t a, int32_t count, bool arithmetic) {
  if (count < 0) count &= 31;
  if (arithmetic) {
    uint32_t n = uint32_t(count) > 31 ? 31 : uint32_t(count);
    return a < 0 ? int32_t(~(~uint32_t(a) >> n)) : int32_t(uint32_t(a) >> n);
  }
  return uint32_t(count) >= 32 ? 0 : int32_t(uint32_t(a) >> count);
}
bool compareConstants(uint8_t op, int32_t a, int32_t b, bool isSigned) {
  int64_t x = isSigned ? int64_t(a) : int64_t(uint32_t(a));
  int64_t y = isSigned ? int64_t(b) : int64_t(uint32_t(b));
  switch (op) {
    case OP_EQU: return x == y;
    case OP_NEQ: return x != y;
    case OP_GEQ: return x >= y;
    case OP_GRT: return x > y;
    case OP_LEQ: return x <= y;
    default: return x < y;  // LES
  }
}
int32_t wrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t wrapMultiply(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
int32_t wrapNegate(int32_t a) { return int32_t(0u - uint32_t(a)); }

// The value of both constants under an operator that combines them.
bool foldConstants(uint8_t op, int32_t x, int32_t c, bool isSigned, bool compareSigned, int32_t* result) {
  switch (op) {
    case OP_ADD: *result = wrapAdd(x, c); return true;
    case OP_MPY: *result = wrapMultiply(x, c); return true;
    case OP_DIV: if (c == 0) return false; *result = quotient(x, c, isSigned); return true;
    case OP_MOD: case OP_MODA:
      if (c == 0) return false;
      *result = remainder(x, c, isSigned);
      return true;
    case OP_ANDI: *result = x & c; return true;
    case OP_ORI: *result = x | c; return true;
    case OP_XORI: *result = x ^ c; return true;
    case OP_SLA: case OP_SLL: *result = shiftLeft(x, c); return true;
    case OP_SRA: case OP_SRL: *result = shiftRight(x, c, isSigned); return true;
    case OP_EQU: case OP_NEQ: case OP_GEQ: case OP_GRT: case OP_LEQ: case OP_LES:
      *result = compareConstants(op, x, c, compareSigned);
      return true;
    default: return false;
  }
}

// ---- Warnings -----------------------------------------------------------------------

void warnOnce(WcodeNode* node, const msg::MessageId& message) {
  if (node->treeFlags & TREE_DIVISION_WARNED) return;
  node->treeFlags |= TREE_DIVISION_WARNED;
  if (node->line != 0 && node->line != 0xFFFF) reportMessage(MOD_QYFOLD1, message, 0, node->line);
}

void warnZeroDivisor(WcodeNode* node) {
  warnOnce(node, node->op == OP_DIV ? msg::KJT4017 : msg::KJT4024);
}

// ---- Reassociation -------------------------------------------------------------------

// (x op c2) op c1 becomes x op (c1 combined with c2), then simplified again.
WcodeNode* reassociate(WcodeNode* node) {
  WcodeNode* inner = leftOf(node);
  int32_t c1 = constantValue(rightOf(node)), c2 = constantValue(rightOf(inner));
  int32_t combined = 0;
  uint8_t combining = node->op == OP_SUBA || node->op == OP_ADDA ? uint8_t(OP_ADD) : node->op;
  foldConstants(combining, c1, c2, true, true, &combined);
  WcodeNode* x = leftOf(inner);
  addHold(x);
  releaseTree(inner, true);
  setOperandSlot(node, 1, x);
  WcodeNode* constant = ownConstant(node, 0);
  constant->value1 = combined;
  return simplifyBinary(node);
}

bool isSingleUseWithConstantRight(const WcodeNode* x, uint8_t op) {
  return x->op == op && x->useCount == 1 && x->operandCount == 2 &&
         isConstant(const_cast<WcodeNode*>(x)->operand(0));
}

// ---- Reassociation of operand chains ----------------------------------------------------

// An operand of a chain with the place it came from; kinds order the operands so that
// calls come first and constants last, where the folder combines them.
struct ChainOperand {
  WcodeNode* operand;
  WcodeNode* parent;
  int slot;
  int kind;
};
enum ChainKind { CHAIN_CALL, CHAIN_EXPRESSION, CHAIN_LOAD, CHAIN_ADDRESS, CHAIN_CONSTANT };

struct Reassociation {
  ChainOperand* entries = nullptr;
  int count = 0;
  int capacity = 0;
  bool running = false;
};
Reassociation reassociation;

constexpr int chainListStart = 50;
constexpr int chainListGrowth = 52;

void enterChainOperand(const ChainOperand& entry) {
  if (reassociation.count == reassociation.capacity) {
    int capacity = reassociation.capacity ? reassociation.capacity + chainListGrowth : chainListStart;
    auto* grown = new ChainOperand[size_t(capacity)];
    for (int i = 0; i < reassociation.count; ++i) grown[i] = reassociation.entries[i];
    delete[] reassociation.entries;
    reassociation.entries = grown;
    reassociation.capacity = capacity;
  }
  reassociation.entries[reassociation.count++] = entry;
}

int chainKindOf(const WcodeNode* node) {
  switch (node->op) {
    case OP_CUP: case OP_CFP: return CHAIN_CALL;
    case OP_LOD: return CHAIN_LOAD;
    case OP_LDA: return CHAIN_ADDRESS;
    default: return isConstant(node) ? CHAIN_CONSTANT : CHAIN_EXPRESSION;
  }
}

bool continuesChain(const WcodeNode* top, const WcodeNode* node) {
  return node->op == top->op && node->useCount == 1 && node->operandCount == 2 &&
         node->type == top->type && node->size == top->size;
}

void collectChain(const WcodeNode* top, WcodeNode* node) {
  for (int slot : {1, 0}) {
    WcodeNode* operand = node->operand(slot);
    if (continuesChain(top, operand)) {
      collectChain(top, operand);
    } else {
      enterChainOperand({operand, node, slot, chainKindOf(operand)});
    }
  }
}

int32_t symbolOrder(const WcodeNode* node) { return node->symbol ? node->symbol->number : 0; }

bool chainOperandBefore(const ChainOperand& a, const ChainOperand& b) {
  if (a.kind != b.kind) return a.kind < b.kind;
  if (a.kind == CHAIN_EXPRESSION) return a.operand->op < b.operand->op;
  return symbolOrder(a.operand) < symbolOrder(b.operand);
}

// Shell sort by kind, gaps halved from n/2.
void sortChainOperands() {
  ChainOperand* list = reassociation.entries;
  int n = reassociation.count;
  for (int gap = n / 2; gap > 0; gap /= 2)
    for (int i = gap; i < n; ++i)
      for (int j = i - gap; j >= 0 && chainOperandBefore(list[j + gap], list[j]); j -= gap)
        std::swap(list[j], list[j + gap]);
}

// Folds the chain's nodes again from the bottom, now that the constants meet.
WcodeNode* refoldChain(const WcodeNode* top, WcodeNode* node) {
  for (int slot : {1, 0})
    if (continuesChain(top, node->operand(slot))) node->operands()[slot] = refoldChain(top, node->operand(slot));
  recomputeHeight(node);
  return node == top ? node : simplifyBinary(node);
}

bool isChainTop(const WcodeNode* node) {
  return !walkerServices.parentOperator || walkerServices.parentOperator() != node->op;
}

WcodeNode* reassociateChain(WcodeNode* node) {
  if (reassociation.running || !isChainTop(node)) return node;
  if (!continuesChain(node, leftOf(node)) && !continuesChain(node, rightOf(node))) return node;
  reassociation.count = 0;
  collectChain(node, node);
  int positions = reassociation.count;
  std::vector<std::pair<WcodeNode*, int>> places;
  places.reserve(size_t(positions));
  for (int i = 0; i < positions; ++i) places.emplace_back(reassociation.entries[i].parent, reassociation.entries[i].slot);
  sortChainOperands();
  for (int i = 0; i < positions; ++i) places[size_t(i)].first->operands()[places[size_t(i)].second] = reassociation.entries[i].operand;
  reassociation.running = true;
  refoldChain(node, node);
  reassociation.running = false;
  return node;
}

// ---- The integer folder ---------------------------------------------------------------

WcodeNode* foldIntoIncrement(WcodeNode* node, int32_t amount) {
  return foldIncDec(becomeUnaryOfLeft(node, OP_INC, amount));
}

WcodeNode* foldAdditive(WcodeNode* node, WcodeNode* x, int32_t c) {
  bool subtract = node->op == OP_SUBA;
  if (node->op != OP_ADD && isConstant(x)) return node;  // address arithmetic on constants stays
  if (isAddress(x)) return becomeAddress(node, x, wrapAdd(x->value2, subtract ? wrapNegate(c) : c));
  if (c == 0) return replaceByOperand(node, 1);
  if (isSingleUseWithConstantRight(x, node->op)) return reassociate(node);
  return foldIntoIncrement(node, subtract ? wrapNegate(c) : c);
}

WcodeNode* foldDivision(WcodeNode* node, WcodeNode* x, int32_t c) {
  if (c == 0) {
    warnZeroDivisor(node);
    return node;
  }
  bool isSigned = isSignedType(node->type);
  if (c == 1) return replaceByOperand(node, 1);
  if (c == -1 && isSigned) {
    negationIntroduced = true;
    return foldUnary(becomeUnaryOfLeft(node, OP_NEG, 0));
  }
  int k = log2OfPowerOfTwo(c);
  if (k > 0 && !isSigned && !isSignedType(x->type)) return simplifyBinary(withConstantRight(node, OP_SRL, k));
  return node;
}

WcodeNode* foldRemainder(WcodeNode* node, WcodeNode* x, int32_t c) {
  if (c == 0) {
    warnZeroDivisor(node);
    return node;
  }
  bool isSigned = isSignedType(node->type);
  if ((c == 1 || (c == -1 && isSigned)) && !mustBeEvaluated(x)) return becomeConstant(node, 0);
  int k = log2OfPowerOfTwo(c);
  if (k > 0 && !isSigned && !isSignedType(x->type)) return simplifyBinary(withConstantRight(node, OP_ANDI, c - 1));
  return node;
}

WcodeNode* foldProduct(WcodeNode* node, WcodeNode* x, int32_t c) {
  if (c == 0) return mustBeEvaluated(x) ? node : becomeConstant(node, 0);
  if (c == 1) return replaceByOperand(node, 1);
  if (c == -1) {
    negationIntroduced = true;
    return foldUnary(becomeUnaryOfLeft(node, OP_NEG, 0));
  }
  if (isSingleUseWithConstantRight(x, OP_MPY)) return reassociate(node);
  int k = log2OfPowerOfTwo(c);
  if (k > 0) return simplifyBinary(withConstantRight(node, isSignedType(x->type) ? OP_SLA : OP_SLL, k));
  return node;
}

// ANDI, ORI, XORI: the absorbing constant, the neutral one, the complement.
WcodeNode* foldLogical(WcodeNode* node, WcodeNode* x, int32_t c) {
  int32_t absorbing = node->op == OP_ANDI ? 0 : node->op == OP_ORI ? -1 : 1;
  int32_t neutral = node->op == OP_ANDI ? -1 : 0;
  if (c == absorbing && node->op != OP_XORI) return mustBeEvaluated(x) ? node : becomeConstant(node, c);
  if (c == neutral) return replaceByOperand(node, 1);
  if (c == -1 && node->op == OP_XORI) return becomeUnaryOfLeft(node, OP_COM, 0);
  if (isSingleUseWithConstantRight(x, node->op)) return reassociate(node);
  return node;
}

WcodeNode* foldShift(WcodeNode* node, int32_t c) {
  if (c == 0) return replaceByOperand(node, 1);
  if (c < 0 && c != INT_MIN && isSignedType(node->type)) {
    static constexpr struct { uint8_t from, to; } reversed[] = {
        {OP_SLA, OP_SRA}, {OP_SLL, OP_SRL}, {OP_SRA, OP_SLA}, {OP_SRL, OP_SLL}};
    for (const auto& r : reversed)
      if (r.from == node->op) return withConstantRight(node, r.to, -c);
  }
  return node;
}

WcodeNode* foldConstantIndex(WcodeNode* node, int32_t index) {
  int32_t amount = wrapMultiply(wrapAdd(index, wrapNegate(node->value3)), node->value1);
  return foldIntoIncrement(node, amount);
}

WcodeNode* foldWithConstantRight(WcodeNode* node) {
  WcodeNode* x = leftOf(node);
  int32_t c = constantValue(rightOf(node));
  // A checked index stays for its check, constant or not.
  if (node->op == OP_IXA) return isCheckedIndex(node) ? node : foldConstantIndex(node, c);
  if (isConstant(x) && node->op != OP_ADDA && node->op != OP_SUBA) {
    int32_t value = 0;
    bool isSigned = isSignedType(node->type);
    bool bothSigned = isSignedType(x->type) && isSignedType(rightOf(node)->type);
    if (foldConstants(node->op, constantValue(x), c, isSigned, bothSigned, &value))
      return becomeConstant(node, value);
  }
  switch (node->op) {
    case OP_ADD: case OP_ADDA: case OP_SUBA: return foldAdditive(node, x, c);
    case OP_DIV: return foldDivision(node, x, c);
    case OP_MOD: case OP_MODA: return foldRemainder(node, x, c);
    case OP_MPY: return foldProduct(node, x, c);
    case OP_ANDI: case OP_ORI: case OP_XORI: return foldLogical(node, x, c);
    case OP_SLA: case OP_SLL: case OP_SRA: case OP_SRL: return foldShift(node, c);
    default: return node;
  }
}

// ---- The steps of simplifyBinary --------------------------------------------------------

bool isNegation(const WcodeNode* node) { return node->op == OP_NEG; }

// Both operands negated: -a op -b.
WcodeNode* settleNegations(WcodeNode* node, bool* done) {
  WcodeNode* right = rightOf(node);
  WcodeNode* left = leftOf(node);
  if (node->op == OP_ADD && (isNegation(right) || isNegation(left))) negationIntroduced = true;
  if (!isNegation(right) || !isNegation(left)) return node;
  switch (node->op) {
    case OP_ADD: {
      if (node->refCount > 1) return node;  // the others hold the negated sum
      replaceOperandByItsOperand(node, 0);
      replaceOperandByItsOperand(node, 1);
      uint8_t type = node->type;
      int32_t size = node->size;
      WcodeNode* sum = simplifyBinary(node);
      *done = true;
      return foldUnary(newFoldNode(OP_NEG, type, size, sum, nullptr));
    }
    case OP_DIV: case OP_MPY:
      replaceOperandByItsOperand(node, 0);
      replaceOperandByItsOperand(node, 1);
      return node;
    case OP_SUB:
      replaceOperandByItsOperand(node, 0);
      node->op = OP_ADD;
      return node;
    default: return node;
  }
}

void swapOperands(WcodeNode* node) {
  WcodeNode* right = rightOf(node);
  rightOf(node) = leftOf(node);
  leftOf(node) = right;
}

// Constants to the right, the taller operand to the left.
void settleOrder(WcodeNode* node) {
  WcodeNode* right = rightOf(node);
  WcodeNode* left = leftOf(node);
  bool constantLeft = isConstant(left) && !isConstant(right);
  if (!constantLeft && left->height >= right->height) return;
  if (hasFlag(node->op, OPF_COMPARISON)) {
    swapOperands(node);
    node->op = mirroredComparison(node->op);
  } else if (hasFlag(node->op, OPF_COMMUTATIVE)) {
    swapOperands(node);
  } else if (node->op == OP_SUB) {
    // a - b is (-b) + a.
    WcodeNode* negated = negateTree(right);
    rightOf(node) = left;
    leftOf(node) = negated;
    node->op = OP_ADD;
    negationIntroduced = true;
    recomputeHeight(node);
  }
}

void subtractionToAddition(WcodeNode* node) {
  if (isConstant(rightOf(node))) {
    WcodeNode* constant = ownConstant(node, 0);
    constant->value1 = wrapNegate(constantValue(constant));
    constant->type = WDT_SIGNED;
  } else {
    rightOf(node) = negateTree(rightOf(node));
    negationIntroduced = true;
  }
  node->op = OP_ADD;
  recomputeHeight(node);
}

// (x op c) op y becomes (x op y) op c.
void constantOutward(WcodeNode* node) {
  WcodeNode* left = leftOf(node);
  if (!hasFlag(node->op, OPF_ASSOCIATIVE) || isConstant(rightOf(node))) return;
  if (!isSingleUseWithConstantRight(left, node->op)) return;
  WcodeNode* constant = rightOf(left);
  rightOf(left) = rightOf(node);
  rightOf(node) = constant;
  recomputeHeight(left);
  recomputeHeight(node);
}

// ---- Narrowing ---------------------------------------------------------------------------

// The narrow value under a CONV that widened it without changing what it means: an
// unsigned value widened to any type, a signed one to a signed type.
WcodeNode* widenedValue(WcodeNode* node) {
  if (node->op != OP_CONV || node->operandCount != 1) return nullptr;
  WcodeNode* inner = node->operand(0);
  if ((inner->type != WDT_SIGNED && inner->type != WDT_UNSIGNED) || inner->size >= node->size) return nullptr;
  // Only integers of 1, 2 or 4 bytes are narrowed: the size comes from the stream.
  if (inner->size != 1 && inner->size != 2 && inner->size != 4) return nullptr;
  if (inner->type == WDT_SIGNED && node->type != WDT_SIGNED) return nullptr;
  return inner;
}

bool fitsNarrowType(int32_t value, const WcodeNode* narrow) {
  int64_t low = narrow->type == WDT_SIGNED ? -(int64_t(1) << (narrow->size * 8 - 1)) : 0;
  int64_t high = narrow->type == WDT_SIGNED ? (int64_t(1) << (narrow->size * 8 - 1)) - 1
                                            : (int64_t(1) << (narrow->size * 8)) - 1;
  return value >= low && value <= high;
}

bool narrowsArithmetic(uint8_t op) {
  return op == OP_ADD || op == OP_SUB || op == OP_MPY || op == OP_ANDI || op == OP_ORI || op == OP_XORI;
}

// The narrow operand both sides share (the constant retyped to it), or null.
WcodeNode* narrowOperands(WcodeNode* node) {
  WcodeNode* left = widenedValue(leftOf(node));
  if (!left) return nullptr;
  WcodeNode* rightValue = widenedValue(rightOf(node));
  if (rightValue) return rightValue->type == left->type && rightValue->size == left->size ? left : nullptr;
  if (!isConstant(rightOf(node)) || !fitsNarrowType(constantValue(rightOf(node)), left)) return nullptr;
  // A signed narrow value compares as signed only against a signed constant.
  if (hasFlag(node->op, OPF_COMPARISON) && left->type == WDT_SIGNED && rightOf(node)->type != WDT_SIGNED)
    return nullptr;
  return left;
}

// Whether the walker's parents let the node be computed in the narrow operand's size: the
// node is asked about as the narrow node it would become, so that only a conversion to
// that size (or a compare of operands no wider) above it allows it.
bool narrowingAllowedAs(WcodeNode* node, const WcodeNode* narrowValue) {
  if (!narrowsArithmetic(node->op) || node->useCount != 1 || !walkerServices.narrowingAllowed) return false;
  uint8_t type = node->type;
  int32_t size = node->size;
  node->type = narrowValue->type;
  node->size = narrowValue->size;
  bool allowed = walkerServices.narrowingAllowed(node) != 0;
  node->type = type;
  node->size = size;
  return allowed;
}

// Drops the widening CONVs of the operands (the constant retyped): a comparison then
// compares the narrow values. An arithmetic node is computed in the narrow type and size
// and simplified further there; what it returns is that narrow value widened back to
// the node's type and size under a new CONV, so that a parent left wide still gets an
// operand of its own size, and one narrowed in turn, or the truncating CONV above that
// allowed the narrowing, drops that CONV again. Null when nothing was narrowed or the
// node is a comparison.
WcodeNode* narrow(WcodeNode* node) {
  bool comparison = hasFlag(node->op, OPF_COMPARISON);
  if (!comparison && !narrowsArithmetic(node->op)) return nullptr;
  WcodeNode* value = narrowOperands(node);
  if (!value) return nullptr;
  if (!comparison && !narrowingAllowedAs(node, value)) return nullptr;
  replaceOperandByItsOperand(node, 1);
  if (isConstant(rightOf(node))) {
    WcodeNode* constant = ownConstant(node, 0);
    constant->type = value->type;
    constant->size = value->size;
  } else {
    replaceOperandByItsOperand(node, 0);
  }
  if (comparison) return nullptr;
  uint8_t wideType = node->type;
  int32_t wideSize = node->size;
  uint16_t line = node->line;
  node->type = value->type;
  node->size = value->size;
  if (node->op == OP_ADD && node->type == WDT_POINTER) changeOperator(node, OP_ADDA);
  WcodeNode* widened = newFoldNode(OP_CONV, wideType, wideSize, simplifyBinary(node), nullptr);
  widened->line = line;
  return foldUnary(widened);
}

bool sameAddressBase(const WcodeNode* a, const WcodeNode* b) {
  return a->symbol == b->symbol && a->aux == b->aux && a->value1 == b->value1 && a->value3 == b->value3;
}

WcodeNode* compareAddresses(WcodeNode* node) {
  WcodeNode* right = rightOf(node);
  WcodeNode* left = leftOf(node);
  if (!isAddress(right) || !isAddress(left) || !sameAddressBase(left, right)) return node;
  bool holds = compareConstants(node->op, left->value2, right->value2, true);
  node->type = WDT_SIGNED;
  return becomeConstant(node, holds);
}

bool isDivisionOrRemainder(uint8_t op) { return op == OP_DIV || op == OP_MOD || op == OP_MODA; }

bool isFloatingOperation(const WcodeNode* node) {
  return node->type == WDT_FLOATING ||
         (hasFlag(node->op, OPF_COMPARISON) && const_cast<WcodeNode*>(node)->operand(0)->type == WDT_FLOATING);
}

}  // namespace

int log2OfPowerOfTwo(int32_t value) {
  if (value <= 0 || (value & (value - 1)) != 0) return 0;
  int exponent = 0;
  while ((value >>= 1) != 0) ++exponent;
  return exponent;
}

WcodeNode* negateTree(WcodeNode* node) {
  if (node->op == OP_ADD && node->useCount == 1 && node->operandCount == 2) {
    rightOf(node) = negateTree(rightOf(node));
    leftOf(node) = negateTree(leftOf(node));
    recomputeHeight(node);
    return node;
  }
  if (node->op == OP_NEG) {
    WcodeNode* inner = node->operand(0);
    addHold(inner);
    releaseTree(node, true);
    return inner;
  }
  if (isConstant(node) && constantValue(node) == 0) return node;
  if (isConstant(node) && node->useCount == 1) {
    node->value1 = wrapNegate(constantValue(node));
    node->type = WDT_SIGNED;
    return node;
  }
  negationIntroduced = true;
  return newFoldNode(OP_NEG, node->type, node->size, node, nullptr);
}

WcodeNode* simplifyBinary(WcodeNode* node) {
  if (node->operandCount != 2) return node;
  if (isFloatingOperation(node))
    if (WcodeNode* folded = foldFloatingTree(node)) return folded;
  if (!isIntegerType(node->type) || !isIntegerType(rightOf(node)->type)) return node;
  bool done = false;
  node = settleNegations(node, &done);
  if (done) return node;
  settleOrder(node);
  if (WcodeNode* widened = narrow(node)) return widened;
  if (node->op == OP_SUB) subtractionToAddition(node);
  constantOutward(node);
  if (hasFlag(node->op, OPF_COMMUTATIVE) && hasFlag(node->op, OPF_ASSOCIATIVE) && !isConstant(rightOf(node)))
    node = reassociateChain(node);
  if (hasFlag(node->op, OPF_COMPARISON)) {
    WcodeNode* folded = compareAddresses(node);
    if (folded->op == OP_LDC) return folded;
  }
  if (isConstant(rightOf(node))) return foldWithConstantRight(node);
  if (isDivisionOrRemainder(node->op) && isConstant(leftOf(node)) && constantValue(leftOf(node)) == 0 &&
      !mustBeEvaluated(rightOf(node)))
    return replaceByOperand(node, 1);
  return node;
}

// ---- Unary operators -------------------------------------------------------------------

namespace {

int32_t convertConstant(const WcodeNode* node, const WcodeNode* operand) {
  int32_t value = constantValue(operand);
  if (node->size <= operand->size) return extendFromSize(value, node->size, isSignedType(node->type));
  return extendFromSize(value, operand->size, isSignedType(operand->type));
}

int32_t unaryValue(const WcodeNode* node, const WcodeNode* operand) {
  int32_t a = constantValue(operand);
  switch (node->op) {
    case OP_ABS: return a < 0 ? wrapNegate(a) : a;
    case OP_NEG: return wrapNegate(a);
    case OP_NOT: return a == 0;
    case OP_COM: return ~a;
    default: return convertConstant(node, operand);
  }
}

bool sameTypeAndSize(const WcodeNode* a, const WcodeNode* b) {
  return a->type == b->type && a->size == b->size;
}

WcodeNode* simplifyConversion(WcodeNode* node) {
  WcodeNode* operand = node->operand(0);
  if (!isIntegerType(operand->type)) return node;
  if (sameTypeAndSize(node, operand)) return replaceByOperand(node, 0);
  if (operand->op != OP_CONV || operand->operandCount != 1) return node;
  WcodeNode* inner = operand->operand(0);
  if (!isIntegerType(inner->type)) return node;
  bool widened = operand->size > inner->size;
  if (widened && sameTypeAndSize(node, inner)) {
    addHold(inner);
    releaseTree(node, true);
    return inner;
  }
  if (operand->size >= node->size) {
    replaceOperandByItsOperand(node, 0);
    return foldUnary(node);
  }
  return node;
}

}  // namespace

WcodeNode* foldUnary(WcodeNode* node) {
  if (node->operandCount != 1) return node;
  WcodeNode* operand = node->operand(0);
  if (node->type == WDT_FLOATING || operand->type == WDT_FLOATING)
    if (WcodeNode* folded = foldFloatingUnary(node)) return folded;
  if (!isIntegerType(node->type)) return node;
  if (isConstant(operand)) return becomeConstant(node, unaryValue(node, operand));
  if (node->op == OP_CONV) return simplifyConversion(node);
  if (node->op == OP_NOT && operand->size < node->size && isIntegerType(operand->type)) node->size = operand->size;
  return node;
}

WcodeNode* foldIncDec(WcodeNode* node) {
  if (node->operandCount != 1) return node;
  if (node->op == OP_DEC) {
    node->op = OP_INC;
    node->value1 = wrapNegate(node->value1);
  }
  WcodeNode* operand = node->operand(0);
  int32_t k = node->value1;
  if (operand->op == OP_INC && operand->operandCount == 1 && operand->useCount == 1) {
    node->value1 = wrapAdd(k, operand->value1);
    replaceOperandByItsOperand(node, 0);
    return foldIncDec(node);
  }
  if (k == 0) return replaceByOperand(node, 0);
  if (isConstant(operand)) return becomeConstant(node, wrapAdd(constantValue(operand), k));
  if (isAddress(operand) && operand->useCount == 1) return becomeAddress(node, operand, wrapAdd(operand->value2, k));
  return node;
}

namespace {

// IND and STO of an integer type read or write memory of that kind.
bool isIntegerAccess(const WcodeNode* node) { return isIntegerType(node->type); }

// The slot of the address operand's base when the address adds a constant displacement
// to it, or -1: an INC's base is its operand, an ADDA's and an IXA's their left operand.
int constantDisplacement(WcodeNode* address, int32_t* displacement) {
  if (address->op == OP_INC && address->operandCount == 1) {
    *displacement = address->value1;
    return 0;
  }
  if (address->op == OP_ADDA && address->operandCount == 2 && isConstant(address->operand(0))) {
    *displacement = constantValue(address->operand(0));
    return 1;
  }
  if (address->op == OP_IXA && address->operandCount == 2 && isConstant(address->operand(0)) &&
      !isCheckedIndex(address)) {
    int32_t index = constantValue(address->operand(0));
    *displacement = wrapMultiply(wrapAdd(index, wrapNegate(address->value3)), address->value1);
    return 1;
  }
  return -1;
}

// The node (IND or STO, the address in slot index) stops using the address and
// takes the address's symbol with the offsets combined.
void takeAddressSymbol(WcodeNode* node, int index, uint8_t op) {
  WcodeNode* address = node->operand(index);
  node->op = op;
  node->symbol = address->symbol;
  node->aux = address->aux;
  node->value1 = address->value1;
  node->value2 = wrapAdd(node->value2, address->value2);
  node->value3 = address->value3;
  releaseTree(address, true);
  node->operands()[index] = nullptr;
  --node->operandCount;
  recomputeHeight(node);
}

}  // namespace

WcodeNode* foldIndirect(WcodeNode* node) {
  if (node->operandCount != 1 || !isIntegerAccess(node)) return node;
  WcodeNode* address = node->operand(0);
  if (isAddress(address)) {
    takeAddressSymbol(node, 0, OP_LOD);
    return node;
  }
  int32_t displacement = 0;
  int base = constantDisplacement(address, &displacement);
  if (base < 0) return node;
  node->value2 = wrapAdd(node->value2, displacement);
  replaceOperandByItsOperand(node, 0, base);
  return foldIndirect(node);
}

WcodeNode* foldStoreThroughAddress(WcodeNode* node) {
  if (node->operandCount != 2 || !isIntegerAccess(node) || !isAddress(node->operand(1))) return node;
  takeAddressSymbol(node, 1, OP_STR);
  return node;
}

namespace {

// The amount of a constant INC in slot index, taken out of the tree; 0 when none.
int32_t takeIncrement(WcodeNode* node, int index) {
  WcodeNode* operand = node->operand(index);
  if (operand->op != OP_INC || operand->operandCount != 1 || operand->useCount != 1) return 0;
  int32_t amount = operand->value1;
  replaceOperandByItsOperand(node, index);
  return amount;
}

bool isDirectScale(int32_t size) { return size == 1 || size == 2 || size == 4 || size == 8; }

}  // namespace

WcodeNode* foldIndex(WcodeNode* node) {
  node = simplifyBinary(node);
  if (node->op != OP_IXA || node->operandCount != 2) return node;
  // The increments leave the node only when its parent alone holds it: the INC that
  // takes them up would stand above one holder, the others keeping the node without them.
  // A checked index keeps its increment and its IXA, which checks it.
  bool shared = node->refCount > 1;
  bool checked = isCheckedIndex(node);
  int32_t indexStep = shared || checked ? 0 : takeIncrement(node, 0);
  int32_t baseStep = shared ? 0 : takeIncrement(node, 1);
  int32_t amount = wrapAdd(wrapMultiply(indexStep, node->value1), baseStep);
  WcodeNode* index = node->operand(0);
  if (!checked && node->value3 == 0 && !isDirectScale(node->value1) &&
      (index->op == OP_LOD || index->op == OP_IND)) {
    WcodeNode* scale = newFoldNode(OP_LDC, WDT_SIGNED, 4, nullptr, nullptr);
    scale->value1 = node->value1;
    rightOf(node) = newFoldNode(OP_MPY, WDT_POINTER, 4, scale, index);
    node->op = OP_ADDA;
    node->type = WDT_POINTER;
    node->size = 4;
    node->value1 = node->value2 = node->value3 = 0;
    recomputeHeight(node);
  }
  if (amount == 0) return node;
  WcodeNode* inc = newFoldNode(OP_INC, WDT_POINTER, 4, node, nullptr);
  inc->value1 = amount;
  inc->line = node->line;
  return foldIncDec(inc);
}

void registerIntegerFolders() {
  static constexpr struct {
    uint8_t op;
    OptimizerHandler handler;
  } folders[] = {
      {OP_ADD, simplifyBinary}, {OP_DIV, simplifyBinary}, {OP_MOD, simplifyBinary},
      {OP_MPY, simplifyBinary}, {OP_SUB, simplifyBinary}, {OP_EQU, simplifyBinary},
      {OP_GEQ, simplifyBinary}, {OP_GRT, simplifyBinary}, {OP_LEQ, simplifyBinary},
      {OP_LES, simplifyBinary}, {OP_NEQ, simplifyBinary}, {OP_ANDI, simplifyBinary},
      {OP_ORI, simplifyBinary}, {OP_XORI, simplifyBinary}, {OP_SLA, simplifyBinary},
      {OP_SRA, simplifyBinary}, {OP_SLL, simplifyBinary}, {OP_SRL, simplifyBinary},
      {OP_SUBA, simplifyBinary}, {OP_ADDA, simplifyBinary}, {OP_MODA, simplifyBinary},
      {OP_ABS, foldUnary}, {OP_NEG, foldUnary}, {OP_NOT, foldUnary}, {OP_CONV, foldUnary},
      {OP_COM, foldUnary}, {OP_INC, foldIncDec}, {OP_DEC, foldIncDec},
      {OP_IND, foldIndirect}, {OP_IXA, foldIndex},
  };
  for (const auto& f : folders) registerOptimizerHandler(f.op, f.handler);
}

bool foldIntegerConstants(uint8_t op, int32_t left, int32_t right, bool isSigned, bool compareSigned,
                          int32_t* result) {
  return foldConstants(op, left, right, isSigned, compareSigned, result);
}

void reportZeroDivisor(WcodeNode* node) { warnZeroDivisor(node); }
