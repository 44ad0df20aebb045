// For tests: gives back the front end's tables, so that a test can start them again
// without leaking what the last one made.
#pragma once
#include <cstdlib>

#include "driver/diagnostics.h"
#include "driver/driver_import.h"
#include "parser/declarations.h"
#include "parser/identifiers.h"
#include "parser/scopes.h"
#include "parser/types.h"
#include "preprocessor/macro_text.h"
#include "preprocessor/source_files.h"
#include "vtx.h"

// The tables that declarations are made in, fresh, with no options.
inline void startDeclarationTables() {
  initDeclarationRecords();
  initIdentifierTables();
  initSharedTypes();
  initScopeState();
  optionRecord = OptionRecord{};
}

inline void releaseFrontEndTables() {
  std::free(diagnostics.messageTable);
  diagnostics = DiagnosticsState{};
  releaseIdentifierTables();
  for (DeclBlock* b = declarations.currentDeclBlock; b; b = b->previous) vtxFreeMem(b->first);
  declarations = DeclarationState{};
  std::free(macroAreas.macroTextBlock);
  std::free(macroAreas.argumentBlock);
  macroAreas = MacroAreas{};
  closeAllSourceFiles();
  std::free(sourceFileLayer.sourceFileNames.names);
  std::free(sourceFileLayer.fileNameWorkBuffer);
  sourceFileLayer.sourceFileNames = SourceFileNameTable{};
  sourceFileLayer.fileNameWorkBuffer = nullptr;
}
