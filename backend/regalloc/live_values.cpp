#include "regalloc/live_values.h"

// Without annotation the walk places demanded registers and chooses victims from the
// register state alone.
void annotateLiveValues() {}
