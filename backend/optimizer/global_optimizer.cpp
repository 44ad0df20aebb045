#include "optimizer/global_optimizer.h"

#include "base/messages.h"
#include "model/compilation_state.h"
#include "model/symbol_entry.h"
#include "model/wcode_node.h"
#include "optimizer/optimizer_utilities.h"
#include "optimizer/register_parameters.h"
#include "optimizer/tree_walk.h"
#include "reader/statement_trees.h"
#include "wcode_format.h"

void setOptimizationLevel(uint8_t level) { optLevel = level; }

namespace {

PassObserver passObserver = nullptr;

void afterPass(const char* passName, BasicBlock* blocks) {
  if (passObserver) passObserver(passName, blocks);
}

// Register moves name their variable without using its home; a store that nobody needs
// writes nothing.
bool usesHome(const WcodeNode* node) {
  switch (node->op) {
    case OP_LGR: case OP_SGR: case OP_KGR: return false;
    case OP_STR: return !(node->treeFlags & TREE_DISCARDED_VALUE);
    default: return true;
  }
}

void countLocalUses(WcodeNode* node) {
  if (node->symbol && node->symbol->storageClass == STORAGE_AUTOMATIC && usesHome(node))
    ++node->symbol->useCount;
  for (int i = 0; i < node->operandCount; ++i)
    if (WcodeNode* operand = node->operand(i)) countLocalUses(operand);
}

}  // namespace

void setPassObserver(PassObserver observer) { passObserver = observer; }

void optimizerPostPass(BasicBlock* blocks) {
  for (BasicBlock* block = blocks; block; block = block->next) {
    if (!block->first) continue;
    for (WcodeNode* s = previousExecutable(block->first); s; s = previousExecutableOrNull(s))
      countLocalUses(s);
  }
}

// One walk with the folders and the handlers that need no optimization, after the
// register parameters of a procedure of the register convention were stored at entry;
// from level 2 the locals' uses are counted for the frame layout.
BasicBlock* optimizeProcedure(BasicBlock* blocks) {
  if (!blocks) return blocks;
  entryRegisters = ProcedureRegisterState{};
  if (blocks->first) messageContext.currentLine = blocks->first->line;
  const WcodeNode* entry = procedureEntry(blocks);
  if (entry && entry->symbol && entry->symbol->linkage == LINKAGE_CODE_OPTLINK)
    setupRegisterParameters(blocks);
  afterPass("entry", blocks);
  blocks = walkProcedure(blocks, false, 1, 0);
  afterPass("walk", blocks);
  if (optLevel >= 2) {
    optimizerPostPass(blocks);
    afterPass("postpass", blocks);
  }
  return blocks;
}
