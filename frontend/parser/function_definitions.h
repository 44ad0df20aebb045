// Function definitions: the actions that declare a defined function and its
// parameters, write the procedure's entry and exit records around its statements,
// and close the translation unit.
#pragma once

struct ParseEntry;

// Grammar actions.
void beginFunctionDefinition(int production);
void declareFirstOldStyleParameter(int production);
void declareOldStyleParameters(int production);
void declareNextOldStyleParameter(int production);
void beginFunctionBody(int production);
void beginOldStyleFunctionBody(int production);
void openFunctionBody(int production);
void noteLocalDeclarations(int production);
void finishFunctionBody(int production);
void closeFunctionBody(int production);
void endFunctionDefinition(int production);
void endTranslationUnit(int production);

// The procedure's entry records, from its LOC to its LEX, into the entry's code (the
// LOC goes to the code stream at once).
void emitFunctionPrologue(ParseEntry* entry);
// One SRC record per source file whose name is known.
void emitSourceFileRecords();
