#include "driver/frontend_main.h"

#include <cstdio>
#include <cstdlib>

#include "crt_float.h"
#include "crt_time.h"
#include "driver/arena.h"
#include "driver/command_line_macros.h"
#include "driver/diagnostics.h"
#include "driver/driver_import.h"
#include "driver/exception_handler.h"
#include "driver/listing.h"
#include "driver/wcode_outputs.h"
#include "parser/declarations.h"
#include "parser/identifiers.h"
#include "parser/parser_engine.h"
#include "parser/scopes.h"
#include "parser/types.h"
#include "preprocessor/keywords.h"
#include "preprocessor/line_reader.h"
#include "preprocessor/macro_expansion.h"
#include "preprocessor/macro_text.h"
#include "preprocessor/preprocessed_output.h"
#include "preprocessor/scanner.h"
#include "preprocessor/source_files.h"
#include "wcodegen/expression_tables.h"
#include "wcodegen/symbols.h"
#include "wcodegen/wcode_lists.h"

FrontEndState frontEnd;

namespace {

constexpr unsigned allFloatingExceptions = 0x3F;
constexpr size_t fileNameWorkBufferSize = 528;

void takeCompileTime() {
  frontEnd.compileTime.calendarTime = crt::time(nullptr);
  // A time the host cannot convert leaves the broken-down time at zero.
  if (const std::tm* local = crt::localtime(&frontEnd.compileTime.calendarTime))
    frontEnd.compileTime.brokenDown = *local;
}

void printBanner() { std::printf("Tarnel front-end).  Built on %s,%s\n", __DATE__, __TIME__); }

void prepareListingOrPreprocessorOutput() {
  if (optionRecord.on(OPT_Ls) || optionRecord.on(OPT_L)) {
    initListingBuffers();
    flushMessages();
  } else if (optionRecord.on(OPT_P)) {
    openPreprocessorOutput();
  }
  if (optionRecord.on(OPT_Ls)) {
    listingPrologue();
    listingPrologueMessages();
  }
}

void clearPragmaPermissions() {
  frontEnd.pragmaLanglvlAllowed = false;
  frontEnd.pragmaStringsAllowed = false;
  frontEnd.pragmaCharsAllowed = false;
  frontEnd.pragmaOptlevelAllowed = false;
  frontEnd.pragmaCopyrightAllowed = false;
}

void compileTranslationUnit(int32_t firstToken) {
  if (!openWcodeOutputs()) {
    abortFlush();
    frontEndExit(12);
  }
  finishOptionSetup();
  parseTranslationUnit(firstToken);
  writePendingSymbolRecords();
  finishListing();
}

}  // namespace

void initFrontEnd() {
  initScannerState();
  initScopeState();
  initDeclarationRecords();
  initSymbolNumbering();
  initMacroAreas();
  initSharedTypes();
  initSemanticTable();
  initWalkTable();
  initConversionTable();
  initFoldConversionTable();
  initIdentifierTables();
}

void initDiagnostics() {
  diagnostics.messageCount = 0;
  for (auto& count : diagnostics.severityCounts) count = 0;
  diagnostics.totalCount = 0;
  for (auto& word : diagnostics.severityWords) word[0] = 0;
  initSourceFileNames();
  sourceFileLayer.fileNameWorkBuffer = static_cast<char*>(checkedMalloc(fileNameWorkBufferSize));
  diagnostics.messageCapacity = 0;
  listingLineNumber = 0;
  listing.started = false;
  listing.open = false;
  reserveMemoryForFinalReport();
}

void abortFlush() {
  finishListing();
  flushMessagesIfPending();
}

int exitCodeFromCounts() {
  const uint16_t* c = diagnostics.severityCounts;
  if (c[3] || c[4] || c[5]) return 12;
  if (c[1] || c[2]) return 4;
  return 0;
}

void frontEndExit(int code) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("mqz7fe: cannot write standard output\n", stderr);
    if (code < 12) code = 12;
  }
  std::exit(code);
}

void frontEndMain(int argc, char** argv, char** /*envp*/) {
  registerFrontEndExceptionHandler();
  takeCompileTime();
  initFrontEnd();
  initDiagnostics();
  enterKeywordsAndBuiltinMacros();
  char sourceName[sourceNameBufferSize] = {};
  importDriverBlock(argc, argv, sourceName);
  if (optionRecord.byte(OB_BANNER)) printBanner();
  defineLanguageLevelMacros();
  if (!openPrimarySource(sourceName)) {
    abortFlush();
    frontEndExit(12);
  }
  initDbcsTable();
  prepareListingOrPreprocessorOutput();
  crt::_control87(allFloatingExceptions, allFloatingExceptions);
  bool preprocessOnly = optionRecord.on(OPT_P);
  if (!preprocessOnly) resetWcodeState();
  initInputState();
  int32_t firstToken = readFirstToken();
  clearPragmaPermissions();
  defineCharSignednessMacro();

  if (preprocessOnly) SCAN();
  else compileTranslationUnit(firstToken);

  closeWcodeOutputs();
  closeAllSourceFiles();
  flushMessagesIfPending();
  frontEndExit(exitCodeFromCounts());
}
