/*
 * Holds the run's shared state and the list of release functions that resetFrontEnd calls in order
 * of registration.
 */
#include "base/front_end_state.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

FrontEndState frontEnd;

namespace {

// Registrations run during static initialization, in no fixed order between source files. A local
// static exists from the first call on.
std::vector<StateRelease>& stateReleases() {
  static std::vector<StateRelease> releases;
  return releases;
}

void releaseFrontEndState() { frontEnd = FrontEndState{}; }
const bool frontEndStateRegistered = registerStateRelease(releaseFrontEndState);

}  // namespace

bool registerStateRelease(StateRelease release) {
  stateReleases().push_back(release);
  return true;
}

void resetFrontEnd() {
  for (StateRelease release : stateReleases()) release();
}

void frontEndExit(int code) {
  // Buffered output may fail only when flushed.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("mqz7fe: cannot write standard output\n", stderr);
    if (code < 12) code = 12;
  }
  std::exit(code);
}
