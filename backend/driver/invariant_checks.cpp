/*
 * In debug builds, makes the tree check the optimizer's pass observer.
 */
#include "driver/invariant_checks.h"

#include "optimizer/global_optimizer.h"
#include "optimizer/tree_invariants.h"

void installInvariantChecks() {
#ifndef NDEBUG
  setPassObserver(checkTreeInvariants);
#endif
}
