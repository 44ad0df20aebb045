#include "output/object_output.h"

// Stand-ins until the writers exist: nothing is written.
void writeProcedureObjectCode() {}
void listProcedure() {}
int flushDebugRecords() { return 0; }
void finishOutputs(int) {}
