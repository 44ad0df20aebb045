#include "optimizer/tree_invariants.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/messages.h"
#include "model/operator_table.h"
#include "model/register_codes.h"
#include "model/wcode_node.h"
#include "optimizer/flow_graph.h"
#include "optimizer/label_references.h"
#include "optimizer/register_parameters.h"

namespace {

std::string textOf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string textOf(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// The place of a node: its block and statement (both from 1) and its operator.
struct Place {
  int block;
  int statement;
  const WcodeNode* node;
};

std::string placeText(const Place& place) {
  std::string text = textOf("block %d statement %d", place.block, place.statement);
  if (place.node->op >= wcodeOperatorCount) return text + textOf(" operator %d", place.node->op);
  return text + " " + operatorTable[place.node->op].name;
}

// The mask bit of a register code in the slots of its kind, 0 for a code of the other
// kind or none.
uint16_t maskBit(int32_t registerCode, bool x87) {
  return (registerCode >= REG_ST0) == x87 ? registerMaskBit(registerCode) : 0;
}

// The registers that a run of slots binds, added to *mask, and their number; the first
// fault (a code of the other kind, a register bound twice) goes to *fault.
template <typename Slot>
int bindSlots(const Slot* slots, int count, bool x87, uint16_t* mask, std::string* fault) {
  int bound = 0;
  for (int i = 0; i < count; ++i) {
    if (!slots[i].variable) continue;
    uint16_t bit = maskBit(slots[i].registerCode, x87);
    if (!bit && fault->empty())
      *fault = textOf("%s slot %d binds register code %d", x87 ? "x87" : "general", i, slots[i].registerCode);
    if ((*mask & bit) && fault->empty()) *fault = textOf("register code %d is bound twice", slots[i].registerCode);
    *mask |= bit;
    ++bound;
  }
  return bound;
}

class InvariantCheck {
 public:
  std::string run(BasicBlock* blocks) {
    checkBlocks(blocks);
    if (fault_.empty()) checkCounts();
    if (fault_.empty()) checkEntryRegisters();
    if (fault_.empty()) checkLabelCounts(blocks);
    return fault_;
  }

 private:
  std::string fault_;
  std::unordered_set<const BasicBlock*> blocksSeen_;
  std::unordered_set<const WcodeNode*> statementsSeen_;
  std::unordered_map<const void*, int> cellOwners_;
  // Each node met, in the order met, with its place and the holders counted so far.
  struct Held {
    Place place;
    int holders;
    bool done;  // its operands have been walked
  };
  std::unordered_map<const WcodeNode*, size_t> heldIndex_;
  std::vector<Held> held_;

  void fail(const std::string& text) {
    if (fault_.empty()) fault_ = text;
  }

  void checkBlocks(BasicBlock* blocks) {
    if (!blocks) return;
    BasicBlock* last = blocks;
    int number = 1;
    for (BasicBlock* b = blocks; b && fault_.empty(); b = b->next, ++number) {
      if (!blocksSeen_.insert(b).second)
        return fail(textOf("block %d is met twice: the blocks' next links loop", number));
      last = b;
      if (b->next && b->next->prev != b)
        fail(textOf("block %d: the next block's previous link does not lead back", number));
      checkStatements(b, number);
      checkRegisterPart(b, number);
      checkCells(b, number);
    }
    if (fault_.empty() && blocks->prev != last)
      fail("the first block's previous link is not the last block");
  }

  void checkStatements(BasicBlock* block, int blockNumber) {
    if (!block->first) return;
    WcodeNode* last = block->first;
    int number = 1;
    for (WcodeNode* s = block->first; s && fault_.empty(); s = s->next, ++number) {
      if (!statementsSeen_.insert(s).second)
        return fail(textOf("block %d statement %d is met twice: the statements' next links loop or join", blockNumber,
                           number));
      last = s;
      if (s->next && s->next->prev != s)
        fail(textOf("block %d statement %d: the next statement's previous link does not lead back", blockNumber,
                    number));
      walkTree(s, Place{blockNumber, number, s});
    }
    if (fault_.empty() && block->first->prev != last)
      fail(textOf("block %d: the first statement's previous link is not the last statement", blockNumber));
  }

  // One more holder of the node; true when it is met for the first time (then it is
  // walked).
  bool hold(WcodeNode* node, const Place& place) {
    auto [it, first] = heldIndex_.try_emplace(node, held_.size());
    if (first) {
      held_.push_back({Place{place.block, place.statement, node}, 1, false});
      return true;
    }
    Held& h = held_[it->second];
    ++h.holders;
    if (!h.done) fail(placeText(h.place) + " is below itself (" + placeText(place) + ")");
    else if (h.place.block != place.block)
      fail(placeText(h.place) + " is held in another block too (" + placeText(place) + ")");
    return false;
  }

  // The tree below the statement, depth first without recursion: a node is done once
  // all that is below it is; a node met again before it is done lies below itself.
  void walkTree(WcodeNode* statement, const Place& place) {
    struct Frame {
      WcodeNode* node;
      std::vector<WcodeNode*> below;
      size_t next;
    };
    std::vector<Frame> stack;
    auto enter = [&](WcodeNode* node) {
      Frame frame{node, {}, 0};
      if (node->op >= wcodeOperatorCount)
        fail(placeText(held_[heldIndex_[node]].place) + " is no operator of the back end");
      else if (node->operandCount > node->operandSlots)
        fail(placeText(held_[heldIndex_[node]].place) + textOf(": %d operands in room for %d", node->operandCount,
                                                                node->operandSlots));
      else
        for (int i = 0; i < node->operandCount; ++i)
          if (WcodeNode* operand = node->operand(i)) frame.below.push_back(operand);
      std::unordered_set<const WcodeNode*> areas;
      for (WcodeNode* area = node->arguments; area && fault_.empty(); area = area->next) {
        if (!areas.insert(area).second) fail(placeText(held_[heldIndex_[node]].place) + ": its argument areas loop");
        else frame.below.push_back(area);
      }
      stack.push_back(std::move(frame));
    };
    if (hold(statement, place)) enter(statement);
    while (!stack.empty() && fault_.empty()) {
      Frame& top = stack.back();
      if (top.next == top.below.size()) {
        held_[heldIndex_[top.node]].done = true;
        stack.pop_back();
        continue;
      }
      WcodeNode* below = top.below[top.next++];
      if (hold(below, Place{place.block, place.statement, below})) enter(below);
    }
  }

  void checkCounts() {
    for (const Held& h : held_) {
      const WcodeNode* node = h.place.node;
      if (node->useCount != h.holders || node->refCount != h.holders)
        return fail(placeText(h.place) + textOf(": use count %d and reference count %d, held %d times", node->useCount,
                                                node->refCount, h.holders));
    }
  }

  // A register part's count and mask against its slots; the fault text follows owner.
  template <typename General, typename X87>
  void checkRegisters(const std::string& owner, int count, uint16_t mask, const General* general, const X87* x87) {
    uint16_t bound = 0;
    std::string fault;
    int slots = bindSlots(general, 6, false, &bound, &fault);
    slots += 16 * bindSlots(x87, 8, true, &bound, &fault);
    if (!fault.empty()) return fail(owner + ": " + fault);
    if (bound != mask || slots != count)
      fail(owner +
           textOf(": register count %#x and mask %#x, but the slots give %#x and %#x", count, mask, slots, bound));
  }

  void checkRegisterPart(const BasicBlock* block, int number) {
    checkRegisters(textOf("block %d", number), block->registerCount, block->registerUseMask, block->generalRegisters,
                   block->floatRegisters);
  }

  void checkEntryRegisters() {
    checkRegisters("the entry registers", entryRegisters.count, entryRegisters.mask, entryRegisters.general,
                   entryRegisters.x87);
  }

  // What the procedure's statements give for a label: the block its LAB starts, whether
  // that block is fallen into, and the jumps to it, from its own block and all.
  struct LabelUse {
    const SymbolEntry* label;
    const BasicBlock* block;
    int blockNumber;
    bool fallenInto;
    int32_t jumps;
    int32_t selfJumps;
  };

  // The labels in the table must count what the blocks give; an entry for a label that no
  // LAB of the procedure defines is left alone (a jump out of the procedure's reach).
  void checkLabelCounts(const BasicBlock* blocks) {
    std::vector<LabelUse> uses;
    std::unordered_map<const SymbolEntry*, size_t> useOf;
    int number = 1;
    for (const BasicBlock* b = blocks; b; b = b->next, ++number)
      for (const WcodeNode* s = b->first; s; s = s->next)
        if (s->op == OP_LAB && s->symbol && useOf.try_emplace(s->symbol, uses.size()).second)
          uses.push_back({s->symbol, b, number, b != blocks && fallsIntoNext(b->prev), 0, 0});
    for (const BasicBlock* b = blocks; b; b = b->next) {
      const SymbolEntry* starting = b->first && b->first->op == OP_LAB ? b->first->symbol : nullptr;
      for (const WcodeNode* s = b->first; s; s = s->next) {
        if (!(operatorTable[s->op].flags & OPF_JUMP) || !s->symbol) continue;
        auto it = useOf.find(s->symbol);
        if (it == useOf.end()) continue;
        ++uses[it->second].jumps;
        if (s->symbol == starting) ++uses[it->second].selfJumps;
      }
    }
    for (const LabelUse& use : uses) {
      int32_t references = 0, selfJumps = 0;
      if (!labelRefCounts(use.label, &references, &selfJumps)) continue;
      int32_t expected = use.jumps + (use.fallenInto ? 1 : 0);
      if (references != expected || selfJumps != use.selfJumps || labelBlock(use.label) != use.block)
        return fail(textOf("the label of block %d: %d references and %d self-jumps", use.blockNumber, references,
                           selfJumps) +
                    textOf(", but %d jumps%s and %d from its block", use.jumps,
                           use.fallenInto ? " and the fall-in" : "", use.selfJumps) +
                    (labelBlock(use.label) != use.block ? ", and another block recorded" : ""));
    }
  }

  void checkCells(const BasicBlock* block, int number) {
    if (!block->cells) return;
    auto [it, first] = cellOwners_.try_emplace(block->cells, number);
    if (!first) fail(textOf("blocks %d and %d hold the same cell list", it->second, number));
  }
};

}  // namespace

std::string treeInvariantFault(BasicBlock* blocks) { return InvariantCheck().run(blocks); }

void checkTreeInvariants(const char* passName, BasicBlock* blocks) {
  std::string fault = treeInvariantFault(blocks);
  if (fault.empty()) fault = flowGraphFault();
  if (fault.empty()) return;
  std::fprintf(stderr, "after the pass %s: %s\n", passName, fault.c_str());
  reportMessage(MOD_QYOPT, msg::KJT4005, __LINE__, uint16_t(messageContext.currentLine));
}
