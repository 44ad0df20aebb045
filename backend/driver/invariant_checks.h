// The checks that debug builds of the back ends make after every pass of the optimizer.
#pragma once

// In a debug build, every pass of optimizeProcedure is followed by the check of the tree
// invariants, whose fault ends the run with the internal error; in a release build
// nothing is checked.
void installInvariantChecks();
