// A front end set up as the start-up does, up to the first token, over a source text.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/options.h"
#include "model/declarations.h"
#include "model/identifiers.h"
#include "model/types.h"
#include "preprocessor/front_end_tables_test_support.h"
#include "preprocessor/keywords.h"
#include "preprocessor/line_reader.h"
#include "preprocessor/literals.h"
#include "preprocessor/macro_expansion.h"
#include "preprocessor/macro_text.h"
#include "preprocessor/pp_tokenizer.h"
#include "preprocessor/preprocessed_output.h"
#include "preprocessor/reader_test_support.h"
#include "preprocessor/scanner.h"
#include "preprocessor/source_files.h"

// Gives a test its own directory and a front end over one source text. The test calls start, pulls
// tokens through codes or SCAN, and compares messages; TearDown resets whatever start left behind,
// so the next test begins from empty options and tables.
class ScannerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    resetReaderEnvironment();
    driverImport.driverStrings = DriverStrings{};
    directory_ = makeTestDirectory();
  }
  void TearDown() override {
    finish();
    optionRecord = OptionRecord{};
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

  void start(const std::string& text) {
    std::string name = directory_ + "/t.c";
    // Binary mode lets carriage returns and a missing final newline in the text reach the reader
    // unchanged.
    std::ofstream(name, std::ios::binary) << text;
    resetFrontEnd();
    initSourceFileNames();
    initDeclarationRecords();
    initMacroAreas();
    initSharedTypes();
    initIdentifierTables();
    initScannerState();
    initLiteralState();
    initPpTokenizerState();
    enterKeywordsAndBuiltinMacros();
    setDbcsLeadBytes(fallbackDbcsRanges, sizeof fallbackDbcsRanges);
    ASSERT_TRUE(openPrimarySource(name.c_str()));
    initInputState();
    started_ = true;
  }
  void finish() {
    // A test may call finish itself: started_ makes the later call from TearDown do nothing.
    if (!started_) return;
    resetFrontEnd();
    started_ = false;
  }

  std::vector<int32_t> codes() {
    std::vector<int32_t> out;
    // The end code is part of the result. The limit of 1000 turns a scanner that never reaches the
    // end into a failed comparison instead of a hang.
    for (int i = 0; i < 1000; ++i) {
      out.push_back(SCAN()->code);
      if (out.back() == TK_END_OF_INPUT) break;
    }
    return out;
  }
  // "30 KJT0401" and the insert, if any, for each queued message.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < diagnostics.messageCount; ++i) {
      const MessageRecord& r = diagnostics.messageTable[i];
      std::string m = std::to_string(r.severity) + " " + r.idText;
      if (r.insert && r.insert[0]) m += std::string(" ") + r.insert;
      out.push_back(m);
    }
    return out;
  }
  DeclRecord* declareTypedef(const char* name) {
    DeclRecord* d = newNameEntry(name, std::strlen(name), TC_TYPEDEF);
    d->nameSpace = NS_ORDINARY;
    // The new entry goes in front of the name's chain, so a walk from first meets it before
    // earlier declarations of the same name.
    d->next = d->nameCell->first;
    d->nameCell->first = d;
    return d;
  }

  std::string directory_;
  bool started_ = false;
};
