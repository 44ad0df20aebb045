// The W-code record reader: reads the symbol, data and code streams in that order,
// consumes the records that describe symbols, types, names, data, literals and
// options itself, and hands every other record on as a WcodeNode.
// Every field is taken by its name in include/'s format table, each name resolved to its
// index once per format, and a record passes wcodeValidRecordFormat before any field is
// read. What the format allows but the unit
// cannot mean (a length of 0 or past the record buffer, a stream cut short or without its
// EOF record, an operator of the back end's own, a number that names nothing) ends the
// run with message 6; a number or count past what the tables hold is message 46.
#pragma once
#include <cstdint>

struct WcodeNode;
struct SymbolEntry;
struct PoolClass;

// Opens the three streams (a null name leaves that stream absent) and the reader's
// buffers and pools.
void initTreeReader(const char* symbolStream, const char* dataStream, const char* codeStream,
                    bool sharedMemory);

// The next node that the tree builder needs, or null when there is nothing more. The
// node is the caller's (releaseNode gives it back).
WcodeNode* readWcodeRecord();

// What the aux of a debug type record's node (FmtBlockText) points to: the record's
// fixed part, its text beside it.
struct BlockTextRecord {
  int32_t words[7];
  uint16_t word;
  uint16_t length;
  const char* text;
};

// What the tree builder shares with the reader.
struct TreeReaderState {
  int phase = 0;  // 0 symbol stream, 1 data stream, 2 code stream, 3 after its end
  PoolClass* listCellPool = nullptr;
  SymbolEntry* procedureBeingRead = nullptr;
  int32_t sourceLine = 0;              // the line of the last LOC read
};
extern TreeReaderState treeReader;

// The reader's streams, buffers and state closed, for the tests.
void resetTreeReader();
