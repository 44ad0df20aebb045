// The state of the run that every floor reads (the compile time, the pragmas still
// allowed, what the unit defined), and the exit that every part of the run takes.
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

// Each subsystem registers the release of its record (what the record holds given
// back, the record as it was before its init); resetFrontEnd runs every registered
// release, so that a test starts from a front end that has not run. The options
// imported from the driver block stay as they are: a test sets its own.
using StateRelease = void (*)();
bool registerStateRelease(StateRelease release);
void resetFrontEnd();

// Every exit of the run but the start-up's: a failed write of standard output makes
// the code at least 12.
[[noreturn]] void frontEndExit(int code);
