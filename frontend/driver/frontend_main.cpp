/*
 * Runs one compile from the process entry to its exit code. frontEndMain builds the tables,
 * imports the driver's options, opens the source and then either only preprocesses or parses into
 * W-code, after which it closes the outputs and exits with a code drawn from the message counts.
 * Lower layers reach the upper ones through hooks set in connectFloors, and the reporter ends a
 * failed run through one of them. The start-up order matters, since later steps read options and
 * tables that earlier ones fill.
 */
#include "driver/frontend_main.h"

#include <cstdio>
#include <cstdlib>

#include "base/arena.h"
#include "base/diagnostics.h"
#include "crt_float.h"
#include "crt_time.h"
#include "driver/command_line_macros.h"
#include "driver/driver_import.h"
#include "driver/exception_handler.h"
#include "driver/listing.h"
#include "driver/listing_parts.h"
#include "driver/wcode_outputs.h"
#include "model/declarations.h"
#include "model/identifiers.h"
#include "model/type_text.h"
#include "model/types.h"
#include "mqz73_messages.h"
#include "parser/cross_reference.h"
#include "parser/parser_engine.h"
#include "parser/pragma_dispatch.h"
#include "parser/scopes.h"
#include "preprocessor/keywords.h"
#include "preprocessor/line_reader.h"
#include "preprocessor/macro_expansion.h"
#include "preprocessor/macro_text.h"
#include "preprocessor/pragmas.h"
#include "preprocessor/preprocessed_output.h"
#include "preprocessor/scanner.h"
#include "preprocessor/source_files.h"
#include "wcodegen/conversions.h"
#include "wcodegen/cross_reference_hooks.h"
#include "wcodegen/expression_walk.h"
#include "wcodegen/symbols.h"
#include "wcodegen/wcode_lists.h"

namespace {

constexpr unsigned allFloatingExceptions = 0x3F;
constexpr size_t fileNameWorkBufferSize = 528;

void takeCompileTime() {
  frontEnd.compileTime.calendarTime = crt::time(nullptr);
  // A time the host cannot convert leaves the broken-down time at zero.
  if (const std::tm* local = crt::localtime(&frontEnd.compileTime.calendarTime))
    frontEnd.compileTime.brokenDown = *local;
}

bool listingRequested() { return optionRecord.on(OPT_Ls) || optionRecord.on(OPT_L); }

void printBanner() { std::printf("Tarnel front-end).  Built on %s,%s\n", __DATE__, __TIME__); }

void prepareListingOrPreprocessorOutput() {
  if (listingRequested()) {
    initListingBuffers();
    flushMessages();
  }
  if (optionRecord.on(OPT_P)) openPreprocessorOutput();
  if (optionRecord.on(OPT_Ls)) {
    // With OPT_L alone the options section was already written by startListing, so only OPT_Ls
    // needs a prologue here.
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

// The shutdowns that the reporter asks for, the counterpart of frontEndMain's start-up.
// At the error limit: the messages, then the listing.
[[noreturn]] void endRunAtErrorLimit() {
  flushMessages();
  if (listingRequested()) finishListing();
  frontEndExit(12);
}

// After a fatal message: the current line counted, the messages, the listing and the
// W-code streams (unless the message keeps them), the source files.
[[noreturn]] void endRunAfterFatalMessage(const char* id) {
  // Done before the flush, and skipped when the failure came before a source file was open.
  if (sourceFileOpen()) advanceCurrentLine();
  flushMessages();
  // The message's own flags decide what is still safe to finish: a message about the listing
  // itself can ask that the listing be left alone.
  if (listingRequested() && !messageHas(id, msg::KEEPS_LISTING)) finishListing();
  if (!messageHas(id, msg::KEEPS_STREAMS)) closeWcodeOutputs();
  closeAllSourceFiles();
  // Closing the listing or the streams may have queued further messages; this prints them before
  // the exit.
  flushMessagesIfPending();
  frontEndExit(12);
}

void endRunFromReporter(RunEnd cause, const char* id) {
  // Does not return, so the fatal path below is taken only for the other causes.
  if (cause == RunEnd::errorLimit) endRunAtErrorLimit();
  endRunAfterFatalMessage(id);
}

// The services of the upper floors that the lower ones call.
void connectFloors() {
  // Set before the other start-up steps, because the reporter can end the run and find source
  // positions only through these hooks.
  diagnosticsHooks.endRun = endRunFromReporter;
  diagnosticsHooks.currentSourcePlace = currentSourcePlace;
  diagnosticsHooks.sourceFileName = sourceFileName;
  diagnosticsHooks.formatTypeInsert = formatTypeInsert;
  diagnosticsHooks.placeMessageInListing = listingPlaceMessage;
  connectListing();
  wcodeStreamWriter = writeWcodeStream;
  pragmaDirectiveHook = pragmaDirective;
  crossReferenceHooks.identifierUse = xrefIdentifierUse;
  crossReferenceHooks.memberUse = xrefMemberUse;
  crossReferenceHooks.unitEndDeclaration = xrefRecordFileScopeSymbol;
}

void compileTranslationUnit(int32_t firstToken) {
  if (!openWcodeOutputs()) {
    abortFlush();
    frontEndExit(12);
  }
  finishOptionSetup();
  // The first token has already been read from the input, so it is handed to the parser rather
  // than scanned again.
  parseTranslationUnit(firstToken);
  writePendingSymbolRecords();
  finishListing();
}

}  // namespace

// Must run before the driver block is imported, since command-line macros are entered into the
// tables built here.
void initFrontEnd() {
  connectFloors();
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
  // Emptying the first character marks each severity word as blank without clearing the whole
  // buffer.
  for (auto& word : diagnostics.severityWords) word[0] = 0;
  initSourceFileNames();
  sourceFileLayer.fileNameWorkBuffer = static_cast<char*>(checkedMalloc(fileNameWorkBufferSize));
  diagnostics.messageCapacity = 0;
  listingLineNumber = 0;
  listing.started = false;
  listing.active = false;
  reserveMemoryForFinalReport();
}

// finishListing returns at once if the listing is already finished, so the second call is what
// prints messages queued since then.
void abortFlush() {
  finishListing();
  flushMessagesIfPending();
}

void frontEndMain(int argc, char** argv, char** /*envp*/) {
  // Comes first so that a fault in any later step, even in the start-up itself, ends with a
  // defined exit code.
  registerFrontEndExceptionHandler();
  takeCompileTime();
  initFrontEnd();
  initDiagnostics();
  enterKeywordsAndBuiltinMacros();
  char sourceName[sourceNameBufferSize] = {};
  importDriverBlock(argc, argv, sourceName);
  if (optionRecord.byte(OB_BANNER)) printBanner();
  // Waits for the import because the language level is one of the options.
  defineLanguageLevelMacros();
  if (!openPrimarySource(sourceName)) {
    abortFlush();
    frontEndExit(12);
  }
  initDbcsTable();
  prepareListingOrPreprocessorOutput();
  // Value and mask are both 0x3F, so all six exception bits are set: an invalid floating-point
  // operation yields a result instead of trapping and ending the compile.
  crt::_control87(allFloatingExceptions, allFloatingExceptions);
  bool preprocessOnly = optionRecord.on(OPT_P);
  // Nothing is compiled when only preprocessing, so the W-code state is left untouched.
  if (!preprocessOnly) resetWcodeState();
  initInputState();
  int32_t firstToken = readFirstToken();
  clearPragmaPermissions();
  defineCharSignednessMacro();

  if (preprocessOnly) {
    SCAN();
    if (listingRequested()) finishListing();
  } else {
    compileTranslationUnit(firstToken);
  }

  closeWcodeOutputs();
  closeAllSourceFiles();
  commitPreprocessorOutput();
  flushMessagesIfPending();
  // The counts are read last, after the closing steps and the final flush, so that their messages
  // can still affect the exit code.
  frontEndExit(exitCodeFromCounts());
}
