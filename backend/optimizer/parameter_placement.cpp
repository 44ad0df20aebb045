#include "optimizer/parameter_placement.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <unordered_set>

#include "model/compilation_state.h"
#include "model/symbol_entry.h"
#include "model/wcode_node.h"
#include "optimizer/local_cse.h"
#include "optimizer/optimizer_utilities.h"
#include "optimizer/register_parameters.h"
#include "reader/statement_trees.h"
#include "wcode_format.h"

namespace {

// A register stays bound to a parameter only while the blocks it spans leave room for the
// address values and the registers bound there already, and while the calls it must
// survive are few. Where the code needs the register, register assignment moves the
// parameter aside for that stretch.
constexpr int registerRoomLimit = 4;
constexpr int savedCallLimit = 6;
constexpr uint16_t generalRegisterBits = 0x3f;

struct ParameterAccess {
  WcodeNode* node;
  WcodeNode* statement;
  size_t block;
};

struct PlacedParameter {
  RegisterParameterSlot* slot;
  // Every access, in block order.
  std::vector<ParameterAccess> accesses;
  // Every access is a load or a store of the whole parameter as its PSTR declares it.
  bool placeable = true;
};

bool isWholeAccess(const WcodeNode* node, const WcodeNode* statement, const WcodeNode* declaration) {
  if ((node->aux && node->aux != node->symbol) || node->value1 != 0 || node->copyPartner) return false;
  if (node->size != declaration->size || node->type != declaration->type) return false;
  if (node->treeFlags & (TREE_LOOP_CANDIDATE | TREE_LOOP_CANDIDATE_WIDE | TREE_STORE_ANCHOR)) return false;
  if (node->op == OP_LOD) return true;
  return node->op == OP_STR && node == statement && node->operandCount == 1;
}

// Where the procedure returns.
struct ProcedureShape {
  std::vector<bool> returns;  // per block: it has an RSTR
};

struct AccessScan {
  std::vector<PlacedParameter>& table;
  std::unordered_set<const WcodeNode*> visited;
  size_t block = 0;
  ProcedureShape& shape;
};

PlacedParameter* entryOf(std::vector<PlacedParameter>& table, const SymbolEntry* symbol) {
  for (PlacedParameter& entry : table)
    if (entry.slot->variable == symbol) return &entry;
  return nullptr;
}

void noteAccess(AccessScan& scan, PlacedParameter& entry, WcodeNode* node, WcodeNode* statement) {
  if (node->op == OP_KGR) return;
  if (!isWholeAccess(node, statement, entry.slot->declaration)) entry.placeable = false;
  entry.accesses.push_back({node, statement, scan.block});
}

void scanAccesses(AccessScan& scan, WcodeNode* node, WcodeNode* statement) {
  if (!scan.visited.insert(node).second) return;
  for (int i = node->operandCount - 1; i >= 0; --i) scanAccesses(scan, node->operand(i), statement);
  if (PlacedParameter* entry = node->symbol ? entryOf(scan.table, node->symbol) : nullptr)
    noteAccess(scan, *entry, node, statement);
}

ProcedureShape collectAccesses(std::vector<PlacedParameter>& table, const std::vector<BasicBlock*>& blocks) {
  ProcedureShape shape;
  shape.returns.assign(blocks.size(), false);
  AccessScan scan{table, {}, 0, shape};
  for (scan.block = 0; scan.block < blocks.size(); ++scan.block) {
    for (WcodeNode* s = blocks[scan.block]->first; s; s = s->next) {
      if (isDeclarative(s)) continue;
      scanAccesses(scan, s, s);
      if (s->op == OP_RSTR) shape.returns[scan.block] = true;
    }
  }
  return shape;
}

// The general parameters still only in their registers, in PSTR order; an escaping one
// (and, in a procedure whose arguments may lie in memory, every one after it) is stored
// at once.
std::vector<PlacedParameter> matchParameters(BasicBlock* first, int& generalCount) {
  std::vector<PlacedParameter> table;
  WcodeNode* entry = procedureEntry(first);
  if (!entry || !entry->symbol || entry->symbol->linkage != LINKAGE_CODE_OPTLINK) return table;
  bool storeTheRest = false;
  for (RegisterParameterSlot& slot : entryRegisters.general) {
    if (!slot.variable) continue;
    ++generalCount;
    WcodeNode* declaration = slot.declaration;
    if (!declaration) continue;
    if (storeTheRest || !isPrivateLocal(slot.variable) || isVolatile(slot.variable)) {
      spillRegisterVariable(first, declaration, declaration, slot.registerCode);
      slot.declaration = nullptr;
      storeTheRest = entry->symbol->symbolFlags & SYM_ARGUMENTS_IN_MEMORY;
      continue;
    }
    table.push_back({&slot, {}});
  }
  return table;
}

// The block of the last access; a block in a loop takes the range on to the loop's last
// block.
size_t rangeEnd(const PlacedParameter& entry, const std::vector<BasicBlock*>& blocks) {
  size_t last = entry.accesses.back().block;
  while (blocks[last]->inLoop && last + 1 < blocks.size() && blocks[last + 1]->inLoop) ++last;
  return last;
}

bool staysInRegister(const PlacedParameter& entry, const std::vector<BasicBlock*>& blocks, size_t last,
                     int generalCount) {
  const SymbolEntry* parameter = entry.slot->variable;
  int32_t r = entry.slot->registerCode;
  uint16_t others = 0;
  int addressValues = 0, calls = 0;
  for (size_t k = 0; k <= last; ++k) {
    BasicBlock* block = blocks[k];
    BlockRegisterSlot* bound = blockRegisterSlot(block, r, false);
    if (bound && bound->variable && bound->variable != parameter) return false;
    if (!bound && ((block->registerUseMask & registerMaskBit(r)) || !blockRegisterSlot(block, r, true))) return false;
    others |= block->registerUseMask & generalRegisterBits;
    addressValues = std::max<int>(addressValues, block->addressValueCount);
    calls += block->callCount;
  }
  others &= uint16_t(~registerMaskBit(r));
  return addressValues + 1 + std::popcount(others) <= registerRoomLimit && calls * generalCount <= savedCallLimit;
}

// Register assignment does not keep the return register while a held value occupies it:
// the range returns only in its last block, where (outside a loop) a single access then
// lets the register go.
bool fitsTheShape(const PlacedParameter& entry, const ProcedureShape& shape, const std::vector<BasicBlock*>& blocks,
                  size_t last, bool& holdLast) {
  for (size_t k = 0; k < last; ++k)
    if (shape.returns[k]) return false;
  if (!shape.returns[last] || blocks[last]->inLoop) return true;
  holdLast = false;
  return std::count_if(entry.accesses.begin(), entry.accesses.end(),
                       [last](const ParameterAccess& a) { return a.block == last; }) == 1;
}

bool isMarkedJump(uint8_t op) {
  return op == OP_FJP || op == OP_TJP || op == OP_UJP || op == OP_SWE || op == OP_BRK;
}

bool startsAfterFirst(uint8_t op) { return op == OP_LAB || op == OP_ENT || op == OP_ENDS || op == OP_CASE; }

// The markers of one block of the range: at its start, after its jumps up to an RSTR or
// the statement after which the register is free (stop), and (unless it is the range's
// last block or ends the procedure) at its end.
void markBlock(BasicBlock* block, const WcodeNode* declaration, int32_t r, bool first, bool last,
               const WcodeNode* stop) {
  WcodeNode* head = block->first;
  if (!head) return;
  WcodeNode* marker;
  if (first) marker = insertRegisterMarker(declaration, const_cast<WcodeNode*>(declaration), block, 1, false, r);
  else if (startsAfterFirst(head->op)) marker = insertRegisterMarker(declaration, head, block, 1, false, r);
  else marker = insertRegisterMarker(declaration, head, block, 1, true, r);
  WcodeNode* tail = marker;
  for (WcodeNode* s = marker->next; s; s = s->next) {
    tail = s;
    if (s->op == OP_RSTR || s == stop) return;
    if (isMarkedJump(s->op)) s = tail = insertRegisterMarker(declaration, s, block, 0, false, r);
  }
  WcodeNode* lastExecutable = previousExecutable(block->first);
  if (last || !lastExecutable || lastExecutable->op == OP_END) return;
  for (WcodeNode* k = tail; k->op == OP_KGR && k != marker; k = k->prev)
    if (k->symbol == declaration->symbol && k->value2 == r) return;
  insertRegisterMarker(declaration, tail, block, 0, false, r);
}

// The register's value for the parameter: the one a block of the range binds already,
// else a new one required in the register.
VirtualRegister* registerValue(const PlacedParameter& entry, const std::vector<BasicBlock*>& blocks, size_t last) {
  for (size_t k = 0; k <= last; ++k)
    if (BlockRegisterSlot* bound = blockRegisterSlot(blocks[k], entry.slot->registerCode, false))
      if (bound->variable == entry.slot->variable && bound->value) return bound->value;
  return registerParameterHooks.newRegisterVariable
             ? registerParameterHooks.newRegisterVariable(entry.slot->registerCode,
                                                          uint32_t(entry.slot->declaration->size))
             : nullptr;
}

void bindRange(const PlacedParameter& entry, const std::vector<BasicBlock*>& blocks, size_t last) {
  int32_t r = entry.slot->registerCode;
  VirtualRegister* value = registerValue(entry, blocks, last);
  for (size_t k = 0; k <= last; ++k) {
    BasicBlock* block = blocks[k];
    if (block->registerUseMask & registerMaskBit(r)) continue;
    BlockRegisterSlot* slot = blockRegisterSlot(block, r, true);
    *slot = {value, entry.slot->variable, r};
    block->registerCount += 1;
    block->registerUseMask |= registerMaskBit(r);
  }
}

// Every access holds the register's value on: code generation gives a load one use more,
// so that no operation takes its register over in place, and a store's value stays with
// the register.
void keepInRegister(PlacedParameter& entry, const std::vector<BasicBlock*>& blocks, size_t last, bool holdLast) {
  int32_t r = entry.slot->registerCode;
  entry.slot->variable->keptInRegister = 1;
  for (const ParameterAccess& access : entry.accesses) {
    WcodeNode* node = access.node;
    bool hold = holdLast || access.block != last;
    node->value2 = r;
    if (node->op == OP_LOD) {
      node->op = OP_LGR;
      if (hold) node->treeFlags |= TREE_KEEPS_REGISTER;
    } else {
      node->op = OP_SGR;
      node->value1 = hold ? 1 : 0;
    }
  }
  // Outside a loop the jumps of the last block after the last access lead where the
  // parameter is no longer read.
  const WcodeNode* stop = blocks[last]->inLoop ? nullptr : entry.accesses.back().statement;
  for (size_t k = 0; k <= last; ++k)
    markBlock(blocks[k], entry.slot->declaration, r, k == 0, k == last, k == last ? stop : nullptr);
  bindRange(entry, blocks, last);
}

}  // namespace

void placeRegisterParameters(const std::vector<BasicBlock*>& blocks) {
  if (blocks.empty()) return;
  BasicBlock* first = blocks.front();
  int generalCount = 0;
  std::vector<PlacedParameter> table = matchParameters(first, generalCount);
  if (table.empty()) return;
  ProcedureShape shape = collectAccesses(table, blocks);
  bool changed = false;
  for (PlacedParameter& entry : table) {
    WcodeNode* declaration = entry.slot->declaration;
    bool placeable = entry.placeable && !entry.accesses.empty();
    size_t last = placeable ? rangeEnd(entry, blocks) : 0;
    bool holdLast = true;
    if (placeable && fitsTheShape(entry, shape, blocks, last, holdLast) &&
        staysInRegister(entry, blocks, last, generalCount)) {
      keepInRegister(entry, blocks, last, holdLast);
    } else {
      spillRegisterVariable(first, declaration, declaration, entry.slot->registerCode);
    }
    entry.slot->declaration = nullptr;
    changed = true;
  }
  if (changed && !first->commonSubexpressionSkip && first->first) {
    ++passStamp;
    localCse(first->first);
  }
}
