// The loop register allocation.
#include "optimizer/loop_facts.h"

LoopFacts loopFacts;

void allocateLoopRegisters(InductionRecord*, WcodeNode*, LoopRecord*) {}
