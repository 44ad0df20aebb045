// What a fuzz case's run gave: nothing, or a finding named by a signature that stays the
// same for every input that meets the same fault ("sanitizer mqz7fe heap-use-after-free
// newLeafNode", "internal qwopt KJT4005 QWEMITB", "timeout mqz7fe").
#pragma once
#include <set>
#include <string>

#include "e2e_test_support.h"

// How the case was run, for the rules that read its output.
struct CaseRun {
  RunResult result;
  bool timedOut = false;
  std::string running;  // the program that ran when the case was stopped
  std::string program;  // the program started: mqz7cc, or a back end
  std::string backEnd;  // the back end of the case's level, to name its faults
  // Internal errors count for sources; for mutated W-code they are the right answer.
  bool internalErrorsCount = true;
  std::set<int> exitCodes;  // the program's own exit codes
};

// The first word is the kind: sanitizer, exception, timeout, signal, internal, exit.
// Empty when the run is sound.
std::string findingSignature(const CaseRun& run);
std::string kindOf(const std::string& signature);
