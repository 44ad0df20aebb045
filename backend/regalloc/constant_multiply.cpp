#include "regalloc/constant_multiply.h"

#include <algorithm>
#include <array>
#include <bit>

#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/operand_descriptors.h"
#include "codegen/virtual_registers.h"
#include "model/compilation_state.h"
#include "model/module_tables.h"
#include "regalloc/register_state.h"

namespace {
// The REGCMUL becomes IMUL in place and is assigned as any other instruction; the walk goes
// on above it.
void multiplyInPlace() {
  InstructionNode* node = currentInstruction;
  node->opcode = OPC_IMUL;
  assignOperandRegisters();
  currentInstruction = node->prev;
}
}  // namespace

MultiplySequence multiplySequence;
MultiplySearch multiplySearch;

namespace {
constexpr int32_t nodeAllowance = 100000;

// Clocks of the step kinds (0-27) and of the composite rules (28-49): i386, i486.
constexpr int32_t clockCounts[2][50] = {
    {2, 4, 3, 4, 3, 4, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 5, 2, 4, 4, 4, 2, 2, 3, 2,
     5, 2, 4, 5, 5, 7, 7, 7, 5, 7, 7, 7, 6, 6, 6, 8, 8, 8, 7, 6, 6, 6, 6, 6, 6},
    {1, 3, 2, 3, 2, 3, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 1, 3, 3, 3, 1, 1, 2, 1,
     3, 1, 2, 3, 3, 5, 5, 5, 3, 5, 5, 5, 4, 4, 4, 5, 5, 5, 4, 4, 4, 4, 4, 4, 4},
};
// The composite rules' entries.
enum RuleCost : uint8_t {
  COST_SPLIT_ABOVE = 28, COST_SPLIT_BELOW = 29, COST_ODD_MINUS_WIDE = 30, COST_ODD_MINUS_FAR = 33,
  COST_EVEN_MINUS = 34, COST_ODD_PLUS = 37, COST_ODD_PLUS_FAR = 43, COST_NEIGHBOUR = 44,
};

// Step kinds: r is the step's source value, x its combined value.
enum StepKind : uint8_t {
  K_DOUBLE, K_TIMES3, K_TIMES4, K_TIMES5, K_TIMES8, K_TIMES9, K_SHIFT,
  K_PLUS_TWICE, K_PLUS_4_TIMES, K_PLUS_8_TIMES,  // x + 2r, 4r, 8r
  K_NEW_DOUBLE, K_NEW_TIMES3, K_NEW_TIMES4, K_NEW_TIMES5, K_NEW_TIMES8, K_NEW_TIMES9, K_NEW_SHIFT,
  K_ADD, K_ADD_TWICE, K_ADD_4_TIMES, K_ADD_8_TIMES,  // r + x, 2x, 4x, 8x
  K_SUB, K_COPY, K_SHIFT_COMBINED, K_SUB_FROM_COMBINED, K_NEW_SHIFTED, K_NEGATE, K_NEW_NEGATED,
};

enum Form : uint8_t {
  F_ADD_SELF,       // ADD d,d
  F_LEA_SELF,       // LEA d,[r+r*f]
  F_SHIFT,          // SAL d,f (the step's shift when f is 0)
  F_LEA_ON_COMBINED,  // LEA d,[x+r*f]
  F_LEA_SCALED,     // LEA d,[r*f]
  F_COPY_SHIFT,     // MOV d,r; SAL d,n
  F_ADD,            // ADD d,x
  F_LEA_ON_SOURCE,  // LEA d,[r+x*f]
  F_SUB,            // SUB d,x
  F_COPY,           // MOV d,r
  F_SUB_SOURCE,     // SUB d,r
  F_NEGATE,         // NEG d
  F_COPY_NEGATE,    // MOV d,r; NEG d
};
// Where a step's result goes: over its source, over its combined value, or a slot of its own.
enum Writes : uint8_t { W_SOURCE, W_COMBINED, W_NEW };
struct KindShape {
  Form form;
  uint8_t factor;  // the scale, or a fixed shift count
  Writes writes;
  bool combines;   // reads the combined value
};
constexpr KindShape kindShapes[28] = {
    {F_ADD_SELF, 0, W_SOURCE, false},       {F_LEA_SELF, 2, W_SOURCE, false},
    {F_SHIFT, 2, W_SOURCE, false},          {F_LEA_SELF, 4, W_SOURCE, false},
    {F_SHIFT, 3, W_SOURCE, false},          {F_LEA_SELF, 8, W_SOURCE, false},
    {F_SHIFT, 0, W_SOURCE, false},          {F_LEA_ON_COMBINED, 2, W_SOURCE, true},
    {F_LEA_ON_COMBINED, 4, W_SOURCE, true}, {F_LEA_ON_COMBINED, 8, W_SOURCE, true},
    {F_LEA_SCALED, 2, W_NEW, false},        {F_LEA_SELF, 2, W_NEW, false},
    {F_LEA_SCALED, 4, W_NEW, false},        {F_LEA_SELF, 4, W_NEW, false},
    {F_LEA_SCALED, 8, W_NEW, false},        {F_LEA_SELF, 8, W_NEW, false},
    {F_COPY_SHIFT, 0, W_NEW, false},        {F_ADD, 0, W_SOURCE, true},
    {F_LEA_ON_SOURCE, 2, W_SOURCE, true},   {F_LEA_ON_SOURCE, 4, W_SOURCE, true},
    {F_LEA_ON_SOURCE, 8, W_SOURCE, true},   {F_SUB, 0, W_SOURCE, true},
    {F_COPY, 0, W_NEW, false},              {F_SHIFT, 0, W_COMBINED, true},
    {F_SUB_SOURCE, 0, W_COMBINED, true},    {F_COPY_SHIFT, 0, W_NEW, false},
    {F_NEGATE, 0, W_SOURCE, false},         {F_COPY_NEGATE, 0, W_NEW, false},
};

// Entry i: the trailing zero bits of i (8 for 0).
constexpr std::array<uint8_t, 256> trailingZeroTable = [] {
  std::array<uint8_t, 256> table{};
  table[0] = 8;
  for (int i = 1; i < 256; ++i)
    while (!((i >> table[i]) & 1)) ++table[i];
  return table;
}();

// Counted a byte at a time; 32 for 0.
int trailingZeros(uint32_t c) {
  int zeros = 0;
  for (; zeros < 32 && (c & 0xFF) == 0; c >>= 8) zeros += 8;
  return zeros == 32 ? zeros : zeros + trailingZeroTable[c & 0xFF];
}
int highestBit(uint32_t c) { return c ? std::bit_width(c) - 1 : 0; }
bool isPowerOfTwo(uint32_t c) { return c != 0 && (c & (0u - c)) == c; }
int32_t cost(int index) { return multiplySearch.costs[index]; }
bool i486Timing() { return optionValues[OPTION_PROCESSOR] == PROCESSOR_4; }

MultiplyStep& stepAt(int index) { return multiplySequence.steps[index]; }
void writeStep(int index, uint8_t kind, int source, int combine, int shift = 0) {
  stepAt(index) = {kind, uint8_t(source), uint8_t(combine), 0, uint8_t(shift)};
}
// A sequence that ends with the step at index, with its score.
void finishAt(int index, int32_t score) {
  multiplySequence.length = index;
  multiplySearch.bestScore = score;
}

// ---- The search ----

// One level of the search: it multiplies value `input` by c within `registers` slots,
// its steps from `position` on; `tail` steps of the enclosing levels follow its own.
struct Level {
  uint32_t c;
  int32_t budget;
  int registers;
  int position;
  int tail;
  int input;
  bool keepInput;
};

// A rule step's operands: the level's input, or the value of the step one or two before.
enum Operand : uint8_t { INPUT, PREVIOUS, BEFORE_PREVIOUS };
struct RuleStep {
  uint8_t kind;
  Operand source;
  Operand combine;
  uint8_t shift;
};
// A rule: its steps before the multiplication by the remaining factor (none when that is
// 1) and after it. The remaining factor multiplies the level's input (which it keeps) or
// the value of the last step before.
struct Rule {
  int32_t cost = 0;
  int needs = 1;
  uint32_t remaining = 1;
  bool childKeepsInput = false;
  RuleStep before[3] = {};
  RuleStep after[2] = {};
  int beforeCount = 0, afterCount = 0;
  Rule& first(uint8_t kind, Operand source, Operand combine = INPUT, int shift = 0) {
    before[beforeCount++] = {kind, source, combine, uint8_t(shift)};
    return *this;
  }
  Rule& then(uint8_t kind, Operand source, Operand combine = INPUT, int shift = 0) {
    after[afterCount++] = {kind, source, combine, uint8_t(shift)};
    return *this;
  }
  bool readsInputAfter() const {
    for (int i = 0; i < afterCount; ++i)
      if (after[i].source == INPUT || (kindShapes[after[i].kind].combines && after[i].combine == INPUT)) return true;
    return false;
  }
};

bool searchLevel(const Level& level);

int operandValue(Operand operand, const Level& level, int index) {
  return operand == INPUT ? level.input : operand == PREVIOUS ? index - 1 : index - 2;
}
void writeRuleStep(const Level& level, const RuleStep& step, int index) {
  writeStep(index, step.kind, operandValue(step.source, level, index), operandValue(step.combine, level, index),
            step.shift);
}
void writeRule(const Level& level, const Rule& rule) {
  for (int i = 0; i < rule.beforeCount; ++i) writeRuleStep(level, rule.before[i], level.position + i);
  int start = multiplySequence.length - level.tail - rule.afterCount + 1;
  for (int i = 0; i < rule.afterCount; ++i) writeRuleStep(level, rule.after[i], start + i);
}

Level childLevel(const Level& level, const Rule& rule, int32_t budget) {
  int position = level.position + rule.beforeCount;
  if (rule.childKeepsInput)
    return {rule.remaining, budget, level.registers, position, level.tail + rule.afterCount, level.input, true};
  bool inputLives = level.keepInput || rule.readsInputAfter();
  return {rule.remaining, budget, level.registers - (inputLives ? 1 : 0), position,
          level.tail + rule.afterCount, position - 1, false};
}

bool tryRule(const Level& level, const Rule& rule) {
  if (level.registers < rule.needs) return false;
  int32_t left = level.budget - rule.cost;
  if (left <= multiplySearch.bestScore) return false;
  int end = level.position + rule.beforeCount + rule.afterCount - 1 + level.tail;
  if (rule.remaining == 1) {
    if (end > maxMultiplySteps) return false;
    finishAt(end, left);
  } else if (end >= maxMultiplySteps || !searchLevel(childLevel(level, rule, left))) {
    return false;
  }
  writeRule(level, rule);
  return true;
}

Rule evenRule(const Level& level) {
  constexpr uint8_t inPlace[] = {K_DOUBLE, K_TIMES4, K_TIMES8, K_SHIFT};
  constexpr uint8_t fresh[] = {K_NEW_DOUBLE, K_NEW_TIMES4, K_NEW_TIMES8, K_NEW_SHIFT};
  int t = trailingZeros(level.c);
  int form = std::min(t, 4) - 1;
  Rule rule;
  rule.cost = cost(inPlace[form]) + (form == 3 && level.keepInput ? 2 : 0);
  rule.needs = 1 + level.keepInput;
  rule.remaining = level.c >> t;
  return rule.first(level.keepInput ? fresh[form] : inPlace[form], INPUT, INPUT, t);
}

// c = 2^shift + m or 2^shift - m: the input shifted, plus or minus m·v; the shifted value
// is a copy when the input must stay.
Rule splitRule(const Level& level, int shift, bool below) {
  uint32_t m = below ? (1u << shift) - level.c : level.c - (1u << shift);
  bool keep = level.keepInput;
  uint8_t combine = below ? K_SUB : K_ADD;
  Rule rule;
  rule.cost = cost(below ? COST_SPLIT_BELOW : COST_SPLIT_ABOVE) + (keep ? 2 : 0);
  if (m == 1) {
    rule.cost += cost(K_COPY);
    rule.needs = 2 + keep;
    rule.first(K_COPY, INPUT);
    if (keep) return rule.first(K_NEW_SHIFTED, INPUT, INPUT, shift).first(combine, PREVIOUS, BEFORE_PREVIOUS);
    return rule.first(K_SHIFT_COMBINED, PREVIOUS, PREVIOUS, shift).first(combine, PREVIOUS, INPUT);
  }
  // After the remaining factor's steps, with m·v the value before the shifted one.
  rule.needs = 1 + 2 * keep;
  rule.remaining = m;
  rule.childKeepsInput = true;
  rule.then(keep ? K_NEW_SHIFTED : K_SHIFT_COMBINED, INPUT, INPUT, shift);
  return rule.then(combine, PREVIOUS, BEFORE_PREVIOUS);
}

constexpr uint32_t divisors[] = {9, 5, 3};

Rule divisorRule(const Level& level, int i) {
  constexpr uint8_t inPlace[] = {K_TIMES9, K_TIMES5, K_TIMES3};
  constexpr uint8_t fresh[] = {K_NEW_TIMES9, K_NEW_TIMES5, K_NEW_TIMES3};
  Rule rule;
  rule.cost = cost(inPlace[i]);
  rule.needs = 1 + level.keepInput;
  rule.remaining = level.c / divisors[i];
  return rule.first(level.keepInput ? fresh[i] : inPlace[i], INPUT);
}

// Odd c = 2^k·m + 1: v + 2^k·(m·v).
Rule oddMinusRule(const Level& level) {
  constexpr uint8_t scaled[] = {K_NEW_DOUBLE, K_NEW_TIMES4, K_NEW_TIMES8};
  int k = trailingZeros(level.c - 1);
  Rule rule;
  rule.remaining = (level.c - 1) >> k;
  bool last = rule.remaining == 1;
  if (k <= 3) {
    uint8_t kind = uint8_t(K_PLUS_TWICE + k - 1);
    rule.cost = cost(kind) + (last ? cost(K_COPY) : 0);
    rule.needs = last ? 2 : 1;
    rule.childKeepsInput = !last;
    if (last) return rule.first(K_COPY, INPUT).first(kind, PREVIOUS, INPUT);
    return rule.then(kind, PREVIOUS, INPUT);
  }
  rule.needs = 2;
  if (k <= 6) {
    rule.cost = cost(COST_ODD_MINUS_WIDE + k - 4);
    if (last) return rule.first(scaled[k - 4], INPUT).first(K_PLUS_8_TIMES, PREVIOUS, INPUT);
    rule.childKeepsInput = true;
    return rule.then(scaled[k - 4], PREVIOUS).then(K_PLUS_8_TIMES, PREVIOUS, INPUT);
  }
  rule.cost = cost(COST_ODD_MINUS_FAR);
  return rule.first(K_COPY, INPUT).then(K_SHIFT, PREVIOUS, INPUT, k).then(K_ADD, PREVIOUS, INPUT);
}

// Even c = 2^j·m + d, d = 2, 4, 8: 2^j·(m·v) + d·v.
Rule evenMinusRule(const Level& level, int i) {
  uint32_t rest = level.c - (2u << i);
  int j = trailingZeros(rest);
  Rule rule;
  rule.cost = cost(COST_EVEN_MINUS + i);
  rule.needs = 2;
  rule.remaining = rest >> j;
  return rule.first(K_COPY, INPUT).first(K_SHIFT, PREVIOUS, INPUT, j).then(uint8_t(K_ADD_TWICE + i), PREVIOUS, INPUT);
}

// Odd c = 2^k·m - 1: (m·(2^k·v)) - v.
Rule oddPlusRule(const Level& level) {
  constexpr uint8_t scaled[] = {K_NEW_DOUBLE, K_NEW_TIMES4, K_NEW_TIMES8};
  int k = trailingZeros(level.c + 1);
  Rule rule;
  rule.needs = 2;
  rule.remaining = (level.c + 1) >> k;
  if (k <= 3) {
    rule.cost = cost(COST_ODD_PLUS + k - 1);
    rule.first(scaled[k - 1], INPUT);
  } else if (k <= 6) {
    rule.cost = cost(COST_ODD_PLUS + k - 1);
    rule.first(scaled[k - 4], INPUT).first(K_TIMES8, PREVIOUS);
  } else {
    rule.cost = cost(COST_ODD_PLUS_FAR);
    rule.first(K_NEW_SHIFT, INPUT, INPUT, k);
  }
  return rule.then(K_SUB, PREVIOUS, INPUT);
}

// c = d·q ± 1 for d = 9, 5, 3: q·(d·v) ± v.
Rule neighbourRule(int i, uint32_t q) {
  constexpr uint8_t fresh[] = {K_NEW_TIMES9, K_NEW_TIMES5, K_NEW_TIMES3};
  Rule rule;
  rule.cost = cost(COST_NEIGHBOUR + i);
  rule.needs = 2;
  rule.remaining = q;
  return rule.first(fresh[i / 2], INPUT).then(i % 2 ? K_SUB : K_ADD, PREVIOUS, INPUT);
}

bool searchLevel(const Level& level) {
  if (multiplySearch.nodesLeft <= 0) return false;
  --multiplySearch.nodesLeft;
  uint32_t c = level.c;
  if (c <= 1) return false;
  bool improved = false;
  auto attempt = [&](const Rule& rule) { improved |= tryRule(level, rule); };
  bool odd = c & 1;
  if (!odd) attempt(evenRule(level));
  if (!isPowerOfTwo(c)) {
    int p = highestBit(c);
    attempt(splitRule(level, p, false));
    if (p < 31) attempt(splitRule(level, p + 1, true));
  }
  for (int i = 0; i < 3; ++i)
    if (c % divisors[i] == 0) attempt(divisorRule(level, i));
  if (odd) attempt(oddMinusRule(level));
  if (!odd && level.budget - cost(COST_EVEN_MINUS) > multiplySearch.bestScore)
    for (int i = 0; i < 3; ++i)
      if (c > (2u << i) + 1) attempt(evenMinusRule(level, i));
  if (odd && c != UINT32_MAX) attempt(oddPlusRule(level));
  for (int i = 0; i < 6; ++i) {
    bool plus = i % 2;
    if (plus ? c == UINT32_MAX : c < 2) continue;
    uint32_t near = plus ? c + 1 : c - 1;
    uint32_t d = divisors[i / 2];
    if (near % d == 0 && near / d >= 1) attempt(neighbourRule(i, near / d));
  }
  return improved;
}

// A power of two as one step at index on value input: ADD, SAL or, into a slot of its
// own, LEA or MOV and SAL. False when it does not beat the best score.
bool writePowerStep(uint32_t c, int32_t budget, int index, int input, bool newRegister) {
  int t = trailingZeros(c);
  constexpr uint8_t fresh[] = {K_NEW_DOUBLE, K_NEW_TIMES4, K_NEW_TIMES8};
  uint8_t kind = newRegister ? (t <= 3 ? fresh[t - 1] : uint8_t(K_NEW_SHIFT)) : uint8_t(t == 1 ? K_DOUBLE : K_SHIFT);
  int32_t score = budget - cost(kind);
  if (score <= multiplySearch.bestScore || index > maxMultiplySteps) return false;
  writeStep(index, kind, input, input, t);
  finishAt(index, score);
  return true;
}
}  // namespace

void startMultiplySearch() {
  multiplySequence = {};
  multiplySearch = {0, nodeAllowance, clockCounts[i486Timing() ? 1 : 0]};
}

int32_t multiplyBudget(int32_t c) {
  return std::max(highestBit(uint32_t(c)) + 7, i486Timing() ? 13 : 9);
}

bool searchMultiplySequence(uint32_t c, int32_t budget, int registers, int position, bool needNewRegister) {
  return searchLevel({c, budget, registers, position, 0, position - 1, needNewRegister});
}

bool searchSignedMultiplySequence(int32_t c, int32_t budget, int registers, int position,
                                  bool needNewRegister) {
  uint32_t u = uint32_t(c);
  if (c >= 0) return searchMultiplySequence(u, budget, registers, position, needNewRegister);
  int32_t negated = budget - cost(K_NEGATE) - (needNewRegister ? cost(K_COPY) : 0);
  uint8_t kind = needNewRegister ? K_NEW_NEGATED : K_NEGATE;
  bool canNegate = registers - needNewRegister >= 1 && position <= maxMultiplySteps &&
                   negated > multiplySearch.bestScore;
  if (c == -1) {
    bool found = false;
    if (canNegate) {
      writeStep(position, kind, position - 1, position - 1);
      finishAt(position, negated);
      found = true;
    }
    bool better = searchMultiplySequence(u, budget, registers, position, needNewRegister);
    return better || found;
  }
  if (!canNegate) return searchMultiplySequence(u, budget, registers, position, needNewRegister);
  uint32_t m = 0u - u;
  bool found = isPowerOfTwo(m) ? writePowerStep(m, negated, position + 1, position, false)
                               : searchMultiplySequence(m, negated, registers - needNewRegister, position + 1, false);
  if (found) writeStep(position, kind, position - 1, position - 1);
  return found;
}

int countSequenceRegisters(bool keepSource, int* slotsUsed) {
  int length = multiplySequence.length;
  int lastRead[maxMultiplySteps + 1] = {};
  for (int i = 1; i <= length; ++i) {
    const MultiplyStep& step = stepAt(i);
    lastRead[step.source] = i;
    if (kindShapes[step.kind].combines) lastRead[step.combine] = i;
  }
  lastRead[length] = length + 1;  // the product
  if (keepSource) lastRead[0] = length + 1;
  uint8_t slotOf[maxMultiplySteps + 1] = {1};
  bool taken[maxMultiplySteps + 2] = {false, true};
  int used = 1;
  auto releaseRead = [&](int value, int i) {
    if (lastRead[value] == i) taken[slotOf[value]] = false;
  };
  for (int i = 1; i <= length; ++i) {
    MultiplyStep& step = stepAt(i);
    const KindShape& shape = kindShapes[step.kind];
    if (shape.writes != W_NEW) {
      int over = shape.writes == W_SOURCE ? step.source : step.combine;
      if (lastRead[over] != i) return 0;
      step.slot = slotOf[over];
      releaseRead(over == step.source ? step.combine : step.source, i);
    } else {
      // The step reads before it writes: a value read for the last time leaves its slot.
      releaseRead(step.source, i);
      if (shape.combines) releaseRead(step.combine, i);
      step.slot = 1;
      while (taken[step.slot]) ++step.slot;
    }
    taken[step.slot] = true;
    slotOf[i] = step.slot;
    used = std::max<int>(used, step.slot);
    if (lastRead[i] == 0) taken[step.slot] = false;  // never read
  }
  *slotsUsed = used;
  return slotOf[length];
}

namespace {
// Inserts physical-register instructions one after the other, each register they name
// counted as used.
struct SequenceWriter {
  InstructionNode* last;
  InstructionNode* put(uint8_t opcode, uint8_t reg, uint8_t kind2, uint8_t base, int32_t value) {
    last = insertRawInstruction(last, opcode, 0, KIND1_REGISTER, reg, kind2, nullptr, base, value);
    ++registerUseCounters[reg];
    if (base) ++registerUseCounters[base];
    return last;
  }
  void registers(uint8_t opcode, uint8_t d, uint8_t s) { put(opcode, d, KIND2_REGISTER, s, 0); }
  void copy(uint8_t d, uint8_t s) {
    if (d != s) registers(OPC_MOV, d, s);
  }
  void shift(uint8_t d, int count) { put(OPC_SAL, d, OPK_IMMEDIATE, REG_NONE, count); }
  void negate(uint8_t d) { put(OPC_NEG, d, OPK_NONE, REG_NONE, 0); }
  // LEA d,[base + index*scale], or [index*scale] without base.
  void lea(uint8_t d, uint8_t base, uint8_t index, uint8_t scale) {
    InstructionNode* node = put(OPC_LEA, d, base ? OPK_BASE_SCALED : OPK_SCALED_DISP, base, 0);
    node->physicalIndex = index;
    node->scale = scale;
    ++registerUseCounters[index];
  }
};

void writeStepInstructions(SequenceWriter& out, const MultiplyStep& step, uint8_t d, uint8_t r, uint8_t x) {
  const KindShape& shape = kindShapes[step.kind];
  uint8_t f = shape.factor;
  switch (shape.form) {
    case F_ADD_SELF: out.registers(OPC_ADD, d, d); break;
    case F_LEA_SELF: out.lea(d, r, r, f); break;
    case F_SHIFT: out.shift(d, f ? f : step.shift); break;
    case F_LEA_ON_COMBINED: out.lea(d, x, r, f); break;
    case F_LEA_SCALED: out.lea(d, REG_NONE, r, f); break;
    case F_COPY_SHIFT: out.copy(d, r), out.shift(d, step.shift); break;
    case F_ADD: out.registers(OPC_ADD, d, x); break;
    case F_LEA_ON_SOURCE: out.lea(d, r, x, f); break;
    case F_SUB: out.registers(OPC_SUB, d, x); break;
    case F_COPY: out.copy(d, r); break;
    case F_SUB_SOURCE: out.registers(OPC_SUB, d, r); break;
    case F_NEGATE: out.negate(d); break;
    case F_COPY_NEGATE: out.copy(d, r), out.negate(d); break;
  }
}
}  // namespace

InstructionNode* emitMultiplySequence(InstructionNode* after, const uint8_t* registers) {
  SequenceWriter out{after};
  auto registerOf = [&](int value) { return registers[value ? stepAt(value).slot : 1]; };
  for (int i = 1; i <= multiplySequence.length; ++i) {
    const MultiplyStep& step = stepAt(i);
    writeStepInstructions(out, step, registers[step.slot], registerOf(step.source), registerOf(step.combine));
  }
  return out.last;
}

namespace {
uint8_t registerOf(const VirtualRegister* value) {
  uint8_t reg = value->currentRegister;
  return isGeneral(reg) && registerState[reg].holder == value ? reg : REG_NONE;
}
void settleState(const VirtualRegister* value, uint8_t reg) {
  registerState[reg].state = (value->registerFlags & VR_PROCEDURE_WIDE) ? RS_PROCEDURE_VALUE : RS_BLOCK_VALUE;
}

// The REGCMUL's operands: A, the source B of the three-operand form, and the constant.
struct Multiplication {
  InstructionNode* node;
  VirtualRegister* a = nullptr;
  VirtualRegister* b = nullptr;
  int32_t c = 0;
  uint8_t registerA = REG_NONE, registerB = REG_NONE;
  uint8_t freeRegisters[lastGeneral] = {};
  int freeCount = 0;
  int registers() const { return (b ? 2 : 1) + freeCount; }
};

bool readOperands(Multiplication& m) {
  InstructionNode* node = m.node;
  m.a = node->kind1 == KIND1_REGISTER ? node->operand1.reg : nullptr;
  m.b = node->kind2 == KIND2_REGISTER ? node->base : nullptr;
  if (!m.a || (!m.b && node->kind2 != OPK_IMMEDIATE) || m.a == m.b) return false;
  m.c = m.b ? node->thirdOperand : node->displacement;
  return !((m.a->registerFlags & VR_FIXED) || (m.b && (m.b->registerFlags & VR_FIXED)));
}

// The value in a register from here upwards: the one it has, or a free one or a victim's.
uint8_t placeValue(VirtualRegister* value) {
  if (uint8_t reg = registerOf(value)) return reg;
  uint8_t reg = pickFreeRegister(value, isByteValue(value) ? lastByteRegister : lastGeneral);
  if (!reg) return REG_NONE;
  vacateRegister(reg, value);
  settleState(value, reg);
  return reg;
}

bool placeOperands(Multiplication& m) {
  m.registerA = placeValue(m.a);
  if (!m.registerA) return false;
  if (m.b) {
    uint8_t saved = registerState[m.registerA].state;
    registerState[m.registerA].state = RS_LOCKED;
    m.registerB = placeValue(m.b);
    registerState[m.registerA].state = saved;
    if (!m.registerB || registerOf(m.a) != m.registerA) return false;
  }
  for (uint8_t reg = firstGeneral; reg <= lastGeneral; ++reg)
    if (!registerState[reg].holder && registerState[reg].state == RS_FREE) m.freeRegisters[m.freeCount++] = reg;
  return true;
}

// Writes the sequence for c; false when IMUL stays.
bool chooseSequence(const Multiplication& m) {
  uint32_t c = uint32_t(m.c);
  bool threeOperand = m.b != nullptr;
  int32_t budget = multiplyBudget(m.c) - 2;
  if (c == 0) {
    // 0: SUB of the value from itself, in a copy when the source stays.
    if (threeOperand) writeStep(1, K_COPY, 0, 0);
    int last = threeOperand ? 2 : 1;
    writeStep(last, K_SUB, last - 1, last - 1);
    finishAt(last, budget - cost(K_SUB) - (threeOperand ? cost(K_COPY) : 0));
    return true;
  }
  if (c == 1) {
    // 1: the source itself, or a copy of it.
    if (threeOperand) writeStep(1, K_COPY, 0, 0);
    finishAt(threeOperand ? 1 : 0, budget - (threeOperand ? cost(K_COPY) : 0));
    return true;
  }
  if (isPowerOfTwo(c)) {
    if (threeOperand && m.registers() < 2) return searchMultiplySequence(c, budget, m.registers(), 1, true);
    return writePowerStep(c, budget, 1, 0, threeOperand);
  }
  return searchSignedMultiplySequence(m.c, budget, m.registers(), 1, threeOperand);
}

// Slot k's register: the final slot A's, slot 1 B's in the three-operand form, the others
// the free registers in ascending order.
void slotRegisters(const Multiplication& m, int finalSlot, int slotsUsed, uint8_t* registers) {
  registers[finalSlot] = m.registerA;
  if (m.b) registers[1] = m.registerB;
  int next = 0;
  for (int slot = 1; slot <= slotsUsed; ++slot)
    if (!registers[slot]) registers[slot] = m.freeRegisters[next++];
}

void releaseOperand(VirtualRegister* value) {
  if (uint8_t reg = registerOf(value)) releaseUse(value, reg, registerState[reg].state);
  else if (value->savedUseCount > 0) --value->savedUseCount;
}
}  // namespace

void expandConstantMultiply() {
  Multiplication m{currentInstruction};
  if (!searchesMultiplySequences() || optLevel < 3 || !readOperands(m) || !placeOperands(m)) return multiplyInPlace();
  startMultiplySearch();
  int slotsUsed = 0;
  int finalSlot = chooseSequence(m) ? countSequenceRegisters(m.b != nullptr, &slotsUsed) : 0;
  if (!finalSlot || slotsUsed > m.registers() || (m.b && finalSlot == 1)) return multiplyInPlace();
  uint8_t registers[maxMultiplySteps + 2] = {};
  slotRegisters(m, finalSlot, slotsUsed, registers);
  if (!m.b && finalSlot != 1) {
    // Above the sequence the source stands in slot 1's register.
    uint8_t state = registerState[m.registerA].state;
    emptyRegister(m.registerA);
    takeRegister(registers[1], m.a, state);
  }
  releaseOperand(m.a);
  if (m.b) releaseOperand(m.b);
  emitMultiplySequence(m.node, registers);
  currentInstruction = unlinkInstruction(m.node);
}
