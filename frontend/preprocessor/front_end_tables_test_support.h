// For tests: gives back the front end's tables, so that a test can start them again
// without leaking what the last one made.
#pragma once
#include <cstdlib>

#include "base/diagnostics.h"
#include "base/options.h"
#include "model/declarations.h"
#include "model/identifiers.h"
#include "model/type_text.h"
#include "model/types.h"
#include "preprocessor/macro_text.h"
#include "preprocessor/source_files.h"
#include "vtx.h"

// What the entry hands the reporter, as far as the floors up to the readers provide
// it: the source place, file names and type texts.
inline void connectReporterToReaders() {
  diagnosticsHooks.currentSourcePlace = currentSourcePlace;
  diagnosticsHooks.sourceFileName = sourceFileName;
  diagnosticsHooks.formatTypeInsert = formatTypeInsert;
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
