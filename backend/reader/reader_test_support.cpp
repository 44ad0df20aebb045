#include "reader/reader_test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/arena.h"
#include "base/messages.h"
#include "model/wcode_node.h"
#include "reader/compilation_state.h"
#include "reader/module_tables.h"
#include "reader/operator_table.h"
#include "reader/record_reader.h"
#include "reader/static_data.h"
#include "reader/symbol_table.h"

WcodeBytes wcodeRecord(const std::string& line) {
  std::vector<WcodeBytes> streams;
  WcodeTextError error;
  if (!buildWcodeStreams("stream s\n0 " + line + "\nend\n", &streams, &error)) {
    ADD_FAILURE() << line << ": " << error.message;
    return {};
  }
  return streams[0];
}

WcodeBytes wcodeRecords(std::initializer_list<std::string> lines) {
  WcodeBytes bytes;
  for (const std::string& line : lines) {
    WcodeBytes record = wcodeRecord(line);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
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

void resetReaderFloors() {
  resetTreeReader();
  resetStaticData();
  resetSymbolTables();
  resetModuleTables();
  resetCodegenHandlers();
  readerHooks = ReaderHooks{};
  resetCompilationState();
  resetTreeNodes();
  resetArena();
  resetMessages();
}

namespace {
void writeFile(const std::string& path, const WcodeBytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              std::streamsize(bytes.size()));
}
}  // namespace

ReaderStreams::ReaderStreams(const WcodeBytes& symbols, const WcodeBytes& data,
                             const WcodeBytes& code) {
  char pattern[] = "/tmp/mqz7-reader-XXXXXX";
  directory_ = mkdtemp(pattern);
  const WcodeBytes* bytes[] = {&symbols, &data, &code};
  const char* names[] = {"u.wh", "u.wi", "u.w"};
  for (int s = 0; s < 3; ++s) {
    if (bytes[s]->empty()) names[s] = nullptr;
    else writeFile(directory_ + "/" + names[s], *bytes[s]);
  }
  setenv("TMP", directory_.c_str(), 1);
  resetReaderFloors();
  initTreeReader(names[0], names[1], names[2], false);
}

ReaderStreams::~ReaderStreams() {
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

std::vector<WcodeNode*> readAllNodes() {
  std::vector<WcodeNode*> nodes;
  while (WcodeNode* node = readWcodeRecord()) nodes.push_back(node);
  return nodes;
}
