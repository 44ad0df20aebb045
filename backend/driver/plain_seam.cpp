// qwplain has no passes around code generation: the level stays 3, the frame is placed as
// it is made, and there is neither a peephole pass nor an assembler listing.
#include "base/back_end_seam.h"

void setPassLevel(uint8_t) {}
void prepareProcedureFrame(SymbolEntry*) {}
void optimizeBlockCode() {}
void listBlockCode() {}
void startAsmListing(const char*) {}
