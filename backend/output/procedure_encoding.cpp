/*
 * Turns one procedure's instruction list into bytes in the open code record, in a single pass that
 * has to pick jump sizes before the code behind them is placed. encodeProcedure carries a Walk
 * beside the shared openCodeRecord: it compares the estimated position with the real code offset,
 * and the difference, the saving, corrects the estimates of labels still ahead. Jump choice and
 * call padding both consult it, and placing a label checks the outcome. beginProcedureEncoding has
 * to run first, because it sizes the segment table that line entries and segment switches index.
 */
#include "output/procedure_encoding.h"

#include <algorithm>

#include "base/arena.h"
#include "base/messages.h"
#include "byte_access.h"
#include "codegen/frame_finish.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/operand_descriptors.h"
#include "codegen/virtual_registers.h"
#include "model/compilation_state.h"
#include "model/module_tables.h"
#include "model/symbol_entry.h"
#include "output/code_sink.h"
#include "output/fixup_targets.h"
#include "output/instruction_encoder.h"
#include "output/object_writer.h"

ProcedureEncoding procedureEncoding;

namespace {

constexpr uint32_t returnBoundary = 16;
constexpr uint32_t pushImmediateLength = 5;

[[noreturn]] void internalError(const InstructionNode* node, int32_t line) {
  reportMessage(MOD_QWEMITB, msg::KJT4005, line, node ? sourceLineOf(node) : 0);
  backEndExit(16);
}


// ---- Filler ----------------------------------------------------------------------------

// Instructions that leave every register's value unchanged, by length 1 to 15: the first
// table with processor option 'M' 4, the second otherwise.
constexpr uint32_t longestFiller = 15;
using FillerTable = uint8_t[longestFiller][longestFiller];
constexpr FillerTable processor4Filler = {
    {0x90},
    {0x8B, 0xC0},
    {0x8D, 0x40, 0x00},
    {0x8B, 0xC0, 0x8B, 0xC0},
    {0x05, 0, 0, 0, 0},
    {0x8D, 0x80, 0, 0, 0, 0},
    {0x8B, 0xC0, 0x05, 0, 0, 0, 0},
    {0x8B, 0xC0, 0x8D, 0x80, 0, 0, 0, 0},
    {0x8D, 0x40, 0x00, 0x8D, 0x80, 0, 0, 0, 0},
    {0x05, 0, 0, 0, 0, 0x05, 0, 0, 0, 0},
    {0x05, 0, 0, 0, 0, 0x8D, 0x80, 0, 0, 0, 0},
    {0x8D, 0x80, 0, 0, 0, 0, 0x8D, 0x80, 0, 0, 0, 0},
    {0x8D, 0x80, 0, 0, 0, 0, 0x90, 0x8D, 0x80, 0, 0, 0, 0},
    {0x8D, 0x80, 0, 0, 0, 0, 0x8B, 0xC0, 0x8D, 0x80, 0, 0, 0, 0},
    {0x05, 0, 0, 0, 0, 0x05, 0, 0, 0, 0, 0x05, 0, 0, 0, 0},
};
constexpr FillerTable otherFiller = {
    {0xFC},
    {0x8B, 0xC0},
    {0x8D, 0x40, 0x00},
    {0x66, 0x05, 0x00, 0x00},
    {0x05, 0, 0, 0, 0},
    {0x8D, 0x80, 0, 0, 0, 0},
    {0xFC, 0x8D, 0x80, 0, 0, 0, 0},
    {0x8B, 0xC0, 0x8D, 0x80, 0, 0, 0, 0},
    {0x8D, 0x40, 0x00, 0x8D, 0x80, 0, 0, 0, 0},
    {0x05, 0, 0, 0, 0, 0x05, 0, 0, 0, 0},
    {0x05, 0, 0, 0, 0, 0x8D, 0x80, 0, 0, 0, 0},
    {0x8D, 0x80, 0, 0, 0, 0, 0x8D, 0x80, 0, 0, 0, 0},
    {0x05, 0, 0, 0, 0, 0x8B, 0xC0, 0x8D, 0x80, 0, 0, 0, 0},
    {0x8B, 0xC0, 0x8D, 0x80, 0, 0, 0, 0, 0x8D, 0x80, 0, 0, 0, 0},
    {0x05, 0, 0, 0, 0, 0x05, 0, 0, 0, 0, 0x05, 0, 0, 0, 0},
};

// Row n - 1 of a table holds the n bytes of a filler of length n. A longer count is cut up: 20
// becomes the 15-byte row and then the 5-byte row.
void writeFiller(uint32_t count, const FillerTable& table) {
  while (count != 0) {
    uint32_t piece = std::min(count, longestFiller);
    for (uint32_t i = 0; i < piece; ++i) codeSink.putByte(table[piece - 1][i]);
    count -= piece;
  }
}

// ---- The walk ----------------------------------------------------------------------------

// A forward jump written short whose label is not placed yet: the label's estimated
// offset less the jump's end, and the jump's end.
struct ShortJump {
  const SymbolEntry* label;
  int32_t distance;
  uint32_t end;
};

struct Walk {
  uint32_t estimated = 0;  // where the instruction starts by the estimates
  int32_t saving = 0;      // estimated less the code offset
  int32_t lastLineIndex = -1;
  std::vector<ShortJump> shortJumps;
  const InstructionNode* callReturnFiller = nullptr;  // behind a call made a jump
};

uint32_t codeOffset() { return openCodeRecord.codeOffset; }
int32_t estimateOf(const InstructionNode* node) { return std::max<int32_t>(node->sizeEstimate, 0); }
bool isCodeLabel(const SymbolEntry* symbol) { return symbol && symbol->storageClass == STORAGE_LABEL; }
// A code label's estimated offset, which the frame finisher keeps there.
uint32_t estimatedOffsetOf(const SymbolEntry* label) { return label->parameterAreaSize; }

CodeSegmentEntry& currentSegment() { return procedureEncoding.codeSegments[openCodeRecord.codeSegment]; }

// The line's first instruction that produces code begins a line-number entry.
void recordLine(Walk& w, const InstructionNode* node) {
  // Pseudo-instructions return before lastLineIndex changes, so a label between two instructions
  // of one line does not split its entry.
  if (instructionTable[node->opcode].kindFlags & KIND_PSEUDO) return;
  if (int32_t(node->lineIndex) == w.lastLineIndex) return;
  if (!lineTable.sourceLineTable || node->lineIndex >= uint32_t(lineTable.sourceLineCapacity))
    return;
  // The table keeps the latest place of a line, while the segment's list below keeps an entry for
  // each place.
  lineTable.sourceLineTable[node->lineIndex].codePosition = codeOffset();
  currentSegment().lines.push_back(LineNumberEntry{node->lineIndex, codeOffset()});
  w.lastLineIndex = int32_t(node->lineIndex);
}

// A short jump's byte is settled by the flush; one whose label came out of reach would
// jump elsewhere.
void placeSymbol(Walk& w, const InstructionNode* node) {
  SymbolEntry* symbol = node->symbol;
  if (!symbol) internalError(node, __LINE__);
  if (!isCodeLabel(symbol)) {
    symbol->procedureOffset = int32_t(codeOffset());
    return;
  }
  symbol->labelOffset = int32_t(codeOffset());
  // Restarts the running estimate from the finisher's figure, dropping any drift built up before
  // the label.
  w.estimated = estimatedOffsetOf(symbol);
  std::erase_if(w.shortJumps, [&](const ShortJump& jump) {
    if (jump.label != symbol) return false;
    // A forward byte displacement reaches 127: with the jump's end at 2, a label at 129 passes and
    // one at 130 is an error.
    if (codeOffset() - jump.end > 127) internalError(node, __LINE__);
    return true;
  });
}

// ---- Code segments -----------------------------------------------------------------------

bool hasExtraCodeSegments() { return procedureEncoding.codeSegments.size() > 1; }

// Before a procedure of another code segment: that segment's offset becomes current and
// the open record is headed anew. The estimates move with the code offset.
void enterSegmentOf(Walk& w, const InstructionNode* proc) {
  if (!hasExtraCodeSegments() || !proc->symbol) return;
  uint32_t entry = codeSegmentEntryOf(proc->symbol);
  if (entry >= procedureEncoding.codeSegments.size()) internalError(proc, __LINE__);
  if (entry == openCodeRecord.codeSegment) return;
  // Has to come before codeSegment changes, because currentSegment() finds the entry through it.
  currentSegment().savedCodeOffset = codeOffset();
  uint32_t from = codeOffset();
  // The record is completed, or dropped when empty, and opened again in the new segment.
  openCodeRecord.codeSegment = entry;
  openCodeRecord.segmentIndex = procedureEncoding.codeSegments[entry].segmentIndex;
  openCodeRecord.codeOffset = procedureEncoding.codeSegments[entry].savedCodeOffset;
  closeCodeRecord(true);
  // The difference may be negative and wraps, yet the sum comes out right: going from offset 3 to
  // a segment at 0 takes 3 off the estimate and keeps the saving.
  w.estimated += codeOffset() - from;
  // The new segment has its own line list, so its first instruction must open an entry there even
  // on the line recorded last.
  w.lastLineIndex = -1;
}

// An immediate first operand gives the boundary, otherwise the displacement does; 16 under a code
// alignment of 4 becomes 4. The result is at least 1, so the remainder in writeAlign cannot divide
// by zero.
uint32_t alignmentOf(const InstructionNode* node) {
  int32_t boundary = node->kind1 == KIND1_IMMEDIATE ? node->operand1.immediate : node->displacement;
  if (boundary <= 1) return 1;
  return std::min(uint32_t(boundary), std::max(procedureEncoding.codeAlignment, 1u));
}

void writeAlign(Walk& w, const InstructionNode* node) {
  // The switch precedes the measuring, so the filler follows the new segment's offset. It depends
  // on an ALIGN directly before the PROC; a PROC without one stays in the open segment.
  if (node->next && node->next->opcode == OPC_PROC) enterSegmentOf(w, node->next);
  uint32_t n = alignmentOf(node);
  // The outer remainder turns a full n into 0: offset 5 with n 4 gives 3 bytes, offset 8 gives
  // none.
  writeFiller((n - codeOffset() % n) % n, optionValues[OPTION_PROCESSOR] == PROCESSOR_4 ? processor4Filler : otherFiller);
}

// ---- Jumps -------------------------------------------------------------------------------

bool isJumpOpcode(uint8_t opcode) { return opcode >= OPC_JA && opcode <= OPC_JMP; }

SymbolEntry* jumpTarget(const InstructionNode* node) {
  if (node->kind2 == OPK_LABEL) return node->symbol;
  if (node->kind1 == KIND1_TARGET) return node->operand1.symbol;
  return nullptr;
}

// The distance to a placed label is exact: with the label at 0, a jump at 125 ends at 127 and is
// short, one at 126 ends at 128 and is near. A labelOffset of -1 means the label is still ahead,
// and the estimates decide.
void writeJump(Walk& w, InstructionNode* node, SymbolEntry* label) {
  uint32_t end = codeOffset() + 2;
  if (label->labelOffset != -1) {
    encodeInstruction(node, end - uint32_t(label->labelOffset) < 128);
    return;
  }
  int32_t distance = int32_t(estimatedOffsetOf(label) - end);
  // Less the saving so far, this is where the label lands if nothing further shrinks. A JE at 0
  // estimated at 6 bytes with 123 RETs behind it puts the label at 129, and 129 - 2 = 127 is
  // short. The unsigned cast also sends a negative result to the near form.
  if (uint32_t(distance - w.saving) >= 128) {
    encodeInstruction(node, false);
    return;
  }
  // Read before encoding advances the position; the displacement byte follows one opcode byte.
  uint32_t displacementField = codeSink.fieldPosition() + 1;
  encodeInstruction(node, true);
  codeSink.addPendingReference(displacementField, label, int32_t(end), PENDING_LABEL_OFFSET, PENDING_FIELD8);
  w.shortJumps.push_back(ShortJump{label, distance, end});
}

// ---- Call alignment ------------------------------------------------------------------------

bool isEspBased(const InstructionNode* node) {
  return (kindFlagsOf(node->kind2) & OKF_BASE) && node->physicalBase == REG_ESP;
}

// The call's encoded length by its operand.
uint32_t callLength(const InstructionNode* node, int32_t displacement) {
  bool esp = node->physicalBase == REG_ESP, ebp = node->physicalBase == REG_EBP;
  bool byteDisplacement = displacement >= -128 && displacement <= 127;
  switch (node->kind2) {
    case OPK_NONE: case OPK_IMMEDIATE: case OPK_SYMBOL_ADDRESS: case OPK_LABEL: return 5;
    case OPK_STATIC_MEMORY: return 6;
    case OPK_REGISTER: return 2;
    case OPK_BASE: return esp || ebp ? 3 : 2;
    case OPK_BASE_DISP:
      if (displacement == 0 && !ebp) return esp ? 3 : 2;
      return (byteDisplacement ? 3 : 6) + (esp ? 1 : 0);
    case OPK_BASE_SYMBOL_DISP: return esp ? 7 : 6;
    case OPK_BASE_INDEX: case OPK_BASE_SCALED: return ebp ? 4 : 3;
    case OPK_BASE_INDEX_DISP: case OPK_BASE_SCALED_DISP: return byteDisplacement ? 4 : 7;
    case OPK_BASE_INDEX_SYMBOL_DISP: case OPK_BASE_SCALED_SYMBOL_DISP:
    case OPK_SCALED_DISP: case OPK_SCALED_SYMBOL_DISP: return 7;
  }
  internalError(node, __LINE__);
}

// Labels of pending jumps are still ahead, so p bytes written here push each of them back; the
// saving gained so far makes up for part of that.
bool movesShortJumpOutOfReach(const Walk& w, int32_t p) {
  for (const ShortJump& jump : w.shortJumps)
    if (uint32_t(jump.distance + p - w.saving) >= 128) return true;
  return false;
}

void closeRecordUnlessRoom(uint32_t bytes) {
  if (openCodeRecord.dataLength + bytes > maxCodeRecordData) closeCodeRecord(true);
}

// Puts the node where *link pointed, so the link leading to a node inserts in front of it. The
// copied line index keeps the new node from starting a line; prev is left to the caller.
InstructionNode* newNodeAfter(InstructionNode** link, InstructionNode* model, uint8_t opcode) {
  InstructionNode* node = arenaNew<InstructionNode>();
  node->opcode = opcode;
  node->lineIndex = model->lineIndex;
  node->next = *link;
  *link = node;
  return node;
}

// The return point on the next boundary through PUSH of the boundary and a JMP to the
// target, with filler behind the JMP up to the boundary. link is what leads to the call.
void callByPushAndJump(Walk& w, InstructionNode* call, InstructionNode** link, uint32_t length, int32_t p) {
  // The walk stands on the call and goes on from call->next, so the PUSH put before it has to be
  // encoded here, while the loop meets the filler behind it.
  InstructionNode* push = newNodeAfter(link, call, OPC_PUSH);
  push->prev = call->prev;
  call->prev = push;
  push->kind2 = OPK_SYMBOL_ADDRESS;
  push->nodeFlags = NODE_CODE_OFFSET;
  // The next boundary strictly above the current offset: 10 gives 16, and 16 gives 32.
  push->displacement = int32_t((codeOffset() + returnBoundary) & ~(returnBoundary - 1));
  push->sizeEstimate = int8_t(pushImmediateLength);
  InstructionNode* filler = newNodeAfter(&call->next, call, OPC_ALIGN);
  filler->prev = call;
  filler->kind1 = KIND1_IMMEDIATE;
  filler->operand1.immediate = int32_t(returnBoundary);
  // For a direct call at offset 0, p is 16 - 5 = 11: PUSH and JMP take 10 bytes and this filler
  // the remaining 11 - 5 = 6.
  filler->sizeEstimate = int8_t(p - int32_t(pushImmediateLength));
  call->opcode = OPC_JMP;
  call->sizeEstimate = int8_t(length);
  // PUSH has lowered ESP by 4 when the JMP reads its operand.
  if (isEspBased(call)) call->displacement += 4;
  closeRecordUnlessRoom(pushImmediateLength + length);
  // The estimates of PUSH, JMP and filler add p back, so the estimate grows by length and the code
  // by length + p. The saving falls by p, as movesShortJumpOutOfReach reckoned.
  w.estimated -= uint32_t(p);
  encodeInstruction(push, false);
  w.estimated += pushImmediateLength;
  w.callReturnFiller = filler;
  encodeInstruction(call, false);
}

// With processor option 'M' 4 the return point goes to a 16-byte boundary when that
// moves no pending short jump out of reach.
void writeAlignedCall(Walk& w, InstructionNode* call, InstructionNode** link) {
  uint32_t before = returnBoundary - codeOffset() % returnBoundary;
  uint32_t length = callLength(call, call->displacement);
  int32_t p = int32_t(before) - int32_t(length);
  // The JMP addresses an ESP-based operand 4 bytes higher, which may lengthen it.
  if (p >= int32_t(pushImmediateLength) && isEspBased(call)) {
    length = callLength(call, call->displacement + 4);
    p = int32_t(before) - int32_t(length);
    // The longer JMP leaves no room for the PUSH, so the call stays as it is: [esp+124] at offset
    // 5 first has 11 - 4 = 7, then 11 - 7 = 4.
    if (p < int32_t(pushImmediateLength)) p = 0;
  }
  // p is 0 when the call ends on the boundary by itself, and negative when it would run past it.
  if (p <= 0 || movesShortJumpOutOfReach(w, p)) return encodeInstruction(call, false);
  if (p >= int32_t(pushImmediateLength)) return callByPushAndJump(w, call, link, length, p);
  closeRecordUnlessRoom(uint32_t(p + estimateOf(call)));
  writeFiller(uint32_t(p), processor4Filler);
  w.estimated -= uint32_t(p);
  call->sizeEstimate = int8_t(call->sizeEstimate + p);
  encodeInstruction(call, false);
}

// ---- Procedure end -----------------------------------------------------------------------

void endProcedure(const InstructionNode* endp, const ZolFrame& zolFrame) {
  if (hasExtraCodeSegments()) currentSegment().savedCodeOffset = codeOffset();
  const SymbolEntry* procedure = endp->symbol ? endp->symbol : currentProcedure;
  if (!procedure) internalError(endp, __LINE__);
  writeZolProcedureBlock(procedure, zolFrame);
  bool far16 = procedure->linkage == LINKAGE_CODE_FAR16_CDECL || procedure->linkage == LINKAGE_CODE_FAR16_PASCAL;
  if (procedure->storageClass == STORAGE_EXTERNAL_DEFINITION && far16) writeFar16EntryThunk(procedure);
}

void encodeNode(Walk& w, InstructionNode* node, InstructionNode** link, const ZolFrame& zolFrame) {
  // Tested before the opcode, because writeAlign would cap this ALIGN by the code alignment: with
  // 4 it could stop short of the boundary that the PUSH names.
  if (node == w.callReturnFiller) return writeFiller(uint32_t(estimateOf(node)), processor4Filler);
  switch (node->opcode) {
    case OPC_LAB: case OPC_PLAB: return placeSymbol(w, node);
    case OPC_PROC:
      if (!node->symbol) internalError(node, __LINE__);
      node->symbol->procedureOffset = int32_t(codeOffset());
      return;
    case OPC_ALIGN: return writeAlign(w, node);
    case OPC_BEGEPIL: return;
    case OPC_DB: case OPC_DW: case OPC_DD: case OPC_DQ: case OPC_DT: return writeDataDirective(node);
    case OPC_ENDP: return endProcedure(node, zolFrame);
    case OPC_CALL:
      if (optionValues[OPTION_PROCESSOR] == PROCESSOR_4) return writeAlignedCall(w, node, link);
      break;
  }
  SymbolEntry* target = isJumpOpcode(node->opcode) ? jumpTarget(node) : nullptr;
  if (isCodeLabel(target)) return writeJump(w, node, target);
  encodeInstruction(node, false);
}

// The open record's length field as though it ended here.
void updateOpenRecordLength() {
  const OpenCodeRecord& r = openCodeRecord;
  // 6 is the segment index byte, the 4-byte offset and the checksum; a two-byte index adds one.
  uint32_t length = r.dataLength + 6u + (r.twoByteIndex ? 1u : 0u);
  storeU16(objectWriter.buffer.start + r.headerPosition + 1, uint16_t(length));
}

}  // namespace

// Drops earlier offsets and line lists, then reads the count of extra code segments, which must be
// settled by now.
void beginProcedureEncoding(uint32_t codeAlignment) {
  ProcedureEncoding& p = procedureEncoding;
  p = ProcedureEncoding{};
  p.codeAlignment = codeAlignment;
  uint32_t extra = objectWriter.extraSegments.count[EXTRA_CODE];
  p.codeSegments.resize(size_t(extra) + 1);
  for (uint32_t entry = 0; entry <= extra; ++entry) p.codeSegments[entry].segmentIndex = codeSegmentIndexOf(entry);
}

void encodeProcedure(const ZolFrame& zolFrame) {
  if (procedureEncoding.codeSegments.empty()) internalError(nullptr, __LINE__);
  Walk w;
  w.estimated = codeOffset();
  // Holds the address of the pointer to the node, so that a PUSH can be linked in before a call
  // even at the head of the list.
  InstructionNode** link = &instructionListHead;
  for (InstructionNode* node = *link; node; link = &node->next, node = *link) {
    closeRecordUnlessRoom(uint32_t(estimateOf(node)));
    recordLine(w, node);
    encodeNode(w, node, link, zolFrame);
    w.estimated += uint32_t(int32_t(node->sizeEstimate));
    w.saving = int32_t(w.estimated - codeOffset());
  }
  updateOpenRecordLength();
}

// The open segment's saved offset may be out of date, so its running offset is used instead. A
// segment not entered yet gives 0.
uint32_t procedureStartOffset(const SymbolEntry* procedure) {
  if (!hasExtraCodeSegments() || !procedure) return codeOffset();
  uint32_t entry = codeSegmentEntryOf(procedure);
  if (entry == openCodeRecord.codeSegment || entry >= procedureEncoding.codeSegments.size()) return codeOffset();
  return procedureEncoding.codeSegments[entry].savedCodeOffset;
}

void resetProcedureEncoding() { procedureEncoding = ProcedureEncoding{}; }
