// For tests: the reporter connected to what the floors up to the readers provide;
// resetFrontEnd (base/front_end_state.h) gives the tables back between tests.
#pragma once
#include <cstdlib>

#include "base/diagnostics.h"
#include "base/front_end_state.h"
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
