// Register snapshots of the level-3 assignment walk: one byte per general register (EAX
// to ESI) at each REGASGP point and jump that the backward walk passes, read again by the
// forward clean-up after assignment. Entry bytes: 0 the register is free, 1 occupied, 2
// required by a REGASGP value; a merged entry may hold a register's raw state.
#pragma once
#include <cstdint>

#include "model/register_codes.h"

struct InstructionNode;

inline constexpr int snapshotRegisterCount = 6;  // registers 1 to 6
struct RegisterSnapshot {
  uint8_t reg[snapshotRegisterCount];  // reg[r - 1] for register r
};

// Appends an entry for the REGASGP: 1 for every register in use, else 0; then 2 for the
// required register of each value it lists.
void snapshotLoopCandidate(const InstructionNode* regasgp);
// Appends an entry: 1 for every register in use, 0 for a free one.
void snapshotRegisters();
// In the last entry, each 0 byte takes its register's current state.
void mergeRegisterSnapshot();
// Appends a copy of the last entry in which each 0 byte takes its register's current state.
void repeatRegisterSnapshot();

// The entries in the order they were taken (the walk's backward order).
int32_t registerSnapshotCount();
const RegisterSnapshot& registerSnapshotAt(int32_t index);
// Empties the array (its storage stays for the run).
void clearRegisterSnapshots();
