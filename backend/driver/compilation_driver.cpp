/*
 * Runs the back end from its start to the finished outputs. The start connects the hooks between
 * components before it starts the components themselves; then procedures are read one at a time
 * until the reader has none left. A procedure is optimized as a whole, its blocks go singly
 * through code generation, register assignment and the writers, and it is released before the next
 * is read. The current procedure, the current block and the message context are globals set along
 * the way.
 */
#include "driver/compilation_driver.h"

#include <iterator>

#include "base/back_end_seam.h"
#include "base/messages.h"
#include "codegen/code_generation.h"
#include "codegen/generic_generators.h"
#include "driver/invariant_checks.h"
#include "folding/integer_folding.h"
#include "model/compilation_state.h"
#include "model/frame_layout.h"
#include "model/module_tables.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "optimizer/global_optimizer.h"
#include "optimizer/tree_walk.h"
#include "output/object_output.h"
#include "output/object_writer.h"
#include "reader/procedure_queue.h"
#include "reader/record_reader.h"
#include "reader/statement_trees.h"
#include "regalloc/peephole.h"
#include "regalloc/register_assignment.h"

namespace {

// What the procedure's callers may rely on: the registers its convention preserves or
// that it never used, and the x87 registers it left free.
void recordRegisterUse(SymbolEntry* procedure) {
  const LinkageRecord* linkage = linkageRecordFor(procedure);
  uint8_t flags = REGISTER_USE_RECORDED;
  for (int code = 0; code < registerCodeCount; ++code) {
    uint8_t bit = registerFacts[code].useBit;
    // A register without a use bit is passed over. One that was used still counts as kept if the
    // linkage preserves it.
    if (bit && (linkagePreservesRegister(linkage, code) || registerUseCount(code) == 0)) flags |= bit;
  }
  uint8_t freeFloat = x87RegisterCount;
  for (int i = 0; i < x87RegisterCount; ++i)
    if (registerUseCount(REG_ST0 + i) != 0) --freeFloat;
  storeRegisterUse(procedure, flags, freeFloat);
}

// One block through code generation, register assignment and the writers.
void compileBlock(BasicBlock* block) {
  generateBlockCode(block->first);
  if (block->next == nullptr) genEnd(0);
  optimizeBlockCode();
  assignRegisters();
  if (objectFileRequested()) writeProcedureObjectCode();
  listBlockCode();
  finishInstructionPiece();
  clearFrameRegisterCache();
  // Only the statements go here: the loop in compileProcedure still reads block->next afterwards.
  releaseBlockStatements(block);
}

void compileProcedure(BasicBlock* blocks) {
  // Without an entry node currentProcedure is left as it was, which may be null; hence the tests
  // below.
  if (const WcodeNode* entry = procedureEntry(blocks)) currentProcedure = entry->symbol;
  if (currentProcedure != nullptr) {
    messageContext.functionName = symbolName(currentProcedure);
    messageContext.currentLine = blocks->first ? blocks->first->line : 0;
  }
  // The optimizer may hand back another first block, so the loop and the release both work from
  // its result.
  blocks = optimizeProcedure(blocks);
  currentBlock = blocks;
  if (currentProcedure != nullptr) prepareProcedureFrame(currentProcedure);
  for (BasicBlock* block = blocks; block != nullptr; block = block->next) {
    currentBlock = block;
    compileBlock(block);
  }
  // The use counts cover the whole procedure only once the last block has its registers.
  if (currentProcedure != nullptr && exposesRegisterUse(currentProcedure))
    recordRegisterUse(currentProcedure);
  messageContext.currentLine = 0;
  releaseProcedureRegisters();
  resetInstructionArena();
  clearSymbolSlots();
  releaseProcedure(blocks);
  keepAwaitedLabels();
  releaseProcedureLabels();
  messageContext.functionName = nullptr;
  currentBlock = nullptr;
}

// The reader's floor reaches code generation's tables through these hooks; qwplain has
// no built-in table.
void connectFloors() {
  connectSymbolHooks();
  registerIntegerFolders();
  registerWalkHandlers();
  registerCodeGenerators();
  connectObjectOutput();
  installInvariantChecks();
}

}  // namespace

void startCompilation(const char* symbolStream, const char* dataStream, const char* codeStream,
                      const char* objectFilePath, const char* asmListingPath, uint8_t level,
                      bool useSharedMemory) {
  connectFloors();
  initTreeReader(symbolStream, dataStream, codeStream, useSharedMemory);
  initSymbolTables();
  initCodeEmission(objectFilePath, asmListingPath);
  startObjectOutput(objectFilePath);
  startAsmListing(asmListingPath);
  setPassLevel(level);
  initVirtualRegisters(level);
  initCallGenerator(level);
}

// The input streams stay open: the end of the process releases them.
void compileProcedures() {
  while (BasicBlock* blocks = nextProcedure()) {
    // Set already here, because compileProcedure sets it only after the optimizer has run.
    currentBlock = blocks;
    compileProcedure(blocks);
  }
  // The argument is evaluated first, so the debug records are flushed before the outputs are
  // finished.
  finishOutputs(flushDebugRecords());
}
