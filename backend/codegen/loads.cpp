/*
 * Turns nodes that read memory, load a constant or form an address into a MOV, LEA or ADD whose
 * target register becomes the node's result. A generator first builds an operand descriptor,
 * either straight from the node's symbol or through the describing functions, which may generate
 * the subtrees first. It then appends its instruction, drops the references the descriptor held
 * and stores the register in the node. If the value already sits in a register, no instruction is
 * added. Registers that copy a variable or hold a static address may also record this for later
 * passes, depending on currentProcedure. Registration must precede any dispatch through the
 * handler table.
 */
#include "codegen/loads.h"

#include "codegen/emitters.h"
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

// The words of a leaf: the constant, and the offset within the symbol.
int32_t constantWord(const WcodeNode* node) { return node->value1; }
int32_t offsetWord(const WcodeNode* node) { return node->value2; }
// The symbol as read, before a member was taken to its containing symbol.
SymbolEntry* symbolAsRead(const WcodeNode* node) { return static_cast<SymbolEntry*>(node->aux); }

VirtualRegister* newResultRegister(const WcodeNode* node) {
  return newVirtualRegister(registerClassBySize(uint32_t(node->size)));
}

// A variable of the outermost levels or of the current procedure: its value in a
// register is a copy later passes may recognise.
bool memoryCopyVisible(const SymbolEntry* symbol) {
  // In a procedure at level 3, variables of levels 0, 1 and 3 qualify and one of level 2 does not.
  // With no current procedure only levels 0 and 1 do.
  uint8_t level = symbol->nestingLevel;
  return level <= 1 || (currentProcedure && level == currentProcedure->nestingLevel);
}

// The flags are added to those the register has. VR_MEMORY_VALUE alone means the content of the
// place, together with VR_MEMORY_ADDRESS its address.
void recordMemoryCopy(VirtualRegister* value, SymbolEntry* symbol, int32_t offset, uint16_t flags) {
  value->memorySymbol = symbol;
  value->memoryOffset = offset;
  value->registerFlags |= flags;
}

// The offset word is added to the symbol's own place: a local at -8 read with offset word 2 gives
// displacement -6 from the frame register.
OperandDescriptor variableOperand(WcodeNode* node) { return variableMemory(node->symbol, offsetWord(node)); }

void* finishValue(WcodeNode* node, VirtualRegister* result) {
  setNodeResult(node, result);
  return result;
}

// A value a describing operation already holds in a register: the node's result unless
// it has one (a result already stored keeps its sequence stamp).
void* keepValue(WcodeNode* node, VirtualRegister* value) {
  if (!resultRegister(node)) setNodeResult(node, value);
  return value;
}

// LEA of the descriptor's address into a new dword register, the held subtrees dropped.
VirtualRegister* loadEffectiveAddress(OperandDescriptor& d) {
  VirtualRegister* result = newVirtualRegister(0);
  appendDescribedInstruction(OPC_LEA, 0, result, d);
  // The references go only after the LEA is appended, because it still names the registers they
  // hold.
  releaseHeldReferences(&d);
  return result;
}

// A register without a tree has no other node waiting for its value, so it counts as being at its
// last use.
bool lastUse(const WcodeNode* tree) { return !tree || tree->refCount == 1; }

// Tells whether a sum may overwrite the base. A fixed register or one for an enclosing frame must
// keep its value, and so must one whose tree is used again.
bool accumulatingBase(const OperandDescriptor& d) {
  return !(d.baseRegister->registerFlags & (VR_FIXED | VR_ENCLOSING_FRAME)) &&
         lastUse(d.baseTree);
}

}  // namespace

void* genLod(WcodeNode* node) {
  OperandDescriptor d = variableOperand(node);
  VirtualRegister* result = newResultRegister(node);
  setNodeResult(node, result);
  appendDescribedInstruction(OPC_MOV, 0, result, d);
  if (!(node->treeFlags & TREE_NO_MEMORY_COPY) && memoryCopyVisible(node->symbol))
    recordMemoryCopy(result, symbolAsRead(node), offsetWord(node), VR_MEMORY_VALUE);
  return result;
}

void* genInd(WcodeNode* node) {
  OperandDescriptor d{};
  // The node itself is described, not its operand, so a value it already has is found here.
  // Otherwise the pointer is generated first: a 2-byte *p becomes a load of p and then a word MOV
  // through it.
  describeOperand(node, &d);
  if (d.operandKind == OPK_REGISTER) return keepValue(node, d.baseRegister);
  VirtualRegister* result = newResultRegister(node);
  appendDescribedInstruction(OPC_MOV, 0, result, d);
  releaseHeldReferences(&d);
  return finishValue(node, result);
}

void* genLda(WcodeNode* node) {
  OperandDescriptor d = variableOperand(node);
  VirtualRegister* result = newVirtualRegister(0);
  setNodeResult(node, result);
  // An operand that needs no register has an address fixed at link time, so it can be an
  // immediate. Only the kind changes; symbol and offset stay, and offset word 4 gives the symbol's
  // address plus 4.
  if (kindFlagsOf(d.operandKind) & OKF_NO_REGISTER) {
    d.operandKind = OPK_SYMBOL_ADDRESS;
    appendDescribedInstruction(OPC_MOV, 0, result, d);
    if (memoryCopyVisible(node->symbol))
      recordMemoryCopy(result, node->symbol, offsetWord(node),
                       VR_MEMORY_VALUE | VR_MEMORY_ADDRESS);
  } else {
    // An address relative to a register must be computed, as for an automatic at -12 from the
    // frame register, and is not recorded.
    appendDescribedInstruction(OPC_LEA, 0, result, d);
  }
  return result;
}

void* genLdc(WcodeNode* node) {
  VirtualRegister* result = newResultRegister(node);
  setNodeResult(node, result);
  OperandDescriptor d{};
  d.operandKind = OPK_IMMEDIATE;
  d.operandOffset = constantWord(node);
  appendDescribedInstruction(OPC_MOV, 0, result, d);
  return result;
}

void* genLodl(WcodeNode* node) {
  VirtualRegister* result = newVirtualRegister(0);
  setNodeResult(node, result);
  // The offset stays 0: the node's offset word plays no part here.
  OperandDescriptor d{};
  d.operandKind = OPK_SYMBOL_ADDRESS;
  d.operandSymbol = node->symbol;
  appendDescribedInstruction(OPC_LEA, 0, result, d);
  return result;
}

void* genIxa(WcodeNode* node) {
  OperandDescriptor d{};
  // Operand 0 is the index and the constant word the element size. Size 4 fits into the LEA as a
  // scale; size 12 does not, so the index is multiplied beforehand.
  describeIndexed(node, node->operand(0), constantWord(node), &d);
  return finishValue(node, loadEffectiveAddress(d));
}

void* genAdda(WcodeNode* node) {
  OperandDescriptor d{};
  describeAddress(node, &d);
  // The address is a bare register with nothing to add, so that register is the result.
  if (d.operandKind == OPK_BASE) {
    releaseHeldReferences(&d);
    return keepValue(node, d.baseRegister);
  }
  VirtualRegister* result = nullptr;
  // For p + i with p at its last use, i is added into p and no new register is needed.
  if (d.operandKind == OPK_BASE_INDEX && accumulatingBase(d)) {
    appendDescribedInstruction(OPC_ADD, 0, d.baseRegister, registerDescriptor(d.indexRegister));
    result = d.baseRegister;
  } else if (d.operandKind == OPK_BASE_INDEX && d.operandScale == 1 && lastUse(d.indexTree) &&
             !(d.baseRegister->registerFlags & (VR_FIXED | VR_ENCLOSING_FRAME))) {
    // Addition works either way round: if p is used again but i is not, the sum goes into i and p
    // survives.
    appendDescribedInstruction(OPC_ADD, 0, d.indexRegister, registerDescriptor(d.baseRegister));
    result = d.indexRegister;
  } else {
    // LEA leaves both inputs intact and also takes the displacements and scales that a plain ADD
    // cannot.
    result = newVirtualRegister(0);
    appendDescribedInstruction(OPC_LEA, 0, result, d);
  }
  // This must follow the tests above, which read the reference counts.
  releaseHeldReferences(&d);
  return finishValue(node, result);
}

void registerLoadGenerators() {
  registerCodegenHandler(OP_LOD, genLod);
  registerCodegenHandler(OP_IND, genInd);
  registerCodegenHandler(OP_LCA, genLda);
  registerCodegenHandler(OP_LDA, genLda);
  registerCodegenHandler(OP_LDC, genLdc);
  registerCodegenHandler(OP_LODL, genLodl);
  registerCodegenHandler(OP_IXA, genIxa);
  registerCodegenHandler(OP_ADDA, genAdda);
}
