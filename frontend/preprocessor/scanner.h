// The scanner: tokens for the parser, and the whole input under preprocess-only.
#pragma once

#include "driver/diagnostics.h"

struct ScannerState {
  bool typedefNamesRecognised = false;
  bool atLineStart = false;
};
extern ScannerState scanner;

void initScannerState();
// Preprocess-only: runs over the whole input and writes the preprocessed output.
void SCAN();
// The place of the character being read, for reports that come from outside the
// scanner's own flow (an exception).
SourcePosition scannerPosition();
