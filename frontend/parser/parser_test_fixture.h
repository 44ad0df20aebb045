// A front end set up as the start-up does, that parses a source text.
#pragma once
#include <cstdlib>
#include <string>
#include <vector>

#include "parser/parser_engine.h"
#include "parser/recovery.h"
#include "parser/scopes.h"
#include "preprocessor/scanner_test_fixture.h"

class ParserFixture : public ScannerFixture {
 protected:
  void TearDown() override {
    releaseParser();
    ScannerFixture::TearDown();
  }

  // Sets the source up; declarations made before parse() see its tables.
  void prepare(const std::string& text) {
    releaseParser();
    finish();
    start(text);
    initScopeState();
    recovery = RecoveryState{};
  }
  void parse() {
    log().clear();
    diagnostics.queueObserver = &observe;
    parseTranslationUnit(readFirstToken());
  }
  void parse(const std::string& text) {
    prepare(text);
    parse();
  }

  // "30 KJT0349 y @1:17" for each message reported while parsing: id, insert, line and
  // column.
  std::vector<std::string> reported() const { return log(); }

  static std::vector<std::string>& log() {
    static std::vector<std::string> messages;
    return messages;
  }
  static void observe(const MessageRecord& r) {
    std::string m = std::to_string(r.severity) + " " + r.idText;
    if (r.insert && r.insert[0]) m += std::string(" ") + r.insert;
    log().push_back(m + " @" + std::to_string(r.line) + ":" + std::to_string(r.column));
  }

 private:
  void releaseParser() {
    std::free(parser.parseStackBase);
    parser = ParserState{};
  }
};
