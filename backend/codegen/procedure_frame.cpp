/*
 * Prologue and epilogue entries come zeroed from two global arrays that share one growth routine,
 * and clearing resets only the counts, so a later procedure overwrites the old entries.
 */
#include "codegen/procedure_frame.h"

#include <cstdlib>

#include "base/messages.h"

ProcedureFrameTables procedureFrame{};
uint32_t maxHomeArea = 0;

namespace {
// The next free entry of a table of entries; a full table grows to 2n + 1 entries.
template <typename Entry>
Entry* appendEntry(Entry*& entries, int& count, int& capacity) {
  if (count == capacity) {
    // The + 1 lets a table without storage start: capacities run 0, 1, 3, 7, 15, 31.
    int grown = 2 * capacity + 1;
    void* moved = std::realloc(entries, size_t(grown) * sizeof(Entry));
    if (!moved) {
      reportMessage(MOD_NONE, msg::KJT4004, 0, 0);
      backEndExit(16);
    }
    entries = static_cast<Entry*>(moved);
    capacity = grown;
  }
  // Valid until the next append to the same table, since growing may move the array.
  Entry* entry = &entries[count++];
  *entry = Entry{};
  return entry;
}
}  // namespace

PrologueEntry* newPrologueEntry() {
  return appendEntry(procedureFrame.prologues, procedureFrame.prologueCount, procedureFrame.prologueCapacity);
}

EpilogueEntry* newEpilogueEntry() {
  return appendEntry(procedureFrame.epilogues, procedureFrame.epilogueCount, procedureFrame.epilogueCapacity);
}

void clearProcedureFrameTables() {
  procedureFrame.prologueCount = procedureFrame.epilogueCount = 0;
  procedureFrame.savedRegisterCount = procedureFrame.frameSetupCount = procedureFrame.teardownCount = 0;
}
