#include "optimizer/register_candidates.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "folding/fold_support.h"
#include "model/compilation_state.h"
#include "model/symbol_entry.h"
#include "model/wcode_node.h"
#include "optimizer/local_cse.h"
#include "optimizer/optimizer_utilities.h"
#include "optimizer/parameter_placement.h"
#include "optimizer/register_parameters.h"
#include "optimizer/x87_parameter_range.h"
#include "reader/statement_trees.h"
#include "wcode_format.h"

namespace {

// One access of a variable: the node and the statement and block that hold it.
struct VariableAccess {
  WcodeNode* node;
  WcodeNode* statement;
  BasicBlock* block;
};

// The accesses of one private local. Its stores may go and its loads take a stored
// value only while complete holds: every access the procedure makes was counted, each
// one a whole-variable load or store of the same bytes as the first.
struct ProcedureVariableUse {
  SymbolEntry* variable = nullptr;
  const WcodeNode* shape = nullptr;
  std::vector<VariableAccess> loads;
  std::vector<VariableAccess> stores;
  int32_t registerLoadCount = 0;
  int32_t registerStoreCount = 0;
  bool complete = true;
};

struct CandidateScan {
  int registerPass = 0;
  std::vector<ProcedureVariableUse> uses;  // in the order the scan met the variables
  std::unordered_map<const SymbolEntry*, size_t> useIndex;
  std::unordered_set<const WcodeNode*> visited;
  // The blocks in order, and the position of the block each label of the procedure starts.
  std::vector<BasicBlock*> blocks;
  std::unordered_map<const SymbolEntry*, size_t> labelBlocks;
  // The current block's stores whose value a later load of the same bytes may take.
  std::vector<WcodeNode*> available;
};

// A local whose accesses are all in the procedure's trees: no pointer or callee reaches
// it, it is not volatile, and it is not a parameter still only in its register.
bool isTracked(const SymbolEntry* symbol) {
  return isPrivateLocal(symbol) && !isVolatile(symbol) && !registerParameterPending(symbol);
}

bool isIntegerType(uint8_t type) {
  return type == WDT_SIGNED || type == WDT_UNSIGNED || type == WDT_POINTER || type == WDT_FUNCTION_POINTER;
}

const WcodeNode* storedValue(const WcodeNode* store) { return const_cast<WcodeNode*>(store)->operand(0); }

bool isRegisterAccess(const WcodeNode* node) { return node->op == OP_LGR || node->op == OP_SGR; }

// Whether two accesses of one variable read or write the same bytes as the same type.
bool sameBytes(const WcodeNode* a, const WcodeNode* b) {
  if (a->size != b->size || a->type != b->type) return false;
  if (isRegisterAccess(a) || isRegisterAccess(b)) return true;
  return a->aux == b->aux && a->value1 == b->value1 && a->value2 == b->value2;
}

ProcedureVariableUse& useOf(CandidateScan& scan, SymbolEntry* variable) {
  auto [at, added] = scan.useIndex.try_emplace(variable, scan.uses.size());
  if (added) {
    scan.uses.emplace_back();
    scan.uses.back().variable = variable;
  }
  return scan.uses[at->second];
}

// An access that the counts can stand for: a whole-variable load, or a store that is its
// own statement, of a scalar that is not a bit-field, made by no copy of a stack entry.
bool countable(const WcodeNode* node, const WcodeNode* statement) {
  if (node->aux && node->aux != node->symbol) return false;
  if (isAggregateDataType(node->type) || node->type == WDT_SIGNED_BITFIELD || node->type == WDT_UNSIGNED_BITFIELD)
    return false;
  if (node->copyPartner) return false;
  switch (node->op) {
    case OP_LOD: case OP_LGR: return true;
    case OP_STR: case OP_SGR: return node == statement && node->operandCount == 1;
    default: return false;
  }
}

void countAccess(CandidateScan& scan, WcodeNode* node, WcodeNode* statement, BasicBlock* block) {
  ProcedureVariableUse& use = useOf(scan, node->symbol);
  if (!use.complete) return;
  if (!countable(node, statement) || (use.shape && !sameBytes(use.shape, node))) {
    use.complete = false;
    return;
  }
  if (!use.shape) use.shape = node;
  bool isStore = node->op == OP_STR || node->op == OP_SGR;
  (isStore ? use.stores : use.loads).push_back({node, statement, block});
  if (node->op == OP_LGR) ++use.registerLoadCount;
  if (node->op == OP_SGR) ++use.registerStoreCount;
}

// ---- Forwarding within a block ----------------------------------------------------------

// A node that may change the variable it names: anything but a load of its value or a
// register marker.
bool writesVariable(const WcodeNode* node) {
  return node->symbol && node->op != OP_LOD && node->op != OP_LGR && node->op != OP_KGR;
}

// The stores whose destination is the variable, or whose value loads it, are no longer
// available.
void killAvailable(CandidateScan& scan, const SymbolEntry* variable) {
  std::erase_if(scan.available, [variable](const WcodeNode* store) {
    const WcodeNode* value = storedValue(store);
    return store->symbol == variable || (value->op == OP_LOD && value->symbol == variable);
  });
}

// The variables that a node below the root may change are changed before the root's
// loads are read.
void killInnerWrites(CandidateScan& scan, WcodeNode* node, bool root) {
  for (int i = 0; i < node->operandCount; ++i) killInnerWrites(scan, node->operand(i), false);
  if (!root && writesVariable(node) && isTracked(node->symbol)) killAvailable(scan, node->symbol);
}

// A value that a load may take in place of memory: an integer constant, an address, or a
// load of a tracked variable that nothing else holds; of the store's own type and size.
bool forwardableValue(const WcodeNode* store) {
  const WcodeNode* value = storedValue(store);
  if (value->type != store->type || value->size != store->size || value->copyPartner) return false;
  switch (value->op) {
    case OP_LDC: return isIntegerType(value->type);
    case OP_LDA: return true;
    case OP_LOD: return value->useCount == 1 && isTracked(value->symbol) && !value->aux;
    default: return false;
  }
}

void noteAvailableStore(CandidateScan& scan, WcodeNode* store) {
  if (store->op != OP_STR || store->operandCount != 1 || !isTracked(store->symbol) || store->copyPartner) return;
  if (store->type == WDT_SIGNED_BITFIELD || store->type == WDT_UNSIGNED_BITFIELD) return;
  if (store->treeFlags & (TREE_LOOP_CANDIDATE | TREE_LOOP_CANDIDATE_WIDE)) return;
  if (forwardableValue(store)) scan.available.push_back(store);
}

// The load becomes a copy of the value node; it keeps its own counts, line and flags.
void copyValueInto(WcodeNode* load, const WcodeNode* value) {
  load->op = value->op;
  load->symbol = value->symbol;
  load->aux = value->aux;
  load->value1 = value->value1;
  load->value2 = value->value2;
  load->value3 = value->value3;
  load->value4 = value->value4;
  load->formatClass = value->formatClass;
  load->type = value->type;
  load->size = value->size;
}

// A load of exactly the bytes that an available store wrote takes the stored value.
void forwardStoredValue(CandidateScan& scan, WcodeNode* load) {
  if (load->useCount != 1 || load->copyPartner) return;
  for (auto it = scan.available.rbegin(); it != scan.available.rend(); ++it)
    if ((*it)->symbol == load->symbol && sameBytes(*it, load)) {
      copyValueInto(load, (*it)->operand(0));
      return;
    }
}

// Operands from the last to the first, then the node; a node shared by several trees is
// seen once.
void scanNode(CandidateScan& scan, WcodeNode* node, WcodeNode* statement, BasicBlock* block) {
  if (!scan.visited.insert(node).second) return;
  for (int i = node->operandCount - 1; i >= 0; --i) scanNode(scan, node->operand(i), statement, block);
  if (node->op == OP_LOD && isTracked(node->symbol)) forwardStoredValue(scan, node);
  if (node->op == OP_KGR || !node->symbol || !isTracked(node->symbol)) return;
  countAccess(scan, node, statement, block);
}

// ---- Loops -----------------------------------------------------------------------------

bool isLabelJump(const WcodeNode* statement) {
  return statement->op == OP_FJP || statement->op == OP_TJP || statement->op == OP_UJP;
}

// A jump to a label of this block or an earlier one: every block from the label's on to
// this one is in a loop.
void markLoop(CandidateScan& scan, const WcodeNode* jump, size_t position) {
  auto label = scan.labelBlocks.find(jump->symbol);
  if (label == scan.labelBlocks.end()) return;
  for (size_t k = label->second; k <= position; ++k) scan.blocks[k]->inLoop = 1;
}

// A register store of the value that its register holds for the variable already.
bool storesItsOwnRegister(WcodeNode* statement) {
  if (statement->op != OP_SGR || statement->operandCount != 1) return false;
  const WcodeNode* value = statement->operand(0);
  return value->op == OP_LGR && value->symbol == statement->symbol && value->value2 == statement->value2;
}

// Whether a statement of the block went.
bool scanBlock(CandidateScan& scan, BasicBlock* block, size_t position) {
  scan.available.clear();
  bool deleted = false;
  for (WcodeNode *s = block->first, *next; s; s = next) {
    next = s->next;
    if (s->op == OP_LAB && s->symbol && scan.registerPass) scan.labelBlocks.emplace(s->symbol, position);
    if (isDeclarative(s)) continue;
    if (storesItsOwnRegister(s)) {
      deleteStatement(block, s);
      deleted = true;
      continue;
    }
    killInnerWrites(scan, s, true);
    scanNode(scan, s, s, block);
    if (writesVariable(s) && isTracked(s->symbol)) killAvailable(scan, s->symbol);
    noteAvailableStore(scan, s);
    if (scan.registerPass && isLabelJump(s)) markLoop(scan, s, position);
  }
  return deleted;
}

// ---- Stores nothing needs, and a constant stored once ------------------------------------

// The loads of a local stored once take the constant or address it was stored with: a
// load before the store reads no value the program defines, and every other load reads
// that one.
void forwardOnlyStore(ProcedureVariableUse& use) {
  if (use.loads.empty() || use.stores.size() != 1 || use.variable->storageClass != STORAGE_AUTOMATIC) return;
  const WcodeNode* store = use.stores.front().node;
  if (store->op != OP_STR || !forwardableValue(store) || storedValue(store)->op == OP_LOD) return;
  for (const VariableAccess& load : use.loads)
    if (load.node->op == OP_LOD) copyValueInto(load.node, storedValue(store));
}

// Whether the stores of the variable write nothing that is read from memory: no load at
// all, or (for a variable stored more than once or a parameter) every load from the
// register that holds it while some store still writes memory.
bool storesUnread(const ProcedureVariableUse& use) {
  if (use.loads.empty()) return true;
  bool severalOrParameter = use.stores.size() > 1 || use.variable->storageClass == STORAGE_PARAMETER;
  return severalOrParameter && int32_t(use.stores.size()) > use.registerStoreCount &&
         use.registerLoadCount == int32_t(use.loads.size());
}

// A store that nothing reads goes; its value stays as a POP when evaluating it does
// something.
void dropStore(const VariableAccess& access) {
  WcodeNode* store = access.node;
  if (store->op != OP_STR || (store->treeFlags & (TREE_LOOP_CANDIDATE | TREE_LOOP_CANDIDATE_WIDE | TREE_STORE_ANCHOR)))
    return;
  const WcodeNode* value = storedValue(store);
  if (!hasSideEffects(value)) {
    deleteStatement(access.block, store);
    return;
  }
  store->op = OP_POP;
  store->symbol = nullptr;
  store->aux = nullptr;
  store->type = value->type;
  store->size = value->size;
  store->value1 = store->value2 = store->value3 = 0;
}

void eliminateStores(CandidateScan& scan) {
  // The loads are rewritten before any store goes, so that no release frees a node that
  // a later rewrite would touch.
  for (ProcedureVariableUse& use : scan.uses)
    if (use.complete) forwardOnlyStore(use);
  for (ProcedureVariableUse& use : scan.uses)
    if (use.complete && storesUnread(use))
      for (const VariableAccess& store : use.stores) dropStore(store);
}

}  // namespace

void assignRegisterCandidates(BasicBlock* blocks, int registerPass) {
  CandidateScan scan;
  scan.registerPass = registerPass;
  for (BasicBlock* block = blocks; block; block = block->next) {
    if (registerPass) block->inLoop = 0;
    scan.blocks.push_back(block);
  }
  for (size_t k = 0; k < scan.blocks.size(); ++k) {
    BasicBlock* block = scan.blocks[k];
    if (scanBlock(scan, block, k) && !block->commonSubexpressionSkip && block->first) {
      ++passStamp;
      localCse(block->first);
    }
  }
  eliminateStores(scan);
  // The general and the x87 register parameters are placed; any other still only in its
  // register is stored at entry.
  if (registerPass) {
    placeRegisterParameters(scan.blocks);
    placeX87Parameters(scan.blocks);
    spillPendingRegisterParameters(blocks);
  }
}
