/*
 * Keeps one growable array of register occupancy records: callers append an entry or merge the
 * current register state into the newest one, then read entries by index until the count is reset.
 */
#include "regalloc/register_snapshots.h"

#include <cstdlib>

#include "base/messages.h"
#include "codegen/instruction_list.h"
#include "regalloc/register_state.h"

namespace {

inline constexpr int32_t snapshotGrowth = 50;

RegisterSnapshot* snapshots = nullptr;
int32_t snapshotCount = 0;
int32_t snapshotCapacity = 0;

// The entry returned is not cleared, so the caller must set all its bytes, and a later append may
// move the array and invalidate the reference.
RegisterSnapshot& appendSnapshot() {
  if (snapshotCount == snapshotCapacity) {
    int32_t capacity = snapshotCapacity + snapshotGrowth;
    void* grown = std::realloc(snapshots, size_t(capacity) * sizeof(RegisterSnapshot));
    if (!grown) reportMessage(MOD_NONE, msg::KJT4004, 0, 0);  // ends the run
    snapshots = static_cast<RegisterSnapshot*>(grown);
    snapshotCapacity = capacity;
  }
  return snapshots[snapshotCount++];
}

void fillOccupied(RegisterSnapshot& entry) {
  for (int r = 1; r <= snapshotRegisterCount; ++r) entry.reg[r - 1] = registerState[r].state != RS_FREE ? 1 : 0;
}

void fillFreeFromState(RegisterSnapshot& entry) {
  // Bytes already 1 or 2 stay, so occupancy recorded earlier survives the merge.
  for (int r = 1; r <= snapshotRegisterCount; ++r)
    if (entry.reg[r - 1] == 0) entry.reg[r - 1] = registerState[r].state;
}

}  // namespace

void snapshotLoopCandidate(const InstructionNode* regasgp) {
  RegisterSnapshot& entry = appendSnapshot();
  fillOccupied(entry);
  const ImplicitOperands* implicit = regasgp->implicitOperands;
  if (!implicit) return;
  for (const VirtualRegister* value : implicit->slots) {
    if (!value) continue;
    uint8_t reg = generalRegisterOfCode(value->requiredRegister);
    // Word and byte codes were mapped to their general register; REG_NONE fails this test and
    // cannot index reg[-1].
    if (reg >= 1 && reg <= snapshotRegisterCount) entry.reg[reg - 1] = 2;
  }
}

void snapshotRegisters() { fillOccupied(appendSnapshot()); }

void mergeRegisterSnapshot() {
  if (snapshotCount) fillFreeFromState(snapshots[snapshotCount - 1]);
}

void repeatRegisterSnapshot() {
  if (!snapshotCount) return snapshotRegisters();
  // A copy, not a reference, because appendSnapshot may reallocate the array.
  RegisterSnapshot last = snapshots[snapshotCount - 1];
  fillFreeFromState(last);
  appendSnapshot() = last;
}

int32_t registerSnapshotCount() { return snapshotCount; }
const RegisterSnapshot& registerSnapshotAt(int32_t index) { return snapshots[index]; }
void clearRegisterSnapshots() { snapshotCount = 0; }
