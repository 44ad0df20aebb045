/*
 * Builds the linked instruction list of a procedure piece by piece, from nodes taken out of
 * reusable blocks. The append and insert functions take a cleared node, link it, fill it and
 * report its registers to the hooks; the raw insert skips that report. finishInstructionPiece()
 * closes a piece: next links run on across pieces, but the head of a piece keeps a null prev,
 * which the editing functions have to respect. Implicit operands hang off a node in separate
 * records, and setImplicitOperand() relies on the mask left by the node made last.
 */
#include "codegen/instruction_list.h"

#include <cstdlib>
#include <cstring>

#include "base/arena.h"
#include "base/messages.h"
#include "codegen/code_generation.h"
#include "codegen/instruction_table.h"
#include "model/compilation_state.h"
#include "model/module_tables.h"
#include "model/symbol_entry.h"

InstructionListHooks instructionListHooks;
InstructionNode* instructionPieceHead = nullptr;
InstructionNode* instructionListTail = nullptr;
InstructionNode* instructionListHead = nullptr;
// Last node of the pieces before the current one, null while the procedure is in its first. The
// node that opens the next piece is linked behind it.
InstructionNode* previousPieceTail = nullptr;
// Belongs to the node made last, so setImplicitOperand() has to be called before another node is
// made.
uint16_t lastImplicitMask = 0;
uint32_t x87InstructionCount = 0;
// Bit n stands for slot n, so slot 4 is 0x0010.
const uint16_t implicitSlotBits[implicitSlotCount] = {
    0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040, 0x0080,
    0x0100, 0x0200, 0x0400, 0x0800, 0x1000, 0x2000, 0x4000, 0x8000};
bool objectProcedureEnded = false;
bool listingProcedureEnded = false;
uint32_t procedureCodeSize = 0;
const char* objectFilePath = nullptr;
const char* asmListingPath = nullptr;

namespace {

// A block of nodes; the link holds the block taken before it (or, on the free list, the
// next free block).
struct InstructionBlock {
  InstructionBlock* link;
  InstructionNode nodes[instructionBlockNodes];
};

InstructionBlock* firstNodeBlock = nullptr;    // the procedure's first block
InstructionBlock* currentNodeBlock = nullptr;
InstructionBlock* freeNodeBlocks = nullptr;
uint32_t cursor = 0;                       // next free node of the current block

PoolClass* implicitOperandPool = nullptr;
ImplicitOperands* firstImplicitRecord = nullptr;
ImplicitOperands* lastImplicitRecord = nullptr;

InstructionBlock* newBlock() {
  auto* block = static_cast<InstructionBlock*>(std::malloc(sizeof(InstructionBlock)));
  if (!block) reportMessage(MOD_NONE, msg::KJT4004, __LINE__, 0);
  return block;
}

void takeFirstBlock() {
  if (currentNodeBlock) return;
  firstNodeBlock = currentNodeBlock = newBlock();
  currentNodeBlock->link = nullptr;
  cursor = 0;
}

// The node is cleared here because its block comes raw from malloc or still holds the nodes of an
// earlier procedure. fill() counts on this for the fields it does not set.
InstructionNode* takeNode() {
  takeFirstBlock();
  if (cursor >= instructionBlockNodes) refillInstructionArena();
  InstructionNode* node = &currentNodeBlock->nodes[cursor++];
  *node = InstructionNode{};
  return node;
}

// Keeps the newest block and frees the rest for reuse. With A first, then B, and C current, the
// links run C, B, A: the old free list is hung behind A, B becomes its head, and C starts over as
// the only block. Nodes handed out before will be overwritten, so no pointer to them may be kept.
void rewindArena() {
  if (currentNodeBlock != firstNodeBlock) {
    firstNodeBlock->link = freeNodeBlocks;
    freeNodeBlocks = currentNodeBlock->link;
    firstNodeBlock = currentNodeBlock;
    firstNodeBlock->link = nullptr;
  }
  cursor = 0;
}

void countUse(VirtualRegister* reg) {
  if (reg && instructionListHooks.countUse) instructionListHooks.countUse(reg);
}

bool kindHasBase(uint8_t kind) {
  return instructionListHooks.kindHasBase && instructionListHooks.kindHasBase(kind);
}

// The register the node writes as its destination, if any.
VirtualRegister* destinationRegister(const InstructionNode* node) {
  // Direction 0 makes the first operand the destination, 1 the second. A destination that is not a
  // register gives null, and no definition is noted.
  if (!(instructionTable[node->opcode].effectFlags & EFFECT_WRITES)) return nullptr;
  if (node->direction == 0 && node->kind1 == KIND1_REGISTER) return node->operand1.reg;
  if (node->direction == 1 && node->kind2 == KIND2_REGISTER) return node->base;
  return nullptr;
}

void trackDefinition(VirtualRegister* reg, InstructionNode* node) {
  if (reg && instructionListHooks.noteWrite) instructionListHooks.noteWrite(reg, node);
}

// Use counting, definition tracking and the per-piece and per-procedure marks of a node
// made by the generators.
void accountFor(InstructionNode* node) {
  // A written register counts as a use too. Only operands passed to fill() are seen here; an index
  // register set on the node afterwards is not counted.
  if (node->kind1 == KIND1_REGISTER) countUse(node->operand1.reg);
  if (kindHasBase(node->kind2)) countUse(node->base);
  trackDefinition(destinationRegister(node), node);
  const InstructionInfo& row = instructionTable[node->opcode];
  lastImplicitMask = row.implicitWriteMask;
  if (row.classFlags & CLASS_X87_STACK) ++x87InstructionCount;
  if ((row.fpuWord & FPU_USES_X87) && currentProcedure) currentProcedure->procFlags |= PROC_USES_X87;
}

uint32_t currentLine() { return uint32_t(lineTable.currentLineIndex); }

void fill(InstructionNode* node, uint8_t opcode, uint8_t direction, uint8_t kind1,
          FirstOperand operand1, uint8_t kind2, SymbolEntry* symbol, VirtualRegister* base,
          int32_t displacement) {
  node->opcode = opcode;
  node->direction = direction;
  node->kind1 = kind1;
  node->operand1 = operand1;
  node->kind2 = kind2;
  node->symbol = symbol;
  node->base = base;
  node->displacement = displacement;
}

// The node before this one in the procedure list: its prev, the previous piece's tail for
// the current piece's head, or the one found from the list's head for the head of an
// earlier piece; null for the list's first node.
InstructionNode* listPredecessor(const InstructionNode* node) {
  if (node->prev) return node->prev;
  if (node == instructionPieceHead) return previousPieceTail;
  InstructionNode* walk = instructionListHead;
  if (walk == node) return nullptr;
  while (walk && walk->next != node) walk = walk->next;
  return walk;
}

// Makes whatever linked to old (its predecessor, or the heads) link to replacement.
void relinkPredecessor(InstructionNode* old, InstructionNode* predecessor,
                       InstructionNode* replacement) {
  if (predecessor) predecessor->next = replacement;
  if (instructionListHead == old) instructionListHead = replacement;
  if (instructionPieceHead == old) instructionPieceHead = replacement;
}

void linkAtTail(InstructionNode* node) {
  if (instructionListTail) {
    instructionListTail->next = node;
    node->prev = instructionListTail;
  } else {
    // First node of a piece: the tail of the previous piece points forward to it, but its own prev
    // stays null.
    instructionPieceHead = node;
    if (!instructionListHead) instructionListHead = node;
    if (previousPieceTail) previousPieceTail->next = node;
  }
  instructionListTail = node;
}

// Links the node after the given one, or at the head of the current piece.
void linkAfter(InstructionNode* after, InstructionNode* node) {
  if (!after) {
    InstructionNode* head = instructionPieceHead;
    node->next = head;
    // An inserted node takes the line of its neighbour and not the line being generated now; only
    // an empty piece has no neighbour to take it from.
    node->lineIndex = head ? head->lineIndex : currentLine();
    if (head) head->prev = node;
    else instructionListTail = node;
    if (!instructionListHead || instructionListHead == head) instructionListHead = node;
    if (previousPieceTail) previousPieceTail->next = node;
    instructionPieceHead = node;
    return;
  }
  InstructionNode* successor = after->next;
  node->lineIndex = after->lineIndex;
  node->next = successor;
  after->next = node;
  node->prev = after;
  // Back links stay within a piece: the head of the following piece keeps a null prev.
  if (successor && successor->prev == after) successor->prev = node;
  // A node put behind the tail of the earlier pieces becomes that tail. Otherwise a later
  // insertion at the current head would relink the old tail and drop this node from the list.
  if (after == previousPieceTail) previousPieceTail = node;
  if (after == instructionListTail) instructionListTail = node;
}

// A label takes the segment of the procedure it is defined in.
void labelTakesProcedureSegment(SymbolEntry* label) {
  if (label && currentProcedure) label->segmentNumber = currentProcedure->segmentNumber;
}

}  // namespace

void initCodeEmission(const char* objectPath, const char* listingPath) {
  objectFilePath = objectPath && *objectPath ? objectPath : nullptr;
  asmListingPath = listingPath && *listingPath ? listingPath : nullptr;
  takeFirstBlock();
  implicitOperandPool = poolForSize(sizeof(ImplicitOperands));
  objectProcedureEnded = listingProcedureEnded = false;
  procedureCodeSize = 0;
}

void refillInstructionArena() {
  InstructionBlock* block = freeNodeBlocks;
  if (block) freeNodeBlocks = block->link;
  else block = newBlock();
  // This link builds the chain that rewindArena() later moves to the free list.
  block->link = currentNodeBlock;
  currentNodeBlock = block;
  cursor = 0;
}

InstructionNode* appendInstruction(uint8_t opcode, uint8_t direction, uint8_t kind1,
                                   FirstOperand operand1, uint8_t kind2, SymbolEntry* symbol,
                                   VirtualRegister* base, int32_t displacement) {
  InstructionNode* node = takeNode();
  linkAtTail(node);
  node->lineIndex = currentLine();
  fill(node, opcode, direction, kind1, operand1, kind2, symbol, base, displacement);
  accountFor(node);
  return node;
}

InstructionNode* appendRegisterInstruction(uint8_t opcode, uint8_t kind1, FirstOperand operand1,
                                           SymbolEntry* symbol, VirtualRegister* register2,
                                           int32_t displacement) {
  InstructionNode* node = takeNode();
  linkAtTail(node);
  node->lineIndex = currentLine();
  fill(node, opcode, 0, kind1, operand1, register2 ? KIND2_REGISTER : 0, symbol, register2,
       displacement);
  accountFor(node);
  return node;
}

InstructionNode* insertInstruction(InstructionNode* after, uint8_t opcode, uint8_t direction,
                                   uint8_t kind1, FirstOperand operand1, uint8_t kind2,
                                   SymbolEntry* symbol, VirtualRegister* base,
                                   int32_t displacement) {
  InstructionNode* node = takeNode();
  linkAfter(after, node);
  fill(node, opcode, direction, kind1, operand1, kind2, symbol, base, displacement);
  accountFor(node);
  return node;
}

InstructionNode* insertRawInstruction(InstructionNode* after, uint8_t opcode, uint8_t direction,
                                      uint8_t kind1, uint8_t register1, uint8_t kind2,
                                      SymbolEntry* symbol, uint8_t physicalBase,
                                      int32_t displacement) {
  // This node names physical registers, so accountFor() is left out, and with it the use counts,
  // definitions and x87 marks. The mask is still set, so that setImplicitOperand() works on this
  // node.
  InstructionNode* node = takeNode();
  linkAfter(after, node);
  fill(node, opcode, direction, kind1, FirstOperand(), kind2, symbol, nullptr, displacement);
  node->register1 = register1;
  node->physicalBase = physicalBase;
  lastImplicitMask = instructionTable[opcode].implicitWriteMask;
  return node;
}

InstructionNode* insertLabelAfter(InstructionNode* after, SymbolEntry* label) {
  labelTakesProcedureSegment(label);
  return insertInstruction(after, OPC_LAB, 0, KIND1_NONE, FirstOperand(), KIND2_LABEL, label,
                           nullptr, 0);
}

void appendLabel(SymbolEntry* label) {
  labelTakesProcedureSegment(label);
  appendInstruction(OPC_LAB, 0, KIND1_NONE, FirstOperand(), KIND2_LABEL, label, nullptr, 0);
}

void appendAlign(int alignment) {
  appendInstruction(OPC_ALIGN, 0, KIND1_IMMEDIATE, int32_t(alignment), 0, nullptr, nullptr, 0);
}

// Returns the node's prev, which is null for the head of a piece even when an earlier piece comes
// before it. The node's own links stay as they were, and its storage remains in the arena.
InstructionNode* unlinkInstruction(InstructionNode* node) {
  InstructionNode* predecessor = listPredecessor(node);
  InstructionNode* successor = node->next;
  relinkPredecessor(node, predecessor, successor);
  // The tail falls back to the predecessor found above and not to prev, which is null if the node
  // was a whole piece by itself.
  if (node == previousPieceTail) previousPieceTail = predecessor;
  else if (node == instructionListTail) instructionListTail = node->prev;
  else if (successor && successor->prev == node) successor->prev = node->prev;
  return node->prev;
}

// second must come after first in the same piece: P A B N becomes P B A N.
void swapInstructions(InstructionNode* first, InstructionNode* second) {
  InstructionNode* before = listPredecessor(first);
  InstructionNode* firstPrev = first->prev;
  InstructionNode* after = second->next;
  // Worked out before the links change: a successor whose prev is not second heads the next piece,
  // and its prev must stay null.
  bool secondEndsPiece = !after || after->prev != second;
  // Neighbours need a case of their own: the general one would set second->next to first->next,
  // which is second itself.
  if (first->next == second) {
    second->prev = firstPrev;
    second->next = first;
    first->prev = second;
    first->next = after;
  } else {
    InstructionNode* firstNext = first->next;
    InstructionNode* secondPrev = second->prev;
    second->prev = firstPrev;
    second->next = firstNext;
    firstNext->prev = second;
    secondPrev->next = first;
    first->prev = secondPrev;
    first->next = after;
  }
  relinkPredecessor(first, before, second);
  if (!secondEndsPiece) after->prev = first;
  if (instructionListTail == second) instructionListTail = first;
  if (previousPieceTail == second) previousPieceTail = first;
}

ImplicitOperands* attachImplicitOperands(InstructionNode* node) {
  if (!implicitOperandPool) implicitOperandPool = poolForSize(sizeof(ImplicitOperands));
  auto* record = static_cast<ImplicitOperands*>(poolAlloc(implicitOperandPool));
  std::memset(record, 0, sizeof *record);
  // The records are chained so that resetInstructionArena() can release them without going through
  // the nodes.
  if (lastImplicitRecord) lastImplicitRecord->nextOfProcedure = record;
  else firstImplicitRecord = record;
  lastImplicitRecord = record;
  node->implicitOperands = record;
  return record;
}

namespace {
void enterImplicitOperand(InstructionNode* node, int slot, VirtualRegister* reg, bool written) {
  // A slot out of range is ignored before a record is attached. A null reg empties the slot, and
  // the hooks are not called for it.
  if (slot < 0 || slot >= implicitSlotCount) return;
  if (!node->implicitOperands) attachImplicitOperands(node);
  node->implicitOperands->slots[slot] = reg;
  if (written) trackDefinition(reg, node);
  countUse(reg);
}
}  // namespace

void setImplicitOperand(InstructionNode* node, int slot, VirtualRegister* reg) {
  // Slot 2, for example, counts as written when the mask has 0x0004. The range test comes first
  // because it guards the read of implicitSlotBits.
  enterImplicitOperand(node, slot, reg, slot >= 0 && slot < implicitSlotCount && (lastImplicitMask & implicitSlotBits[slot]));
}

void setWrittenImplicitOperand(InstructionNode* node, int slot, VirtualRegister* reg) {
  enterImplicitOperand(node, slot, reg, true);
}

void finishInstructionPiece() {
  bool procedureEnded = objectProcedureEnded || listingProcedureEnded;
  // Either flag ends the procedure, and its nodes go back to the arena, so they must no longer be
  // needed. Otherwise the tail is kept for linking the next piece.
  if (procedureEnded) {
    procedureCodeSize = 0;
    rewindArena();
    instructionListHead = previousPieceTail = nullptr;
  } else if (instructionListTail) {
    // A block that emitted nothing leaves the link to the pieces before it as it was.
    previousPieceTail = instructionListTail;
  }
  // With a null tail, linkAtTail() takes the next node as the head of a new piece.
  instructionPieceHead = instructionListTail = nullptr;
  objectProcedureEnded = listingProcedureEnded = false;
  x87InstructionCount = 0;
}

void resetInstructionArena() {
  for (ImplicitOperands* record = firstImplicitRecord; record;) {
    // Read before the release, after which the record may no longer be touched.
    ImplicitOperands* next = record->nextOfProcedure;
    poolRelease(implicitOperandPool, record);
    record = next;
  }
  firstImplicitRecord = lastImplicitRecord = nullptr;
  if (currentNodeBlock) rewindArena();
  instructionListHead = instructionListTail = nullptr;
  instructionPieceHead = previousPieceTail = nullptr;
}

// Goes back to empty state throughout: the next node takes a new block and the next record asks
// for its pool again. The hooks and the file paths are left as they are.
void resetInstructionList() {
  firstImplicitRecord = lastImplicitRecord = nullptr;
  implicitOperandPool = nullptr;
  firstNodeBlock = currentNodeBlock = freeNodeBlocks = nullptr;
  cursor = 0;
  instructionListHead = instructionListTail = instructionPieceHead = previousPieceTail = nullptr;
  lastImplicitMask = 0;
  x87InstructionCount = 0;
  objectProcedureEnded = listingProcedureEnded = false;
  procedureCodeSize = 0;
}
