// A check of a settled procedure against the instruction encoder: no instruction encodes
// to more bytes than the frame finisher estimated for it, since the writers place labels
// and choose jump forms by those estimates.
#pragma once
#include <string>

struct InstructionNode;

// The faults of the procedure's list, one line each:
// "check: PROCEDURE: instruction N OPCODE: encoded E bytes over its estimate S".
std::string checkSizeEstimates(InstructionNode* head);
