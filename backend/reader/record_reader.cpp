#include "reader/record_reader.h"

// Stand-ins until the record reader is built: no stream is opened, no record read.
void initTreeReader(const char*, const char*, const char*, bool) {}
WcodeNode* readWcodeRecord() { return nullptr; }
