#include "optimizer/global_optimizer.h"

#include "base/back_end_seam.h"
#include "base/messages.h"
#include "model/compilation_state.h"
#include "model/symbol_entry.h"
#include "model/wcode_node.h"
#include "optimizer/label_references.h"
#include "optimizer/optimizer_utilities.h"
#include "optimizer/register_parameters.h"
#include "optimizer/tree_walk.h"
#include "reader/statement_trees.h"
#include "wcode_format.h"

void setOptimizationLevel(uint8_t level) { optLevel = level; }

bool loopHeadSeen = false;

namespace {

PassObserver passObserver = nullptr;

// An 'O' option before the procedure's ENT sets the level that its passes start from.
void applyLeadingOptions(const BasicBlock* blocks, const WcodeNode* entry) {
  if (!optionRecordsSetLevel() || !entry) return;
  for (const WcodeNode* s = blocks->first; s && s != entry; s = s->next)
    if (s->op == OP_OPTN && s->type == OPTION_OPT_LEVEL) optLevel = uint8_t(s->value1);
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

void startPass(BasicBlock* blocks) {
  if (blocks && blocks->first) messageContext.currentLine = blocks->first->line;
}

void afterPass(const char* passName, BasicBlock* blocks) {
  if (passObserver) passObserver(passName, blocks);
}

void optimizerPostPass(BasicBlock* blocks) {
  for (BasicBlock* block = blocks; block; block = block->next) {
    if (!block->first) continue;
    for (WcodeNode* s = previousExecutable(block->first); s; s = previousExecutableOrNull(s))
      countLocalUses(s);
  }
}

// The register parameters of a procedure of the register convention are stored at entry
// at every level; then the passes of the back end run, and from level 2 the locals' uses
// are counted for the frame layout. A procedure without ENT is never optimized.
BasicBlock* optimizeProcedure(BasicBlock* blocks) {
  if (!blocks) return blocks;
  entryRegisters = ProcedureRegisterState{};
  startPass(blocks);
  passStamp = 0;
  clearLabelRefs();
  const WcodeNode* entry = procedureEntry(blocks);
  applyLeadingOptions(blocks, entry);
  if (entry && entry->symbol && entry->symbol->linkage == LINKAGE_CODE_OPTLINK)
    setupRegisterParameters(blocks);
  afterPass("entry", blocks);
  loopHeadSeen = false;
  blocks = runProcedurePasses(blocks, entry != nullptr);
  if (optLevel >= 2) {
    startPass(blocks);
    optimizerPostPass(blocks);
    afterPass("postpass", blocks);
  }
  // Nodes made between procedures (by the reader) carry stamp 0.
  passStamp = 0;
  return blocks;
}
