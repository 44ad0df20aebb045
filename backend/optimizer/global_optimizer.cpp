#include "optimizer/global_optimizer.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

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

// The loads of one register variable in one block, in statement order.
struct RegisterLoad {
  WcodeNode* load;                    // an LGR
  int storesBefore;                   // register stores from the block's end down to it
  std::vector<WcodeNode*> holders;    // the nodes that hold it as an operand
  std::vector<WcodeNode*> statements; // the statements that contain it, in statement order
};
struct RegisterVariable {
  SymbolEntry* variable;
  std::vector<RegisterLoad> loads;    // in statement order once collected
};

// What the post-pass collects in the block it works on.
struct RegisterUses {
  std::vector<RegisterVariable> variables;
  // Where each load's entry is: its variable's and its own index.
  std::unordered_map<const WcodeNode*, std::pair<size_t, size_t>> entries;
  int registerStoresMet = 0;
};

RegisterLoad& loadEntry(RegisterUses& uses, WcodeNode* load) {
  auto variable = std::find_if(uses.variables.begin(), uses.variables.end(),
                               [&](const RegisterVariable& v) { return v.variable == load->symbol; });
  if (variable == uses.variables.end()) {
    uses.variables.push_back({load->symbol, {}});
    variable = uses.variables.end() - 1;
  }
  auto [at, added] = uses.entries.try_emplace(load, size_t(variable - uses.variables.begin()), variable->loads.size());
  if (!added) return uses.variables[at->second.first].loads[at->second.second];
  variable->loads.push_back({load, uses.registerStoresMet, {}, {}});
  return variable->loads.back();
}

void collectRegisterUses(WcodeNode* node, WcodeNode* parent, WcodeNode* statement, RegisterUses* uses) {
  if (node->symbol && node->symbol->storageClass == STORAGE_AUTOMATIC && usesHome(node))
    ++node->symbol->useCount;
  if (uses && node->op == OP_LGR && node->symbol) {
    RegisterLoad& entry = loadEntry(*uses, node);
    if (parent) entry.holders.push_back(parent);
    if (entry.statements.empty() || entry.statements.back() != statement) entry.statements.push_back(statement);
  }
  for (int i = 0; i < node->operandCount; ++i)
    if (WcodeNode* operand = node->operand(i)) collectRegisterUses(operand, node, statement, uses);
}

// A later load of a floating register variable reads what the earlier one read when no
// register store stands between them: its holders take the earlier node, which holds
// the register's value once for both.
void mergeFloatingLoads(RegisterVariable& variable) {
  std::vector<RegisterLoad>& loads = variable.loads;
  if (loads.empty() || loads.front().load->type != WDT_FLOATING) return;
  size_t kept = 0;
  for (size_t i = 1; i < loads.size(); ++i) {
    RegisterLoad& earlier = loads[kept];
    RegisterLoad& later = loads[i];
    if (later.storesBefore != earlier.storesBefore || later.load->value2 != earlier.load->value2) {
      if (++kept != i) loads[kept] = std::move(later);
      continue;
    }
    for (WcodeNode* holder : later.holders)
      for (int k = 0; k < holder->operandCount; ++k)
        if (holder->operand(k) == later.load) holder->operands()[k] = earlier.load;
    earlier.load->useCount += later.load->useCount;
    earlier.load->refCount = earlier.load->useCount;
    // The shared load is the register's last use when the later one was.
    earlier.load->treeFlags |= later.load->treeFlags & TREE_LAST_REGISTER_USE;
    later.load->useCount = later.load->refCount = 1;
    releaseTree(later.load, false);
    earlier.holders.insert(earlier.holders.end(), later.holders.begin(), later.holders.end());
    earlier.statements.insert(earlier.statements.end(), later.statements.begin(), later.statements.end());
  }
  loads.resize(kept + 1);
}

bool isJump(const WcodeNode* s) { return s->op == OP_FJP || s->op == OP_TJP || s->op == OP_UJP; }

bool isGeneralRegisterType(uint8_t type) {
  return type == WDT_FUNCTION_POINTER || type == WDT_POINTER || type == WDT_SIGNED || type == WDT_UNSIGNED;
}

// After a jump that reads a register variable, a store of the variable from the same load
// that stores nothing: code generation only evaluates its value, the load, which already
// has its register, so the register's value stays alive on the path that falls through.
void keepRegisterAliveAfter(BasicBlock* block, WcodeNode* jump, WcodeNode* load) {
  WcodeNode* keepAlive = allocTreeNode(standardOperandSlots);
  *keepAlive = *load;
  keepAlive->next = keepAlive->prev = nullptr;
  keepAlive->copyPartner = nullptr;
  keepAlive->result = nullptr;
  keepAlive->op = OP_STR;
  keepAlive->modifier = 0;
  keepAlive->value1 = keepAlive->value2 = keepAlive->value3 = 0;
  keepAlive->operandSlots = standardOperandSlots;
  keepAlive->operandCount = 1;
  keepAlive->operands()[0] = load;
  keepAlive->operands()[1] = nullptr;
  keepAlive->height = 2;
  keepAlive->useCount = keepAlive->refCount = 1;
  keepAlive->treeFlags = TREE_DISCARDED_VALUE | TREE_STORE_ANCHOR;
  keepAlive->stamp = passStamp;
  ++load->useCount;
  ++load->refCount;
  WcodeNode* after = jump;
  while (after->next && after->next->op == OP_KGR) after = after->next;
  insertStatementAfter(block, keepAlive, after);
}

void keepRegistersAlive(BasicBlock* block, RegisterVariable& variable) {
  // The last jump that reads a floating variable ends its register.
  const WcodeNode* lastJump = nullptr;
  if (!variable.loads.empty() && !isGeneralRegisterType(variable.loads.front().load->type))
    lastJump = variable.loads.back().statements.back();
  for (RegisterLoad& entry : variable.loads)
    for (WcodeNode* s : entry.statements)
      if (isJump(s) && s != lastJump) keepRegisterAliveAfter(block, s, entry.load);
}

void optimizeRegisterUses(BasicBlock* block) {
  RegisterUses uses;
  for (WcodeNode* s = previousExecutable(block->first); s; s = previousExecutableOrNull(s)) {
    // A load in a register store reads the register before the store writes it.
    if (s->op == OP_SGR) ++uses.registerStoresMet;
    collectRegisterUses(s, nullptr, s, &uses);
  }
  for (RegisterVariable& variable : uses.variables) {
    std::reverse(variable.loads.begin(), variable.loads.end());
    for (RegisterLoad& entry : variable.loads) std::reverse(entry.statements.begin(), entry.statements.end());
    mergeFloatingLoads(variable);
    keepRegistersAlive(block, variable);
  }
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
    if (block->registerCount == 0) {
      for (WcodeNode* s = previousExecutable(block->first); s; s = previousExecutableOrNull(s))
        collectRegisterUses(s, nullptr, s, nullptr);
      continue;
    }
    optimizeRegisterUses(block);
  }
}

// The register parameters of a procedure of the register convention are bound to their
// registers (below level 3 also stored at entry); then the passes of the back end run,
// every parameter still only in its register is stored at entry, and from level 2 the
// locals' uses are counted for the frame layout. A procedure without ENT is never optimized.
BasicBlock* optimizeProcedure(BasicBlock* blocks) {
  if (!blocks) return blocks;
  entryRegisters = ProcedureRegisterState{};
  startPass(blocks);
  passStamp = 0;
  clearLabelRefs();
  const WcodeNode* entry = procedureEntry(blocks);
  SymbolEntry* procedure = entry ? entry->symbol : nullptr;
  applyLeadingOptions(blocks, entry);
  if (entry && entry->symbol && entry->symbol->linkage == LINKAGE_CODE_OPTLINK)
    setupRegisterParameters(blocks);
  afterPass("entry", blocks);
  loopHeadSeen = false;
  blocks = runProcedurePasses(blocks, entry != nullptr);
  // A register parameter that no pass placed (an 'O' option may have lowered the level
  // after the set-up left it in its register) is stored at entry.
  spillPendingRegisterParameters(blocks);
  // Locals that wait in the frame's buckets for their use counts are counted even when an
  // 'O' option lowered the level below 2 in the procedure.
  if (optLevel >= 2 || (procedure && procedure->framePacking)) {
    startPass(blocks);
    optimizerPostPass(blocks);
    afterPass("postpass", blocks);
  }
  // Nodes made between procedures (by the reader) carry stamp 0.
  passStamp = 0;
  return blocks;
}
