#include "regalloc/register_assignment.h"

namespace {
bool peepholeOn = false;
}

void enablePeephole(uint8_t level) { peepholeOn = level > 1; }
bool peepholeEnabled() { return peepholeOn; }

// Stand-ins until there are instructions to improve and registers to assign.
void peepholeOptimize() {}
void assignRegisters() {}
