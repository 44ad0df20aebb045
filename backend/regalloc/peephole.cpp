#include "regalloc/peephole.h"

namespace {
bool peepholeOn = false;
}

void enablePeephole(uint8_t level) { peepholeOn = level > 1; }
bool peepholeEnabled() { return peepholeOn; }

// A stand-in until there are peephole rules.
void peepholeOptimize() {}
