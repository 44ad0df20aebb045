#include "regalloc/loop_candidates.h"

#include <vector>

#include "base/arena.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/operand_kinds.h"
#include "codegen/virtual_registers.h"
#include "model/compilation_state.h"
#include "regalloc/register_assignment.h"
#include "regalloc/register_pseudo.h"
#include "regalloc/register_snapshots.h"

namespace {

constexpr uint8_t firstHighByte = REG_AH, lastHighByte = REG_AH + 3;
// How far the instructions of one parallel assignment may stand apart.
constexpr int groupReach = 32;

LoopRegisterRecord* head = nullptr;
const SymbolEntry* listProcedure = nullptr;
uint32_t pieceStart[lastGeneral + 1];
uint16_t carriedIn = 0;

PoolClass* recordPool() { return poolForSize(sizeof(LoopRegisterRecord)); }

void releaseRecord(LoopRegisterRecord* record) {
  if (record->prev) record->prev->next = record->next;
  else head = record->next;
  if (record->next) record->next->prev = record->prev;
  poolRelease(recordPool(), record);
}

// Records of an earlier procedure whose loops never completed name instructions that are
// gone: they go before the first record of this one.
void keepToCurrentProcedure() {
  if (listProcedure == currentProcedure) return;
  while (head) releaseRecord(head);
  listProcedure = currentProcedure;
}

// The general register 1-6 of any register code, AH to DH included; 0 for others.
uint8_t dwordRegisterOf(uint8_t code) {
  if (code >= firstHighByte && code <= lastHighByte) return uint8_t(code - firstHighByte + REG_EAX);
  return generalRegisterOfCode(code);
}

uint8_t firstRegister(const InstructionNode* node) {
  return node && node->kind1 == KIND1_REGISTER ? dwordRegisterOf(node->register1) : REG_NONE;
}
uint8_t secondRegister(const InstructionNode* node) {
  return node && node->kind2 == KIND2_REGISTER ? dwordRegisterOf(node->physicalBase) : REG_NONE;
}

// Every register of the REGLOOP's mask (bit n: register n+1) counts as used in the loop.
void countMask(LoopRegisterRecord* record, const InstructionNode* marker) {
  for (uint8_t reg = firstGeneral; reg <= lastGeneral; ++reg)
    if ((uint32_t(marker->thirdOperand) >> (reg - 1)) & 1u)
      if (record->counts[reg] == 0) record->counts[reg] = 1;
}

LoopRegisterRecord* openRecordOf(const SymbolEntry* symbol) {
  for (LoopRegisterRecord* record = head; record; record = record->next)
    if (record->symbol == symbol && !(record->flags & LR_ENTRY_SEEN)) return record;
  return nullptr;
}

void createRecord(const InstructionNode* marker, InstructionNode* store) {
  auto* record = static_cast<LoopRegisterRecord*>(poolAlloc(recordPool()));
  *record = LoopRegisterRecord{};
  record->next = head;
  if (head) head->prev = record;
  head = record;
  for (uint8_t reg = firstGeneral; reg <= lastGeneral; ++reg)
    record->counts[reg] = registerUseCounters[reg] - pieceStart[reg];
  // The store's own register was taken for the store itself.
  if (uint8_t own = firstRegister(store); own && record->counts[own]) --record->counts[own];
  countMask(record, marker);
  record->flags = LR_NEW_IN_PIECE | ((marker->displacement & 1) ? LR_CHANGED : LR_UNCHANGED);
  record->backEdge = store;
  record->symbol = store->symbol;
  int32_t depth = marker->kind1 == KIND1_IMMEDIATE ? marker->operand1.immediate : 0;
  record->level = uint16_t(depth < 0 ? 0 : depth > 0xFFFF ? 0xFFFF : depth);
}

void completeRecord(LoopRegisterRecord* record, const InstructionNode* marker, InstructionNode* reload) {
  record->entry = reload;
  record->flags |= LR_ENTRY_SEEN;
  for (int reg = 0; reg <= lastGeneral; ++reg) record->counterSnapshot[reg] = registerUseCounters[reg];
  // What stands in a register here lives across the reload.
  for (uint8_t reg = firstGeneral; reg <= lastGeneral; ++reg)
    if (holderOf(reg)) ++record->counts[reg];
  countMask(record, marker);
}

// ---- allocation ----

// The registers that the calls from an instruction to the piece's end (downwards) or to
// its head clobber, bit r for register r: a routine that no marker's mask names still
// keeps the loop out of the registers it destroys.
uint8_t clobberedByCalls(const InstructionNode* from, bool downwards) {
  uint8_t mask = 0;
  for (const InstructionNode* node = from; node; node = downwards ? node->next : node->prev) {
    if (!(instructionTable[node->opcode].kindFlags & KIND_CALL)) continue;
    CallLinkage linkage = callLinkageInUse(node);
    for (uint8_t reg = firstGeneral; reg <= lastGeneral; ++reg)
      if (!linkage.record.preserved[reg - 1]) mask = uint8_t(mask | 1u << reg);
  }
  return mask;
}

void updateCounts() {
  uint8_t pieceClobbers = clobberedByCalls(instructionPieceHead, true);
  for (LoopRegisterRecord* record = head; record; record = record->next) {
    uint8_t clobbers = pieceClobbers;
    if (record->flags & LR_NEW_IN_PIECE) {
      record->flags &= uint8_t(~LR_NEW_IN_PIECE);
      clobbers = clobberedByCalls(record->backEdge->next, true);
    } else {
      const uint32_t* from = (record->flags & LR_ENTRY_SEEN) ? record->counterSnapshot : pieceStart;
      for (uint8_t reg = firstGeneral; reg <= lastGeneral; ++reg)
        record->counts[reg] += registerUseCounters[reg] - from[reg];
      if (record->flags & LR_ENTRY_SEEN) clobbers = clobberedByCalls(record->entry->prev, false);
    }
    for (uint8_t reg = firstGeneral; reg <= lastGeneral; ++reg)
      if (clobbers & (1u << reg)) ++record->counts[reg];
  }
}

bool awaitsAllocation(const LoopRegisterRecord* record, uint16_t level) {
  return record->level == level && (record->flags & LR_ENTRY_SEEN) && !(record->flags & LR_ALLOCATED) &&
         record->backEdge && record->entry;
}

// The loop keeps the variable in reg: the records still open, whose loops hold this one,
// count reg as used.
void give(LoopRegisterRecord* record, uint8_t reg) {
  record->chosen = reg;
  record->flags |= LR_ALLOCATED;
  ++registerUseCounters[reg];
  for (LoopRegisterRecord* other = head; other; other = other->next)
    if (other != record && !(other->flags & LR_NEW_IN_PIECE)) ++other->counts[reg];
}

// The store and the reload move between two registers only.
bool movesARegister(const InstructionNode* node) {
  return node->opcode == OPC_MOV && firstRegister(node) && isMemoryKind(node->kind2);
}

// The three passes at one level: the variable's own register when the loop leaves it,
// else the highest register the loop does not use.
bool allocateLevel(uint16_t level) {
  bool any = false;
  for (LoopRegisterRecord* record = head; record; record = record->next) {
    if (!awaitsAllocation(record, level)) continue;
    if (!movesARegister(record->backEdge) || !movesARegister(record->entry)) continue;
    if (uint8_t reg = firstRegister(record->backEdge); record->counts[reg] == 0) give(record, reg), any = true;
  }
  for (LoopRegisterRecord* record = head; record; record = record->next) {
    if (!awaitsAllocation(record, level) || !movesARegister(record->backEdge) || !movesARegister(record->entry))
      continue;
    if (uint8_t reg = firstRegister(record->entry); record->counts[reg] == 0) give(record, reg), any = true;
  }
  for (LoopRegisterRecord* record = head; record; record = record->next) {
    if (!awaitsAllocation(record, level) || !movesARegister(record->backEdge) || !movesARegister(record->entry))
      continue;
    for (uint8_t reg = lastGeneral; reg >= firstGeneral; --reg)
      if (record->counts[reg] == 0) {
        give(record, reg);
        any = true;
        break;
      }
  }
  return any;
}

// ---- the parallel assignments of one level ----

struct Move {
  InstructionNode* node;
  LoopRegisterRecord* record;
  uint8_t destination, source;  // general registers, 0 for memory
};

// The register a marked instruction writes and the one it reads, as it stands after the
// allocation (a chosen register replaces the memory operand).
Move moveOf(InstructionNode* node, LoopRegisterRecord* record) {
  uint8_t first = firstRegister(node);
  uint8_t second = record->chosen ? record->chosen : secondRegister(node);
  return node->direction == 0 ? Move{node, record, first, second} : Move{node, record, second, first};
}

bool namesRegister(const InstructionNode* node, uint8_t reg) {
  uint32_t flags = kindFlagsOf(node->kind2);
  if (firstRegister(node) == reg) return true;
  if ((flags & OKF_BASE) && dwordRegisterOf(node->physicalBase) == reg) return true;
  if ((flags & OKF_INDEX) && dwordRegisterOf(node->physicalIndex) == reg) return true;
  return (instructionTable[node->opcode].registerUseDef >> (2 * (reg - 1))) & 3u;
}

// An instruction between the moves of one group that the group may be moved across: a
// pseudo-instruction, or one that names none of the group's registers, reaches none of
// its variables and transfers no control.
bool standsAside(const InstructionNode* node, const std::vector<Move>& group) {
  const InstructionInfo& row = instructionTable[node->opcode];
  if (isPseudoInstruction(node)) return true;
  if (row.kindFlags & (KIND_JUMP | KIND_CALL | KIND_PSEUDO)) return false;
  for (const Move& move : group) {
    if ((move.destination && namesRegister(node, move.destination)) || (move.source && namesRegister(node, move.source)))
      return false;
    if (node->symbol && node->symbol == move.node->symbol) return false;
  }
  return true;
}

// The group's instructions in list order, when they stand within reach of each other with
// only instructions between them that stand aside; false otherwise.
bool orderInList(std::vector<Move>& group) {
  if (group.empty()) return true;
  for (size_t start = 0; start < group.size(); ++start) {
    std::vector<Move> ordered{group[start]};
    InstructionNode* above = group[start].node;
    InstructionNode* node = above->next;
    // Within one piece: the next piece's head does not link back.
    for (int step = 0; node && node->prev == above && step < groupReach && ordered.size() < group.size();
         ++step, above = node, node = node->next) {
      bool member = false;
      for (const Move& move : group)
        if (move.node == node) ordered.push_back(move), member = true;
      if (!member && !standsAside(node, group)) break;
    }
    if (ordered.size() == group.size()) {
      group = ordered;
      return true;
    }
  }
  return false;
}

// The moves of one place in the loop: the back-edge instructions or the entry
// instructions of the level's completed records.
std::vector<Move> gather(uint16_t level, bool backEdges) {
  std::vector<Move> group;
  for (LoopRegisterRecord* record = head; record; record = record->next) {
    if (record->level != level || !(record->flags & LR_ENTRY_SEEN)) continue;
    // Any other instruction stays where it is, one the group is not moved across.
    InstructionNode* node = backEdges ? record->backEdge : record->entry;
    if (node && node->opcode == OPC_MOV) group.push_back(moveOf(node, record));
  }
  return group;
}

bool inCurrentPiece(const InstructionNode* node) {
  while (node->prev) node = node->prev;
  return node == instructionPieceHead;
}

// The instruction becomes a move between two dword registers in its own direction: a
// store keeps the variable's register as operand 1, which it reads.
void setRegisters(InstructionNode* node, uint8_t destination, uint8_t source) {
  bool intoFirst = node->direction == 0;
  node->kind1 = KIND1_REGISTER;
  node->register1 = intoFirst ? destination : source;
  node->kind2 = KIND2_REGISTER;
  node->physicalBase = intoFirst ? source : destination;
  node->base = node->index = nullptr;
  node->physicalIndex = 0;
  node->scale = 0;
  node->symbol = nullptr;
  node->displacement = 0;
  node->operandSize = 4;
}

// An instruction the group no longer needs: an earlier piece loses it; in the current
// piece, whose head the post-pass starts from, it stays as a move of a register to
// itself, which the post-pass removes.
void dropMove(Move& move, bool backEdges) {
  if (inCurrentPiece(move.node)) {
    setRegisters(move.node, move.destination, move.destination);
    return;
  }
  unlinkInstruction(move.node);
  (backEdges ? move.record->backEdge : move.record->entry) = nullptr;
}

// Puts the group into an order in which no move overwrites a register that a later one
// still reads; a cycle is broken by an exchange, which does the move and leaves the
// register it read holding what the move overwrote. Moves of memory keep their form.
void orderGroup(std::vector<Move>& group, bool backEdges) {
  std::vector<InstructionNode*> slots;
  for (const Move& move : group) slots.push_back(move.node);
  std::vector<Move> pending, done, dropped;
  for (Move& move : group) {
    if (move.destination && move.destination == move.source) (backEdges ? dropped : done).push_back(move);
    else pending.push_back(move);
  }
  std::vector<Move> sequence;
  while (!pending.empty()) {
    auto readLater = [&](uint8_t reg, size_t self) {
      for (size_t i = 0; i < pending.size(); ++i)
        if (i != self && reg && pending[i].source == reg) return true;
      return false;
    };
    size_t free = pending.size();
    for (size_t i = 0; i < pending.size() && free == pending.size(); ++i)
      if (!readLater(pending[i].destination, i)) free = i;
    if (free < pending.size()) {
      Move move = pending[free];
      if (move.record->chosen) setRegisters(move.node, move.destination, move.source);
      sequence.push_back(move);
      pending.erase(pending.begin() + long(free));
      continue;
    }
    // Every pending move writes a register another reads: follow the readers to a cycle,
    // whose moves all read registers.
    size_t at = 0;
    for (size_t steps = 0; steps < pending.size(); ++steps)
      for (size_t i = 0; i < pending.size(); ++i)
        if (i != at && pending[i].source == pending[at].destination) {
          at = i;
          break;
        }
    Move move = pending[at];
    pending.erase(pending.begin() + long(at));
    setRegisters(move.node, move.destination, move.source);
    move.node->opcode = OPC_XCHG;
    sequence.push_back(move);
    for (Move& later : pending) {
      if (later.source == move.destination) later.source = move.source;
      else if (later.source == move.source) later.source = move.destination;
    }
    for (size_t i = 0; i < pending.size();)
      if (pending[i].destination == pending[i].source) {
        dropped.push_back(pending[i]);
        pending.erase(pending.begin() + long(i));
      } else {
        ++i;
      }
  }
  for (Move& move : done) setRegisters(move.node, move.destination, move.source);
  sequence.insert(sequence.end(), done.begin(), done.end());
  for (const Move& move : dropped) sequence.push_back(move);
  // The sequence takes the group's places in list order.
  for (size_t j = 0; j < sequence.size(); ++j) {
    size_t i = j;
    while (slots[i] != sequence[j].node) ++i;
    if (i != j) {
      swapInstructions(slots[j], slots[i]);
      std::swap(slots[j], slots[i]);
    }
  }
  for (Move& move : dropped) dropMove(move, backEdges);
}

void undoLevel(uint16_t level) {
  for (LoopRegisterRecord* record = head; record; record = record->next)
    if (record->level == level && (record->flags & LR_ALLOCATED)) {
      record->flags &= uint8_t(~LR_ALLOCATED);
      record->chosen = REG_NONE;
    }
}

void rewriteLevel(uint16_t level) {
  std::vector<Move> backEdges = gather(level, true), entries = gather(level, false);
  if (!orderInList(backEdges) || !orderInList(entries)) return undoLevel(level);
  orderGroup(backEdges, true);
  orderGroup(entries, false);
  for (const LoopRegisterRecord* record = head; record; record = record->next)
    if (record->level == level && (record->flags & LR_ALLOCATED)) carriedIn = uint16_t(carriedIn | 1u << record->chosen);
}

// ---- snapshots ----

// The values of a REGASGP run that stand in a required register, one per register, as
// the slots of one REGASGP for snapshotLoopCandidate.
InstructionNode runDemand{};
ImplicitOperands runSlots{};
int runCount = 0;

void addRequired(VirtualRegister* value) {
  uint8_t reg = value ? generalRegisterOfCode(value->requiredRegister) : REG_NONE;
  if (!reg) return;
  for (int i = 0; i < runCount; ++i)
    if (generalRegisterOfCode(runSlots.slots[i]->requiredRegister) == reg) return;
  if (runCount < implicitSlotCount) runSlots.slots[runCount++] = value;
}

void addRunDemand(const InstructionNode* regasgp) {
  if (regasgp->kind1 == KIND1_REGISTER) addRequired(regasgp->operand1.reg);
  if (const ImplicitOperands* implicit = regasgp->implicitOperands)
    for (VirtualRegister* value : implicit->slots) addRequired(value);
}

// Takes the run's snapshot and starts the next run.
void snapshotRun() {
  runDemand = InstructionNode{};
  runDemand.implicitOperands = &runSlots;
  snapshotLoopCandidate(&runDemand);
  runSlots = ImplicitOperands{};
  runCount = 0;
}


}  // namespace

void snapshotPieceTail() {
  runSlots = ImplicitOperands{};
  runCount = 0;
  bool found = false;
  for (InstructionNode* node = instructionPieceHead ? instructionListTail : nullptr; node; node = node->prev) {
    if (!isPseudoInstruction(node)) {
      // A marked store or reload: the scan goes on above its REGLOOP.
      if (node->prev && node->prev->opcode == OPC_REGLOOP) continue;
      break;
    }
    if (node->opcode != OPC_REGASGP || (node->nodeFlags & NODE_SNAPSHOT_TAKEN)) continue;
    addRunDemand(node);
    node->nodeFlags |= NODE_SNAPSHOT_TAKEN;
    found = true;
  }
  if (found) snapshotRun();
}

void noteRequiredRegisters(const InstructionNode* regasgp) {
  if (regasgp->nodeFlags & NODE_SNAPSHOT_TAKEN) return;
  addRunDemand(regasgp);
  runDemand.nodeFlags = NODE_SNAPSHOT_TAKEN;  // the run has one to take
}

void snapshotRequiredRegisters() {
  bool pending = runDemand.nodeFlags & NODE_SNAPSHOT_TAKEN;
  runDemand.nodeFlags = 0;
  if (!pending) return;
  InstructionNode* above = currentInstruction;
  while (above && isPseudoInstruction(above)) above = above->prev;
  bool jump = above && (instructionTable[above->opcode].kindFlags & KIND_JUMP);
  if (!jump || (above->nodeFlags & NODE_SNAPSHOT_TAKEN)) {
    runSlots = ImplicitOperands{};
    runCount = 0;
    return;
  }
  snapshotRun();
  above->nodeFlags |= NODE_SNAPSHOT_TAKEN;
}

void snapshotJump(InstructionNode* jump) {
  if (!(instructionTable[jump->opcode].kindFlags & KIND_JUMP)) return;
  if (jump->nodeFlags & NODE_REPEATS_SNAPSHOT) repeatRegisterSnapshot();
  else if (!(jump->nodeFlags & NODE_SNAPSHOT_TAKEN)) snapshotRegisters();
  else if (jump->opcode == OPC_JMP && jump->kind2 >= OPK_REGISTER) mergeRegisterSnapshot();
}

LoopRegisterRecord* loopRegisterRecords() {
  keepToCurrentProcedure();
  return head;
}

void notePieceStartCounters() {
  for (int reg = 0; reg <= lastGeneral; ++reg) pieceStart[reg] = registerUseCounters[reg];
}

void recordLoopCandidate(const InstructionNode* marker) {
  keepToCurrentProcedure();
  InstructionNode* marked = marker->next;
  if (!marked || marked->prev != marker || !marked->symbol) return;
  if (marked->direction != 0) return createRecord(marker, marked);
  if (LoopRegisterRecord* record = openRecordOf(marked->symbol)) completeRecord(record, marker, marked);
}

void allocateLoopCandidates() {
  keepToCurrentProcedure();
  carriedIn = 0;
  updateCounts();
  // The levels of the completed records, lowest first.
  for (int32_t done = -1;;) {
    int32_t level = -1;
    for (const LoopRegisterRecord* record = head; record; record = record->next)
      if ((record->flags & LR_ENTRY_SEEN) && record->level > done && (level < 0 || record->level < level))
        level = record->level;
    if (level < 0) break;
    if (allocateLevel(uint16_t(level))) rewriteLevel(uint16_t(level));
    done = level;
  }
  // At the procedure's end the records whose reload never came go too.
  bool endsProcedure = instructionPieceHead && instructionListTail->opcode == OPC_ENDP;
  for (LoopRegisterRecord* record = head; record;) {
    LoopRegisterRecord* next = record->next;
    if ((record->flags & LR_ENTRY_SEEN) || endsProcedure) releaseRecord(record);
    record = next;
  }
  for (uint32_t& counter : pieceStart) counter = 0;
}

uint16_t loopRegistersCarriedIn() { return carriedIn; }

void resetLoopCandidates() {
  head = nullptr;
  carriedIn = 0;
  listProcedure = nullptr;
  for (uint32_t& counter : pieceStart) counter = 0;
}
