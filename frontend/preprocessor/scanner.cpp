#include "preprocessor/scanner.h"

ScannerState scanner;

void initScannerState() {
  scanner.typedefNamesRecognised = true;
  scanner.atLineStart = true;  // a '#' on the first line introduces a directive
}

void SCAN() {}

SourcePosition scannerPosition() { return currentPosition(); }
