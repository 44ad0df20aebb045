#include "codegen/switch_statements.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/arena.h"
#include "base/messages.h"
#include "codegen/generic_generators.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/operand_descriptors.h"
#include "codegen/procedure_exit.h"
#include "codegen/virtual_registers.h"
#include "model/compilation_state.h"
#include "model/operator_table.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "wcode_format.h"

namespace {

// One open switch.
struct SwitchContext {
  VirtualRegister* selector;
  SymbolEntry* breakLabel;
  SymbolEntry* dispatchLabel;
  SymbolEntry* defaultLabel;
  CaseRecord* cases;     // sorted mode: the list head; chain mode: the first case
  CaseRecord* lastCase;  // chain mode: the end of the chain; sorted mode: the last inserted
  uint8_t dispatchedAtSwe;  // the look-ahead found the ENDS and SWE emitted the dispatch
  uint8_t breakReturns;     // a break leaves the procedure
  bool breakLabelAtEnds;    // dispatched at SWE: the ENDS places the break label
  bool sharesBreakLabel;    // the enclosing switch's break label: its ENDS places it
};

constexpr int initialStackEntries = 4, stackGrowth = 2;
SwitchContext* switchStack = nullptr;
SwitchContext* currentSwitch = nullptr;  // null: no switch open
SwitchContext* lastSwitchEntry = nullptr;
PoolClass* caseRecordPool = nullptr;
bool sortedMode = false;

// CASE statements carry their kind in the data-type byte; any other kind (2) is a
// single value.
constexpr uint8_t CASE_DEFAULT = 1, CASE_BOUNDS = 3;
constexpr int32_t singleCost = 8, rangeCost = 10;
// A table group starting this far above the bias or less keeps the bias.
constexpr int32_t tablePaddingLimit = 5;

void growSwitchStack() {
  if (!switchStack) {
    switchStack = static_cast<SwitchContext*>(std::malloc(initialStackEntries * sizeof(SwitchContext)));
    if (!switchStack) reportMessage(MOD_NONE, msg::KJT4004, __LINE__, 0);
    lastSwitchEntry = switchStack + initialStackEntries - 1;
    return;
  }
  size_t used = size_t(currentSwitch - switchStack) + 1;
  size_t entries = size_t(lastSwitchEntry - switchStack) + 1 + stackGrowth;
  auto* grown = static_cast<SwitchContext*>(std::realloc(switchStack, entries * sizeof(SwitchContext)));
  if (!grown) reportMessage(MOD_NONE, msg::KJT4004, __LINE__, 0);
  switchStack = grown;
  currentSwitch = switchStack + used - 1;
  lastSwitchEntry = switchStack + entries - 1;
}

SwitchContext* pushSwitch() {
  if (!switchStack) {
    growSwitchStack();
    if (sortsSwitchCases()) sortedMode = optLevel >= 2;
    currentSwitch = switchStack;
  } else if (!currentSwitch) {
    currentSwitch = switchStack;
  } else {
    if (currentSwitch == lastSwitchEntry) growSwitchStack();
    ++currentSwitch;
  }
  *currentSwitch = SwitchContext{};
  return currentSwitch;
}

void popSwitch() { currentSwitch = currentSwitch == switchStack ? nullptr : currentSwitch - 1; }

PoolClass* casePool() {
  if (!caseRecordPool) caseRecordPool = poolForSize(sizeof(CaseRecord));
  return caseRecordPool;
}
CaseRecord* newCaseRecord(CaseRecord record) {
  return new (poolAlloc(casePool())) CaseRecord(record);
}
void releaseCaseRecord(CaseRecord* record) { poolRelease(casePool(), record); }

SymbolEntry* newInternalLabel() { return newLabel(0, LABEL_STATEMENT); }

void appendToLabel(uint8_t opcode, SymbolEntry* label, uint16_t flags = 0) {
  appendJump(opcode, label)->nodeFlags |= flags;
}

void appendJumpAway(SymbolEntry* label) {
  appendToLabel(OPC_JMP, label);
  appendAlign(4);
}

void appendNaming(VirtualRegister* selector) { appendOnFirstRegister(OPC_REGASGP, selector); }

// The selector register against a constant: CMP, or OR of the register with itself when
// the constant is 0.
void compareSelector(VirtualRegister* selector, int32_t value) {
  if (value == 0)
    appendRegisterRegister(OPC_OR, selector, selector);
  else
    appendRegisterImmediate(OPC_CMP, selector, value);
}

void setSelectorFlags(VirtualRegister* selector) { compareSelector(selector, 0); }

// What the selector register holds for value when it holds the selector minus bias: the
// register wraps around, and so does this.
int32_t biased(int32_t value, int32_t bias) { return int32_t(uint32_t(value) - uint32_t(bias)); }

// The cost of one jump table over [low, high], in unsigned arithmetic.
uint32_t tableCost(int32_t low, int32_t high) {
  uint32_t span = uint32_t(high) - uint32_t(low) + 1;
  return span == 0 ? 0x8000000Fu : span / 2 + 16;
}

CaseRecord* lastCaseOf(CaseRecord* first) {
  while (first->next) first = first->next;
  return first;
}

// The cases of the chain from first on, as a group, or the case itself when it is alone.
CaseRecord* groupFrom(CaseRecord* first, int32_t high, uint32_t cost) {
  if (!first->next) return first;
  return newCaseRecord({nullptr, first, int32_t(cost), first->low, high, nullptr, CASE_TABLE});
}

uint32_t ownCost(const CaseRecord* c) { return uint32_t(c->cost); }

// Splits group g (linked into the group chain behind before) until no split pays; returns
// the last group it made, behind which the scan goes on.
CaseRecord* splitGroup(CaseRecord* before, CaseRecord* g) {
  CaseRecord* a = g->next;
  while (a->next) {
    CaseRecord* b = a->next;
    bool leftAlone = a == g->next, rightAlone = !b->next;
    uint32_t leftCost = leftAlone ? ownCost(a) : tableCost(g->low, a->high);
    uint32_t rightCost = rightAlone ? ownCost(b) : tableCost(b->low, g->high);
    if (uint64_t(leftCost) + rightCost >= uint32_t(g->cost)) {
      a = b;
      continue;
    }
    a->next = nullptr;
    CaseRecord* right = groupFrom(b, g->high, rightCost);
    right->nextGroup = g->nextGroup;
    if (leftAlone) {
      // The single case takes the group's place; the scan goes on with the right part.
      a->nextGroup = right;
      before->nextGroup = a;
      releaseCaseRecord(g);
      if (rightAlone) return right;
      before = a;
      g = right;
    } else {
      g->high = a->high;
      g->cost = int32_t(leftCost);
      g->nextGroup = right;
    }
    a = g->next;
  }
  return g;
}

// Drops the cases that jump to the default label and counts the others.
int dropDefaultCases(CaseRecord* head, SymbolEntry* defaultLabel) {
  int count = 0;
  for (CaseRecord* p = head; p->next;) {
    CaseRecord* c = p->next;
    if (c->label == defaultLabel) {
      p->next = c->next;
      releaseCaseRecord(c);
    } else {
      p = c;
      ++count;
    }
  }
  return count;
}

int countGroups(const CaseRecord* head) {
  int count = 0;
  for (const CaseRecord* g = head->nextGroup; g; g = g->nextGroup) ++count;
  return count;
}

// The dispatch over the groups behind head: a compare tree with tables and compares at
// its leaves. Returns whether the code after it is reached.
struct DispatchEntry {
  int count;
  SymbolEntry* label;
  CaseRecord* first;
  int32_t bias;
  int32_t high;  // the high bound of the entry's last group
};

// Whether a selector value between low and high, less the bias, wraps around in the
// register: the signed jumps between the groups would then go the wrong way.
bool biasWraps(int32_t low, int32_t high, int32_t bias) {
  return int64_t(low) - bias < INT32_MIN || int64_t(high) - bias > INT32_MAX;
}

const CaseRecord* lastGroupOf(const CaseRecord* first) {
  while (first->nextGroup) first = first->nextGroup;
  return first;
}

class CaseDispatch {
 public:
  CaseDispatch(VirtualRegister* selector, SymbolEntry* defaultLabel)
      : selector_(selector), defaultLabel_(defaultLabel) {}

  bool emit(CaseRecord* firstGroup, int groups) {
    std::vector<DispatchEntry> work{{groups, nullptr, firstGroup, 0, lastGroupOf(firstGroup)->high}};
    bool fallsThrough = true;
    while (!work.empty()) {
      DispatchEntry entry = work.back();
      work.pop_back();
      if (entry.label) appendLabel(entry.label);
      bias_ = entry.bias;
      int n = entry.count >= 4 ? (entry.count - 1) / 2 : 0;
      if (n && biasWraps(entry.first->low, entry.high, bias_)) {
        appendRegisterImmediate(OPC_ADD, selector_, bias_);
        bias_ = 0;
      }
      CaseRecord* beforeChosen = nullptr;
      CaseRecord* chosen = entry.first;
      for (int i = 0; i < n; ++i) {
        beforeChosen = chosen;
        chosen = chosen->nextGroup;
      }
      SymbolEntry* leftLabel = n ? newInternalLabel() : nullptr;
      CaseRecord* after = chosen->nextGroup;
      fallsThrough = emitGroup(chosen, leftLabel, entry.count);
      size_t pending = work.size();
      if (n) {
        work.push_back({n, leftLabel, entry.first, bias_, beforeChosen->high});
        work.push_back({entry.count - n - 1, nullptr, after, bias_, entry.high});
      } else if (entry.count > 1) {
        work.push_back({entry.count - 1, nullptr, after, bias_, entry.high});
      }
      if (work.size() == pending && !work.empty()) appendJumpAway(defaultLabel_);
    }
    return fallsThrough;
  }

 private:
  static constexpr uint16_t dispatchJump = NODE_SWITCH_CODE;

  bool emitGroup(CaseRecord* group, SymbolEntry* leftLabel, int count) {
    switch (group->kind) {
      case CASE_VALUE: emitValue(group, leftLabel); return true;
      case CASE_RANGE: emitRange(group, leftLabel); return true;
      default: return emitTable(group, leftLabel, count);
    }
  }

  void jumpLeft(SymbolEntry* leftLabel) {
    if (leftLabel) appendToLabel(OPC_JL, leftLabel, dispatchJump);
  }

  void emitValue(const CaseRecord* c, SymbolEntry* leftLabel) {
    compareSelector(selector_, biased(c->low, bias_));
    jumpLeft(leftLabel);
    appendToLabel(OPC_JE, c->label, dispatchJump);
  }

  void emitRange(const CaseRecord* c, SymbolEntry* leftLabel) {
    if (c->low != bias_) {
      appendRegisterImmediate(OPC_SUB, selector_, biased(c->low, bias_));
      bias_ = c->low;
    } else if (leftLabel) {
      setSelectorFlags(selector_);
    }
    jumpLeft(leftLabel);
    compareSelector(selector_, biased(c->high, c->low));
    appendToLabel(OPC_JBE, c->label, dispatchJump);
  }

  bool emitTable(CaseRecord* group, SymbolEntry* leftLabel, int count) {
    SymbolEntry* outOfRange = count < 2 ? defaultLabel_ : newInternalLabel();
    if (group->low < bias_) {
      appendRegisterImmediate(OPC_ADD, selector_, biased(bias_, group->low));
      bias_ = group->low;
    } else if (int64_t(group->low) - bias_ > tablePaddingLimit) {
      appendRegisterImmediate(OPC_SUB, selector_, biased(group->low, bias_));
      bias_ = group->low;
    } else if (leftLabel) {
      setSelectorFlags(selector_);
    }
    jumpLeft(leftLabel);
    compareSelector(selector_, biased(group->high, bias_));
    appendToLabel(OPC_JA, outOfRange);
    SymbolEntry* table = newInternalLabel();
    OperandDescriptor entry{};
    entry.operandSymbol = table;
    entry.indexRegister = selector_;
    entry.operandKind = OPK_SCALED_SYMBOL_DISP;
    entry.operandScale = 4;
    appendDescribedInstruction(OPC_JMP, 0, nullptr, entry);  // the index's use is counted
    appendAlign(4);
    emitTableEntries(group, table);
    if (outOfRange == defaultLabel_) return false;
    appendLabel(outOfRange);
    return true;
  }

  // The table label goes on the first entry.
  void appendEntry(SymbolEntry* target, SymbolEntry*& table) {
    if (table) appendLabel(table);
    table = nullptr;
    appendToLabel(OPC_DD, target);
  }

  void emitTableEntries(CaseRecord* group, SymbolEntry* table) {
    int64_t value = bias_;
    for (CaseRecord* c = group->next; c;) {
      for (; value < c->low; ++value) appendEntry(defaultLabel_, table);
      for (; value <= c->high; ++value) appendEntry(c->label, table);
      CaseRecord* done = c;
      c = c->next;
      releaseCaseRecord(done);
    }
    releaseCaseRecord(group);
  }

  VirtualRegister* selector_;
  SymbolEntry* defaultLabel_;
  int32_t bias_ = 0;
};

// The compare chain of the cases in source order. The code after it is always reached.
bool emitCaseChain(VirtualRegister* selector, CaseRecord* first) {
  int32_t bias = 0;
  for (CaseRecord* c = first; c;) {
    if (c->kind == CASE_RANGE) {
      appendRegisterImmediate(OPC_SUB, selector, biased(c->low, bias));
      bias = c->low;
      compareSelector(selector, biased(c->high, c->low));
      appendToLabel(OPC_JBE, c->label);
    } else {
      compareSelector(selector, biased(c->low, bias));
      appendToLabel(OPC_JE, c->label);
    }
    CaseRecord* done = c;
    c = c->nextGroup;
    releaseCaseRecord(done);
  }
  return true;
}

bool emitCaseDispatch(VirtualRegister* selector, CaseRecord* head, SymbolEntry* defaultLabel) {
  int groups = partitionCases(head, defaultLabel);
  bool fallsThrough = groups ? CaseDispatch(selector, defaultLabel).emit(head->nextGroup, groups) : true;
  releaseCaseRecord(head);
  return fallsThrough;
}

// Links c in behind the last case whose high bound is below c's low bound; returns the
// case (or the head) it follows.
CaseRecord* insertSorted(SwitchContext* s, CaseRecord* c) {
  CaseRecord* p = s->lastCase && s->lastCase->high < c->low ? s->lastCase : s->cases;
  while (p->next && p->next->high < c->low) p = p->next;
  c->next = p->next;
  p->next = c;
  s->lastCase = c;
  return p;
}

void appendToChain(SwitchContext* s, CaseRecord* c) {
  (s->lastCase ? s->lastCase->nextGroup : s->cases) = c;
  s->lastCase = c;
}

// --- The look-ahead over the switch body ------------------------------------------------

bool isExecutable(const WcodeNode* s) { return !(operatorTable[s->op].flags & OPF_DECLARATIVE); }

WcodeNode* executableFrom(WcodeNode* s) {
  while (s && !isExecutable(s)) s = s->next;
  return s;
}

// Statements that stand between a statement and what follows it at run time.
bool isLabelOrLine(const WcodeNode* s) { return s->op == OP_LAB || s->op == OP_LOC || s->op == OP_KGR; }

WcodeNode* skipLabels(WcodeNode* s) {
  while (s && isLabelOrLine(s)) s = s->next;
  return s;
}

// The block's first statement other than a line number.
WcodeNode* leadingStatement(const BasicBlock* b) {
  WcodeNode* s = b->first;
  while (s && s->op == OP_LOC) s = s->next;
  return s;
}

bool startsWith(const BasicBlock* b, uint8_t op) {
  const WcodeNode* s = leadingStatement(b);
  return s && s->op == op;
}

// Whether the block holds its leading CASE and line numbers only.
bool holdsCaseOnly(const BasicBlock* b) {
  for (const WcodeNode* s = leadingStatement(b)->next; s; s = s->next)
    if (s->op != OP_LOC) return false;
  return true;
}

// The statement before s other than a line number, or null at the block's start.
WcodeNode* statementBefore(const BasicBlock* b, WcodeNode* s) {
  for (WcodeNode* p = s == b->first ? nullptr : s->prev; p; p = p == b->first ? nullptr : p->prev)
    if (p->op != OP_LOC) return p;
  return nullptr;
}

// A BRK that stands for a jump remembers the jump's operator here (0: a plain break).
int32_t& rememberedOperator(WcodeNode* brk) { return brk->value3; }

// Walks the blocks after the SWE's block to the matching ENDS, assigns the case labels,
// collects the sorted cases and settles each break of the body; on success the switch
// is marked dispatched at SWE.
// The labels of the current procedure that stand right before a RET.
struct ReturnLabels {
  const SymbolEntry* procedure = nullptr;  // null: not walked (or no procedure)
  std::unordered_set<const SymbolEntry*> labels;
};
ReturnLabels returnLabels;

// The matching ENDS of each nested switch that a look-ahead walked past, with the last
// executable statement up to it: the look-ahead of that switch and of those around it
// skip its body, so that nested switches cost one walk of the procedure.
struct NestedSwitchEnd {
  BasicBlock* block;
  WcodeNode* ends;
  WcodeNode* lastExecutable;
};
struct NestedSwitchEnds {
  const SymbolEntry* procedure = nullptr;  // null: kept for one look-ahead only
  std::unordered_map<const WcodeNode*, NestedSwitchEnd> bySwe;
};
NestedSwitchEnds nestedSwitchEnds;

class SwitchBodyScan {
 public:
  SwitchBodyScan(SwitchContext* s, WcodeNode* swe) : switch_(s), lastExecutable_(swe) {
    NestedSwitchEnds& known = nestedSwitchEnds;
    if (!known.procedure || known.procedure != currentProcedure) {
      known.bySwe.clear();
      known.procedure = currentProcedure;
    }
  }

  void run(BasicBlock* sweBlock) {
    switch_->dispatchedAtSwe = 0;
    for (BasicBlock* b = sweBlock ? sweBlock->next : nullptr; b; b = b->next) {
      WcodeNode* from = b->first;
      if (depth_ == 0 && startsWith(b, OP_CASE)) {
        b = scanCaseRun(b);
        from = leadingStatement(b)->next;
      }
      if (scanStatements(b, from)) return;
    }
    giveUp();
  }

 private:
  // The run of CASE blocks from b on; returns its last block.
  BasicBlock* scanCaseRun(BasicBlock* b) {
    BasicBlock* last = b;
    while (holdsCaseOnly(last) && last->next && startsWith(last->next, OP_CASE)) last = last->next;
    WcodeNode* after = executableFrom(leadingStatement(last)->next);
    runTookBreak_ = after && after->op == OP_BRK;
    runEnd_ = after;
    executableBeforeRun_ = lastExecutable_;
    SymbolEntry* label = runTookBreak_ ? switch_->breakLabel : newInternalLabel();
    for (BasicBlock* r = b;; r = r->next) {
      WcodeNode* caseNode = leadingStatement(r);
      caseNode->symbol = r == b && !runTookBreak_ ? label : nullptr;
      addScannedCase(caseNode, label);
      if (r == last) return last;
    }
  }

  // The statements of b from from on; true at the matching ENDS. A nested switch whose
  // end is known is passed over: b becomes the block of its ENDS.
  bool scanStatements(BasicBlock*& b, WcodeNode* from) {
    for (WcodeNode* s = from; s; s = s->next) {
      WcodeNode* closed = nullptr;
      if (s->op == OP_ENDS) {
        if (depth_ == 0) return finish(b, s);
        --depth_;
        if (!open_.empty()) closed = open_.back(), open_.pop_back();
      } else if (s->op == OP_SWE) {
        auto known = nestedSwitchEnds.bySwe.find(s);
        if (known != nestedSwitchEnds.bySwe.end()) {
          b = known->second.block;
          s = known->second.ends;
          lastExecutable_ = known->second.lastExecutable;
          continue;
        }
        ++depth_;
        open_.push_back(s);
      } else if (depth_ == 0 && s->op == OP_BRK && !executableFrom(s->next)) {
        settleBreak(b, s);
      } else if (depth_ == 0 && (s->op == OP_UJP || s->op == OP_TJP || s->op == OP_FJP)) {
        jumpsTo_[s->symbol].push_back(s);
      }
      if (isExecutable(s)) lastExecutable_ = s;
      if (closed) nestedSwitchEnds.bySwe[closed] = NestedSwitchEnd{b, s, lastExecutable_};
    }
    return false;
  }

  void addScannedCase(WcodeNode* caseNode, SymbolEntry* label) {
    if (caseNode->type == CASE_DEFAULT) {
      switch_->defaultLabel = label;
      return;
    }
    bool range = caseNode->type == CASE_BOUNDS;
    int32_t high = range ? caseNode->value2 : caseNode->value1;
    CaseRecord* c = newCaseRecord({nullptr, nullptr, range ? rangeCost : singleCost,
                                   caseNode->value1, high, label, range ? CASE_RANGE : CASE_VALUE});
    CaseRecord* before = insertSorted(switch_, c);
    CaseRecord* merged = c;
    if (CaseRecord* next = c->next; next && adjoins(c, next)) {
      widen(next, c->low, next->high);
      before->next = next;
      releaseCaseRecord(c);
      merged = next;
    }
    if (before != switch_->cases && adjoins(before, merged)) {
      widen(before, before->low, merged->high);
      before->next = merged->next;
      releaseCaseRecord(merged);
      merged = before;
    }
    switch_->lastCase = merged;
  }

  // Neighbours with the same label whose values adjoin.
  static bool adjoins(const CaseRecord* left, const CaseRecord* right) {
    return left->label == right->label && int64_t(left->high) + 1 == right->low;
  }

  static void widen(CaseRecord* c, int32_t low, int32_t high) {
    c->low = low;
    c->high = high;
    c->cost = rangeCost;
    c->kind = CASE_RANGE;
  }

  void settleBreak(BasicBlock* b, WcodeNode* brk) {
    WcodeNode* lead = leadingStatement(b);
    if (lead->op == OP_LAB && lead->value2 != LABEL_USER && statementBefore(b, brk) == lead)
      convertBreakJumps(lead->symbol);
    bool endsNext = b->next && startsWith(b->next, OP_ENDS);
    bool unreachable = brk == runEnd_ && runTookBreak_ && executableBeforeRun_ &&
                       (executableBeforeRun_->op == OP_BRK || executableBeforeRun_->op == OP_SWE);
    brk->symbol = endsNext || unreachable ? nullptr : switch_->breakLabel;
    rememberedOperator(brk) = 0;
  }

  // The jumps to label seen so far become breaks.
  void convertBreakJumps(SymbolEntry* label) {
    auto found = jumpsTo_.find(label);
    if (found == jumpsTo_.end()) return;
    for (WcodeNode* jump : found->second) {
      rememberedOperator(jump) = jump->op == OP_UJP ? 0 : jump->op;
      jump->op = OP_BRK;
      jump->symbol = switch_->breakLabel;
    }
    jumpsTo_.erase(found);
  }

  bool finish(BasicBlock* b, WcodeNode* ends) {
    switch_->dispatchedAtSwe = 1;
    switch_->breakLabelAtEnds = !switch_->sharesBreakLabel;
    if (switch_->sharesBreakLabel) return true;
    WcodeNode* next = statementAfter(b, ends);
    if (next && next->op == OP_UJP) {
      retargetCases(switch_->breakLabel, next->symbol);
      switch_->breakLabel = next->symbol;
      if (next->value2 == LABEL_STATEMENT && labelReturns(b, next->symbol)) switch_->breakReturns = 1;
      switch_->breakLabelAtEnds = false;
    } else if (next && next->op == OP_RET) {
      switch_->breakReturns = 1;
    }
    return true;
  }

  // Whether the label stands right before the procedure's RET. A return jumps to its
  // label with the same label kind as the jump over an else-part, which must stay a jump.
  // The labels before a RET are found once per procedure, in one walk from the first
  // block asked about, so that many switches cost one walk.
  static bool labelReturns(BasicBlock* b, const SymbolEntry* label) {
    ReturnLabels& known = returnLabels;
    if (!known.procedure || known.procedure != currentProcedure) {
      known.labels.clear();
      for (; b; b = b->next)
        for (WcodeNode* s = b->first; s; s = s->next)
          if (s->op == OP_LAB) {
            WcodeNode* after = statementAfter(b, s);
            if (after && after->op == OP_RET) known.labels.insert(s->symbol);
          }
      known.procedure = currentProcedure;
    }
    return known.labels.count(label) != 0;
  }

  // The first executable statement after the ENDS, across blocks that hold only labels.
  static WcodeNode* statementAfter(BasicBlock* b, WcodeNode* ends) {
    WcodeNode* s = skipLabels(ends->next);
    for (; !s && b->next; s = skipLabels(b->first)) b = b->next;
    return s && isExecutable(s) ? s : nullptr;
  }

  void retargetCases(SymbolEntry* from, SymbolEntry* to) {
    for (CaseRecord* c = switch_->cases->next; c; c = c->next)
      if (c->label == from) c->label = to;
    if (switch_->defaultLabel == from) switch_->defaultLabel = to;
  }

  void giveUp() {
    for (CaseRecord* c = switch_->cases->next; c;) {
      CaseRecord* done = c;
      c = c->next;
      releaseCaseRecord(done);
    }
    switch_->cases->next = nullptr;
    switch_->lastCase = nullptr;
    switch_->defaultLabel = nullptr;
  }

  SwitchContext* switch_;
  int depth_ = 0;
  WcodeNode* lastExecutable_;
  WcodeNode* executableBeforeRun_ = nullptr;
  WcodeNode* runEnd_ = nullptr;
  bool runTookBreak_ = false;
  std::unordered_map<SymbolEntry*, std::vector<WcodeNode*>> jumpsTo_;
  std::vector<WcodeNode*> open_;  // the nested switches whose ENDS is ahead
};

// The selector's register for a dispatch at SWE: a copy when the selector is shared,
// so that the dispatch's adjustments leave the value alone.
VirtualRegister* dispatchSelector(WcodeNode* selector) {
  bool shared = selector->refCount > 1;
  VirtualRegister* reg = generateSubtree(selector);
  if (!shared) return makeVirtualRegisterGlobal(reg);
  VirtualRegister* copy = newGlobalVirtualRegister(RC_DWORD);
  appendRegisterInstruction(OPC_MOV, KIND1_REGISTER, FirstOperand(copy), nullptr, reg, 0);
  return copy;
}

// The dispatch right at SWE when the look-ahead reaches the switch's ENDS.
bool predispatchSwitch(SwitchContext* s, WcodeNode* swe) {
  SwitchBodyScan(s, swe).run(currentBlock);
  if (!s->dispatchedAtSwe) return false;
  if (!s->defaultLabel) s->defaultLabel = s->breakLabel;
  s->selector = dispatchSelector(swe->operand(0));
  if (emitCaseDispatch(s->selector, s->cases, s->defaultLabel)) appendJumpAway(s->defaultLabel);
  s->cases = nullptr;
  return true;
}

// A converted break: the jump it stood for, to the break label.
void* restoreJump(WcodeNode* brk, uint8_t op, SymbolEntry* breakLabel) {
  brk->op = op;
  brk->symbol = breakLabel;
  rememberedOperator(brk) = 0;
  return codegenHandlers[op](brk);
}

// A break that leaves the procedure: the return, with the block's register releases after
// it dropped.
void appendBreakReturn(WcodeNode* brk) {
  genRet(brk);
  for (WcodeNode* s = brk->next; s; s = s->next)
    if (s->op == OP_KGR) s->op = OP_NOP;
  appendAlign(4);
}

}  // namespace

int partitionCases(CaseRecord* head, SymbolEntry* defaultLabel) {
  int count = dropDefaultCases(head, defaultLabel);
  head->nextGroup = nullptr;
  if (count == 0) return 0;
  CaseRecord* first = head->next;
  if (count == 1) {
    head->nextGroup = first;
    first->nextGroup = nullptr;
    return 1;
  }
  CaseRecord* last = lastCaseOf(first);
  head->nextGroup = groupFrom(first, last->high, tableCost(first->low, last->high));
  for (CaseRecord* before = head; before->nextGroup;) {
    CaseRecord* g = before->nextGroup;
    before = g->kind == CASE_TABLE ? splitGroup(before, g) : g;
  }
  return countGroups(head);
}

namespace {

// A nested switch that carries the flag breaks to where the enclosing one does.
void takeBreakLabel(SwitchContext* s, const WcodeNode* swe) {
  if ((swe->treeFlags & TREE_NESTED_SWITCH) && s != switchStack) {
    const SwitchContext* enclosing = s - 1;
    s->breakLabel = enclosing->breakLabel;
    s->breakReturns = enclosing->breakReturns;
    s->sharesBreakLabel = true;
    return;
  }
  s->breakLabel = newInternalLabel();
}

}  // namespace

void* genSwe(WcodeNode* node) {
  SwitchContext* s = pushSwitch();
  takeBreakLabel(s, node);
  if (sortedMode) {
    s->cases = newCaseRecord({nullptr, nullptr, 0, 0, 0, nullptr, CASE_TABLE});
    if (predispatchSwitch(s, node)) return nullptr;
  }
  VirtualRegister* selector = bindToRegister(generateSubtree(node->operand(0)), REG_EAX);
  s->selector = makeVirtualRegisterGlobal(selector);
  s->dispatchLabel = newInternalLabel();
  appendJumpAway(s->dispatchLabel);
  appendNaming(s->selector);
  return nullptr;
}

void* genCase(WcodeNode* node) {
  SwitchContext* s = currentSwitch;
  if (!s) return genUnsupported(node);
  if (s->dispatchedAtSwe) {
    if (node->symbol) appendLabel(node->symbol);
    return nullptr;
  }
  SymbolEntry* label = newInternalLabel();
  if (node->type == CASE_DEFAULT) {
    s->defaultLabel = label;
  } else {
    bool range = node->type == CASE_BOUNDS;
    CaseRecord* c = newCaseRecord({nullptr, nullptr, range ? rangeCost : singleCost, node->value1,
                                   range ? node->value2 : node->value1, label,
                                   range ? CASE_RANGE : CASE_VALUE});
    if (sortedMode) insertSorted(s, c);
    else appendToChain(s, c);
  }
  appendLabel(label);
  return nullptr;
}

void* genBrk(WcodeNode* node) {
  SwitchContext* s = currentSwitch;
  if (!s) return genUnsupported(node);
  if (int32_t op = rememberedOperator(node)) return restoreJump(node, uint8_t(op), s->breakLabel);
  if (s->dispatchedAtSwe && !node->symbol) return nullptr;
  if (s->dispatchedAtSwe && s->breakReturns) appendBreakReturn(node);
  else appendJumpAway(s->breakLabel);
  return nullptr;
}

void* genEnds(WcodeNode* node) {
  SwitchContext* s = currentSwitch;
  if (!s) return genUnsupported(node);
  if (s->dispatchedAtSwe) {
    if (s->breakLabelAtEnds) appendLabel(s->breakLabel);
    popSwitch();
    return nullptr;
  }
  if (!s->defaultLabel) s->defaultLabel = s->breakLabel;
  appendJumpAway(s->breakLabel);
  appendLabel(s->dispatchLabel);
  appendNaming(s->selector);
  bool fallsThrough = sortedMode ? emitCaseDispatch(s->selector, s->cases, s->defaultLabel)
                                 : emitCaseChain(s->selector, s->cases);
  if (fallsThrough && s->defaultLabel != s->breakLabel) appendJumpAway(s->defaultLabel);
  if (!s->sharesBreakLabel) {
    appendLabel(s->breakLabel);
    appendNaming(s->selector);
  }
  popSwitch();
  return nullptr;
}

void registerSwitchGenerators() {
  registerCodegenHandler(OP_SWE, genSwe);
  registerCodegenHandler(OP_CASE, genCase);
  registerCodegenHandler(OP_BRK, genBrk);
  registerCodegenHandler(OP_ENDS, genEnds);
}

void resetSwitchStatements() {
  returnLabels = ReturnLabels{};
  nestedSwitchEnds = NestedSwitchEnds{};
  std::free(switchStack);
  switchStack = currentSwitch = lastSwitchEntry = nullptr;
  caseRecordPool = nullptr;
  sortedMode = false;
}
