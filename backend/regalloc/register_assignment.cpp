#include "regalloc/register_assignment.h"

#include "codegen/virtual_registers.h"

namespace {
bool peepholeOn = false;
}

void enablePeephole(uint8_t level) { peepholeOn = level > 1; }
bool peepholeEnabled() { return peepholeOn; }

// Stand-ins until there are instructions to improve and registers to assign; the
// block's own virtual registers end with the block all the same.
void peepholeOptimize() {}
void assignRegisters() { releaseBlockRegisters(); }
