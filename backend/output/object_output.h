// The object file and the assembler listing, written procedure by procedure.
#pragma once

// Encode the procedure once the piece that ends it has been written.
void writeProcedureObjectCode();
void listProcedure();
// The pending debug-information records; the result goes to finishOutputs.
int flushDebugRecords();
// Completes and closes the object file and the assembler listing.
void finishOutputs(int debugResult);
