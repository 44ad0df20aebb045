#include "preprocessor/if_expression.h"

#include <cstddef>
#include <string>
#include <vector>

#include "base/options.h"
#include "preprocessor/macro_expansion.h"
#include "preprocessor/macro_text.h"
#include "preprocessor/pp_tokenizer.h"
#include "preprocessor/source_files.h"

namespace {

// A value of the target's int with its signed/unsigned mark.
struct Operand {
  int32_t value = 0;
  bool isUnsigned = false;
};

int32_t kind() { return ppTokenizer.token.kind; }
void advance() { nextExpandedPpToken(); }

SourcePosition tokenPlace(const PpToken& t) {
  return SourcePosition{t.listingLine, 0, currentFileIndex(), t.line,
                        t.column,      t.reportLine, t.reportColumn};
}


std::string currentSpelling() {
  const PpSpelling& s = ppTokenSpelling[kind()];
  return std::string(s.text, s.length);
}

// Wrap-around conversions: the target's arithmetic is done on the bit patterns.
uint32_t bits(int32_t v) { return uint32_t(v); }
int32_t fromBits(uint32_t v) { return int32_t(v); }
bool eitherUnsigned(Operand a, Operand b) { return a.isUnsigned || b.isUnsigned; }

void reportOverflow(const SourcePosition& at) { reportDiagnostic(msg::KJT0417, at, "", nullptr); }

// ---- Binary operators ----------------------------------------------------------

using Operation = int32_t (*)(Operand a, Operand b, const SourcePosition& at);

int32_t opBitOr(Operand a, Operand b, const SourcePosition&) { return a.value | b.value; }
int32_t opBitXor(Operand a, Operand b, const SourcePosition&) { return a.value ^ b.value; }
int32_t opBitAnd(Operand a, Operand b, const SourcePosition&) { return a.value & b.value; }
int32_t opEqual(Operand a, Operand b, const SourcePosition&) { return a.value == b.value; }
int32_t opNotEqual(Operand a, Operand b, const SourcePosition&) { return a.value != b.value; }

int32_t opLess(Operand a, Operand b, const SourcePosition&) {
  return eitherUnsigned(a, b) ? bits(a.value) < bits(b.value) : a.value < b.value;
}
int32_t opGreater(Operand a, Operand b, const SourcePosition& at) { return opLess(b, a, at); }
int32_t opLessEqual(Operand a, Operand b, const SourcePosition& at) { return !opLess(b, a, at); }
int32_t opGreaterEqual(Operand a, Operand b, const SourcePosition& at) { return !opLess(a, b, at); }

// Counts of 32 and more shift everything out; other counts (negative ones too) shift
// by their low five bits.
int32_t opShiftLeft(Operand a, Operand n, const SourcePosition&) {
  if (n.value >= 32) return 0;
  return fromBits(bits(a.value) << (bits(n.value) & 31));
}

int32_t opShiftRight(Operand a, Operand n, const SourcePosition&) {
  if (a.isUnsigned) return n.value >= 32 ? 0 : fromBits(bits(a.value) >> (bits(n.value) & 31));
  return a.value >> (n.value >= 32 ? 31 : bits(n.value) & 31);
}

int32_t opAdd(Operand a, Operand b, const SourcePosition& at) {
  int32_t sum = fromBits(bits(a.value) + bits(b.value));
  if (a.value && b.value)
    checkConstOverflow(a.value >= 0, b.value >= 0, !eitherUnsigned(a, b), 4, sum, at);
  return sum;
}

int32_t opSubtract(Operand a, Operand b, const SourcePosition& at) {
  int32_t difference = fromBits(bits(a.value) - bits(b.value));
  if (eitherUnsigned(a, b)) {
    if (bits(b.value) > bits(a.value)) reportOverflow(at);
  } else if (a.value && b.value) {
    checkConstOverflow(a.value >= 0, b.value < 0, true, 4, difference, at);
  }
  return difference;
}

uint32_t magnitude(int32_t v, bool isUnsigned) {
  return isUnsigned || v >= 0 ? bits(v) : 0u - bits(v);
}

int32_t opMultiply(Operand a, Operand b, const SourcePosition& at) {
  bool isUnsigned = eitherUnsigned(a, b);
  checkConstMultiplyOverflow(magnitude(a.value, isUnsigned), magnitude(b.value, isUnsigned),
                             !isUnsigned, at);
  return fromBits(bits(a.value) * bits(b.value));
}

bool divisorIsZero(Operand b, const SourcePosition& at) {
  if (b.value != 0) return false;
  reportDiagnostic(msg::KJT0118, at, "", nullptr);
  return true;
}

// The most negative value by -1 does not fit: the quotient wraps to itself and the
// remainder is 0, without a host trap.
int32_t opDivide(Operand a, Operand b, const SourcePosition& at) {
  if (divisorIsZero(b, at)) return 0;
  if (eitherUnsigned(a, b)) return fromBits(bits(a.value) / bits(b.value));
  if (b.value == -1) return fromBits(0u - bits(a.value));
  return a.value / b.value;
}

int32_t opRemainder(Operand a, Operand b, const SourcePosition& at) {
  if (divisorIsZero(b, at)) return 0;
  if (eitherUnsigned(a, b)) return fromBits(bits(a.value) % bits(b.value));
  if (b.value == -1) return 0;
  return a.value % b.value;
}

struct BinaryOperator {
  int32_t kind;
  Operation apply;
};

constexpr BinaryOperator bitOrOperators[] = {{PP_BAR, opBitOr}};
constexpr BinaryOperator bitXorOperators[] = {{PP_CARET, opBitXor}};
constexpr BinaryOperator bitAndOperators[] = {{PP_AMPERSAND, opBitAnd}};
constexpr BinaryOperator equalityOperators[] = {{PP_EQUAL, opEqual}, {PP_NOT_EQUAL, opNotEqual}};
constexpr BinaryOperator relationalOperators[] = {
    {PP_LESS, opLess}, {PP_GREATER, opGreater},
    {PP_LESS_EQUAL, opLessEqual}, {PP_GREATER_EQUAL, opGreaterEqual}};
constexpr BinaryOperator shiftOperators[] = {{PP_SHIFT_LEFT, opShiftLeft},
                                             {PP_SHIFT_RIGHT, opShiftRight}};
constexpr BinaryOperator additiveOperators[] = {{PP_PLUS, opAdd}, {PP_MINUS, opSubtract}};
constexpr BinaryOperator multiplicativeOperators[] = {
    {PP_STAR, opMultiply}, {PP_SLASH, opDivide}, {PP_PERCENT, opRemainder}};

struct BinaryLevel {
  const BinaryOperator* operators;
  size_t count;
};

template <size_t N>
constexpr BinaryLevel levelOf(const BinaryOperator (&operators)[N]) {
  return {operators, N};
}

// Loosest binding first; the unary operators come after the last.
constexpr BinaryLevel binaryLevels[] = {
    levelOf(bitOrOperators),     levelOf(bitXorOperators),     levelOf(bitAndOperators),
    levelOf(equalityOperators),  levelOf(relationalOperators), levelOf(shiftOperators),
    levelOf(additiveOperators),  levelOf(multiplicativeOperators),
};
constexpr size_t binaryLevelCount = sizeof binaryLevels / sizeof binaryLevels[0];

const BinaryOperator* operatorAt(const BinaryLevel& level, int32_t tokenKind) {
  for (size_t i = 0; i < level.count; ++i)
    if (level.operators[i].kind == tokenKind) return &level.operators[i];
  return nullptr;
}

// ---- Operands ------------------------------------------------------------------
// Each fills out, or with out null only reads the tokens (syntax only).

// defined identifier | defined ( identifier ), read without macro expansion.
bool definedOperator(Operand* out) {
  SourcePosition at = tokenPlace(ppTokenizer.token);
  int32_t expansion = ppTokenizer.macroExpansionEnabled;
  ppTokenizer.macroExpansionEnabled = 0;
  advance();
  bool parenthesised = kind() == PP_LPAREN;
  if (parenthesised) advance();
  if (kind() != PP_IDENTIFIER) {
    ppTokenizer.macroExpansionEnabled = expansion;
    return false;
  }
  std::string name = currentSpelling().substr(0, 255);
  bool isMacro = findMacro(name.data(), name.size()) != nullptr;
  if (!parenthesised) ppTokenizer.macroExpansionEnabled = expansion;
  advance();
  if (parenthesised) {
    ppTokenizer.macroExpansionEnabled = expansion;
    if (kind() != PP_RPAREN) return false;
    advance();
  }
  if (!out) return true;
  *out = Operand{isMacro ? 1 : 0, false};
  if (checkEnabled(OPT_Kt))
    reportDiagnostic(msg::KJT0856, at, (name + "\x01" + (isMacro ? "1" : "0")).c_str(), nullptr);
  return true;
}

// A name that is not a macro (macros were expanded on reading) is 0.
bool otherIdentifier(Operand* out) {
  if (out) {
    *out = Operand{};
    if (checkEnabled(OPT_Kc))
      reportDiagnostic(msg::KJT0845, tokenPlace(ppTokenizer.token), currentSpelling().c_str(),
                       nullptr);
  }
  advance();
  return true;
}

// number | character-constant | defined ... | identifier
bool operand(Operand* out) {
  switch (kind()) {
    case PP_NUMBER:
      if (out) *out = Operand{ppTokenizer.token.value, ppTokenizer.token.valueType == 2};
      advance();
      return true;
    case PP_IDENTIFIER:
      if (currentSpelling() == "defined") return definedOperator(out);
      return otherIdentifier(out);
    default:
      return false;
  }
}

bool isUnaryOperator(int32_t tokenKind) {
  return tokenKind == PP_MINUS || tokenKind == PP_PLUS || tokenKind == PP_NOT ||
         tokenKind == PP_TILDE;
}

int32_t applyUnary(int32_t tokenKind, int32_t v) {
  switch (tokenKind) {
    case PP_MINUS: return fromBits(0u - bits(v));
    case PP_NOT: return v == 0;
    case PP_TILDE: return ~v;
    default: return v;
  }
}

// ---- The grammar ---------------------------------------------------------------
//   conditional: logical-or | logical-or ? conditional : conditional
//   logical-or: logical-and (|| logical-and)*     logical-and: bitwise-or (&& bitwise-or)*
//   the binary levels of binaryLevels, left to right, down to
//   unary: - unary | + unary | ! unary | ~ unary | ( conditional ) | operand
// The operators wait on a stack of frames instead of the host's call stack, so that
// nesting depth is bounded by memory only. Each frame knows whether the operand it
// waits for is evaluated or read for its syntax only (the operands that &&, || and ?:
// skip, and everything in syntax-only mode).

constexpr int logicalOrPrecedence = 1;
constexpr int logicalAndPrecedence = 2;
constexpr int firstBinaryPrecedence = 3;  // binaryLevels[0]

// The precedence of a two-operand operator (0: none) and its operation (null for &&
// and ||).
int binaryPrecedence(int32_t tokenKind, const BinaryOperator*& op) {
  op = nullptr;
  if (tokenKind == PP_LOGICAL_OR) return logicalOrPrecedence;
  if (tokenKind == PP_LOGICAL_AND) return logicalAndPrecedence;
  for (size_t level = 0; level < binaryLevelCount; ++level)
    if ((op = operatorAt(binaryLevels[level], tokenKind))) return firstBinaryPrecedence + int(level);
  return 0;
}

enum class FrameKind : uint8_t { Parenthesis, Unary, Binary, Question, Colon };

struct Frame {
  FrameKind kind = FrameKind::Parenthesis;
  bool evaluated = false;         // the frame's own result is computed
  bool operandEvaluated = false;  // the operand the frame waits for is computed
  int32_t tokenKind = 0;  // Unary, Binary: the operator
  int precedence = 0;     // Binary
  const BinaryOperator* op = nullptr;
  Operand left;           // Binary: the left operand; Question, Colon: the condition
  Operand middle;         // Colon: the operand between ? and :
  SourcePosition at{};    // Binary: the operator's place, for its messages
};

class ConditionReader {
 public:
  explicit ConditionReader(bool evaluated) : evaluated_(evaluated) {}

  bool read(Operand& result) {
    for (;;) {
      openOperand();
      Operand value;
      if (!operand(operandEvaluated() ? &value : nullptr)) return false;
      switch (takeOperators(value)) {
        case Step::NextOperand: continue;
        case Step::Failed: return false;
        case Step::Finished: result = value; return true;
      }
    }
  }

 private:
  enum class Step { NextOperand, Finished, Failed };

  bool operandEvaluated() const {
    return frames_.empty() ? evaluated_ : frames_.back().operandEvaluated;
  }

  void push(FrameKind kind, bool operandEvaluated) {
    Frame f;
    f.kind = kind;
    f.evaluated = this->operandEvaluated();
    f.operandEvaluated = operandEvaluated;
    frames_.push_back(f);
  }

  bool topIs(FrameKind kind) const { return !frames_.empty() && frames_.back().kind == kind; }

  // Unary operators and opening parentheses in front of an operand.
  void openOperand() {
    for (;;) {
      int32_t k = kind();
      if (k == PP_LPAREN) {
        push(FrameKind::Parenthesis, operandEvaluated());
      } else if (isUnaryOperator(k)) {
        push(FrameKind::Unary, operandEvaluated());
        frames_.back().tokenKind = k;
      } else {
        return;
      }
      advance();
    }
  }

  // The operators after an operand, up to the next operand or the end.
  Step takeOperators(Operand& value) {
    for (;;) {
      reduceUnary(value);
      int32_t k = kind();
      const BinaryOperator* op = nullptr;
      if (int precedence = binaryPrecedence(k, op)) {
        reduceBinary(value, precedence);
        pushBinary(value, k, precedence, op);
        return Step::NextOperand;
      }
      if (k == PP_QUESTION) {
        reduceBinary(value, logicalOrPrecedence);
        push(FrameKind::Question, operandEvaluated() && value.value != 0);
        frames_.back().left = value;
        advance();
        return Step::NextOperand;
      }
      reduceConditional(value);
      if (k == PP_COLON && topIs(FrameKind::Question)) {
        Frame& f = frames_.back();
        f.kind = FrameKind::Colon;
        f.middle = value;
        f.operandEvaluated = f.evaluated && f.left.value == 0;
        advance();
        return Step::NextOperand;
      }
      if (k == PP_RPAREN && topIs(FrameKind::Parenthesis)) {
        frames_.pop_back();
        advance();
        continue;
      }
      // Anything else ends the expression: nothing may still be open.
      return frames_.empty() ? Step::Finished : Step::Failed;
    }
  }

  void pushBinary(const Operand& left, int32_t tokenKind, int precedence, const BinaryOperator* op) {
    bool evaluated = operandEvaluated();
    bool decided = tokenKind == PP_LOGICAL_OR    ? left.value != 0
                   : tokenKind == PP_LOGICAL_AND ? left.value == 0
                                                 : false;
    push(FrameKind::Binary, evaluated && !decided);
    Frame& f = frames_.back();
    f.tokenKind = tokenKind;
    f.precedence = precedence;
    f.op = op;
    f.left = left;
    f.at = tokenPlace(ppTokenizer.token);
    advance();
  }

  void reduceUnary(Operand& value) {
    while (topIs(FrameKind::Unary)) {
      if (frames_.back().evaluated) value.value = applyUnary(frames_.back().tokenKind, value.value);
      frames_.pop_back();
    }
  }

  // Binary frames that bind at least as tight as precedence take their right operand.
  void reduceBinary(Operand& value, int precedence) {
    while (topIs(FrameKind::Binary) && frames_.back().precedence >= precedence) {
      const Frame& f = frames_.back();
      if (f.evaluated) value = combine(f, value);
      frames_.pop_back();
    }
  }

  // Every binary operator and complete conditional up to the innermost parenthesis or
  // open ?.
  void reduceConditional(Operand& value) {
    for (;;) {
      reduceBinary(value, logicalOrPrecedence);
      if (!topIs(FrameKind::Colon)) return;
      const Frame& f = frames_.back();
      if (f.evaluated && f.left.value != 0) value = f.middle;
      frames_.pop_back();
    }
  }

  static Operand combine(const Frame& f, const Operand& right) {
    Operand result = f.left;
    if (f.op) {
      result.value = f.op->apply(f.left, right, f.at);
      result.isUnsigned = eitherUnsigned(f.left, right);
      return result;
    }
    if (f.operandEvaluated) result = Operand{right.value, eitherUnsigned(f.left, right)};
    result.value = result.value != 0;
    return result;
  }

  bool evaluated_;
  std::vector<Frame> frames_;
};

bool conditional(Operand* out) {
  Operand result;
  if (!ConditionReader(out != nullptr).read(result)) return false;
  if (out) *out = result;
  return true;
}

// A macro name read with expansion on: the macro, unless the recursion guard keeps
// the name a name.
DeclRecord* expandableMacro() {
  if (!ppTokenizer.macroExpansionEnabled || kind() != PP_IDENTIFIER) return nullptr;
  const PpSpelling& s = ppTokenSpelling[PP_IDENTIFIER];
  DeclRecord* macro = findMacro(s.text, s.length < 255 ? s.length : 255);
  return macro && !isMacroExcluded(macro) ? macro : nullptr;
}

}  // namespace

void nextExpandedPpToken() {
  nextPpToken();
  for (int guard = 0; guard < 100000; ++guard) {
    DeclRecord* macro = expandableMacro();
    if (!macro || !expandMacroInvocation(macro)) return;
    nextPpToken();
  }
}

bool evaluateCondition(int32_t* value) {
  ppTokenizer.collectText = true;
  advance();
  Operand result;
  bool ok = conditional(value ? &result : nullptr);
  if (ok && value) *value = result.value;
  return ok;
}
