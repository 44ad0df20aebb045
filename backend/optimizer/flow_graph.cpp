#include "optimizer/flow_graph.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "base/arena.h"
#include "base/messages.h"
#include "model/compilation_state.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "optimizer/label_references.h"
#include "optimizer/optimizer_utilities.h"
#include "reader/statement_trees.h"
#include "wcode_format.h"

LoopRecord* loopList = nullptr;

namespace {

constexpr uint32_t nodeChunk = 1024;
constexpr uint32_t recordChunk = 64;
// The label kind of the labels of the blocks the graph adds.
constexpr int32_t addedLabelKind = LABEL_STATEMENT | LABEL_EXIT;

// One procedure's graph.
struct Graph {
  BasicBlock* blocks = nullptr;  // the procedure's first block
  FlowNode* first = nullptr;
  uint32_t blockCount = 0;       // B: the blocks the graph was built from
  uint32_t backJumps = 0;        // J
  uint32_t backTargets = 0;      // T: labels that backward jumps reach
  uint32_t wordCount = 0;        // W
  uint32_t nodeCounter = 0;
  std::vector<FlowNode*> table;  // by number; room for B + J + T
  std::vector<uint32_t> shared;  // the vectors of the first B nodes
  std::vector<std::unique_ptr<uint32_t[]>> added;  // those of the nodes added later
  std::vector<SymbolEntry*> labels;                // the labels that name a node
};
Graph graph;
FlowNode* freeNodes = nullptr;
LoopRecord* freeRecords = nullptr;

bool isJump(const WcodeNode* s) { return s->op == OP_FJP || s->op == OP_TJP || s->op == OP_UJP; }
SymbolEntry* leadingLabel(const BasicBlock* block) {
  return block && block->first && block->first->op == OP_LAB ? block->first->symbol : nullptr;
}
// Whether the jump goes to the label, through its label or its alternate one.
bool jumpsTo(const WcodeNode* jump, const SymbolEntry* label) {
  return isJump(jump) && label && (jump->symbol == label || jump->aux == label);
}

void setBit(BitVector& set, uint32_t n) { set.words[n / 32] |= 1u << (n % 32); }
void clearBit(BitVector& set, uint32_t n) {
  if (n / 32 < set.wordCount) set.words[n / 32] &= ~(1u << (n % 32));
}
bool isEmpty(const BitVector& set) {
  for (uint32_t i = 0; i < set.wordCount; ++i)
    if (set.words[i]) return false;
  return true;
}
// Calls visit with every number in the set, ascending.
template <class Visit>
void forEachMember(const BitVector& set, Visit visit) {
  for (uint32_t i = 0; i < set.wordCount; ++i)
    for (uint32_t w = set.words[i]; w; w &= w - 1) visit(i * 32 + uint32_t(__builtin_ctz(w)));
}

// A set of the graph's width with words of its own.
struct OwnSet {
  std::vector<uint32_t> words;
  BitVector set;
  OwnSet() : words(graph.wordCount, 0), set{graph.wordCount, words.data()} {}
};

// A cleared node with the next number; enterNode puts it in the table.
FlowNode* takeNode() {
  if (!freeNodes) {
    auto* chunk = static_cast<FlowNode*>(arenaAllocRecord(nodeChunk * sizeof(FlowNode)));
    std::memset(static_cast<void*>(chunk), 0, nodeChunk * sizeof(FlowNode));
    for (uint32_t i = 0; i + 1 < nodeChunk; ++i) chunk[i].next = &chunk[i + 1];
    freeNodes = chunk;
  }
  FlowNode* node = freeNodes;
  freeNodes = node->next;
  *node = FlowNode{};
  node->number = graph.nodeCounter++;
  return node;
}

void enterNode(FlowNode* node) {
  // Each loop adds at most a preheader and an exit, which the table has room for.
  if (node->number >= graph.table.size())
    reportMessage(MOD_QYFLOW, msg::KJT4005, __LINE__, uint16_t(messageContext.currentLine));
  graph.table[node->number] = node;
}

void giveBackNode(FlowNode* node) {
  if (node->number < graph.table.size() && graph.table[node->number] == node) graph.table[node->number] = nullptr;
  node->next = freeNodes;
  freeNodes = node;
}

LoopRecord* takeRecord() {
  if (!freeRecords) {
    auto* chunk = static_cast<LoopRecord*>(arenaAllocRecord(recordChunk * sizeof(LoopRecord)));
    for (uint32_t i = 0; i < recordChunk; ++i) chunk[i].next = i + 1 < recordChunk ? &chunk[i + 1] : nullptr;
    freeRecords = chunk;
  }
  LoopRecord* record = freeRecords;
  freeRecords = record->next;
  *record = LoopRecord{};
  return record;
}

void giveBackRecord(LoopRecord* record) {
  delete[] record->body.words;
  freeCellList(record->outJumps);
  freeCellList(record->variables);
  record->next = freeRecords;
  freeRecords = record;
}

// The loop list: the first record's previous link is the last record.
void appendRecord(LoopRecord* record) {
  if (!loopList) {
    loopList = record->previous = record;
    return;
  }
  LoopRecord* last = loopList->previous;
  last->next = record;
  record->previous = last;
  loopList->previous = record;
}

void unlinkRecord(LoopRecord* record) {
  LoopRecord* last = loopList->previous;
  if (record == loopList) {
    loopList = record->next;
    if (loopList) loopList->previous = last;
  } else {
    record->previous->next = record->next;
    if (record->next) record->next->previous = record->previous;
    else loopList->previous = record->previous;
  }
  record->next = record->previous = nullptr;
}

// Puts the record right behind after.
void insertRecordAfter(LoopRecord* record, LoopRecord* after) {
  record->next = after->next;
  record->previous = after;
  if (after->next) after->next->previous = record;
  else loopList->previous = record;
  after->next = record;
}

void addEdge(FlowNode* from, FlowNode* to) {
  setBit(from->successors, to->number);
  setBit(to->predecessors, from->number);
}
void removeEdge(FlowNode* from, FlowNode* to) {
  clearBit(from->successors, to->number);
  clearBit(to->predecessors, from->number);
}

// Grows the set backwards from start: each predecessor of a node that is not in the set
// yet joins it and is grown from in turn. False when a node without any predecessor is
// reached (the set's first nodes do not close every path into start).
bool growBackwards(BitVector& set, FlowNode* start) {
  std::vector<FlowNode*> work{start};
  while (!work.empty()) {
    FlowNode* node = work.back();
    work.pop_back();
    if (isEmpty(node->predecessors)) return false;
    forEachMember(node->predecessors, [&](uint32_t p) {
      if (setHas(set, p)) return;
      setBit(set, p);
      if (FlowNode* predecessor = flowNodeAt(p)) work.push_back(predecessor);
    });
  }
  return true;
}

// Takes the nodes from first to last in block order out of the set; false when last is
// not reached.
bool clearRange(BitVector& set, const FlowNode* first, const FlowNode* last) {
  for (const FlowNode* node = first; node; node = node->next) {
    clearBit(set, node->number);
    if (node == last) return true;
  }
  return false;
}

// Whether what reaches start lies within the loop's range: a set of start and other is
// grown backwards from start; with `taken` (one of the two) taken out it must then lie
// from the header to the latch.
bool reachLiesInLoop(const LoopRecord* loop, FlowNode* start, FlowNode* other, FlowNode* taken) {
  OwnSet reach;
  setBit(reach.set, start->number);
  setBit(reach.set, other->number);
  if (!growBackwards(reach.set, start)) return false;
  clearBit(reach.set, taken->number);
  return clearRange(reach.set, loop->header, loop->latch) && isEmpty(reach.set);
}

// ---- building the graph ----

// The switches of the procedure: the node of each SWE, the blocks its CASEs and its ENDS
// start, and its BRKs; nested switches stack.
struct SwitchEdges {
  FlowNode* selector = nullptr;
  std::vector<FlowNode*> targets;  // CASE blocks and the ENDS block, in block order
  FlowNode* end = nullptr;
  std::vector<FlowNode*> breaks;
};

struct SwitchNumbering {
  std::vector<SwitchEdges> switches;
  std::vector<size_t> open;  // indexes of the switches not ended yet, innermost last

  void visit(FlowNode* node) {
    BasicBlock* block = node->block;
    WcodeNode* first = block->first;
    if (first && (first->op == OP_CASE || first->op == OP_ENDS) && !open.empty()) {
      SwitchEdges& current = switches[open.back()];
      current.targets.push_back(node);
      if (first->op == OP_ENDS) {
        current.end = node;
        open.pop_back();
      }
    }
    WcodeNode* last = first ? previousExecutable(first) : nullptr;
    if (!last) return;
    if (last->op == OP_SWE) {
      open.push_back(switches.size());
      switches.push_back({});
      switches.back().selector = node;
    } else if (last->op == OP_BRK && !open.empty()) {
      switches[open.back()].breaks.push_back(node);
    }
  }

  void addEdges() {
    for (SwitchEdges& s : switches) {
      for (FlowNode* target : s.targets) addEdge(s.selector, target);
      if (s.end)
        for (FlowNode* from : s.breaks) addEdge(from, s.end);
    }
  }
};

// Every label a block starts or a jump names forgets the node of an earlier graph.
void forgetLabelNodes(BasicBlock* blocks) {
  for (BasicBlock* b = blocks; b; b = b->next)
    for (WcodeNode* s = b->first; s; s = s->next)
      if ((s->op == OP_LAB || isJump(s)) && s->symbol) {
        s->symbol->flowNode = nullptr;
        s->symbol->backwardJumps = 0;
      }
}

// The nodes in block order, the labels' nodes and the counts of backward jumps.
void makeNodes(BasicBlock* blocks) {
  FlowNode* previous = nullptr;
  for (BasicBlock* b = blocks; b; b = b->next) {
    if (b->first) messageContext.currentLine = b->first->line;
    FlowNode* node = takeNode();
    node->block = b;
    node->previous = previous;
    if (previous) previous->next = node;
    else graph.first = node;
    previous = node;
    if (SymbolEntry* label = leadingLabel(b)) {
      label->flowNode = node;
      graph.labels.push_back(label);
    }
    for (WcodeNode* s = b->first; s; s = s->next) {
      if (!isJump(s) || !s->symbol || !s->symbol->flowNode) continue;
      ++graph.backJumps;
      if (s->symbol->backwardJumps == 0) ++graph.backTargets;
      if (s->symbol->backwardJumps < UINT16_MAX) ++s->symbol->backwardJumps;
    }
  }
}

// The back edge from source to header: the header's record takes source as its latch
// and moves behind the records of inner headers that follow it; a new header gets a new
// record at the end.
void noteBackEdge(FlowNode* header, FlowNode* source, std::vector<LoopRecord*>& recordOf) {
  LoopRecord* record = recordOf[header->number];
  if (!record) {
    record = takeRecord();
    record->header = header;
    record->latch = source;
    recordOf[header->number] = record;
    appendRecord(record);
    return;
  }
  record->latch = source;
  LoopRecord* after = record;
  while (after->next && after->next->header->number > header->number) after = after->next;
  if (after == record) return;
  unlinkRecord(record);
  insertRecordAfter(record, after);
}

// False at an IJMP.
bool addEdges(std::vector<LoopRecord*>& recordOf) {
  SwitchNumbering numbering;
  for (FlowNode* node = graph.first; node; node = node->next) {
    BasicBlock* block = node->block;
    if (block->first) messageContext.currentLine = block->first->line;
    numbering.visit(node);
    for (WcodeNode* s = block->first; s; s = s->next) {
      if (s->op == OP_IJMP) return false;
      if (!isJump(s) || !s->symbol || !s->symbol->flowNode) continue;
      FlowNode* target = s->symbol->flowNode;
      addEdge(node, target);
      if (target->number <= node->number) noteBackEdge(target, node, recordOf);
    }
    if (node->next && fallsIntoNext(block)) addEdge(node, node->next);
  }
  numbering.addEdges();
  return true;
}

// Whether a loop whose header is not its latch is natural: the range from the header to
// the latch is entered only at the header, and from the block before it only by falling
// in; the body found backwards from the latch is closed by the header.
bool makeNaturalBody(LoopRecord* loop) {
  FlowNode* header = loop->header;
  FlowNode* latch = loop->latch;
  for (FlowNode* node = header;; node = node->next) {
    bool outside = false;
    forEachMember(node->predecessors, [&](uint32_t p) {
      if (p < header->number || p > latch->number) outside |= !(node == header && p + 1 == header->number);
    });
    if (outside) return false;
    if (node == latch) break;
  }
  SymbolEntry* label = leadingLabel(header->block);
  if (label)
    for (WcodeNode* s = header->previous->block->first; s; s = s->next)
      if (jumpsTo(s, label)) return false;
  auto* words = new uint32_t[graph.wordCount]();
  loop->body = BitVector{graph.wordCount, words};
  setBit(loop->body, header->number);
  setBit(loop->body, latch->number);
  if (growBackwards(loop->body, latch)) return true;
  delete[] words;
  loop->body = BitVector{0, nullptr};
  return false;
}

// Whether the loop's blocks are all in the other's body (a one-block loop: its header).
bool liesWithin(const LoopRecord* inner, const LoopRecord* outer) {
  if (outer->body.wordCount == 0) return false;
  if (inner->body.wordCount == 0) return setHas(outer->body, inner->header->number);
  return setIsSubset(inner->body, outer->body);
}

void checkLoops() {
  LoopRecord* kept = nullptr;
  for (LoopRecord* loop = loopList; loop;) {
    LoopRecord* next = loop->next;
    // A header without a block before it has no place for a preheader.
    if (!loop->header->previous || (loop->header != loop->latch && !makeNaturalBody(loop))) {
      unlinkRecord(loop);
      giveBackRecord(loop);
    } else {
      loop->depth = kept && liesWithin(kept, loop) ? kept->depth + 1 : 1;
      kept = loop;
    }
    loop = next;
  }
}

// ---- blocks the passes add ----

// A new block with only the LAB of a new label, linked in before `before` (or after
// `after`), with its node in the graph at the same place.
FlowNode* addBlock(FlowNode* before, FlowNode* after, const BasicBlock* registersFrom) {
  SymbolEntry* label = newLabel(0, addedLabelKind);
  WcodeNode* lab = allocTreeNode(standardOperandSlots);
  lab->op = OP_LAB;
  lab->formatClass = FmtLabelDef;
  lab->symbol = label;
  lab->aux = label;
  lab->value1 = label->number;
  lab->value2 = addedLabelKind;
  lab->useCount = lab->refCount = 1;
  lab->height = 1;
  lab->stamp = passStamp;
  BasicBlock* block = allocBlock();
  copyRegisterPart(block, registersFrom);
  block->cells = nullptr;
  appendStatement(block, lab);
  FlowNode* node = takeNode();
  enterNode(node);
  node->block = block;
  auto words = std::make_unique<uint32_t[]>(2 * size_t(graph.wordCount));
  node->predecessors = BitVector{graph.wordCount, words.get()};
  node->successors = BitVector{graph.wordCount, words.get() + graph.wordCount};
  graph.added.push_back(std::move(words));
  label->flowNode = node;
  graph.labels.push_back(label);
  if (before) {
    lab->line = before->block->first ? before->block->first->line : 0;
    BasicBlock* next = before->block;
    block->next = next;
    block->prev = next->prev;
    next->prev->next = block;
    next->prev = block;
    node->next = before;
    node->previous = before->previous;
    before->previous->next = node;
    before->previous = node;
  } else {
    WcodeNode* last = after->block->first ? after->block->first->prev : nullptr;
    lab->line = last ? last->line : 0;
    BasicBlock* previous = after->block;
    block->prev = previous;
    block->next = previous->next;
    if (previous->next) previous->next->prev = block;
    else graph.blocks->prev = block;
    previous->next = block;
    node->previous = after;
    node->next = after->next;
    if (after->next) after->next->previous = node;
    after->next = node;
  }
  return node;
}

// The jumps of `from` to the old node's label go to the new node's label, and the edge
// from `from` moves with them.
void redirectJumps(FlowNode* from, FlowNode* oldTarget, FlowNode* newTarget) {
  SymbolEntry* oldLabel = leadingLabel(oldTarget->block);
  SymbolEntry* newLabel = leadingLabel(newTarget->block);
  SymbolEntry* own = leadingLabel(from->block);
  for (WcodeNode* s = from->block->first; s; s = s->next) {
    if (!jumpsTo(s, oldLabel)) continue;
    uncountLabelRef(s->symbol, s->symbol == own ? 1 : 0);
    s->symbol = newLabel;
    s->aux = newLabel;
    s->value1 = 0;
    s->value2 = addedLabelKind;
    countLabelRef(newLabel, nullptr, 1, 0);
  }
  removeEdge(from, oldTarget);
  addEdge(from, newTarget);
}

// The new block's label in the label table: its jumps come with the redirection, the
// fall-in from the block before it now. The block after it is fallen into from it, also
// when the block before did not fall into it.
void enterAddedLabel(FlowNode* node) {
  SymbolEntry* label = leadingLabel(node->block);
  bool fallsIn = fallsIntoNext(node->previous->block);
  countLabelRef(label, node->block, fallsIn ? 1 : 0, 0);
  SymbolEntry* following = node->next ? leadingLabel(node->next->block) : nullptr;
  if (!fallsIn && following && hasLabelRef(following)) countLabelRef(following, nullptr, 1, 0);
}

// A block added in the range of an enclosing loop joins that loop's body.
void joinEnclosingBodies(const LoopRecord* loop, FlowNode* node, const FlowNode* neighbour, bool atLatch) {
  for (LoopRecord* other = loopList; other; other = other->next) {
    if (other == loop || other->body.wordCount == 0 || !setHas(other->body, neighbour->number)) continue;
    if ((atLatch ? other->latch : other->header) == neighbour) continue;
    setBit(other->body, node->number);
  }
}

// What the side-exit test finds.
struct SideExit {
  bool exists = false;
  bool reachesLast = false;  // the procedure's last block is reached from the loop
};

FlowNode* lastNode() {
  FlowNode* node = graph.first;
  while (node && node->next) node = node->next;
  return node;
}

bool inBlock(const WcodeNode* statement, const BasicBlock* block) {
  for (const WcodeNode* s = block->first; s && statement; s = s->next)
    if (s == statement) return true;
  return false;
}

SideExit sideExitOf(const LoopRecord* loop, const WcodeNode* statement) {
  SideExit found;
  FlowNode* after = loop->latch->next;
  if (!after) return found;
  FlowNode* last = lastNode();
  if (loop->body.wordCount) {
    forEachMember(loop->body, [&](uint32_t n) {
      if (n == loop->latch->number) return;
      if (setHas(after->predecessors, n)) found.exists = true;
      if (setHas(last->predecessors, n)) found.reachesLast = true;
    });
    return found;
  }
  OwnSet later;  // the blocks from the one after the latch on
  for (FlowNode* node = after; node; node = node->next) setBit(later.set, node->number);
  const WcodeNode* first = loop->latch->block->first;
  if (!first || statement == first) return found;
  if (!inBlock(statement, loop->latch->block)) statement = nullptr;
  for (const WcodeNode* s = statement ? statement->prev : first->prev;; s = s->prev) {
    FlowNode* target = isJump(s) && s->symbol ? s->symbol->flowNode : nullptr;
    if (target && setHas(later.set, target->number)) {
      found.exists = true;
      if (target == last) found.reachesLast = true;
    }
    if (s == first) return found;
  }
}

// The UJPs of the loop, from the header's block up to the statement, that go to the
// procedure's last block.
void noteOutJumps(LoopRecord* loop, const WcodeNode* statement) {
  SymbolEntry* lastLabel = leadingLabel(lastNode()->block);
  if (!lastLabel) return;
  for (FlowNode* node = loop->header; node; node = node->next) {
    for (WcodeNode* s = node->block->first; s; s = s->next) {
      if (s == statement) return;
      if (s->op == OP_UJP && s->symbol == lastLabel) appendCell(s, &loop->outJumps);
    }
    if (node == loop->latch) return;
  }
}

// Whether the first executable statement after the block's first one is a RET.
bool returnsAtOnce(const BasicBlock* block) {
  const WcodeNode* s = block->first && block->first->next ? firstExecutable(block->first->next) : nullptr;
  return s && s->op == OP_RET;
}

// Whether the node is one of the blocks from the loop's header to its latch.
bool inRange(const LoopRecord* loop, const FlowNode* target) {
  for (const FlowNode* node = loop->header; node; node = node->next) {
    if (node == target) return true;
    if (node == loop->latch) return false;
  }
  return false;
}

// The last jump of the latch to the header's label.
const WcodeNode* backJumpOf(const LoopRecord* loop) {
  SymbolEntry* label = leadingLabel(loop->header->block);
  const WcodeNode* found = nullptr;
  for (const WcodeNode* s = loop->latch->block->first; s; s = s->next)
    if (isJump(s) && s->symbol == label) found = s;
  return found;
}

}  // namespace

// ---- the interface ----

bool setHas(const BitVector& set, uint32_t n) {
  return n / 32 < set.wordCount && (set.words[n / 32] >> (n % 32)) & 1;
}

uint32_t setMemberCount(const BitVector& set) {
  uint32_t count = 0;
  for (uint32_t i = 0; i < set.wordCount; ++i) count += uint32_t(__builtin_popcount(set.words[i]));
  return count;
}

bool setsIntersect(const BitVector& a, const BitVector& b) {
  uint32_t count = a.wordCount < b.wordCount ? a.wordCount : b.wordCount;
  for (uint32_t i = 0; i < count; ++i)
    if (a.words[i] & b.words[i]) return true;
  return false;
}

bool setIsSubset(const BitVector& a, const BitVector& b) {
  if (a.wordCount == 0) return true;
  if (a.wordCount > b.wordCount) return false;
  for (uint32_t i = 0; i < a.wordCount; ++i)
    if (a.words[i] & ~b.words[i]) return false;
  return true;
}

FlowNode* flowNodeAt(uint32_t number) { return number < graph.table.size() ? graph.table[number] : nullptr; }
FlowNode* firstFlowNode() { return graph.first; }
FlowNode* labelFlowNode(const SymbolEntry* label) { return label ? label->flowNode : nullptr; }
FlowNode* flowNodeOf(const BasicBlock* block) {
  for (FlowNode* node = graph.first; node; node = node->next)
    if (node->block == block) return node;
  return nullptr;
}
uint32_t flowBlockCount() { return graph.blockCount; }

bool loopContains(const LoopRecord* loop, const FlowNode* node) {
  if (loop->body.wordCount == 0) return node == loop->header;
  return setHas(loop->body, node->number);
}

void releaseFlowGraph() {
  for (FlowNode* node = graph.first; node;) {
    FlowNode* next = node->next;
    giveBackNode(node);
    node = next;
  }
  while (loopList) {
    LoopRecord* record = loopList;
    unlinkRecord(record);
    giveBackRecord(record);
  }
  for (SymbolEntry* label : graph.labels) {
    label->flowNode = nullptr;
    label->backwardJumps = 0;
  }
  graph = Graph{};
}

bool findLoops(BasicBlock* blocks) {
  releaseFlowGraph();
  if (!blocks) return false;
  graph.blocks = blocks;
  forgetLabelNodes(blocks);
  makeNodes(blocks);
  graph.blockCount = graph.nodeCounter;
  uint64_t room = uint64_t(graph.blockCount) + graph.backJumps + graph.backTargets;
  graph.wordCount = uint32_t((room + 31) / 32);
  graph.table.assign(room, nullptr);
  graph.shared.assign(size_t(graph.blockCount) * 2 * graph.wordCount, 0);
  for (FlowNode* node = graph.first; node; node = node->next) {
    uint32_t* words = graph.shared.data() + size_t(2) * graph.wordCount * node->number;
    node->predecessors = BitVector{graph.wordCount, words};
    node->successors = BitVector{graph.wordCount, words + graph.wordCount};
    enterNode(node);
  }
  std::vector<LoopRecord*> recordOf(graph.blockCount, nullptr);
  if (!addEdges(recordOf)) {
    releaseFlowGraph();
    return false;
  }
  checkLoops();
  return true;
}

BasicBlock* getPreheader(LoopRecord* loop) {
  if (loop->preheader) return loop->preheader->block;
  FlowNode* header = loop->header;
  FlowNode* before = header->previous;
  SymbolEntry* label = leadingLabel(header->block);
  if (before && reachLiesInLoop(loop, header, before, before)) {
    // Code placed at the end of a block that jumps to the header would not always run.
    bool jumpsIn = false;
    for (const WcodeNode* s = before->block->first; s && !jumpsIn; s = s->next) jumpsIn = jumpsTo(s, label);
    if (!jumpsIn) {
      loop->preheader = before;
      return before->block;
    }
  }
  FlowNode* node = addBlock(header, nullptr, header->block);
  std::vector<FlowNode*> entries;
  forEachMember(header->predecessors, [&](uint32_t p) {
    FlowNode* from = flowNodeAt(p);
    if (from && from != node && !loopContains(loop, from)) entries.push_back(from);
  });
  for (FlowNode* from : entries) redirectJumps(from, header, node);
  addEdge(node, header);
  enterAddedLabel(node);
  joinEnclosingBodies(loop, node, header, false);
  loop->preheader = node;
  return node->block;
}

BasicBlock* getLoopExit(LoopRecord* loop, WcodeNode* statement) {
  if (loop->exit) return loop->exit->block;
  FlowNode* latch = loop->latch;
  FlowNode* after = latch->next;
  SideExit side;
  const WcodeNode* afterFirst = after && after->block->first ? firstExecutable(after->block->first) : nullptr;
  if (afterFirst) side = sideExitOf(loop, statement);
  if (!afterFirst || !side.exists || afterFirst->op == OP_RET) loop->exit = latch;
  else if (reachLiesInLoop(loop, after, latch, after)) loop->exit = after;
  if (!loop->exit) {
    FlowNode* node = addBlock(nullptr, latch, latch->block);
    std::vector<FlowNode*> entries;
    forEachMember(after->predecessors, [&](uint32_t p) {
      FlowNode* from = flowNodeAt(p);
      if (from && from != node && loopContains(loop, from)) entries.push_back(from);
    });
    for (FlowNode* from : entries) redirectJumps(from, after, node);
    addEdge(node, after);
    enterAddedLabel(node);
    joinEnclosingBodies(loop, node, latch, true);
    loop->exit = node;
  }
  if (side.reachesLast) noteOutJumps(loop, statement);
  return loop->exit->block;
}

bool loopHasOtherExit(const LoopRecord* loop) {
  const WcodeNode* backJump = backJumpOf(loop);
  FlowNode* after = loop->latch->next;
  if (loop->body.wordCount) {
    bool fallsOut = backJump && previousExecutable(loop->latch->block->first) == backJump;
    for (FlowNode* node = loop->header; node; node = node->next) {
      bool exits = false;
      forEachMember(node->successors, [&](uint32_t n) {
        if (setHas(loop->body, n) || n >= graph.blockCount || (fallsOut && after && n == after->number)) return;
        FlowNode* target = flowNodeAt(n);
        if (target && !returnsAtOnce(target->block)) exits = true;
      });
      if (exits) return true;
      if (node == loop->latch) break;
    }
    return false;
  }
  SymbolEntry* afterLabel = after ? leadingLabel(after->block) : nullptr;
  for (const WcodeNode* s = loop->latch->block->first; s && s != backJump; s = s->next) {
    if (!isJump(s)) continue;
    if (afterLabel && s->symbol == afterLabel) continue;
    FlowNode* target = s->symbol ? s->symbol->flowNode : nullptr;
    if (!target || !inRange(loop, target)) return true;
  }
  return false;
}

void removeLoop(LoopRecord* loop) {
  if (!loop || !loopList) return;
  unlinkRecord(loop);
  giveBackRecord(loop);
}

void removeFlowNode(FlowNode* node, FlowNode* heir) {
  removeEdge(heir, node);
  removeEdge(node, node);
  forEachMember(node->successors, [&](uint32_t n) {
    FlowNode* to = flowNodeAt(n);
    if (!to) return;
    removeEdge(node, to);
    addEdge(heir, to);
  });
  forEachMember(node->predecessors, [&](uint32_t n) {
    if (FlowNode* from = flowNodeAt(n)) removeEdge(from, node);
  });
  for (LoopRecord* loop = loopList; loop; loop = loop->next) {
    if (loop->preheader == node) loop->preheader = heir;
    if (loop->exit == node) loop->exit = heir;
    if (loop->body.wordCount == 0 || !setHas(loop->body, node->number)) continue;
    clearBit(loop->body, node->number);
    setBit(loop->body, heir->number);
    if (loop->latch == node) loop->latch = heir;
    if (loop->latch == loop->header) {
      delete[] loop->body.words;
      loop->body = BitVector{0, nullptr};
    }
  }
  if (SymbolEntry* label = leadingLabel(node->block); label && label->flowNode == node) label->flowNode = nullptr;
  heir->next = node->next;
  if (node->next) node->next->previous = heir;
  giveBackNode(node);
}

std::string flowGraphFault() {
  char text[160];
  uint32_t seen = 0;
  for (FlowNode* node = graph.first; node; node = node->next) {
    if (++seen > graph.table.size()) return "the flow graph's node list does not end";
    if (flowNodeAt(node->number) != node) {
      std::snprintf(text, sizeof text, "flow node %u is not in the node table", node->number);
      return text;
    }
    if (node->next && node->next->previous != node) return "the flow graph's node list is not doubly linked";
    if (node->next && node->block->next != node->next->block) {
      std::snprintf(text, sizeof text, "flow node %u is not followed by the node of the next block", node->number);
      return text;
    }
    bool mirrored = true;
    forEachMember(node->predecessors, [&](uint32_t p) {
      FlowNode* from = flowNodeAt(p);
      mirrored &= from && setHas(from->successors, node->number);
    });
    forEachMember(node->successors, [&](uint32_t s) {
      FlowNode* to = flowNodeAt(s);
      mirrored &= to && setHas(to->predecessors, node->number);
    });
    if (!mirrored) {
      std::snprintf(text, sizeof text, "flow node %u: an edge without its mirror", node->number);
      return text;
    }
  }
  int index = 0;
  for (LoopRecord* loop = loopList; loop; loop = loop->next, ++index) {
    if (loop->body.wordCount == 0) continue;
    bool within = loop->body.wordCount == graph.wordCount && setHas(loop->body, loop->header->number) &&
                  setHas(loop->body, loop->latch->number);
    forEachMember(loop->body, [&](uint32_t n) { within &= flowNodeAt(n) != nullptr; });
    if (!within) {
      std::snprintf(text, sizeof text, "loop %d: a body outside its vectors", index);
      return text;
    }
  }
  return {};
}

namespace {

void appendSet(std::string* out, const char* name, const BitVector& set) {
  *out += ' ';
  *out += name;
  *out += "={";
  const char* separator = "";
  forEachMember(set, [&](uint32_t n) {
    *out += separator + std::to_string(n);
    separator = " ";
  });
  *out += '}';
}

void appendNodeNumber(std::string* out, const char* name, const FlowNode* node) {
  *out += ' ';
  *out += name;
  *out += '=';
  *out += node ? std::to_string(node->number) : std::string("-");
}

}  // namespace

std::string flowGraphText() {
  std::string out;
  for (FlowNode* node = graph.first; node; node = node->next) {
    out += "node " + std::to_string(node->number);
    appendSet(&out, "pred", node->predecessors);
    appendSet(&out, "succ", node->successors);
    out += '\n';
  }
  for (LoopRecord* loop = loopList; loop; loop = loop->next) {
    out += "loop";
    appendNodeNumber(&out, "header", loop->header);
    appendNodeNumber(&out, "latch", loop->latch);
    if (loop->body.wordCount) appendSet(&out, "body", loop->body);
    else out += " body=one-block";
    out += " depth=" + std::to_string(loop->depth);
    appendNodeNumber(&out, "preheader", loop->preheader);
    appendNodeNumber(&out, "exit", loop->exit);
    out += '\n';
  }
  return out;
}
