// The three W-code output streams as a set.
#pragma once
#include <cstdint>

struct WcodeOutputStream;

struct WcodeStreamTable {
  WcodeOutputStream* streams[3] = {};
};
extern WcodeStreamTable wcodeStreamTable;

bool openWcodeOutputs();
void closeWcodeOutputs();
// Appends bytes to an open stream (the record lists count what they write). A stream
// that is not open (preprocess-only) takes nothing.
void writeWcodeStream(int stream, const uint8_t* bytes, uint32_t length);
