// A check of one piece right after register assignment: no virtual register and no
// register pseudo-instruction is left, and no instruction reads a general register that
// neither an earlier instruction of the piece nor the procedure's entry defines.
#pragma once
#include <string>

struct InstructionNode;

// The faults of the piece first..last (null for an empty piece), one line each:
// "check: PROCEDURE: piece P instruction N OPCODE: WHAT". At a procedure's first piece the
// entry defines ESP, EBP, the procedure's argument registers and the registers whose
// callers' values it keeps; at a later piece only ESP and EBP.
std::string checkAssignedPiece(const InstructionNode* first, const InstructionNode* last, int pieceNumber);
