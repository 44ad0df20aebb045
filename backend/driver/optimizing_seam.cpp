// qwopt's passes around code generation: the frame layout before a procedure's blocks,
// the peephole pass before register assignment and the assembler listing after the
// object code.
#include "base/back_end_seam.h"
#include "model/compilation_state.h"
#include "model/frame_layout.h"
#include "optimizer/global_optimizer.h"
#include "output/asm_listing.h"
#include "output/object_output.h"
#include "regalloc/peephole.h"

void setPassLevel(uint8_t level) {
  enablePeephole(level);
  setOptimizationLevel(level);
}

void prepareProcedureFrame(SymbolEntry* procedure) { layoutFrame(procedure); }

void optimizeBlockCode() {
  if (peepholeEnabled()) peepholeOptimize();
}

void listBlockCode() {
  if (asmListingRequested()) listProcedure();
}

void startAsmListing(const char* path) {
  if (path && *path) openAsmListing(path);
}
