// The entry of mqz7fe and the compile sequence.
#pragma once
#include "base/front_end_state.h"

[[noreturn]] void frontEndMain(int argc, char** argv, char** envp);
void initFrontEnd();
void initDiagnostics();
// Finishes the listing and prints the queued messages, before an exit with 12 that
// the reporter does not make itself.
void abortFlush();
