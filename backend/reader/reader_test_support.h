// Streams for the reader's tests: record lines in the text form of the wcode tool,
// written without their offsets, turned into bytes and into files of a temporary
// directory that TMP names, where the reader opens them.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "wcode_text.h"

struct WcodeNode;
struct SymbolEntry;

// The bytes of record lines such as "LOC FmtInt4 a=1 b=5 c=5 d=0", one after another.
WcodeBytes wcodeRecords(std::initializer_list<std::string> lines);
// One record's bytes.
WcodeBytes wcodeRecord(const std::string& line);
WcodeBytes joinBytes(std::initializer_list<WcodeBytes> parts);

// A symbol as its definition record gives it (no part).
SymbolEntry* defineTestSymbol(int number, const char* name, uint8_t storageClass, uint8_t dataType,
                              uint32_t size, uint32_t flags, int related = 0);

// Every floor of the reader back to the state at program start.
void resetReaderFloors();

// The three streams as files, an empty one left absent; the reader opened on them.
class ReaderStreams {
 public:
  ReaderStreams(const WcodeBytes& symbols, const WcodeBytes& data, const WcodeBytes& code);
  ~ReaderStreams();
  ReaderStreams(const ReaderStreams&) = delete;
  ReaderStreams& operator=(const ReaderStreams&) = delete;

 private:
  std::string directory_;
};

// Every node readWcodeRecord hands out, to its end.
std::vector<WcodeNode*> readAllNodes();
