// The three W-code output streams as a set.
#pragma once
#include <cstdint>

struct WcodeOutputStream;
struct WcodeListNode;

struct WcodeStreamTable {
  WcodeOutputStream* streams[3] = {};
  // Records of pragmas: for the code stream those met before the streams were open,
  // for the symbol stream those collected during the whole compilation.
  WcodeListNode* pendingCodeRecords = nullptr;
  WcodeListNode* pendingSymbolRecords = nullptr;
};
extern WcodeStreamTable wcodeStreamTable;

bool openWcodeOutputs();
void closeWcodeOutputs();
// The records of pragmas collected for the symbol stream, written after the parse.
void writePendingSymbolRecords();
// Appends bytes to an open stream (the record lists count what they write). A stream
// that is not open (preprocess-only) takes nothing.
void writeWcodeStream(int stream, const uint8_t* bytes, uint32_t length);
