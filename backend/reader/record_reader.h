// The W-code record reader: reads the symbol, data and code streams in that order,
// consumes the records that describe symbols, types, names, data, literals and
// options itself, and hands every other record on as a WcodeNode.
#pragma once

struct WcodeNode;

// Opens the three streams (a null name leaves that stream absent) and the reader's
// buffers and pools.
void initTreeReader(const char* symbolStream, const char* dataStream, const char* codeStream,
                    bool sharedMemory);

// The next node that the tree builder needs, or null when there is nothing more.
WcodeNode* readWcodeRecord();
