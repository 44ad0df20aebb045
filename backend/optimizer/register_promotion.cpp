#include "optimizer/register_promotion.h"

#include <unordered_map>

#include "model/symbol_entry.h"
#include "model/wcode_node.h"
#include "optimizer/label_references.h"
#include "optimizer/optimizer_utilities.h"
#include "optimizer/register_parameters.h"
#include "optimizer/tree_walk.h"
#include "wcode_format.h"

namespace {

// The references of each label when the second walk began (the first walk's clean-up left
// them exact): the walk itself has counted only the jumps of the blocks before the one it
// is in.
std::unordered_map<const SymbolEntry*, int32_t> referencesAtStart;

// The general register codes EAX to ESI, in the order they are tried; EDI and ESI have no
// byte form.
constexpr int32_t firstGeneralRegister = REG_EAX, lastGeneralRegister = REG_ESI, lastByteRegister = REG_EDX;

bool isRegisterScalar(uint8_t type) { return type == WDT_POINTER || type == WDT_SIGNED || type == WDT_UNSIGNED; }

// A plain store of the whole temporary that the load reads.
bool storesTemporary(const WcodeNode* store, const WcodeNode* load) {
  return store && store->op == OP_STR && store->symbol == load->symbol && store->aux == load->aux &&
         store->value1 == 0 && store->value1 == load->value1 && store->value2 == load->value2 &&
         store->size == load->size && store->operandCount == 1 &&
         !(store->treeFlags & (TREE_LOOP_CANDIDATE | TREE_LOOP_CANDIDATE_WIDE));
}

WcodeNode* lastExecutable(BasicBlock* block) { return block->first ? previousExecutable(block->first) : nullptr; }

// The block before q that ends with the jump to the label, searched back to the first block.
BasicBlock* jumpingBlock(BasicBlock* q, const SymbolEntry* label) {
  for (BasicBlock* b = q; b != walkState.firstBlock;) {
    b = b->prev;
    const WcodeNode* last = lastExecutable(b);
    if (last && last->op == OP_UJP && last->symbol == label) return b;
  }
  return nullptr;
}

BlockRegisterSlot* freeGeneralSlot(BasicBlock* block) {
  for (BlockRegisterSlot& slot : block->generalRegisters)
    if (!slot.variable && slot.registerCode == 0) return &slot;
  return nullptr;
}

// The lowest general register for a value of size bytes that none of the blocks binds, 0
// when there is none or one of them has no free slot.
int32_t freeRegister(BasicBlock* const (&blocks)[3], int32_t size) {
  uint16_t used = 0;
  for (BasicBlock* b : blocks) {
    if (!freeGeneralSlot(b)) return 0;
    used |= b->registerUseMask;
  }
  int32_t last = size == 1 ? lastByteRegister : lastGeneralRegister;
  for (int32_t r = firstGeneralRegister; r <= last; ++r)
    if (!(used & registerMaskBit(r))) return r;
  return 0;
}

void bindRegister(BasicBlock* block, VirtualRegister* value, SymbolEntry* variable, int32_t registerCode) {
  BlockRegisterSlot* slot = freeGeneralSlot(block);
  *slot = {value, variable, registerCode};
  block->registerCount += 1;
  block->registerUseMask |= registerMaskBit(registerCode);
}

void storeToRegister(WcodeNode* store, int32_t registerCode) {
  store->op = OP_SGR;
  store->value2 = store->value3 = registerCode;
}

}  // namespace

void rememberLabelReferences() {
  referencesAtStart.clear();
  forEachLabelRef([](const LabelRef& entry, void*) { referencesAtStart[entry.label] = entry.references; }, nullptr);
}

bool promoteKilledTemporary(WcodeNode* load) {
  if (!walkState.optimize || walkState.pass != 1 || load->op != OP_LOD || !load->symbol ||
      !(load->symbol->symbolFlags & SYM_TEMPORARY))
    return false;
  BasicBlock* current = walkState.block;
  BasicBlock* q = current->prev;
  WcodeNode* label = current->first;
  if (current == walkState.firstBlock || !q || q->next != current || !label || label->op != OP_LAB) return false;
  WcodeNode* fallingStore = lastExecutable(q);
  if (!storesTemporary(fallingStore, load) || !isRegisterScalar(fallingStore->type)) return false;
  // The label is reached by one jump and by q falling in, and by nothing else: not by a
  // jump that the walk has not met yet either.
  int32_t references = 0, selfJumps = 0;
  if (!labelRefCounts(label->symbol, &references, &selfJumps) || references != 2 || selfJumps != 0) return false;
  auto before = referencesAtStart.find(label->symbol);
  if (before == referencesAtStart.end() || before->second != 2) return false;
  BasicBlock* r = q == walkState.firstBlock ? nullptr : jumpingBlock(q, label->symbol);
  if (!r) return false;
  WcodeNode* jump = lastExecutable(r);
  WcodeNode* jumpingStore = previousExecutableOrNull(jump);
  if (!storesTemporary(jumpingStore, load)) return false;
  BasicBlock* const blocks[3] = {current, q, r};
  int32_t registerCode = freeRegister(blocks, load->size);
  if (!registerCode) return false;
  VirtualRegister* value = registerParameterHooks.newRegisterVariable
                               ? registerParameterHooks.newRegisterVariable(registerCode, uint32_t(load->size))
                               : nullptr;
  storeToRegister(fallingStore, registerCode);
  storeToRegister(jumpingStore, registerCode);
  load->op = OP_LGR;
  load->value2 = registerCode;
  insertRegisterMarker(load, label, current, 1, false, registerCode);
  insertRegisterMarker(load, fallingStore, q, 0, false, registerCode);
  WcodeNode* anchor = jumpingStore->next == jump ? jump : jumpingStore;
  if (anchor == jump && jump->next && jump->next->op == OP_KGR) anchor = jump->next;
  insertRegisterMarker(load, anchor, r, 0, false, registerCode);
  for (BasicBlock* b : blocks) bindRegister(b, value, load->symbol, registerCode);
  return true;
}
