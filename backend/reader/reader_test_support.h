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

// The three streams as files, an empty symbol or data stream left absent and an empty code
// stream of its EOF record alone; the reader opened on them.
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

// ---- Units for the tree builder's tests ----------------------------------------------
struct BasicBlock;

// The bytes of record lines, one after another.
WcodeBytes wcodeRecordList(const std::vector<std::string>& lines);

// A procedure's symbol records: the definition (procedure flags such as "nocalls" or
// "0", storage 9 defined here or 10 defined elsewhere) and the storage record (result
// type entry 2 is int, 0 none; linkage 4 unless given).
std::vector<std::string> procedureSymbol(int number, const std::string& name, const std::string& flags,
                                         int storage = 9, int resultType = 2, int linkage = 4);
// An int of a procedure: storage 2 a parameter, 1 an automatic.
std::string intSymbol(int number, const std::string& name, int procedure, int storage);
// The records that size the tables and define type entry 2 (int), before the symbols.
std::vector<std::string> unitHeader();
// A procedure's code: its LOC and ENT, a PSTR for each parameter, its LEX, the body,
// then the return label 1, RET and END.
std::vector<std::string> procedureCode(int number, const std::vector<int>& parameters,
                                       const std::vector<std::string>& body);

// A statement tree in one line: OP:name or OP:value for leaves, the operands in
// parentheses from operand 0 (the value that was on top of the stack).
std::string treeShape(WcodeNode* node);
// The shapes of a block's statements, LOC left out.
std::vector<std::string> blockShapes(const BasicBlock* block);
