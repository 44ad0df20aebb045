#include "driver/wcode_outputs.h"

// The streams arrive with the W-code writer; until then no stream is opened, and
// closing the set has nothing to close.

bool openWcodeOutputs() { return true; }
void closeWcodeOutputs() {}
void writePendingSymbolRecords() {}
