/*
 * Turns expression tree nodes into x86 operands: a register, an immediate, or memory built from
 * base, scaled index, symbol and displacement. describeOperand gives a node's value and
 * describeAddress the memory at the address it computes; both reuse a register already recorded on
 * the node and fall back on generateSubtree, which runs the operator's handler. Reference counts
 * decide whether a register may be changed in place or must be copied. A subtree whose register
 * ends up in a descriptor stays held there, so callers append the instruction that uses the
 * descriptor first and call releaseHeldReferences afterwards.
 */
#include "codegen/operand_descriptors.h"

#include <unordered_map>
#include <vector>

#include "base/messages.h"
#include "codegen/emitters.h"
#include "codegen/float_codegen.h"
#include "codegen/generic_generators.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/virtual_registers.h"
#include "model/compilation_state.h"
#include "model/operator_table.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "wcode_format.h"

// Hook that yields the register holding an enclosing procedure's frame. While it is null,
// operandKindOfSymbol addresses automatic variables and parameters through frameRegisterNode.
VirtualRegister* (*enclosingFrameRegister)(SymbolEntry* procedure) = nullptr;

namespace {
// The code symbols that are addresses rather than memory.
constexpr uint8_t codeStorageClasses[] = {9, 10, 11, 92};
// The vector INTO raises: a failed check raises it unconditionally.
constexpr int32_t overflowTrapVector = 4;

uint16_t sequenceCounter = 0;

// The counts that an index operand's retainSubtree raised, by the IXA node: they come down
// again at the IXA's last use, so that a value it shares with later holders is not kept
// from its own last use (a register copied there instead of consumed).
std::unordered_map<const WcodeNode*, std::vector<WcodeNode*>> retainedByIndex;

// The IXA's address subtree keeps its counts until the IXA's last use.
void retainForIndex(WcodeNode* node) { retainSubtree(node->operand(1), &retainedByIndex[node]); }

void releaseRetained(const WcodeNode* node) {
  auto it = retainedByIndex.find(node);
  if (it == retainedByIndex.end()) return;
  // The list is moved out and its entry erased before the loop, because dropReference can come
  // back here for a nested IXA and change the map while this call is still running.
  std::vector<WcodeNode*> raised = std::move(it->second);
  retainedByIndex.erase(it);
  for (WcodeNode* n : raised) {
    // retainSubtree raised both counts, but dropReference lowers just refCount, so useCount is
    // taken down by hand.
    --n->useCount;
    dropReference(n);
  }
}

bool isCodeStorage(uint8_t storageClass) {
  for (uint8_t code : codeStorageClasses)
    if (code == storageClass) return true;
  return false;
}

bool isSignedType(uint8_t dataType) { return dataType == WDT_SIGNED || dataType == WDT_SIGNED_BITFIELD; }

// A narrow integer or index made a dword, extended by its own signedness: in place, or
// into a new register when the value has other uses.
VirtualRegister* widenBySignedness(VirtualRegister* reg, const WcodeNode* tree, bool shared) {
  uint8_t from = reg->registerClass;
  // Registers of other classes, dwords among them, are returned as they are, so callers need not
  // test the class first.
  if (from != RC_WORD && from != RC_BYTE) return reg;
  // The type decides the upper bits: a byte 0xFF becomes -1 when signed and 255 otherwise. Types
  // outside the two signed ones, pointers included, count as unsigned.
  uint8_t signedness = isSignedType(tree->type) ? WDT_SIGNED : WDT_UNSIGNED;
  return shared ? resizeRegisterCopy(from, RC_DWORD, signedness, reg)
                : resizeRegisterInPlace(from, RC_DWORD, signedness, reg);
}

// Data types whose values stay in memory.
bool staysInMemory(uint8_t dataType) {
  switch (dataType) {
    case WDT_DWORD_PAIR: case WDT_AGGREGATE9: case WDT_AGGREGATE10: case WDT_STRUCTURE: case WDT_ARRAY: case WDT_UNION: return true;
    default: return false;
  }
}

// A null tree counts as unshared: a descriptor register with no held tree has no other node
// waiting for it as far as the counts show.
bool isShared(const WcodeNode* tree) { return tree && tree->refCount > 1; }

// A base the in-place folding may change: no fixed node, no enclosing frame.
bool isFreeBase(const VirtualRegister* reg) {
  return !isFixedRegisterNode(reg) && !(reg->registerFlags & VR_ENCLOSING_FRAME);
}

void setRegisterKind(OperandDescriptor* d, VirtualRegister* reg) {
  *d = {};
  d->operandKind = OPK_REGISTER;
  d->baseRegister = reg;
}

void setBaseKind(OperandDescriptor* d, VirtualRegister* reg) {
  *d = {};
  d->operandKind = OPK_BASE;
  d->baseRegister = reg;
}

// The memory operand at the address a subtree computes.
void describeMemoryAt(WcodeNode* address, OperandDescriptor* d) {
  if (VirtualRegister* reg = resultRegister(address)) setBaseKind(d, reg);
  else describeAddress(address, d);
}

// Keeps the subtree's reference when its register is the base or the index of d.
void holdOrDrop(OperandDescriptor* d, WcodeNode* tree) {
  // Call this after the descriptor is complete, since the registers in it decide the outcome. When
  // one register is both base and index, the first tree takes the base slot and the second the
  // index slot, so two references are held and two released later. A tree whose value was copied
  // or folded into another register matches neither slot and is dropped at once.
  VirtualRegister* reg = resultRegister(tree);
  if (reg && reg == d->baseRegister && !d->baseTree) d->baseTree = tree;
  else if (reg && reg == d->indexRegister && !d->indexTree) d->indexTree = tree;
  else dropReference(tree);
}

void dropHeld(WcodeNode*& tree) {
  if (tree) dropReference(tree);
  // Clearing the pointer makes a second release of the same descriptor harmless.
  tree = nullptr;
}

// A displacement added to a memory operand.
void addDisplacement(const WcodeNode* node, OperandDescriptor* d, int32_t displacement) {
  // Leaving the kind alone for zero matters: describeIncrementValue recognises a plain OPK_BASE
  // and reuses its register without an instruction.
  if (displacement == 0) return;
  switch (d->operandKind) {
    case OPK_REGISTER: impossibleOperand(node);
    // The form with a displacement directly follows the one without it in the enumeration, so
    // OPK_BASE becomes OPK_BASE_DISP. Reordering the kinds would break this and the other kind
    // arithmetic below.
    case OPK_BASE: case OPK_BASE_INDEX: case OPK_BASE_SCALED: ++d->operandKind; break;
    default: break;
  }
  // Added as unsigned so that an overflow wraps to 32 bits instead of being undefined.
  d->operandOffset = int32_t(uint32_t(d->operandOffset) + uint32_t(displacement));
}

// The memory operand of an IND (address: the first operand) or an INC's address.
void describeThroughAddress(WcodeNode* node, WcodeNode* address, int32_t displacement,
                            OperandDescriptor* d) {
  describeMemoryAt(address, d);
  addDisplacement(node, d, displacement);
  holdOrDrop(d, address);
}

// The whole operand into a new dword register, which becomes the node's result.
VirtualRegister* computeAddress(WcodeNode* node, OperandDescriptor* d) {
  VirtualRegister* reg = newVirtualRegister(RC_DWORD);
  appendDescribedInstruction(OPC_LEA, 0, reg, *d);
  // Released after the LEA, which still reads the held registers. The descriptor keeps its old
  // contents, so callers overwrite it with the returned register.
  releaseHeldReferences(d);
  setNodeResult(node, reg);
  return reg;
}

void becomeRegisterResult(WcodeNode* node, OperandDescriptor* d, VirtualRegister* reg) {
  // The release has to come first: setRegisterKind clears the descriptor, and the held trees would
  // be lost with their references still counted.
  releaseHeldReferences(d);
  setNodeResult(node, reg);
  setRegisterKind(d, reg);
}

// Memory at an immediate address: the address itself as an immediate.
void addressAsImmediate(OperandDescriptor* d) {
  d->operandKind = d->operandSymbol ? OPK_SYMBOL_ADDRESS : OPK_IMMEDIATE;
}

void describeVariable(WcodeNode* node, OperandDescriptor* d) {
  d->operandKind = operandKindOfSymbol(node->symbol, &d->baseRegister, &d->operandOffset);
  d->operandOffset = int32_t(uint32_t(d->operandOffset) + uint32_t(node->value2));
  d->operandSymbol = node->symbol;
}

// A shared IND: the value loaded once into a register (aggregates stay in memory).
void loadSharedValue(WcodeNode* node, OperandDescriptor* d) {
  if (staysInMemory(node->type)) return;
  bool floating = node->type == WDT_FLOATING;
  uint8_t registerClass = floating ? RC_X87 : registerClassBySize(uint32_t(node->size));
  // A size without a register class leaves the operand in memory, to be described again at the
  // next use.
  if (registerClass == RC_NONE) return;
  VirtualRegister* reg = newVirtualRegister(registerClass);
  appendDescribedInstruction(floating ? OPC_FLD : OPC_MOV, 0, reg, *d);
  // Floating values wider than 8 bytes are loaded as the 10-byte x87 format, whatever storage size
  // the node has: a size of 12 still gives 10.
  instructionListTail->operandSize = uint8_t(floating && node->size > 8 ? 10 : node->size);
  becomeRegisterResult(node, d, reg);
}

void describeMemoryAccess(WcodeNode* node, OperandDescriptor* d) {
  bool load = node->op == OP_IND;
  // A load has its address in operand 0, a store in operand 1.
  WcodeNode* address = node->operand(load ? 0 : 1);
  describeThroughAddress(node, address, node->value2, d);
  if (node->refCount < 2) return;
  if (load) loadSharedValue(node, d);
  else retainSubtree(address);
}

void describeVariableValue(WcodeNode* node, OperandDescriptor* d) {
  bool shared = node->refCount >= 2;
  bool registerSized = node->size == 1 || node->size == 2 || node->size == 4;
  // A shared value that fits a register is loaded once by its handler, and later uses find the
  // register on the node. Other sizes and aggregates remain memory operands.
  if (!staysInMemory(node->type) && shared && (node->type == WDT_FLOATING || registerSized))
    setRegisterKind(d, generateSubtree(node));
  else
    describeVariable(node, d);
}

void describeAddressValue(WcodeNode* node, OperandDescriptor* d) {
  describeVariable(node, d);
  // A static address is a constant and can be an immediate; a variable in a frame has an address
  // known just at run time, so it takes a LEA.
  if (kindFlagsOf(d->operandKind) & OKF_NO_REGISTER) addressAsImmediate(d);
  else setRegisterKind(d, computeAddress(node, d));
}

bool isAddressType(uint8_t dataType) { return dataType == WDT_ADDRESS_CONSTANT || dataType == WDT_POINTER || dataType == WDT_NULL_POINTER; }

void describeIncrementValue(WcodeNode* node, OperandDescriptor* d) {
  WcodeNode* operand = node->operand(0);
  // Must be read before describeThroughAddress, which may drop the operand's reference or give it
  // a register.
  bool lastUseOfRegister = resultRegister(operand) && operand->refCount == 1;
  describeThroughAddress(node, operand, node->value1, d);
  switch (d->operandKind) {
    case OPK_STATIC_MEMORY:
      addressAsImmediate(d);
      // The node gets no result register here, so another use describes the operand again; this
      // gives back the reference that holdOrDrop has just taken.
      retainSubtree(operand);
      return;
    // No displacement is left to add, so the operand's register serves as the result of this node
    // too.
    case OPK_BASE: becomeRegisterResult(node, d, d->baseRegister); return;
    case OPK_BASE_DISP:
      // Changing the register in place is allowed when this is the operand's last use and the base
      // is not a frame or other fixed register. An offset of 1 gives INC reg, an offset of 12
      // gives ADD reg, 12; otherwise a LEA leaves the old register intact.
      if (lastUseOfRegister && isFreeBase(d->baseRegister)) {
        VirtualRegister* reg = d->baseRegister;
        if (d->operandOffset == 1) appendInstruction(OPC_INC, 0, KIND1_REGISTER, FirstOperand(reg), OPK_NONE, nullptr, nullptr, 0);
        else appendRegisterImmediate(OPC_ADD, reg, d->operandOffset);
        becomeRegisterResult(node, d, reg);
        return;
      }
      [[fallthrough]];
    default: setRegisterKind(d, computeAddress(node, d));
  }
}

void describeIndexValue(WcodeNode* node, OperandDescriptor* d) {
  if (node->refCount >= 2) {
    setRegisterKind(d, generateSubtree(node));
    return;
  }
  describeIndexed(node, node->operand(0), node->value1, d);
  if (d->operandKind == OPK_STATIC_MEMORY) addressAsImmediate(d);
  else if (d->operandKind == OPK_BASE) becomeRegisterResult(node, d, d->baseRegister);
  else setRegisterKind(d, computeAddress(node, d));
  retainForIndex(node);
}

// ADDA: an integer register added to the address operand d.
void addIntegerToAddress(const WcodeNode* node, OperandDescriptor* d, VirtualRegister* integer,
                         const WcodeNode* integerTree) {
  // Finds room for one more register, cheapest way first: an empty base slot, an empty index slot,
  // then an ADD that merges two registers, and last a LEA of the whole operand. The ADD cases
  // overwrite a register and so depend on its not being needed elsewhere.
  uint8_t kind = d->operandKind;
  if (kind == OPK_IMMEDIATE || kind == OPK_LABEL || kind == OPK_REGISTER || kind == OPK_NONE) impossibleOperand(node);
  if (kind == OPK_SYMBOL_ADDRESS || kind == OPK_STATIC_MEMORY) {
    d->operandKind = d->operandSymbol ? OPK_BASE_SYMBOL_DISP : OPK_BASE_DISP;
    d->baseRegister = integer;
  } else if (kind >= OPK_BASE && kind <= OPK_BASE_SYMBOL_DISP) {
    // Three kinds further on is the same form with an index, so displacement and symbol are kept:
    // OPK_BASE_DISP becomes OPK_BASE_INDEX_DISP.
    d->operandKind = uint8_t(kind + 3);
    d->indexRegister = integer;
    d->operandScale = 1;
  } else if (kind == OPK_SCALED_DISP || kind == OPK_SCALED_SYMBOL_DISP) {
    // A scaled index without a base gains one: two kinds back, OPK_SCALED_DISP becomes
    // OPK_BASE_SCALED_DISP, with index and scale unchanged.
    d->operandKind = uint8_t(kind - 2);
    d->baseRegister = integer;
  } else if (isFreeBase(d->baseRegister) && !isShared(d->baseTree)) {
    // Both slots are taken, so the integer goes into the base. Its register is then not part of
    // the descriptor, and the caller's holdOrDrop drops its reference.
    appendRegisterRegister(OPC_ADD, d->baseRegister, integer);
  } else if (integerTree->refCount == 1 && isFreeBase(d->baseRegister)) {
    // The base is needed elsewhere but the integer is at its last use, so the sum is built in the
    // integer's register and the old base is let go.
    appendRegisterRegister(OPC_ADD, integer, d->baseRegister);
    dropHeld(d->baseTree);
    d->baseRegister = integer;
  } else if (kind <= OPK_BASE_INDEX_SYMBOL_DISP && !isFixedRegisterNode(d->baseRegister) &&
             !isShared(d->indexTree)) {
    // With an unscaled index, base + index can be summed in the index register, which moves to the
    // base slot with its tree and frees the index slot for the integer. A scaled index could not
    // be added this way, as its scale would be lost.
    appendRegisterRegister(OPC_ADD, d->indexRegister, d->baseRegister);
    dropHeld(d->baseTree);
    d->baseRegister = d->indexRegister;
    d->baseTree = d->indexTree;
    d->indexTree = nullptr;
    d->indexRegister = integer;
  } else {
    // The LEA takes in displacement and symbol as well, which is why the new operand is a bare
    // base plus index.
    VirtualRegister* reg = newVirtualRegister(RC_DWORD);
    appendDescribedInstruction(OPC_LEA, 0, reg, *d);
    releaseHeldReferences(d);
    *d = {};
    d->operandKind = OPK_BASE_INDEX;
    d->baseRegister = reg;
    d->indexRegister = integer;
    d->operandScale = 1;
  }
}

void describeAddedAddress(WcodeNode* node, OperandDescriptor* d) {
  WcodeNode* integerTree = node->operand(0);
  WcodeNode* address = node->operand(1);
  // An integer that is a constant times a value, used once and not yet computed, becomes a scaled
  // index instead of a multiplication: p + 4 * i gives [p + i*4]. The constant is looked for in
  // operand 0 alone.
  if (integerTree->op == OP_MPY && integerTree->refCount == 1 && !resultRegister(integerTree) &&
      integerTree->operand(0)->op == OP_LDC) {
    WcodeNode* scale = integerTree->operand(0);
    describeIndexed(node, integerTree->operand(1), scale->value1, d);
    // describeIndexed accounts for the address and the index value; the constant and the
    // multiplication it bypassed are accounted for here.
    dropReference(scale);
    dropReference(integerTree);
    return;
  }
  VirtualRegister* integer = nullptr;
  // The taller subtree is evaluated first, the integer on a tie.
  if (integerTree->height >= address->height) integer = generateSubtree(integerTree);
  describeMemoryAt(address, d);
  holdOrDrop(d, address);
  if (!integer) integer = generateSubtree(integerTree);
  // A shared narrow integer is widened into a new register, so its tree no longer matches the
  // descriptor and holdOrDrop releases it.
  integer = widenBySignedness(integer, integerTree, integerTree->refCount != 1);
  addIntegerToAddress(node, d, integer, integerTree);
  holdOrDrop(d, integerTree);
  // The sum is computed once for later uses. The kind is a base, not a register, because the
  // descriptor stands for memory at that address.
  if (node->refCount >= 2) setBaseKind(d, computeAddress(node, d));
}

// Makes room for a scaled index in the address operand d.
void freeIndexSlot(const WcodeNode* node, OperandDescriptor* d) {
  // On return the kind already says that there is a scaled index, but register and scale are still
  // empty; describeIndexed fills them in.
  uint8_t kind = d->operandKind;
  if (kind == OPK_IMMEDIATE || kind == OPK_LABEL || kind == OPK_REGISTER || kind == OPK_NONE) impossibleOperand(node);
  if (kind == OPK_SYMBOL_ADDRESS || kind == OPK_STATIC_MEMORY) {
    d->operandKind = d->operandSymbol ? OPK_SCALED_SYMBOL_DISP : OPK_SCALED_DISP;
    return;
  }
  if (kind >= OPK_BASE && kind <= OPK_BASE_SYMBOL_DISP) {
    // Six kinds further on is the form with a scaled index: OPK_BASE_DISP becomes
    // OPK_BASE_SCALED_DISP.
    d->operandKind = uint8_t(kind + 6);
    return;
  }
  // Base and unscaled index can be merged by an ADD into whichever of them may be overwritten. If
  // neither may, or the index is already scaled, a LEA computes the whole address into a new base.
  bool unscaled = kind <= OPK_BASE_INDEX_SYMBOL_DISP;
  if (unscaled && isFreeBase(d->baseRegister) && !isShared(d->baseTree)) {
    appendRegisterRegister(OPC_ADD, d->baseRegister, d->indexRegister);
    dropHeld(d->indexTree);
  } else if (unscaled && !isFixedRegisterNode(d->baseRegister) && !isShared(d->indexTree)) {
    appendRegisterRegister(OPC_ADD, d->indexRegister, d->baseRegister);
    dropHeld(d->baseTree);
    d->baseRegister = d->indexRegister;
    d->baseTree = d->indexTree;
    d->indexTree = nullptr;
  } else {
    VirtualRegister* reg = newVirtualRegister(RC_DWORD);
    appendDescribedInstruction(OPC_LEA, 0, reg, *d);
    releaseHeldReferences(d);
    setBaseKind(d, reg);
    d->operandKind = OPK_BASE_SCALED;
    return;
  }
  // The displacement and symbol survived the ADD, so the matching scaled form is three kinds on:
  // OPK_BASE_INDEX_DISP becomes OPK_BASE_SCALED_DISP.
  d->operandKind = uint8_t(kind + 3);
  d->indexRegister = nullptr;
  d->operandScale = 0;
}

// The upper bound of a checked index: the record's fourth word, which the reader keeps
// in aux.
int32_t upperBoundOf(const WcodeNode* node) { return int32_t(reinterpret_cast<intptr_t>(node->aux)); }

// The range check of an index already lowered by the lower bound: a failure jumps to
// the handler label, calls the check routine, or raises the overflow trap.
void appendRangeCheck(const WcodeNode* node, VirtualRegister* index) {
  // One unsigned comparison tests both ends, since an index below the lower bound has wrapped to a
  // large number. With value3 1 and an upper bound field of 11 the limit is 10: indexes 1 to 10
  // arrive as 0 to 9 and pass, while 0 arrives as 0xFFFFFFFF and fails.
  appendRegisterImmediate(OPC_CMP, index, int32_t(uint32_t(upperBoundOf(node)) - uint32_t(node->value3)));
  SymbolEntry* handler = node->symbol;
  if (isLabelHandler(handler)) {
    appendJump(OPC_JAE, handler);
    return;
  }
  // Without a label to jump to, the failure code stands inline and a valid index jumps over it.
  SymbolEntry* inRange = newLabel(0, 0);
  appendJump(OPC_JB, inRange);
  appendCheckFailure(handler);
  appendLabel(inRange);
}

// The scale factors an x86 address can encode; other element sizes need a multiplication.
bool isDirectScale(int32_t size) { return size == 1 || size == 2 || size == 4 || size == 8; }
}  // namespace

uint8_t operandKindOfSymbol(SymbolEntry* symbol, VirtualRegister** base, int32_t* offset) {
  *base = nullptr;
  *offset = 0;
  // A variable operator whose record named no symbol.
  if (!symbol) {
    reportMessage(MOD_QWADDR, msg::KJT4005, __LINE__, uint16_t(messageContext.currentLine));
    backEndExit(16);
  }
  if (symbol->storageClass == STORAGE_AUTOMATIC || symbol->storageClass == STORAGE_PARAMETER) {
    SymbolEntry* owner = symbol->related;
    // The enclosing frame is used just when the variable's owner is another procedure at a
    // different nesting level and the hook is set.
    bool enclosing = owner && currentProcedure && owner != currentProcedure &&
                     owner->nestingLevel != currentProcedure->nestingLevel && enclosingFrameRegister;
    *base = enclosing ? enclosingFrameRegister(owner) : frameRegisterNode;
    *offset = symbol->offset;
    return OPK_BASE_DISP;
  }
  // Code symbols stand for their address, other symbols for the memory they name. Base and offset
  // stay null and zero.
  return isCodeStorage(symbol->storageClass) ? OPK_SYMBOL_ADDRESS : OPK_STATIC_MEMORY;
}

// Built from a symbol without a tree node, so it holds no references that would need releasing.
OperandDescriptor variableMemory(SymbolEntry* symbol, int32_t offset) {
  OperandDescriptor d{};
  d.operandSymbol = symbol;
  d.operandKind = operandKindOfSymbol(symbol, &d.baseRegister, &d.operandOffset);
  d.operandOffset = int32_t(uint32_t(d.operandOffset) + uint32_t(offset));
  return d;
}

void describeOperand(WcodeNode* node, OperandDescriptor* d) {
  *d = {};
  if (VirtualRegister* reg = resultRegister(node)) {
    setRegisterKind(d, reg);
    return;
  }
  switch (node->op) {
    case OP_IND: case OP_STO: describeMemoryAccess(node, d); return;
    case OP_LOD: case OP_STR: describeVariableValue(node, d); return;
    case OP_LCA: case OP_LDA: describeAddressValue(node, d); return;
    case OP_LDC:
      d->operandKind = OPK_IMMEDIATE;
      d->operandOffset = node->value1;
      return;
    case OP_LODL:
      d->operandKind = OPK_SYMBOL_ADDRESS;
      d->operandSymbol = node->symbol;
      return;
    case OP_INC:
      // INC of a type that is not an address goes to its handler through generateSubtree, as
      // ordinary arithmetic.
      if (isAddressType(node->type)) {
        describeIncrementValue(node, d);
        return;
      }
      break;
    case OP_IXA: describeIndexValue(node, d); return;
    default: break;
  }
  setRegisterKind(d, generateSubtree(node));
}

void describeAddress(WcodeNode* node, OperandDescriptor* d) {
  *d = {};
  if (VirtualRegister* reg = resultRegister(node)) {
    setBaseKind(d, reg);
    return;
  }
  switch (node->op) {
    case OP_INC:
      describeThroughAddress(node, node->operand(0), node->value1, d);
      if (node->refCount >= 2) setBaseKind(d, computeAddress(node, d));
      return;
    case OP_IXA:
      // A shared IXA is left to its handler below, which puts the address in a register that later
      // uses find.
      if (node->refCount >= 2) break;
      describeIndexed(node, node->operand(0), node->value1, d);
      retainForIndex(node);
      return;
    case OP_LDC:
      // A constant used as an address is memory at that absolute location; describeOperand gives
      // the same node as an immediate.
      d->operandKind = OPK_STATIC_MEMORY;
      d->operandOffset = node->value1;
      return;
    case OP_LCA: case OP_LDA: describeVariable(node, d); return;
    case OP_LODL:
      d->operandKind = OPK_STATIC_MEMORY;
      d->operandSymbol = node->symbol;
      return;
    case OP_ADDA: describeAddedAddress(node, d); return;
    default: break;
  }
  setBaseKind(d, generateSubtree(node));
}

void describeIndexed(WcodeNode* node, WcodeNode* indexTree, int32_t elementSize, OperandDescriptor* d) {
  WcodeNode* address = node->operand(1);
  describeMemoryAt(address, d);
  // Done before the index is generated, so any ADD or LEA that merges the address comes first in
  // the instruction list.
  freeIndexSlot(node, d);
  VirtualRegister* index = generateSubtree(indexTree);
  bool shared = isShared(indexTree);
  if (index->registerClass == RC_WORD || index->registerClass == RC_BYTE) {
    index = widenBySignedness(index, indexTree, shared);
    // Widening a shared index made a private copy, so the steps below may change it in place.
    shared = false;
  }
  if (node->value3 != 0) {
    if (shared) {
      // The subtraction overwrites its register, so an index with other uses is copied first.
      VirtualRegister* copy = newVirtualRegister(RC_DWORD);
      appendRegisterRegister(OPC_MOV, copy, index);
      index = copy;
      shared = false;
    }
    appendRegisterImmediate(OPC_SUB, index, node->value3);
  }
  // The check needs the index after the lower bound is subtracted and before it is multiplied by
  // the element size.
  if (isCheckedIndex(node)) appendRangeCheck(node, index);
  uint8_t scale = 1;
  if (isDirectScale(elementSize)) {
    scale = uint8_t(elementSize);
  } else if (shared) {
    // The multiplied index goes into a new register when the original has other uses, and in place
    // otherwise. For an element size of 12 the operand then uses the product with scale 1.
    VirtualRegister* product = newVirtualRegister(RC_DWORD);
    appendRegisterRegister(OPC_REGCMUL, product, index)->thirdOperand = elementSize;
    index = product;
  } else {
    appendRegisterImmediate(OPC_REGCMUL, index, elementSize);
  }
  if (scale != 1) {
    d->indexRegister = index;
    d->operandScale = scale;
  } else if (d->operandKind <= OPK_BASE_SCALED_SYMBOL_DISP) {
    // Scale 1 needs no scaled form: three kinds back, OPK_BASE_SCALED_DISP becomes
    // OPK_BASE_INDEX_DISP. If there is no base either, the index takes the base slot.
    d->operandKind = uint8_t(d->operandKind - 3);
    d->indexRegister = index;
    d->operandScale = 1;
  } else {
    d->operandKind = d->operandKind == OPK_SCALED_DISP ? OPK_BASE_DISP : OPK_BASE_SYMBOL_DISP;
    d->baseRegister = index;
  }
  holdOrDrop(d, address);
  holdOrDrop(d, indexTree);
}

void describeIndirectOperand(WcodeNode* node, OperandDescriptor* d) {
  *d = {};
  // Unlike describeOperand, this does not load a shared value into a register: the result is the
  // memory itself.
  describeThroughAddress(node, node->operand(0), node->value2, d);
}

void retainSubtree(WcodeNode* node, std::vector<WcodeNode*>* raised) {
  // Operands are raised along with a node that already has a register; for a node without one,
  // just the node itself is raised. A node reached twice is raised and listed twice, so
  // releaseRetained undoes exactly what was done.
  if (resultRegister(node))
    for (int i = 0; i < node->operandCount; ++i)
      if (WcodeNode* operand = node->operand(i)) retainSubtree(operand, raised);
  ++node->refCount;
  ++node->useCount;
  if (raised) raised->push_back(node);
}

VirtualRegister* resultRegister(const WcodeNode* node) { return static_cast<VirtualRegister*>(node->result); }

void setNodeResult(WcodeNode* node, VirtualRegister* reg) {
  node->result = reg;
  // Numbers the results in the order they are made; genMpy compares these numbers to set its
  // choice between two factors.
  node->sequence = int16_t(++sequenceCounter);
}

void resetGeneratorProtocol() {
  sequenceCounter = 0;
  // The keys are node addresses, so an entry left from an earlier tree could be mistaken for that
  // of a new node at the same address.
  retainedByIndex.clear();
}

VirtualRegister* generateSubtree(WcodeNode* node) {
  if (node->type == WDT_FLOATING) return generateFloatSubtree(node);
  if (VirtualRegister* reg = resultRegister(node)) return reg;
  void* generated = codegenHandlers[node->op](node);
  // A handler may record its result itself, as genMpy does, or just return it. Recording it again
  // would give the node a second sequence number.
  if (!node->result && generated) setNodeResult(node, static_cast<VirtualRegister*>(generated));
  // A handler that makes nothing, as genMpy does for a type that is not an integer, ends
  // compilation here.
  if (!node->result) impossibleOperand(node);
  return resultRegister(node);
}

void dropReference(WcodeNode* node) {
  if (node->refCount > 0) --node->refCount;
  // The counts raised for an IXA come down with its last reference. This can recurse through
  // nested IXA nodes, and a repeated call at zero finds no entry left.
  if (node->refCount == 0 && node->op == OP_IXA) releaseRetained(node);
}

void releaseHeldReferences(OperandDescriptor* d) {
  dropHeld(d->baseTree);
  dropHeld(d->indexTree);
}

InstructionNode* appendDescribedInstruction(uint8_t opcode, uint8_t direction, VirtualRegister* operand1,
                                            const OperandDescriptor& d) {
  InstructionNode* node =
      appendInstruction(opcode, direction, operand1 ? KIND1_REGISTER : KIND1_NONE, FirstOperand(operand1),
                        d.operandKind, d.operandSymbol, d.baseRegister, d.operandOffset);
  if (kindFlagsOf(d.operandKind) & OKF_INDEX) {
    node->index = d.indexRegister;
    // appendInstruction receives the base but not the index, so index, scale and the index
    // register's use are recorded here. An unset scale of 0 is written as 1.
    node->scale = d.operandScale ? d.operandScale : 1;
    ++d.indexRegister->useCount;
    noteRegisterNamed(d.indexRegister);
  }
  return node;
}

bool isLabelHandler(const SymbolEntry* handler) { return handler && handler->dataType == WDT_LABEL; }

void appendCheckFailure(SymbolEntry* handler) {
  // A named handler is called; without one the overflow interrupt is raised.
  if (handler)
    appendInstruction(OPC_CALL, 1, KIND1_NONE, FirstOperand(), OPK_SYMBOL_ADDRESS, handler, nullptr, 0);
  else
    appendInstruction(OPC_INT, 0, KIND1_NONE, FirstOperand(), OPK_IMMEDIATE, nullptr, nullptr, overflowTrapVector);
}

// Must not return: in addDisplacement the register case has no break after this call and would run
// on into the kind arithmetic.
void impossibleOperand(const WcodeNode* node) {
  reportMessage(MOD_QWADDR, msg::KJT4005, __LINE__, node->line);
  backEndExit(16);
}
