// The peephole pass over one piece of the instruction list, and its switch.
#pragma once
#include <cstdint>

// The peephole pass runs from level 2 on.
void enablePeephole(uint8_t level);
bool peepholeEnabled();
void peepholeOptimize();
