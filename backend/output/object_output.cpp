/*
 * Joins the object writer to the reader through hooks and then drives it one procedure at a time.
 * The module hook opens the object module and starts procedure encoding; each piece that ends in
 * an ENDP has its frame settled and its code encoded. Finishing writes the module end before the
 * object file is assembled, then closes the listing.
 */
#include "output/object_output.h"

#include <algorithm>

#include "codegen/frame_finish.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "model/compilation_state.h"
#include "model/module_tables.h"
#include "model/static_data.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "output/debug_symbols.h"
#include "output/asm_listing.h"
#include "output/module_end.h"
#include "output/module_header.h"
#include "output/object_writer.h"
#include "output/procedure_encoding.h"

ZolFrame zolFrameOf(const SymbolEntry* procedure) {
  // A null procedure gives a value-initialized frame.
  if (procedure == nullptr) return ZolFrame{};
  return ZolFrame{0, procedure->tempFrameSize, procedure->parameterAreaSize};
}

// The largest alignment among the module's procedures, at least the default one.
uint32_t moduleCodeAlignment() {
  uint32_t alignment = uint32_t(defaultAlignment());
  for (SymbolListKind kind : {LIST_DEFINED_PROCEDURES, LIST_SECOND_PROCEDURES}) {
    const SymbolList& list = symbolLists[kind];
    for (int32_t i = 0; i < list.count; ++i) alignment = std::max<uint32_t>(alignment, list.items[i]->alignment);
  }
  return alignment;
}

namespace {

void beginModuleOutput() {
  // Comes first because it allocates the record buffer that code goes into.
  beginObjectModule();
  numberModuleNames();
  beginProcedureEncoding(moduleCodeAlignment());
}

bool pieceEndsProcedure() { return instructionListTail && instructionListTail->opcode == OPC_ENDP; }

}  // namespace

void connectObjectOutput() {
  readerHooks.beginObjectModule = beginModuleOutput;
  readerHooks.allocDebugRecordBuffers = allocDebugRecordBuffers;
  registerDebugGenerators();
  readerHooks.writeAsmListingHeader = writeAsmListingHeader;
}

void startObjectOutput(const char* objectPath) {
  // An empty path counts as none, and the stored path stays as it was.
  if (objectPath && *objectPath) setObjectPath(objectPath);
}

void writeProcedureObjectCode() {
  // A piece without a closing ENDP changes no state here, so a procedure written in several pieces
  // is encoded with its last one.
  if (!pieceEndsProcedure()) return;
  objectProcedureEnded = true;
  codeSegmentOffset = procedureStartOffset(currentProcedure);
  settleProcedureFrame();
  encodeProcedure(zolFrameOf(currentProcedure));
}

void finishOutputs(int) {
  if (objectFileRequested()) {
    writeModuleEnd();
    assembleObjectFile();
  }
  writeAsmListingTrailer();
  closeAsmListing();
}
