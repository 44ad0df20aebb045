/*
 * Builds W-code for the reader's tests from record lines, opens the reader on it and turns what
 * comes out into strings that a test can compare. The unit helpers produce lines, wcodeRecordList
 * turns them into bytes, and ReaderStreams writes the bytes to files, resets the reader's global
 * state and then opens the reader on them. From there readAllNodes drains the reader, and
 * treeShape and blockShapes describe finished trees. Because the state is global, building a
 * ReaderStreams wipes the symbols and hooks set up before it.
 */
#include "reader/reader_test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/arena.h"
#include "base/messages.h"
#include "model/compilation_state.h"
#include "model/module_tables.h"
#include "model/operator_table.h"
#include "model/static_data.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "platform_test_support.h"
#include "reader/procedure_queue.h"
#include "reader/record_reader.h"
#include "reader/statement_trees.h"

WcodeBytes wcodeRecord(const std::string& line) {
  // The line is converted as a small stream of its own at offset 0, so records can be joined later
  // without working out offsets. A line that does not convert marks the test as failed without
  // stopping it, and the caller gets empty bytes.
  std::vector<WcodeBytes> streams;
  WcodeTextError error;
  if (!buildWcodeStreams("stream s\n0 " + line + "\nend\n", &streams, &error)) {
    ADD_FAILURE() << line << ": " << error.message;
    return {};
  }
  return streams[0];
}

WcodeBytes wcodeRecords(std::initializer_list<std::string> lines) {
  return wcodeRecordList(std::vector<std::string>(lines));
}

WcodeBytes joinBytes(std::initializer_list<WcodeBytes> parts) {
  WcodeBytes all;
  for (const WcodeBytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

SymbolEntry* defineTestSymbol(int number, const char* name, uint8_t storageClass, uint8_t dataType,
                              uint32_t size, uint32_t flags, int related) {
  SymbolDefinition d{};
  d.number = number;
  d.name = name;
  d.nameLength = std::strlen(name);
  d.size = size;
  d.flags = flags;
  d.storageClass = storageClass;
  d.related = related;
  d.dataType = dataType;
  return defineSymbol(d);
}

// The hooks are cleared here too, and the ReaderStreams constructor calls this, so a test sets its
// hooks and defines symbols by hand after building the streams. The nodes are reset before the
// arena because their text operands lie in it.
void resetReaderFloors() {
  resetTreeReader();
  resetStatementTrees();
  resetProcedureQueue();
  resetStaticData();
  resetSymbolTables();
  resetModuleTables();
  readerHooks = ReaderHooks{};
  resetCompilationState();
  resetTreeNodes();
  resetArena();
  resetMessages();
}

namespace {
void writeFile(const std::string& path, const WcodeBytes& bytes) {
  // The stream is a temporary that closes at the end of this statement, so the bytes are in the
  // file before the reader opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              std::streamsize(bytes.size()));
}
}  // namespace

ReaderStreams::ReaderStreams(const WcodeBytes& symbols, const WcodeBytes& data,
                             const WcodeBytes& code) {
  directory_ = testProgramDirectory.makeDirectory("streams");
  if (directory_.empty()) ADD_FAILURE() << "no directory for the streams";
  // A unit without code still ends its code stream with EOF.
  const WcodeBytes endOfCode = wcodeRecord("EOF FmtInt2 a=0 b=0");
  const WcodeBytes* bytes[] = {&symbols, &data, code.empty() ? &endOfCode : &code};
  const char* names[] = {"u.wh", "u.wi", "u.w"};
  for (int s = 0; s < 3; ++s) {
    // A null name makes the reader skip the stream. An empty file would not do: the reader rejects
    // a symbol or data stream without a single byte.
    if (bytes[s]->empty()) names[s] = nullptr;
    else writeFile(directory_ + "/" + names[s], *bytes[s]);
  }
  // TMP has to be set before initTreeReader, which gets bare file names and opens them at once.
  setenv("TMP", directory_.c_str(), 1);
  resetReaderFloors();
  initTreeReader(names[0], names[1], names[2], false);
}

ReaderStreams::~ReaderStreams() {
  std::error_code ignored;
  // The overload with an error code reports a failed removal there instead of throwing out of the
  // destructor.
  std::filesystem::remove_all(directory_, ignored);
}

std::vector<WcodeNode*> readAllNodes() {
  std::vector<WcodeNode*> nodes;
  while (WcodeNode* node = readWcodeRecord()) nodes.push_back(node);
  return nodes;
}

WcodeBytes wcodeRecordList(const std::vector<std::string>& lines) {
  WcodeBytes bytes;
  for (const std::string& line : lines) {
    WcodeBytes record = wcodeRecord(line);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

std::vector<std::string> procedureSymbol(int number, const std::string& name, const std::string& flags,
                                         int storage, int resultType, int linkage) {
  std::string n = std::to_string(number);
  // The definition comes first because the storage record looks its symbol up by number and is
  // rejected when there is none. The length field has to match the text, so a procedure named
  // "main" gets length=4.
  return {"SYM FmtSymbolDef symbol=" + n + " size=0 related=0 procedure=" + flags +
              " procedure2=0 attributes=0 usage=0 type=14 storage=" + std::to_string(storage) +
              " align=0 segment=0 length=" + std::to_string(name.size()) + " text=\"" + name + "\"",
          "SYM FmtSymbolStorage symbol=" + n + " a=" + std::to_string(resultType) + " b=1 c=" +
              std::to_string(linkage) + " d=1 e=0 length=0 text=\"\""};
}

std::string intSymbol(int number, const std::string& name, int procedure, int storage) {
  return "SYM FmtSymbolDef symbol=" + std::to_string(number) + " size=4 related=" + std::to_string(procedure) +
         " procedure=0 procedure2=0 attributes=source|symbol usage=referenced type=5 storage=" +
         std::to_string(storage) + " align=4 segment=0 length=" + std::to_string(name.size()) + " text=\"" +
         name + "\"";
}

std::vector<std::string> unitHeader() {
  // The four DEF records come out of readWcodeRecord as nodes, while the SYMT record is consumed,
  // so reading this header alone yields four nodes.
  return {"DEF FmtInt3 a=1 b=0 c=80", "DEF FmtInt3 a=2 b=0 c=4", "DEF FmtInt3 a=5 b=0 c=8",
          "DEF FmtInt3 a=7 b=0 c=8",
          "SYMT FmtTypeEntry entry=2 next=0 related=0 offset=0 size=4 type=5 align=4"};
}

std::vector<std::string> procedureCode(int number, const std::vector<int>& parameters,
                                       const std::vector<std::string>& body) {
  std::string n = std::to_string(number);
  // With two parameters and an empty body the result has eight lines: LOC, ENT, PSTR, PSTR, LEX,
  // LAB, RET, END.
  std::vector<std::string> lines = {"LOC FmtInt4 a=1 b=1 c=1 d=0", "ENT FmtSymRef symbol=" + n};
  for (int p : parameters) lines.push_back("PSTR FmtSymRef symbol=" + std::to_string(p));
  lines.push_back("LEX FmtInt2 a=1 b=" + n);
  lines.insert(lines.end(), body.begin(), body.end());
  for (const char* tail : {"LAB FmtLabelDef label=1 kind=16", "RET FmtBare"}) lines.push_back(tail);
  lines.push_back("END FmtSymRef symbol=" + n);
  return lines;
}

std::string treeShape(WcodeNode* node) {
  if (!node) return "-";
  // A symbol's name takes precedence over a constant's value. An LDC node without a named symbol
  // and with value1 5 ends in ":5", and a null operand shows as "-".
  std::string shape = operatorTable[node->op].name;
  if (node->symbol && node->symbol->name) shape += ":" + std::string(node->symbol->name);
  else if (node->op == OP_LDC) shape += ":" + std::to_string(node->value1);
  if (node->operandCount == 0) return shape;
  shape += "(";
  for (int i = 0; i < node->operandCount; ++i) shape += (i ? " " : "") + treeShape(node->operand(i));
  return shape + ")";
}

std::vector<std::string> blockShapes(const BasicBlock* block) {
  std::vector<std::string> shapes;
  // Walks the statements through next, so the block must not be null; one without statements gives
  // an empty list.
  for (WcodeNode* s = block->first; s; s = s->next)
    if (s->op != OP_LOC) shapes.push_back(treeShape(s));
  return shapes;
}
