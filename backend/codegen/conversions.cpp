#include "codegen/conversions.h"

#include "base/messages.h"
#include "codegen/emitters.h"
#include "codegen/float_codegen.h"
#include "codegen/generic_generators.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/operand_descriptors.h"
#include "codegen/virtual_registers.h"
#include "model/operator_table.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "wcode_format.h"

// The operand's register, a copy of it when the subtree has other uses.
VirtualRegister* ownRegister(WcodeNode* x) {
  VirtualRegister* value = generateSubtree(x);
  if (x->refCount <= 1) return value;
  VirtualRegister* copy = newVirtualRegister(value->registerClass);
  appendDescribedInstruction(OPC_MOV, 0, copy, registerDescriptor(value));
  return copy;
}

// The descriptor moved by a number of bytes (a memory operand gains a displacement).
OperandDescriptor displaced(OperandDescriptor d, int32_t bytes) {
  if (bytes && (d.operandKind == OPK_BASE || d.operandKind == OPK_BASE_INDEX ||
                d.operandKind == OPK_BASE_SCALED))
    ++d.operandKind;
  d.operandOffset = int32_t(uint32_t(d.operandOffset) + uint32_t(bytes));
  return d;
}

namespace {

// A register or an operand the conversion cannot take: internal error 6, run ends.
[[noreturn]] void impossibleConversion(const WcodeNode* node, int sourceLine) {
  reportMessage(MOD_QWMCONV, msg::KJT4005, sourceLine, node->line);
  backEndExit(16);
}

bool sixteenBitLinkage(uint8_t linkage) {
  return linkage == LINKAGE_CODE_FAR16_CDECL || linkage == LINKAGE_CODE_FAR16_PASCAL ||
         linkage == LINKAGE_CODE_FAR16_FASTCALL;
}
bool isInteger(uint8_t type) { return type == WDT_SIGNED || type == WDT_UNSIGNED; }
bool isBitField(uint8_t type) {
  return type == WDT_SIGNED_BITFIELD || type == WDT_UNSIGNED_BITFIELD;
}
// The types that zero-extend when widened in a register.
bool zeroExtends(uint8_t type) {
  return type == WDT_ADDRESS_CONSTANT || type == WDT_POINTER || type == WDT_UNSIGNED ||
         type == WDT_NULL_POINTER;
}

// ---- 16:16 pointers ----

SymbolEntry* runtimeRoutine(SymbolEntry*& symbol, const char* name, size_t length) {
  if (!symbol) symbol = newExternalSymbol(name, length, STORAGE_EXTERNAL_REFERENCE, LINKAGE_CODE_11);
  return symbol;
}

// CALL routine with the argument in EAX; the result is a new register in EAX.
VirtualRegister* callWithEax(SymbolEntry* routine, VirtualRegister* argument) {
  InstructionNode* call =
      appendInstruction(OPC_CALL, 1, KIND1_NONE, FirstOperand(), KIND2_LABEL, routine, nullptr, 0);
  call->nodeFlags |= NODE_CALL_MARK1;
  VirtualRegister* result = bindToRegister(newVirtualRegister(RC_DWORD), REG_EAX);
  setImplicitOperand(call, 0, result);
  setImplicitOperand(call, 1, argument);
  return result;
}

// The address of a 16-bit procedure the writers give as a 16:16 address: an external's,
// or the entry thunk's of one defined here.
bool isSixteenBitProcedureAddress(const WcodeNode* x) {
  const SymbolEntry* symbol = x->symbol;
  return x->op == OP_LDA && symbol && symbol->dataType == WDT_FUNCTION &&
         sixteenBitLinkage(symbol->linkage) && (symbol->storageClass == STORAGE_EXTERNAL_REFERENCE || symbol->thunk);
}

VirtualRegister* sixteenBitProcedureAddress(WcodeNode* x) {
  VirtualRegister* result = newVirtualRegister(RC_DWORD);
  InstructionNode* move = appendInstruction(OPC_MOV, 0, KIND1_REGISTER, FirstOperand(result),
                                            OPK_SYMBOL_ADDRESS, x->symbol, nullptr, x->value2);
  move->nodeFlags |= NODE_CALL_MARK2;
  return result;
}

// Both directions keep a null pointer null: it skips the call and passes through
// unchanged in EAX.
VirtualRegister* callUnlessNull(WcodeNode* x, SymbolEntry* routine) {
  VirtualRegister* argument = bindToRegister(ownRegister(x), REG_EAX);
  SymbolEntry* done = newLabel(0, 0);
  appendDescribedInstruction(OPC_OR, 0, argument, registerDescriptor(argument));
  appendJump(OPC_JE, done);
  VirtualRegister* result = callWithEax(routine, argument);
  appendLabel(done);
  InstructionNode* join =
      appendInstruction(OPC_REGASGP, 0, KIND1_NONE, FirstOperand(), 0, nullptr, nullptr, 0);
  setImplicitOperand(join, 0, result);
  return result;
}

}  // namespace

VirtualRegister* flatFromFarPointer(VirtualRegister* far) {
  return callWithEax(runtimeRoutine(symbolTable.selToFlat, "_DosSelToFlat", 13), bindToRegister(far, REG_EAX));
}

VirtualRegister* farFromFlatPointer(VirtualRegister* flat) {
  return callWithEax(runtimeRoutine(symbolTable.flatToSel, "_DosFlatToSel", 13), bindToRegister(flat, REG_EAX));
}

namespace {

VirtualRegister* toFarPointer(WcodeNode* x) {
  if (isInteger(x->type)) return generateSubtree(x);
  if (x->type == WDT_FUNCTION_POINTER && isSixteenBitProcedureAddress(x))
    return sixteenBitProcedureAddress(x);
  return callUnlessNull(x, runtimeRoutine(symbolTable.flatToSel, "_DosFlatToSel", 13));
}

VirtualRegister* fromFarPointer(WcodeNode* node, WcodeNode* x) {
  if (isInteger(node->type)) return generateSubtree(x);
  return callUnlessNull(x, runtimeRoutine(symbolTable.selToFlat, "_DosSelToFlat", 13));
}

// ---- Integers and addresses ----

// A value already in a register (or one that is no plain load): resized to the target.
VirtualRegister* convertRegister(WcodeNode* node, WcodeNode* x, uint8_t targetClass) {
  if (x->size == node->size) return ownRegister(x);
  VirtualRegister* value = generateSubtree(x);
  uint8_t from = value->registerClass;
  bool widening = x->size < node->size;
  uint8_t extension = !widening ? WDT_NONE
                      : x->type == WDT_SIGNED ? WDT_SIGNED
                      : zeroExtends(x->type) ? WDT_UNSIGNED : WDT_NONE;
  if (x->refCount <= 1) return resizeRegisterInPlace(from, targetClass, extension, value);
  return resizeRegisterCopy(from, targetClass, extension, value);
}

// The memory the conversion reads: the variable of a LOD, the operand of an IND.
OperandDescriptor sourceOperand(WcodeNode* x) {
  OperandDescriptor d{};
  if (x->op == OP_LOD) {
    d = variableMemory(x->symbol, x->value2);
    if (d.operandKind == OPK_BASE || d.operandKind == OPK_BASE_INDEX ||
        d.operandKind == OPK_BASE_SCALED)
      ++d.operandKind;
  } else {
    describeOperand(x, &d);
  }
  if (d.operandKind == OPK_REGISTER) impossibleConversion(x, __LINE__);
  return d;
}

void loadSized(uint8_t opcode, VirtualRegister* target, const OperandDescriptor& d, int32_t size) {
  appendDescribedInstruction(opcode, 0, target, d);
  instructionListTail->operandSize = uint8_t(size);
}

// MOVZX as XOR r, r; the register narrowed to the source's size; MOV; widened back.
void loadZeroExtended(VirtualRegister* r, const OperandDescriptor& d, int32_t size) {
  uint8_t targetClass = r->registerClass;
  uint8_t sourceClass = registerClassBySize(uint32_t(size));
  appendDescribedInstruction(OPC_XOR, 0, r, registerDescriptor(r));
  resizeRegisterInPlace(targetClass, sourceClass, WDT_NONE, r);
  loadSized(OPC_MOV, r, d, size);
  resizeRegisterInPlace(sourceClass, targetClass, WDT_NONE, r);
}

// The load of a source size 0..4 into a register of class 0..2.
enum ConvLoad : uint8_t { CL_MOV, CL_EXTEND };
constexpr ConvLoad convLoadOpcode[3][5] = {
    {CL_MOV, CL_EXTEND, CL_EXTEND, CL_MOV, CL_MOV},
    {CL_MOV, CL_EXTEND, CL_MOV, CL_MOV, CL_MOV},
    {CL_MOV, CL_MOV, CL_MOV, CL_MOV, CL_MOV},
};

VirtualRegister* loadConverted(const OperandDescriptor& d, int32_t size, bool isSigned,
                               uint8_t targetClass) {
  VirtualRegister* r = newVirtualRegister(targetClass);
  bool extend = size >= 0 && size <= 4 && convLoadOpcode[targetClass][size] == CL_EXTEND;
  if (!extend) appendDescribedInstruction(OPC_MOV, 0, r, d);
  else if (isSigned) loadSized(OPC_MOVSX, r, d, size);
  else loadZeroExtended(r, d, size);
  return r;
}

// ---- Bit-fields ----

struct FieldLoad {
  VirtualRegister* r;
  int32_t w;         // width in bits
  int32_t b;         // bits of r above the field
  bool signExtended; // MOVSX put the field's top at the register's top
};

// The k bytes of the field (1, 2 or 4) into a dword register.
FieldLoad loadFieldBytes(const OperandDescriptor& d, int32_t k, int32_t w, int32_t b, bool isSigned) {
  if (isSigned && b == 0 && k != 4) {
    VirtualRegister* r = newVirtualRegister(RC_DWORD);
    loadSized(OPC_MOVSX, r, d, k);
    return {r, w, 32 - 8 * k, true};
  }
  uint8_t loadClass = registerClassBySize(uint32_t(k));
  VirtualRegister* r = newVirtualRegister(loadClass);
  appendDescribedInstruction(OPC_MOV, 0, r, d);
  if (loadClass != RC_DWORD) resizeRegisterInPlace(loadClass, RC_DWORD, WDT_NONE, r);
  return {r, w, b + 32 - 8 * k, false};
}

// Three bytes: the third shifted up to bits 16..23, the first two loaded below it.
FieldLoad loadThreeFieldBytes(const OperandDescriptor& d, int32_t w, int32_t b) {
  VirtualRegister* r = newVirtualRegister(RC_BYTE);
  appendDescribedInstruction(OPC_MOV, 0, r, displaced(d, 2));
  resizeRegisterInPlace(RC_BYTE, RC_DWORD, WDT_NONE, r);
  appendRegisterImmediate(OPC_SAL, r, 16);
  resizeRegisterInPlace(RC_DWORD, RC_WORD, WDT_NONE, r);
  appendDescribedInstruction(OPC_MOV, 0, r, d);
  resizeRegisterInPlace(RC_WORD, RC_DWORD, WDT_NONE, r);
  return {r, w, b + 8, false};
}

// Five bytes: the fifth shifted in from above, the field then shifted down.
VirtualRegister* extractFromFiveBytes(const OperandDescriptor& d, int32_t w, int32_t b, bool isSigned) {
  VirtualRegister* high = newVirtualRegister(RC_BYTE);
  appendDescribedInstruction(OPC_MOV, 0, high, displaced(d, 4));
  resizeRegisterInPlace(RC_BYTE, RC_DWORD, WDT_NONE, high);
  VirtualRegister* r = newVirtualRegister(RC_DWORD);
  appendDescribedInstruction(OPC_MOV, 0, r, d);
  appendDescribedInstruction(OPC_SHRD, 0, r, registerDescriptor(high));
  instructionListTail->thirdOperand = 8 - b;
  appendRegisterImmediate(isSigned ? OPC_SAR : OPC_SHR, r, 32 - w);
  return r;
}

uint32_t lowBitsMask(int32_t bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1; }

// The field at bits 32 - b - w .. 31 - b of r moved to the low bits, extended.
void alignField(const FieldLoad& f, bool isSigned) {
  if (f.signExtended) {
    if (32 - f.b - f.w) appendRegisterImmediate(OPC_SAR, f.r, 32 - f.b - f.w);
  } else if (isSigned) {
    if (f.b) appendRegisterImmediate(OPC_SAL, f.r, f.b);
    if (f.w != 32) appendRegisterImmediate(OPC_SAR, f.r, 32 - f.w);
  } else {
    if (f.w < 32) appendRegisterImmediate(OPC_AND, f.r, int32_t(lowBitsMask(32 - f.b)));
    if (32 - f.b - f.w) appendRegisterImmediate(OPC_SHR, f.r, 32 - f.b - f.w);
  }
}

// A field cut to a narrower target keeps its low bits. Only a field that starts its first
// byte can be cut at the load; one at a higher bit offset is extracted whole and the
// final narrowing cuts it.
VirtualRegister* extractBitField(WcodeNode* x, const OperandDescriptor& d, int32_t targetSize) {
  const SymbolEntry* member = static_cast<const SymbolEntry*>(x->aux);
  if (!member || member->bitWidth == 0 || member->bitWidth > 32 || member->bitPosition > 7)
    impossibleConversion(x, __LINE__);
  bool isSigned = x->type == WDT_SIGNED_BITFIELD;
  int32_t offset = member->bitPosition, w = member->bitWidth;
  int32_t b = (offset + w) % 8 ? 8 - (offset + w) % 8 : 0;
  if (8 * targetSize < w && offset == 0) {
    w = 8 * targetSize;
    b = 0;
  }
  int32_t k = (w + b + 7) / 8;
  if (k > 4) return extractFromFiveBytes(d, w, b, isSigned);
  FieldLoad f = k == 3 ? loadThreeFieldBytes(d, w, b) : loadFieldBytes(d, k, w, b, isSigned);
  alignField(f, isSigned);
  return f.r;
}

VirtualRegister* narrowToTarget(VirtualRegister* r, uint8_t targetClass) {
  if (targetClass == RC_DWORD) return r;
  return resizeRegisterInPlace(RC_DWORD, targetClass, WDT_NONE, r);
}

bool foldsIntoLoad(const WcodeNode* x) {
  return !resultRegister(x) && (x->op == OP_LOD || x->op == OP_IND) && x->refCount == 1;
}

VirtualRegister* convertValue(WcodeNode* node, WcodeNode* x) {
  uint8_t targetClass = registerClassBySize(uint32_t(node->size));
  if (targetClass > RC_BYTE) impossibleConversion(node, __LINE__);
  if (!foldsIntoLoad(x)) return convertRegister(node, x, targetClass);
  OperandDescriptor d = sourceOperand(x);
  VirtualRegister* result =
      isBitField(x->type) ? narrowToTarget(extractBitField(x, d, node->size), targetClass)
                          : loadConverted(d, x->size, x->type != WDT_UNSIGNED, targetClass);
  if (x->op == OP_IND) releaseHeldReferences(&d);
  return result;
}

VirtualRegister* convert(WcodeNode* node, WcodeNode* x) {
  if (x->type == WDT_FLOATING) return convertFloatToInteger(node, true);
  if (node->type == WDT_FAR_POINTER && x->type == WDT_FAR_POINTER) return ownRegister(x);
  if (node->type == WDT_FAR_POINTER) return toFarPointer(x);
  if (x->type == WDT_FAR_POINTER) return fromFarPointer(node, x);
  return convertValue(node, x);
}

}  // namespace

void* genConv(WcodeNode* node) {
  if (node->type == WDT_FLOATING) return generateFloatSubtree(node);
  WcodeNode* x = node->operand(0);
  VirtualRegister* result = convert(node, x);
  setNodeResult(node, result);
  dropReference(x);
  return result;
}

// Round to nearest: of a floating value by the x87, of an integer as its conversion.
void* genRnd(WcodeNode* node) {
  WcodeNode* x = node->operand(0);
  VirtualRegister* result = x->type == WDT_FLOATING ? convertFloatToInteger(node, false) : convert(node, x);
  setNodeResult(node, result);
  dropReference(x);
  return result;
}

void registerConversionGenerators() {
  registerCodegenHandler(OP_CONV, genConv);
  registerCodegenHandler(OP_RND, genRnd);
}
