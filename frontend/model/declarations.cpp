/*
 * Hands out declaration records one after another from blocks of 292 and walks them in both
 * directions in allocation order. The newest record doubles as the fill mark of the newest block,
 * so no count of used slots is kept. Each record handed out points back at its block, which is how
 * the walks cross from block to block and how a record's ordinal is found.
 */
#include "model/declarations.h"

#include "base/arena.h"
#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "vtx.h"

DeclarationState declarations;

void initDeclarationRecords() {
  declarations = DeclarationState{};
  declarations.declLabelCounter = 4;
}

DeclRecord* newDeclBlock() {
  DeclBlock* block = permanentArray<DeclBlock>(1);
  if (DeclBlock* current = declarations.currentDeclBlock) {
    block->previous = current;
    current->next = block;
  }
  declarations.currentDeclBlock = block;
  // Fresh pages are zero, and so is every record carved from them.
  void* area = nullptr;
  if (vtxAllocMem(uint32_t(sizeof(DeclRecord) * declRecordsPerBlock), &area) != VTX_RC_OK)
    reportOutOfStorage();
  block->first = static_cast<DeclRecord*>(area);
  block->last = block->first + (declRecordsPerBlock - 1);
  block->firstOrdinal = declarations.blockCount++ * declRecordsPerBlock;
  if (!declarations.firstDeclRecord) declarations.firstDeclRecord = block->first;
  return block->first;
}

DeclRecord* newDeclRecord() {
  ++declarations.declRecordCount;
  DeclBlock* block = declarations.currentDeclBlock;
  // A block is full once the newest record sits in its last slot.
  if (!block || declarations.lastDeclRecord == block->last)
    declarations.lastDeclRecord = newDeclBlock();
  else
    ++declarations.lastDeclRecord;
  declarations.lastDeclRecord->block = declarations.currentDeclBlock;
  return declarations.lastDeclRecord;
}

DeclRecord* NEXTDR(DeclRecord* record) {
  if (!record) {
    reportDiagnostic(msg::KJT0001, currentPosition(), "NEXTDR", nullptr);
    return nullptr;  // not reached: severity 50 ends the run
  }
  // This test must precede the step within the block: the slots behind the newest record exist but
  // have not been handed out.
  if (record == declarations.lastDeclRecord) return nullptr;
  const DeclBlock* block = record->block;
  if (record != block->last) return record + 1;
  return block->next ? block->next->first : nullptr;
}

DeclRecord* previousDeclRecord(DeclRecord* record) {
  if (!record) return nullptr;
  const DeclBlock* block = record->block;
  if (record != block->first) return record - 1;
  return block->previous ? block->previous->last : nullptr;
}

uint32_t declOrdinal(const DeclRecord* record) {
  // The first record of the second block gets 292 + 0 = 292.
  return record->block->firstOrdinal + uint32_t(record - record->block->first);
}

void assignLabelNumber(DeclRecord* record) {
  if (record->labelNumber == 0) record->labelNumber = declarations.declLabelCounter++;
  // The target takes over the numbers even when the record was numbered before this call.
  if (DeclRecord* target = declarations.mergeTarget) {
    target->labelNumber = record->labelNumber;
    target->wcodeSymbol = record->wcodeSymbol;
  }
}

namespace {

void releaseDeclarationRecords() {
  // The block headers are allocated apart from the record areas, so previous can still be read
  // after the area is freed.
  for (DeclBlock* b = declarations.currentDeclBlock; b; b = b->previous) vtxFreeMem(b->first);
  declarations = DeclarationState{};
}
const bool stateReleaseRegistered = registerStateRelease(releaseDeclarationRecords);

}  // namespace
