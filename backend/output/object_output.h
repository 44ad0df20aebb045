// The object file and the assembler listing, written procedure by procedure.
#pragma once
#include <cstdint>

#include "output/code_records.h"

struct SymbolEntry;

// Points the reader's hooks at the object writer's module set-up and debug buffers.
void connectObjectOutput();
// Remembers the object file's path (option O); null when no object file is written.
void startObjectOutput(const char* objectPath);
// Encode the procedure once the piece that ends it has been written.
void writeProcedureObjectCode();
void listProcedure();
// What the ZOL block of the procedure tells of its frame.
ZolFrame zolFrameOf(const SymbolEntry* procedure);
// The largest alignment among the module's procedures, at least the default one.
uint32_t moduleCodeAlignment();
// The pending debug-information records; the result goes to finishOutputs.
int flushDebugRecords();
// Completes and closes the object file and the assembler listing.
void finishOutputs(int debugResult);
