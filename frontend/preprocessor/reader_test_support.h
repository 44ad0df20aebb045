// For tests of the readers: a fresh front end with source files written into a
// temporary directory of the test's own.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/diagnostics.h"
#include "base/options.h"
#include "platform_test_support.h"
#include "preprocessor/front_end_tables_test_support.h"
#include "preprocessor/line_reader.h"
#include "preprocessor/macro_text.h"
#include "preprocessor/preprocessed_output.h"
#include "preprocessor/source_files.h"

// What every reader test starts from: no message path, no lead-byte setting, options
// with the margins open.
inline void resetReaderEnvironment() {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  connectReporterToReaders();
  unsetenv("DPATH");
  unsetenv("INCLUDE");
  unsetenv("VTX_DBCS_RANGES");
  optionRecord = OptionRecord{};
  optionRecord.setU16(OB_LEFT_MARGIN, 1);
  optionRecord.setU16(OB_RIGHT_MARGIN, 0xFFFF);
}

// A fresh directory for the test's files.
inline std::string makeTestDirectory() {
  std::string directory = testProgramDirectory.makeDirectory("reader");
  return directory.empty() ? "/tmp" : directory;
}

class ReaderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    resetFrontEnd();
    resetReaderEnvironment();
    driverImport.driverFileNames = DriverFileNames{};
    initMacroAreas();
    initSourceFileNames();
    dir_ = makeTestDirectory();
  }
  void TearDown() override {
    resetFrontEnd();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string write(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::string dir_;
};
