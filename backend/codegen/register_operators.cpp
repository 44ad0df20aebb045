#include "codegen/register_operators.h"

#include <utility>

#include "base/messages.h"
#include "codegen/float_codegen.h"
#include "codegen/generic_generators.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/operand_descriptors.h"
#include "codegen/virtual_registers.h"
#include "model/compilation_state.h"
#include "model/operator_table.h"
#include "model/symbol_entry.h"
#include "model/wcode_node.h"
#include "wcode_format.h"

namespace {

// A REGASGP made for KGR statements carries this mark, so that the next KGR adds to it.
constexpr uint16_t KEPT_REGISTERS_MARK = NODE_OPTIMIZER;
// The general registers one REGASGP names.
constexpr int keptGeneralRegisterCount = 6;
// The uses a loop register's LGR gains so that no reader changes the register in place:
// two, since an operation whose two operands hold one register with two uses left takes
// them for one value read twice.
constexpr int32_t keptRegisterUses = 2;
// The internal line of the report of an SGR value of a type no register holds.
constexpr uint16_t LINE_SGR_TYPE = 1588;

bool isX87Register(int32_t registerCode) { return registerCode >= REG_ST0; }

// The slot of the block being generated that binds the register (or, with orFree, the
// first free one).
BlockRegisterSlot* currentSlot(int32_t registerCode, bool orFree) {
  return currentBlock ? blockRegisterSlot(currentBlock, registerCode, orFree) : nullptr;
}

// The value types an SGR stores from a general register.
bool isGeneralValueType(uint8_t type) {
  switch (type) {
    case WDT_ADDRESS_CONSTANT: case WDT_FUNCTION_POINTER: case WDT_POINTER: case WDT_SIGNED: case WDT_UNSIGNED:
    case WDT_SIGNED_BITFIELD: case WDT_UNSIGNED_BITFIELD: case WDT_NULL_POINTER: case WDT_FAR_POINTER:
      return true;
    default: return false;
  }
}

// The register of the SGR's value: its result, or the result of generating it now.
VirtualRegister* storedRegister(const WcodeNode* sgr, WcodeNode* value) {
  if (VirtualRegister* reg = resultRegister(value)) return reg;
  if (value->type != WDT_FLOATING && !isGeneralValueType(value->type)) {
    reportMessage(MOD_QYOPT, msg::KJT4005, LINE_SGR_TYPE, sgr->line);
    backEndExit(16);
  }
  return generateSubtree(value);
}

// A KGR of a run that began before it: its run's first KGR generated it.
bool continuesRun(const WcodeNode* kgr) {
  return kgr->prev && kgr->prev->next == kgr && kgr->prev->op == OP_KGR;
}

bool keepsX87Registers(const WcodeNode* kgr) {
  return isX87Register(kgr->value2) || (kgr->symbol && kgr->symbol->dataType == WDT_FLOATING);
}

// The statement before the KGR, when it is in the same block.
const WcodeNode* statementBefore(const WcodeNode* kgr) {
  return kgr->prev && kgr->prev->next == kgr ? kgr->prev : nullptr;
}

// The last jump instruction of the current piece; null when it has none.
InstructionNode* lastJumpInstruction() {
  for (InstructionNode* n = instructionListTail; n; n = n->prev)
    if (instructionTable[n->opcode].kindFlags & KIND_JUMP) return n;
  return nullptr;
}

InstructionNode* appendJoin(uint8_t opcode) {
  return appendRegisterInstruction(opcode, KIND1_NONE, FirstOperand(), nullptr, nullptr, 0);
}

// Whether nothing that computes follows the KGR in its block: only markers, declarative
// statements and stores that store nothing (a register kept alive past a jump).
bool endsItsBlock(const WcodeNode* kgr) {
  for (const WcodeNode* s = kgr->next; s; s = s->next)
    if (s->op != OP_KGR && !(operatorTable[s->op].flags & OPF_DECLARATIVE) &&
        !(s->op == OP_STR && (s->treeFlags & TREE_DISCARDED_VALUE)))
      return false;
  return true;
}

// The x87 registers the block holds variables in, at the run's first x87 KGR: operands
// of a REGASFP appended here and of one before the jump that ends the statement before.
// A marker that counts as a use keeps the values on the stack past the block's end, for
// the block after it: only where it still ends its block (the walks may have taken the
// jump or the block end it stood at away), since a value kept where no block takes it
// over would stay behind on the register stack.
void keepX87Registers(WcodeNode* first) {
  if (!currentBlock) return;
  InstructionNode* beforeJump = nullptr;
  const WcodeNode* before = statementBefore(first);
  if (before && (operatorTable[before->op].flags & OPF_JUMP))
    if (InstructionNode* jump = lastJumpInstruction())
      beforeJump = insertInstruction(jump->prev, OPC_REGASFP, 0, KIND1_NONE, FirstOperand(), 0, nullptr, nullptr, 0);
  InstructionNode* join = appendJoin(OPC_REGASFP);
  bool countsAsUse = first->value3 == 1 && endsItsBlock(first);
  int operand = 0, joined = 0;
  for (BlockRegisterSlot& slot : currentBlock->floatRegisters) {
    if (!slot.variable) {
      slot.value = nullptr;
      slot.registerCode = 0;
      continue;
    }
    int32_t bit = slot.registerCode - REG_ST0;
    bool ends = bit >= 0 && bit < 32 && (uint32_t(first->value1) & (1u << bit));
    if (ends) slot.variable = nullptr;
    VirtualRegister* reg = slot.value;
    if (!reg) continue;
    // A variable that ends here keeps no use past the marker, and after a jump only the
    // layout before the jump names it: the register stack drops it on both paths.
    if (countsAsUse && !ends) ++reg->useCount;
    noteRegisterNamed(reg);
    if (beforeJump) setWrittenImplicitOperand(beforeJump, operand++, reg);
    if (!ends || !beforeJump) setWrittenImplicitOperand(join, joined++, reg);
    setNodeResult(first, reg);
  }
}

// The implicit slot of the marked REGASGP where the register goes: the next free one;
// -1 when the REGASGP names it already; implicitSlotCount when it cannot take it (it
// names another value required in the same register, or it is full).
int keptRegisterSlot(const InstructionNode* join, const VirtualRegister* reg, int32_t registerCode) {
  const ImplicitOperands* implicit = join->implicitOperands;
  for (int i = 0; i < keptGeneralRegisterCount; ++i) {
    const VirtualRegister* held = implicit ? implicit->slots[i] : nullptr;
    if (!held) return i;
    if (held == reg) return -1;
    if (held->requiredRegister == registerCode) return implicitSlotCount;
  }
  return implicitSlotCount;
}

InstructionNode* newKeptRegistersJoin() {
  InstructionNode* join = appendJoin(OPC_REGASGP);
  join->nodeFlags |= KEPT_REGISTERS_MARK;
  return join;
}

// The general register of one KGR: an operand of the marked REGASGP that ends the list,
// or of a new one.
void keepGeneralRegister(WcodeNode* kgr) {
  BlockRegisterSlot* slot = currentSlot(kgr->value2, false);
  VirtualRegister* reg = slot ? slot->value : nullptr;
  if (!reg) return;
  InstructionNode* join = instructionListTail;
  if (!join || join->opcode != OPC_REGASGP || !(join->nodeFlags & KEPT_REGISTERS_MARK)) join = newKeptRegistersJoin();
  int operand = keptRegisterSlot(join, reg, kgr->value2);
  if (operand < 0) return;
  if (operand == implicitSlotCount) {
    join = newKeptRegistersJoin();
    operand = 0;
  }
  setWrittenImplicitOperand(join, operand, reg);
  --kgr->useCount;
  kgr->symbol = nullptr;
  setNodeResult(kgr, reg);
}

}  // namespace

void appendLoopMarker(const WcodeNode* store) {
  if (!marksLoops() || !(store->treeFlags & (TREE_LOOP_CANDIDATE | TREE_LOOP_CANDIDATE_WIDE))) return;
  uint32_t word = uint32_t(store->value3);
  InstructionNode* marker = appendRegisterInstruction(OPC_REGLOOP, KIND1_IMMEDIATE, FirstOperand(int32_t(word >> 16)),
                                                      nullptr, nullptr, store->treeFlags & TREE_LOOP_CANDIDATE ? 1 : 0);
  marker->thirdOperand = store->op == OP_SGR ? 0 : int32_t(word & 0xFFFF);
}

VirtualRegister* newRegisterVariable(int32_t registerCode, uint32_t size) {
  uint8_t registerClass = isX87Register(registerCode) ? RC_X87 : registerClassBySize(size);
  if (registerClass == RC_NONE) registerClass = RC_DWORD;
  return bindToRegister(newGlobalVirtualRegister(registerClass), uint8_t(registerCode));
}

void* genLgr(WcodeNode* node) {
  bool floating = node->type == WDT_FLOATING;
  int32_t registerCode = node->value2;
  if (floating != isX87Register(registerCode)) return nullptr;
  BlockRegisterSlot* slot = currentSlot(registerCode, false);
  if (!slot || !slot->value) return nullptr;
  if (floating && (node->treeFlags & TREE_LAST_REGISTER_USE)) slot->variable = nullptr;
  if (node->treeFlags & TREE_KEEPS_REGISTER) {
    node->treeFlags &= uint16_t(~TREE_KEEPS_REGISTER);
    node->useCount += keptRegisterUses;
    node->refCount += keptRegisterUses;
  }
  setNodeResult(node, slot->value);
  return slot->value;
}

void* genSgr(WcodeNode* node) {
  appendLoopMarker(node);
  WcodeNode* value = node->operand(0);
  VirtualRegister* reg = storedRegister(node, value);
  if (node->value1 == 0) --value->useCount;
  reg = bindToRegister(makeVirtualRegisterGlobal(reg), uint8_t(node->value2));
  if (BlockRegisterSlot* slot = currentSlot(node->value2, true)) {
    slot->value = reg;
    slot->variable = node->symbol;
    slot->registerCode = node->value2;
  }
  --node->useCount;
  setNodeResult(node, reg);
  return reg;
}

void* genKgr(WcodeNode* node) {
  if (continuesRun(node)) return node->result;
  bool x87Kept = false;
  for (WcodeNode* kgr = node; kgr && kgr->op == OP_KGR; kgr = kgr->next) {
    if (!keepsX87Registers(kgr)) {
      keepGeneralRegister(kgr);
      continue;
    }
    if (!x87Kept) keepX87Registers(kgr);
    x87Kept = true;
    --kgr->useCount;
    kgr->symbol = nullptr;
  }
  return node->result;
}

void registerRegisterOperatorGenerators() {
  const std::pair<uint8_t, CodegenHandler> generators[] = {{OP_LGR, genLgr}, {OP_SGR, genSgr}, {OP_KGR, genKgr}};
  for (const auto& [op, generator] : generators) {
    registerCodegenHandler(op, generator);
    registerFloatCodegenHandler(op, generator);
  }
}
