#include "optimizer/x87_parameter_range.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "model/compilation_state.h"
#include "model/operator_table.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "optimizer/local_cse.h"
#include "optimizer/optimizer_utilities.h"
#include "optimizer/register_parameters.h"
#include "reader/statement_trees.h"
#include "wcode_format.h"

namespace {

// How a parameter's range ends: at its last access (nothing is stored), or stored to
// memory before a statement or at the end of a block.
enum class RangeEnd { lastUse, storeBefore, storeAtEnd };

struct X87Parameter {
  RegisterParameterSlot* slot = nullptr;
  // The loads of the whole parameter and the statements that hold them.
  std::vector<std::pair<WcodeNode*, WcodeNode*>> loads;
  std::unordered_set<const WcodeNode*> storingStatements;
  const WcodeNode* lastAccess = nullptr;
  bool placeable = true;
  RangeEnd end = RangeEnd::lastUse;
  WcodeNode* endStatement = nullptr;
  size_t endBlock = 0;
  // Positions: a statement of ordinal n stands at 2n, the point right after it at 2n + 1;
  // the parameter is in its register at the positions below endPosition.
  int64_t endPosition = 0;
};

struct RangeWalk {
  const std::vector<BasicBlock*>& blocks;
  std::vector<X87Parameter> parameters;  // in register order
  std::unordered_map<const WcodeNode*, int64_t> ordinals;
  std::vector<int64_t> lastOrdinal;  // per block: its last statement's
  std::vector<std::pair<WcodeNode*, size_t>> passedJumps;  // with their blocks
  size_t lastBlock = 0;  // the last block that a range reaches
};

int64_t positionOf(const RangeWalk& walk, const WcodeNode* statement) { return 2 * walk.ordinals.at(statement); }

bool isWholeLoad(const WcodeNode* node, const WcodeNode* declaration) {
  return node->op == OP_LOD && (!node->aux || node->aux == node->symbol) && node->value1 == 0 && !node->copyPartner &&
         node->size == declaration->size && node->type == declaration->type &&
         !(node->treeFlags & (TREE_LOOP_CANDIDATE | TREE_LOOP_CANDIDATE_WIDE | TREE_STORE_ANCHOR));
}

X87Parameter* parameterOf(RangeWalk& walk, const SymbolEntry* symbol) {
  for (X87Parameter& p : walk.parameters)
    if (p.slot->variable == symbol) return &p;
  return nullptr;
}

// A load of the whole parameter can come from its register; a store of it is its own
// statement; any other access (a part of it) leaves it in memory.
void noteAccess(X87Parameter& p, WcodeNode* node, WcodeNode* statement) {
  p.lastAccess = statement;
  if (isWholeLoad(node, p.slot->declaration)) p.loads.push_back({node, statement});
  else if (node->op == OP_STR && node == statement && node->operandCount == 1) p.storingStatements.insert(statement);
  else p.placeable = false;
}

void scanTree(RangeWalk& walk, std::unordered_set<const WcodeNode*>& visited, WcodeNode* node, WcodeNode* statement) {
  if (!visited.insert(node).second) return;
  for (int i = node->operandCount - 1; i >= 0; --i) scanTree(walk, visited, node->operand(i), statement);
  if (X87Parameter* p = node->symbol ? parameterOf(walk, node->symbol) : nullptr) noteAccess(*p, node, statement);
}

void collectAccesses(RangeWalk& walk) {
  std::unordered_set<const WcodeNode*> visited;
  int64_t ordinal = 0;
  for (BasicBlock* block : walk.blocks) {
    for (WcodeNode* s = block->first; s; s = s->next) {
      walk.ordinals[s] = ++ordinal;
      if (!isDeclarative(s)) scanTree(walk, visited, s, s);
    }
    walk.lastOrdinal.push_back(ordinal);
  }
}

// The fewest x87 registers that a call of the statement leaves as they were.
uint32_t registersKept(const WcodeNode* node) {
  uint32_t kept = UINT32_MAX;
  for (int i = 0; i < node->operandCount; ++i)
    kept = std::min(kept, registersKept(const_cast<WcodeNode*>(node)->operand(i)));
  if (node->op == OP_CUP || node->op == OP_CFP)
    kept = std::min(kept, symbolTableHooks.callEffects ? symbolTableHooks.callEffects(node).x87Preserved : 0u);
  return kept;
}

// Whether the straight line goes on from the block into the next one: that block starts
// with a label and no backward jump spans it.
bool leadsOn(const RangeWalk& walk, size_t k) {
  if (k + 1 >= walk.blocks.size()) return false;
  const BasicBlock* next = walk.blocks[k + 1];
  return !next->inLoop && next->first && next->first->op == OP_LAB;
}

// A jump whose every path goes on into the next block of the straight line.
bool passesOn(const RangeWalk& walk, const WcodeNode* s, size_t k) {
  if (s->op != OP_FJP && s->op != OP_TJP && s->op != OP_UJP) return false;
  return leadsOn(walk, k) && s->symbol && walk.blocks[k + 1]->first->symbol == s->symbol;
}

bool leavesTheLine(const RangeWalk& walk, const WcodeNode* s, size_t k) {
  return ((operatorTable[s->op].flags & OPF_JUMP) && !passesOn(walk, s, k)) || s->op == OP_RET;
}

void endRange(X87Parameter& p, RangeEnd end, WcodeNode* statement, size_t block) {
  p.end = end;
  p.endStatement = statement;
  p.endBlock = block;
}

// A range that ends in a part of the block after a jump passed (a part that the jump
// skips) ends before that jump instead, where every path still goes through: every path
// into the next block then brings the same values, and a block that the jump cleanup
// threads the jump past holds no end of a range. The parameter is stored there.
void storeBefore(X87Parameter& p, WcodeNode* passedJump, WcodeNode* statement, size_t block) {
  endRange(p, RangeEnd::storeBefore, passedJump ? passedJump : statement, block);
}

// The walk along the straight line: where each parameter's range ends.
void findRangeEnds(RangeWalk& walk) {
  std::vector<X87Parameter*> live;
  for (X87Parameter& p : walk.parameters) live.push_back(&p);
  for (size_t k = 0; k < walk.blocks.size() && !live.empty(); ++k) {
    BasicBlock* block = walk.blocks[k];
    WcodeNode* passedJump = nullptr;
    for (WcodeNode* s = block->first; s && !live.empty(); s = s->next) {
      if (isDeclarative(s)) continue;
      uint32_t kept = registersKept(s);
      bool leaves = leavesTheLine(walk, s, k);
      std::erase_if(live, [&](X87Parameter* p) {
        if (leaves || p->storingStatements.count(s) || kept < uint32_t(p->slot->registerCode - (REG_ST0 - 1))) {
          storeBefore(*p, passedJump, s, k);
          return true;
        }
        if (s != p->lastAccess) return false;
        if (passedJump) storeBefore(*p, passedJump, s, k);
        else endRange(*p, RangeEnd::lastUse, s, k);
        return true;
      });
      if (!passedJump && passesOn(walk, s, k)) passedJump = s;
      if (passesOn(walk, s, k)) walk.passedJumps.push_back({s, k});
    }
    // A block that passed a jump into the next one ends every range still open before that
    // jump: the walk may yet take the parameter's later uses away with the statements
    // that hold them, and the jumping path would then bring it into a block that no
    // longer expects it.
    if (leadsOn(walk, k) && !passedJump) continue;
    for (X87Parameter* p : live) {
      if (passedJump) storeBefore(*p, passedJump, passedJump, k);
      else endRange(*p, RangeEnd::storeAtEnd, block->first->prev, k);
    }
    live.clear();
  }
  for (X87Parameter& p : walk.parameters) {
    walk.lastBlock = std::max(walk.lastBlock, p.endBlock);
    int64_t at = positionOf(walk, p.endStatement);
    p.endPosition = p.end == RangeEnd::storeBefore ? at : at + 1;
  }
}

bool liveAt(const RangeWalk& walk, int64_t position) {
  return std::any_of(walk.parameters.begin(), walk.parameters.end(),
                     [position](const X87Parameter& p) { return position < p.endPosition; });
}

// One x87 marker after the statement at the position. A parameter whose range ended
// earlier in the block ends here at the latest (its mask bit): the register stack leaves
// it behind even when the load that closed the register is gone (a store that the walk
// deleted) or shares its node with an earlier one.
void markAt(const RangeWalk& walk, WcodeNode* statement, size_t k, int32_t countsAsUse, int64_t position) {
  SymbolEntry* symbol = walk.parameters.front().slot->variable;
  WcodeNode* marker = markX87Registers(statement, symbol, walk.blocks[k], countsAsUse, 0);
  for (const X87Parameter& p : walk.parameters)
    if (p.endBlock == k && position >= p.endPosition)
      markX87Registers(marker, symbol, walk.blocks[k], countsAsUse, p.slot->registerCode);
}

// The markers: after the entry and at each block's start (counting no use), after each
// jump passed and at the end of each block that leads on (counting one, so that the
// values stay on the stack to the jump or the block's end).
void placeMarkers(const RangeWalk& walk, WcodeNode* entry) {
  markAt(walk, entry, 0, 0, positionOf(walk, entry) + 1);
  for (size_t k = 1; k <= walk.lastBlock; ++k) {
    int64_t start = positionOf(walk, walk.blocks[k]->first) + 1;
    if (liveAt(walk, start)) markAt(walk, walk.blocks[k]->first, k, 0, start);
  }
  for (auto [jump, k] : walk.passedJumps) {
    int64_t after = positionOf(walk, jump) + 1;
    if (liveAt(walk, after)) markAt(walk, jump, k, 1, after);
  }
  for (size_t k = 0; k <= walk.lastBlock; ++k) {
    BasicBlock* block = walk.blocks[k];
    WcodeNode* last = previousExecutable(block->first);
    int64_t end = 2 * walk.lastOrdinal[k] + 1;
    if (last && liveAt(walk, end) && !passesOn(walk, last, k)) markAt(walk, block->first->prev, k, 1, end);
  }
}

// The loads in the range come from the register. The last access, when the range ends
// there, is the register's last use; every other load keeps the register's value, so
// that no operation takes the register over in place.
void rewriteLoads(RangeWalk& walk) {
  for (X87Parameter& p : walk.parameters)
    for (auto [load, statement] : p.loads) {
      if (positionOf(walk, statement) >= p.endPosition) continue;
      load->op = OP_LGR;
      load->value2 = p.slot->registerCode;
      bool last = p.end == RangeEnd::lastUse && statement == p.endStatement;
      load->treeFlags |= last ? TREE_LAST_REGISTER_USE : TREE_KEEPS_REGISTER;
    }
}

// Every block of a range binds the register to its parameter, in register order, so
// that each block's slots give the stack's layout in the same order.
void bindRanges(RangeWalk& walk) {
  for (const X87Parameter& p : walk.parameters)
    for (size_t k = 0; k <= p.endBlock; ++k)
      bindBlockSlot(walk.blocks[k], p.slot->variable, p.slot->registerCode, uint32_t(p.slot->declaration->size));
}

void storeWhereRangesEnd(RangeWalk& walk) {
  for (X87Parameter& p : walk.parameters) {
    BasicBlock* block = walk.blocks[p.endBlock];
    WcodeNode* declaration = p.slot->declaration;
    if (p.end == RangeEnd::storeBefore)
      spillRegisterVariable(block, p.endStatement->prev, declaration, p.slot->registerCode);
    else if (p.end == RangeEnd::storeAtEnd)
      spillRegisterVariable(block, block->first->prev, declaration, p.slot->registerCode);
  }
}

}  // namespace

void placeX87Parameters(const std::vector<BasicBlock*>& blocks) {
  if (blocks.empty()) return;
  WcodeNode* entry = procedureEntry(blocks.front());
  if (!entry || !entry->symbol || entry->symbol->linkage != LINKAGE_CODE_OPTLINK) return;
  RangeWalk walk{blocks, {}, {}, {}, {}, 0};
  // The entry block's slots take the parameters in register order, whatever becomes of each.
  for (RegisterParameterSlot& slot : entryRegisters.x87) {
    if (!slot.declaration) continue;
    bindBlockSlot(blocks.front(), slot.variable, slot.registerCode, uint32_t(slot.declaration->size));
    if (!isPrivateLocal(slot.variable) || isVolatile(slot.variable)) continue;
    walk.parameters.emplace_back();
    walk.parameters.back().slot = &slot;
  }
  if (walk.parameters.empty()) return;
  collectAccesses(walk);
  // A parameter that is never read, or of which a part is read or written, is stored at entry.
  std::erase_if(walk.parameters, [](const X87Parameter& p) { return !p.placeable || p.loads.empty(); });
  if (walk.parameters.empty()) return;
  findRangeEnds(walk);
  rewriteLoads(walk);
  bindRanges(walk);
  placeMarkers(walk, entry);
  storeWhereRangesEnd(walk);
  for (X87Parameter& p : walk.parameters) p.slot->declaration = nullptr;
  BasicBlock* first = blocks.front();
  if (!first->commonSubexpressionSkip && first->first) {
    ++passStamp;
    localCse(first->first);
  }
}
