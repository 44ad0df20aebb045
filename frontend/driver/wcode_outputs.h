// The three W-code output streams as a set.
#pragma once

bool openWcodeOutputs();
void closeWcodeOutputs();
// The records of pragmas collected for the symbol stream, written after the parse.
void writePendingSymbolRecords();
