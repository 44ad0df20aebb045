// Loop-invariant code motion. A scan visits the loop's statements in order, operands
// before their operator, and makes a candidate of every node whose value cannot change
// while the loop runs: a constant, a load of a location that nothing the scan has passed
// may write, and an operator whose operands are candidates. A store, a store through a
// pointer, a built-in that writes through an argument and a call each end the candidates
// they may change (with every candidate built on them) and enter the kill list, which
// later loads must get past. The work list holds the largest candidates, in the order
// they were made; then each is moved: a store to the end of the preheader, an expression
// into a new temporary that the preheader stores, its node becoming a load of the
// temporary. A node that other trees of the loop share keeps its place for them; the
// moved trees take copies of what they shared. Kills and put-backs follow the order in
// which the candidates were made, so two runs move the same statements into the same
// temporaries.
#include "optimizer/loop_invariants.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "folding/fold_support.h"
#include "model/compilation_state.h"
#include "model/list_cell.h"
#include "model/operator_table.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "optimizer/dead_stores.h"
#include "optimizer/flow_graph.h"
#include "optimizer/label_references.h"
#include "optimizer/optimizer_utilities.h"
#include "reader/statement_trees.h"
#include "wcode_format.h"

namespace {

// What a load reads or a store writes: its variable and alias symbol, and whether it goes
// through a pointer.
struct Access {
  const SymbolEntry* variable = nullptr;
  const SymbolEntry* alias = nullptr;
  bool indirect = false;
  bool operator<(const Access& o) const {
    if (variable != o.variable) return std::less<const SymbolEntry*>()(variable, o.variable);
    if (alias != o.alias) return std::less<const SymbolEntry*>()(alias, o.alias);
    return indirect < o.indirect;
  }
};

struct Candidate {
  WcodeNode* node = nullptr;
  BasicBlock* block = nullptr;  // where the scan found it
  Candidate* operands[2] = {nullptr, nullptr};
  int operandCount = 0;
  std::vector<Candidate*> users;  // the candidates that have it as an operand, once per slot
  Candidate* workPrevious = nullptr;
  Candidate* workNext = nullptr;
  uint32_t order = 0;  // made in this order: kills and put-backs follow it
  bool leaf = false;
  bool live = true;
  bool inWork = false;
  bool movable = false;  // an expression or store that may move on its own
  bool moved = false;
  bool visited = false;  // by the hoisting of this scan
};

// One scan's state.
struct Scan {
  std::deque<Candidate> candidates;
  std::unordered_map<const WcodeNode*, Candidate*> byNode;
  std::unordered_set<const WcodeNode*> visited;
  // The candidates that read memory, by what they read.
  std::map<Access, std::vector<Candidate*>> readers;
  // The kill list: the locations written so far (kinds 0 and 1), and whether a call was
  // passed (kind 2).
  std::set<Access> written;
  bool callKill = false;
  Candidate* workFirst = nullptr;
  Candidate* workLast = nullptr;
  bool conditional = false;  // a jump other than to the header was passed
  bool mayLeave = false;     // any jump or a call was passed: what follows may not run
  bool call = false;
};

// One loop's state.
struct Loop {
  BasicBlock* header = nullptr;
  BasicBlock* latch = nullptr;
  const SymbolEntry* label = nullptr;  // the header's
  WcodeNode* backJump = nullptr;
  const std::function<BasicBlock*()>* preheaderSource = nullptr;
  BasicBlock* preheader = nullptr;
  bool preheaderAsked = false;
  std::unordered_set<const SymbolEntry*> temporaries;
  std::vector<WcodeNode*> madeStores;  // the temporaries' stores, in the preheader
  // A moved division or remainder whose partner stays for now: the copy that the
  // partner's copy pairs with once the partner moves too.
  std::unordered_map<const WcodeNode*, WcodeNode*> partnerCopies;
  bool moved = false;
};

Scan scan;
Loop loop;

bool isLoad(uint8_t op) { return op == OP_LOD || op == OP_LODL; }

bool isExpressionOperator(uint8_t op) {
  switch (op) {
    case OP_ABS: case OP_NEG: case OP_NOT: case OP_INC: case OP_ADD: case OP_DIV: case OP_MOD:
    case OP_MPY: case OP_SUB: case OP_EQU: case OP_GEQ: case OP_GRT: case OP_LEQ: case OP_LES:
    case OP_NEQ: case OP_IXA: case OP_ANDI: case OP_ORI: case OP_XORI: case OP_SLA: case OP_SRA:
    case OP_SLL: case OP_SRL: case OP_RND: case OP_CONV: case OP_SHFD: case OP_SUBA: case OP_ADDA:
    case OP_MODA: case OP_COM:
      return true;
    default: return false;
  }
}

// An operation that may trap (or go to its check's handler) for some operands, floating
// ones under an unmasked control word: it moves only from where every pass through the
// loop reaches it.
bool mayTrap(const WcodeNode* node) {
  return node->op == OP_DIV || node->op == OP_MOD || node->op == OP_MODA || node->type == WDT_FLOATING ||
         (node->op == OP_IXA && isCheckedIndex(node));
}

// The types whose values a temporary can hold.
bool fitsTemporary(uint8_t type) {
  return type == WDT_FUNCTION_POINTER || type == WDT_POINTER || type == WDT_SIGNED || type == WDT_UNSIGNED ||
         type == WDT_FLOATING;
}

bool isAggregateOrFloating(uint8_t type) {
  return type == WDT_AGGREGATE9 || type == WDT_AGGREGATE10 || type == WDT_FLOATING;
}

const SymbolEntry* auxSymbol(const WcodeNode* node) { return static_cast<const SymbolEntry*>(node->aux); }

Access accessOf(const WcodeNode* node) { return {node->symbol, auxSymbol(node), node->op == OP_IND}; }

bool overlap(const SymbolEntry* a, const SymbolEntry* b) { return a == b || mayAlias(a, b) || mayAlias(b, a); }

// Whether a write of the one location may change what the other access reads: the same
// variable or alias symbol, or names that the alias sets say may overlap; an access that
// names nothing may be anything.
bool mayChange(const Access& write, const Access& read) {
  if ((!write.variable && !write.alias) || (!read.variable && !read.alias)) return true;
  for (const SymbolEntry* w : {write.variable, write.alias}) {
    if (!w) continue;
    for (const SymbolEntry* r : {read.variable, read.alias})
      if (r && overlap(w, r)) return true;
  }
  return false;
}

// A callee may write anything but the private locals, and what a pointer points to.
bool callChanges(const Access& read) { return read.indirect || !isPrivateLocal(read.variable); }

bool survivesKills(const WcodeNode* node) {
  Access read = accessOf(node);
  if (scan.callKill && callChanges(read)) return false;
  for (const Access& write : scan.written)
    if (mayChange(write, read)) return false;
  return true;
}

// ---- the work list ----

void unlinkWork(Candidate* c) {
  if (!c->inWork) return;
  (c->workPrevious ? c->workPrevious->workNext : scan.workFirst) = c->workNext;
  (c->workNext ? c->workNext->workPrevious : scan.workLast) = c->workPrevious;
  c->workPrevious = c->workNext = nullptr;
  c->inWork = false;
}

// At the end when after is null.
void insertWorkAfter(Candidate* c, Candidate* after) {
  Candidate* next = after ? after->workNext : nullptr;
  c->workPrevious = after ? after : scan.workLast;
  c->workNext = next;
  if (!after) {
    (scan.workLast ? scan.workLast->workNext : scan.workFirst) = c;
    scan.workLast = c;
  } else {
    after->workNext = c;
    (next ? next->workPrevious : scan.workLast) = c;
  }
  c->inWork = true;
}

// ---- candidates ----

Candidate* candidateOf(const WcodeNode* node) {
  auto it = scan.byNode.find(node);
  return it != scan.byNode.end() && it->second->live ? it->second : nullptr;
}

bool readsMemory(const WcodeNode* node) { return isLoad(node->op) || node->op == OP_IND || node->op == OP_STR; }

// A comparison with a constant operand: the jump that tests it compares with the
// constant directly.
bool comparesWithConstant(WcodeNode* node) {
  if (!(operatorTable[node->op].flags & OPF_COMPARISON)) return false;
  for (int i = 0; i < node->operandCount; ++i)
    if (node->operand(i) && node->operand(i)->op == OP_LDC) return true;
  return false;
}

bool isMovable(const Candidate* c) {
  WcodeNode* node = c->node;
  if (c->leaf || loop.temporaries.count(node->symbol)) return false;
  if (node->op == OP_STR) return true;
  if ((node->op == OP_CONV || node->op == OP_IND) && c->operands[0] && c->operands[0]->leaf) return false;
  return !comparesWithConstant(node) && fitsTemporary(node->type);
}

Candidate* newCandidate(WcodeNode* node, BasicBlock* block, bool leaf) {
  scan.candidates.emplace_back();
  Candidate* c = &scan.candidates.back();
  c->node = node;
  c->block = block;
  c->leaf = leaf;
  c->order = uint32_t(scan.candidates.size());
  return c;
}

void enterCandidate(Candidate* c) {
  c->movable = isMovable(c);
  scan.byNode[c->node] = c;
  if (readsMemory(c->node)) scan.readers[accessOf(c->node)].push_back(c);
  insertWorkAfter(c, nullptr);
}

void makeLeaf(WcodeNode* node, BasicBlock* block) {
  if (candidateOf(node)) return;
  enterCandidate(newCandidate(node, block, true));
}

void makeExpression(WcodeNode* node, BasicBlock* block) {
  if (candidateOf(node)) return;
  if (node->operandCount < 1 || node->operandCount > 2) return;
  Candidate* operands[2] = {nullptr, nullptr};
  for (int i = 0; i < node->operandCount; ++i)
    if (!node->operand(i) || !(operands[i] = candidateOf(node->operand(i)))) return;
  Candidate* c = newCandidate(node, block, false);
  c->operandCount = node->operandCount;
  for (int i = 0; i < c->operandCount; ++i) {
    c->operands[i] = operands[i];
    operands[i]->users.push_back(c);
  }
  // The operands just made are inside the new candidate now.
  for (int i = c->operandCount - 1; i >= 0; --i)
    if (scan.workLast == operands[i]) unlinkWork(operands[i]);
  enterCandidate(c);
}

// Takes the candidates and every candidate built on them out, the last made first: one
// that stood in the work list leaves its operands there in its place, so that what is
// still invariant below it stays in the list.
void removeCandidates(std::vector<Candidate*> doomed) {
  for (size_t at = 0; at < doomed.size(); ++at)
    for (Candidate* user : doomed[at]->users)
      if (user->live) {
        user->live = false;
        doomed.push_back(user);
      }
  for (Candidate* c : doomed) c->live = false;
  std::sort(doomed.begin(), doomed.end(), [](const Candidate* a, const Candidate* b) { return a->order > b->order; });
  doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
  for (Candidate* c : doomed) {
    if (c->inWork) {
      Candidate* operands[2] = {c->operands[0], c->operands[1]};
      if (c->operandCount == 2 && operands[1]->order < operands[0]->order) std::swap(operands[0], operands[1]);
      Candidate* after = c;
      for (int i = 0; i < c->operandCount; ++i)
        if (!operands[i]->inWork) {
          insertWorkAfter(operands[i], after);
          after = operands[i];
        }
      unlinkWork(c);
    }
    for (int i = 0; i < c->operandCount; ++i) {
      std::vector<Candidate*>& cells = c->operands[i]->users;
      cells.erase(std::remove(cells.begin(), cells.end(), c), cells.end());
    }
  }
}

// The candidates that the write may change go; whether there were any.
bool killChangedBy(const Access& write) {
  std::vector<Candidate*> doomed;
  for (auto& [read, group] : scan.readers)
    if (mayChange(write, read))
      for (Candidate* c : group)
        if (c->live) doomed.push_back(c);
  removeCandidates(doomed);
  return !doomed.empty();
}

void callKill() {
  std::vector<Candidate*> doomed;
  for (auto& [read, group] : scan.readers)
    if (callChanges(read))
      for (Candidate* c : group)
        if (c->live) doomed.push_back(c);
  removeCandidates(doomed);
  scan.callKill = true;
}

void noteWrite(const Access& write) {
  killChangedBy(write);
  scan.written.insert(write);
}

// A write through the pointer: within the variable whose address it is based on, or
// anywhere a callee could write.
void writeThrough(WcodeNode* pointer) {
  WcodeNode* base = pointer;
  while (base && (base->op == OP_IXA || base->op == OP_ADDA || base->op == OP_SUBA) && base->operandCount == 2)
    base = base->operand(1);
  if (base && base->op == OP_LDA) noteWrite({base->symbol, auxSymbol(base), false});
  else callKill();
}

void treatStore(WcodeNode* store, BasicBlock* block) {
  Access write = accessOf(store);
  bool readBefore = killChangedBy(write);
  const SymbolEntry* variable = store->symbol;
  bool temporary = loop.temporaries.count(variable) != 0;
  if (!readBefore && survivesKills(store) && !accessesVolatile(store) && (!scan.conditional || temporary) &&
      (!scan.call || isPrivateLocal(variable)) && store != block->first)
    makeExpression(store, block);
  scan.written.insert(write);
}

// The built-in's operands that it writes through; notExpanded when the call is a call.
constexpr uint32_t notExpanded = 0xFFFFFFFFu;
uint32_t writtenArguments(const WcodeNode* call) {
  if (!symbolTableHooks.callEffects) return notExpanded;
  CallEffects effects = symbolTableHooks.callEffects(call);
  return effects.expanded ? effects.writtenArguments : notExpanded;
}

void treatCall(WcodeNode* call) {
  uint32_t written = call->op == OP_CUP ? writtenArguments(call) : notExpanded;
  if (written != notExpanded) {
    for (int i = 0; i < call->operandCount && i < 32; ++i)
      if ((written >> i & 1) && call->operand(i)) writeThrough(call->operand(i));
    return;
  }
  callKill();
  scan.call = scan.mayLeave = true;
}

void treatJump(const WcodeNode* jump) {
  bool toHeader = (jump->op == OP_FJP || jump->op == OP_TJP || jump->op == OP_UJP) && jump->symbol == loop.label;
  if (!toHeader) scan.conditional = true;
  scan.mayLeave = true;
}

void treat(WcodeNode* node, BasicBlock* block) {
  uint8_t op = node->op;
  if (isExpressionOperator(op) && computesAlone(node)) {
    if (isAggregateOrFloating(node->type) && scan.conditional) return;
    if (mayTrap(node) && scan.mayLeave) return;
    makeExpression(node, block);
    return;
  }
  switch (op) {
    case OP_IND:
      if (survivesKills(node) && !accessesVolatile(node) && !scan.conditional && !scan.mayLeave)
        makeExpression(node, block);
      return;
    case OP_LCA: case OP_LDA: case OP_LOD: case OP_LODL:
      if ((op == OP_LCA || op == OP_LDA || survivesKills(node)) && !accessesVolatile(node)) makeLeaf(node, block);
      return;
    case OP_LDC: makeLeaf(node, block); return;
    case OP_STR: treatStore(node, block); return;
    case OP_SGR: noteWrite(accessOf(node)); return;
    case OP_STO:
      // The alias symbol alone may miss the variable that the address names (a static's
      // element stored through its own address): the address says it too.
      noteWrite({node->symbol, auxSymbol(node), false});
      if (node->operandCount > 1 && node->operand(1)) writeThrough(node->operand(1));
      else callKill();
      return;
    case OP_FILL:
      if (node->operandCount > 1 && node->operand(1)) writeThrough(node->operand(1));
      else callKill();
      return;
    case OP_SETI: callKill(); return;
    case OP_CUP: case OP_CFP: treatCall(node); return;
    default:
      if (operatorTable[op].flags & OPF_JUMP || op == OP_CHK || op == OP_BRK || op == OP_IJMP) treatJump(node);
      return;
  }
}

void visitTree(WcodeNode* node, BasicBlock* block) {
  if (!scan.visited.insert(node).second) return;
  for (int i = 0; i < node->operandCount; ++i)
    if (node->operand(i)) visitTree(node->operand(i), block);
  treat(node, block);
}

// Every executable statement after the header's label, in block order up to the back
// jump (or the end of the latch).
void scanLoop() {
  for (BasicBlock* block = loop.header; block; block = block->next) {
    for (WcodeNode* s = block == loop.header ? block->first->next : block->first; s;) {
      WcodeNode* next = s->next;
      if (!isDeclarative(s)) visitTree(s, block);
      if (s == loop.backJump) return;
      s = next;
    }
    if (block == loop.latch) return;
  }
}

// ---- moving ----

// Null when the block does not fall into the loop (an unconditional jump or a return
// ends it): what it ran after its last statement would never run, and the loop is only
// reached from inside itself.
BasicBlock* preheader() {
  if (!loop.preheaderAsked) {
    loop.preheaderAsked = true;
    BasicBlock* block = (*loop.preheaderSource)();
    loop.preheader = block && fallsIntoNext(block) ? block : nullptr;
  }
  return loop.preheader;
}

void enterInvariant(WcodeNode* node) {
  if (node->op == OP_LDC) return;
  auto* cells = reinterpret_cast<ListCell**>(&loop.header->cells);
  findOrAddCell(node, cells, true);
}

// A division or remainder that leaves its place keeps no stale pairing: its partner in the
// loop forgets it, and its copy pairs with the partner's copy when the partner moves too.
void pairCopy(WcodeNode* node, WcodeNode* copy) {
  copy->next = nullptr;
  if (node->op != OP_DIV && node->op != OP_MOD) return;
  auto waiting = loop.partnerCopies.find(node);
  if (waiting != loop.partnerCopies.end()) {
    copy->next = waiting->second;
    waiting->second->next = copy;
    loop.partnerCopies.erase(waiting);
  } else if (WcodeNode* partner = node->next) {
    partner->next = nullptr;
    loop.partnerCopies[partner] = copy;
  }
  node->next = nullptr;
}

WcodeNode* storeOfTemporary(SymbolEntry* temporary, WcodeNode* value) {
  WcodeNode* store = temporaryStore(temporary, value);
  store->treeFlags = TREE_PASS_MARK;
  return store;
}

void moveCandidate(Candidate* c) {
  WcodeNode* node = c->node;
  BasicBlock* into = preheader();
  if (!into) return;
  if (node->op == OP_STR) {
    unlinkStatement(c->block, node);
    appendStatement(into, node);
  } else {
    SymbolEntry* temporary = newTemporary(node->type, uint32_t(node->size), currentProcedure);
    loop.temporaries.insert(temporary);
    WcodeNode* copy = allocTreeNode(node->operandSlots);
    std::memcpy(static_cast<void*>(copy), node, sizeof(WcodeNode) + node->operandSlots * sizeof(WcodeNode*));
    copy->prev = copy->arguments = copy->copyPartner = nullptr;
    copy->result = nullptr;
    copy->useCount = copy->refCount = 1;
    pairCopy(node, copy);
    WcodeNode* store = storeOfTemporary(temporary, copy);
    appendStatement(into, store);
    loop.madeStores.push_back(store);
    becomeTemporaryLoad(node, temporary);
    enterInvariant(node);
  }
  c->moved = true;
  unlinkWork(c);
  loop.moved = true;
}

// The uses of the candidate's node that end up in the preheader with their holders.
int movingUses(const Candidate* c) {
  int uses = 0;
  for (const Candidate* user : c->users)
    if (user->live && (user->movable || user->moved)) ++uses;
  return uses;
}

// The parent takes a copy of the node that the loop keeps.
void unshare(Candidate* c, Candidate* parent) {
  WcodeNode* holder = parent->node;
  for (int i = 0; i < holder->operandCount; ++i)
    if (holder->operand(i) == c->node) {
      WcodeNode* copy = copyTree(c->node);
      copy->useCount = copy->refCount = 1;
      holder->operands()[i] = copy;
      --c->node->useCount;
      --c->node->refCount;
      return;
    }
}

void hoist(Candidate* c, Candidate* parent) {
  if (!c->visited && !c->moved) {
    c->visited = true;
    for (int i = 0; i < c->operandCount; ++i) hoist(c->operands[i], c);
    if (c->movable && movingUses(c) != c->node->useCount) moveCandidate(c);
  }
  // The parent may move, on its own or with one of its own parents: it takes its own copy.
  bool stays = !c->movable || c->moved;
  bool unshared = false;
  if (stays && parent && c->node->useCount > 1) {
    unshare(c, parent);
    unshared = true;
  }
  if (c->inWork && (!parent || unshared)) {
    enterInvariant(c->node);
    unlinkWork(c);
  }
}

void resetScan() { scan = Scan{}; }

// ---- forward substitution in the preheader ----

void substitute(WcodeNode* node, const SymbolEntry* temporary, WcodeNode* value,
                std::unordered_set<const WcodeNode*>& seen) {
  if (!seen.insert(node).second) return;
  for (int i = 0; i < node->operandCount; ++i) {
    WcodeNode* operand = node->operand(i);
    if (!operand) continue;
    if (operand->op == OP_LOD && operand->symbol == temporary && operand->height == 1) {
      addHold(value);
      node->operands()[i] = value;
      releaseTree(operand, false);
    } else {
      substitute(operand, temporary, value, seen);
    }
  }
}

void recomputeHeights(WcodeNode* node, std::unordered_set<const WcodeNode*>& seen) {
  if (!seen.insert(node).second) return;
  for (int i = 0; i < node->operandCount; ++i)
    if (node->operand(i)) recomputeHeights(node->operand(i), seen);
  recomputeHeight(node);
}

// The preheader's later statements compute the temporaries' values where they read them;
// the stores stay for the loads in the loop.
void substituteForward() {
  for (WcodeNode* store : loop.madeStores) {
    if (!(store->treeFlags & TREE_PASS_MARK)) continue;
    store->treeFlags &= uint16_t(~TREE_PASS_MARK);
    std::unordered_set<const WcodeNode*> seen;
    for (WcodeNode* s = store->next; s; s = s->next) substitute(s, store->symbol, store->operand(0), seen);
    std::unordered_set<const WcodeNode*> measured;
    for (WcodeNode* s = store->next; s; s = s->next) recomputeHeights(s, measured);
  }
}

WcodeNode* findBackJump() {
  for (WcodeNode* s = loop.latch->first->prev;; s = s->prev) {
    if ((s->op == OP_FJP || s->op == OP_TJP || s->op == OP_UJP) && s->symbol == loop.label) return s;
    if (s == loop.latch->first) return nullptr;
  }
}

}  // namespace

void hoistLoopInvariants(BasicBlock* header, BasicBlock* latch, const std::function<BasicBlock*()>& preheaderSource) {
  if (!header || !latch || !header->first || header->first->op != OP_LAB || !latch->first) return;
  loop = Loop{};
  loop.header = header;
  loop.latch = latch;
  loop.label = header->first->symbol;
  loop.preheaderSource = &preheaderSource;
  loop.backJump = findBackJump();
  for (bool again = true; again;) {
    resetScan();
    loop.moved = false;
    scanLoop();
    while (scan.workFirst) hoist(scan.workFirst, nullptr);
    again = loop.moved;
  }
  resetScan();
  if (loop.preheader) substituteForward();
  loop = Loop{};
}

void hoistInvariants(LoopRecord* record) {
  if (!record || !record->header || !record->latch) return;
  hoistLoopInvariants(record->header->block, record->latch->block, [record]() {
    return record->preheader ? record->preheader->block : getPreheader(record);
  });
}
