// A test fixture for the object writer: fresh writer, symbol and module tables around
// each test, and TMP naming a directory of the test's own.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/messages.h"
#include "model/module_tables.h"
#include "model/static_data.h"
#include "model/symbol_table.h"
#include "output/object_writer.h"
#include "platform_test_support.h"

inline std::vector<uint8_t> recordBufferContents() {
  return std::vector<uint8_t>(objectWriter.buffer.start, objectWriter.buffer.cursor);
}

class ObjectModuleTest : public testing::Test {
 protected:
  void SetUp() override {
    resetObjectWriter();
    resetStaticData();
    resetSymbolTables();
    resetModuleTables();
    resetMessages();
  }
  void TearDown() override {
    resetObjectWriter();
    resetSymbolTables();
    resetModuleTables();
  }
  // The module's set-up with its buffer and first code record.
  void beginModule() {
    findTempDirectory();
    objectWriter.objectPath = objectPath_.c_str();
    beginObjectModule();
  }
  std::string tempPath() const { return dir_.path() + "/BD" + std::to_string(getpid()); }

  TempDir dir_;
  ScopedEnv tmp_{"TMP", dir_.path().c_str()};
  std::string objectPath_ = dir_.path() + "/unit.obj";
};
