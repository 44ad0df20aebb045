// For tests of declarations: the tables they are made in, fresh.
#pragma once
#include "model/declarations.h"
#include "model/identifiers.h"
#include "model/types.h"
#include "parser/scopes.h"
#include "preprocessor/front_end_tables_test_support.h"

// The tables that declarations are made in, fresh, with no options.
inline void startDeclarationTables() {
  connectReporterToReaders();
  initDeclarationRecords();
  initIdentifierTables();
  initSharedTypes();
  initScopeState();
  optionRecord = OptionRecord{};
}
