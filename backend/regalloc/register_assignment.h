// Register assignment over one piece of the instruction list.
#pragma once
#include <cstdint>

#include "codegen/linkage.h"

struct InstructionNode;

// The handler table the walk dispatches the register pseudo-instructions through:
// pseudoInstructionHandlers (regalloc/register_pseudo), or a test's own.
extern void (*const* activePseudoHandlers)();

// The backward walk over the current piece that gives every virtual register of it a
// physical register; registers start empty and are free again at the piece's end.
void walkPieceRegisters();
// Register assignment of the current piece: the live-value annotation (from level 1 on),
// the x87 stack pass, the walk, then the release of the piece's own virtual registers.
void assignRegisters();

// The convention a call or a jump with linkage is assigned by: the callee's record with
// the argument-register list in use; for a run-time routine whose arguments travel in
// registers, those registers (argumentMask, argumentCount of them) and its result's are
// not preserved.
struct CallLinkage {
  LinkageRecord record;
  uint16_t argumentMask;
  int argumentCount;
};
CallLinkage callLinkageInUse(const InstructionNode* call);
