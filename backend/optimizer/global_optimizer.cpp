#include "optimizer/global_optimizer.h"

#include "base/messages.h"
#include "model/symbol_entry.h"
#include "model/wcode_node.h"
#include "optimizer/register_parameters.h"
#include "optimizer/tree_walk.h"
#include "reader/compilation_state.h"
#include "reader/statement_trees.h"

void setOptimizationLevel(uint8_t level) { optLevel = level; }

// One walk with the folders and the handlers that need no optimization, after the
// register parameters of a procedure of the register convention were stored at entry.
BasicBlock* optimizeProcedure(BasicBlock* blocks) {
  if (!blocks) return blocks;
  entryRegisters = ProcedureRegisterState{};
  if (blocks->first) messageContext.currentLine = blocks->first->line;
  const WcodeNode* entry = procedureEntry(blocks);
  if (entry && entry->symbol && entry->symbol->linkage == LINKAGE_CODE_OPTLINK)
    setupRegisterParameters(blocks);
  return walkProcedure(blocks, false, 1, 0);
}
