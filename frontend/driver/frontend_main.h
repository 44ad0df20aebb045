// The entry of mqz7fe and the compile sequence.
#pragma once
#include <cstdint>
#include <ctime>

struct CompileTime {
  int64_t calendarTime = 0;
  std::tm brokenDown{};
};

struct FrontEndState {
  CompileTime compileTime;
  // Pragmas accepted only ahead of the first token.
  bool pragmaLanglvlAllowed = true;
  bool pragmaStringsAllowed = true;
  bool pragmaCharsAllowed = true;
  bool pragmaOptlevelAllowed = true;
  bool pragmaCopyrightAllowed = true;
  bool mainDefined = false;  // a function named main was defined
};
extern FrontEndState frontEnd;

[[noreturn]] void frontEndMain(int argc, char** argv, char** envp);
void initFrontEnd();
void initDiagnostics();
// Finishes the listing and prints the queued messages, before an exit with 12 that
// the reporter does not make itself.
void abortFlush();
// Every exit of the run but the start-up's: a failed write of standard output makes
// the code at least 12.
[[noreturn]] void frontEndExit(int code);
// The exit code by the severities counted.
int exitCodeFromCounts();
