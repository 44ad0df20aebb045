// The end of the object module's code stream: the closing records of the KJT and ZOL
// models, everything still pending resolved, the debug records, one LINNUM32 run per code
// segment, MODEND32, and then the module header.
#pragma once

void writeModuleEnd();
