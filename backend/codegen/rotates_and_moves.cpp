// The rotate built-ins (ROL and ROR of a 32- or 16-bit value, folded when both operands
// are constants) and the two block moves with string instructions that the string and
// memory built-ins share. The moves run forward (the direction flag clear) and leave
// EDI and ESI just past the bytes they copied.
#include "codegen/builtin_support.h"
#include "codegen/builtin_table.h"

#include "base/messages.h"
#include "codegen/emitters.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/operand_descriptors.h"
#include "codegen/virtual_registers.h"
#include "folding/long_double.h"
#include "model/operator_table.h"
#include "model/wcode_node.h"
#include "wcode_format.h"

namespace {

enum RotateDirection { ROTATE_LEFT = 0, ROTATE_RIGHT = 1 };

bool isIntegerValue(const WcodeNode* node) {
  bool integer = node->type == WDT_SIGNED || node->type == WDT_UNSIGNED || node->type == WDT_POINTER;
  return integer && (node->size == 1 || node->size == 2 || node->size == 4);
}

// The rotate of a 16-bit value as ROL or ROR of a word register computes it: the count
// taken modulo 32 by the processor, the value turned within its 16 bits.
uint32_t rotate16(uint32_t value, int32_t count, RotateDirection direction) {
  uint32_t n = (uint32_t(count) & 31) % 16;
  uint32_t v = value & 0xFFFF;
  if (n == 0) return v;
  uint32_t turned = direction == ROTATE_LEFT ? (v << n) | (v >> (16 - n)) : (v >> n) | (v << (16 - n));
  return turned & 0xFFFF;
}

int32_t foldedRotate(int32_t value, int32_t count, int32_t size, RotateDirection direction) {
  if (size == 2) return int32_t(rotate16(uint32_t(value), count, direction));
  uint32_t v = uint32_t(value);
  uint32_t r = direction == ROTATE_LEFT ? rotateLeft32(v, count) : rotateRight32(v, count);
  return size == 1 ? int32_t(r & 0xFF) : int32_t(r);
}

// A CONV not generated yet whose own operand has the size: the conversion is left out,
// its operand taking its place among the call's operands.
WcodeNode* skipConversion(WcodeNode* call, int index, int32_t size) {
  WcodeNode* operand = call->operand(index);
  if (operand->op != OP_CONV || resultRegister(operand) || operand->operandCount != 1) return operand;
  WcodeNode* inner = operand->operand(0);
  if (inner->size != size) return operand;
  dropReference(operand);
  call->operands()[index] = inner;
  return inner;
}

// The rotate by a computed count: the count as a byte in CL, its class given back
// afterwards when a later use needs it whole.
void rotateByRegister(WcodeNode* call, uint8_t opcode, VirtualRegister* r) {
  WcodeNode* countOperand = skipConversion(call, 0, 1);
  VirtualRegister* k = generateSubtree(countOperand);
  uint8_t oldClass = k->registerClass;
  if (oldClass != RC_BYTE) resizeRegisterInPlace(oldClass, RC_BYTE, WDT_NONE, k);
  VirtualRegister* cl = bindToRegister(k, REG_ECX);
  InstructionNode* rotate = appendRegisterRegister(opcode, r, cl);
  setImplicitOperand(rotate, 0, cl);
  if (countOperand->refCount > 1 && oldClass != RC_BYTE) resizeRegisterInPlace(RC_BYTE, oldClass, WDT_NONE, cl);
}

VirtualRegister* inlineRotate(WcodeNode* call, RotateDirection direction) {
  if (call->operandCount != 2 || !isIntegerValue(call) || !isIntegerValue(call->operand(0)) ||
      !isIntegerValue(call->operand(1)))
    rejectBuiltinCall(call);
  uint8_t resultClass = registerClassBySize(uint32_t(call->size));
  WcodeNode* count = call->operand(0);
  WcodeNode* value = call->operand(1);
  if (isConstantLeaf(count) && isConstantLeaf(value)) {
    VirtualRegister* r = newVirtualRegister(resultClass);
    appendRegisterImmediate(OPC_MOV, r, foldedRotate(value->value1, count->value1, call->size, direction));
    return finishExpansion(call, r);
  }
  uint8_t opcode = direction == ROTATE_LEFT ? OPC_ROL : OPC_ROR;
  if (resultClass == RC_WORD) value = skipConversion(call, 1, 2);
  VirtualRegister* r = modifiableOperand(value);
  if (isConstantLeaf(count)) appendRegisterImmediate(opcode, r, count->value1 & 31);
  else rotateByRegister(call, opcode, r);
  return finishExpansion(call, r);
}

}  // namespace

VirtualRegister* inlineRotateLeft(WcodeNode* call) { return inlineRotate(call, ROTATE_LEFT); }
VirtualRegister* inlineRotateRight(WcodeNode* call) { return inlineRotate(call, ROTATE_RIGHT); }
VirtualRegister* inlineShortRotateLeft(WcodeNode* call) { return inlineRotate(call, ROTATE_LEFT); }
VirtualRegister* inlineShortRotateRight(WcodeNode* call) { return inlineRotate(call, ROTATE_RIGHT); }

void emitVariableMove(VirtualRegister* count, VirtualRegister* destination, VirtualRegister* source,
                      VirtualRegister* saved) {
  appendRegisterImmediate(OPC_SHR, count, 2);
  emitDwordsThenBytes(count, destination, source, saved);
}

void emitDwordsThenBytes(VirtualRegister* count, VirtualRegister* destination, VirtualRegister* source,
                         VirtualRegister* saved) {
  appendRepeated(OPC_REP, OPC_MOVSD, count, destination, source);
  appendRegisterRegister(OPC_MOV, count, saved);
  appendRegisterImmediate(OPC_AND, count, 3);
  appendRepeated(OPC_REP, OPC_MOVSB, count, destination, source);
}

void emitConstantMove(int32_t dwords, int32_t tail, VirtualRegister* destination, VirtualRegister* source) {
  if (dwords > 2) {
    VirtualRegister* k = newBoundRegister(REG_ECX);
    appendRegisterImmediate(OPC_MOV, k, dwords);
    appendRepeated(OPC_REP, OPC_MOVSD, k, destination, source);
  } else {
    for (int32_t i = 0; i < dwords; ++i) appendStringInstruction(OPC_MOVSD, nullptr, destination, source);
  }
  if (tail >= 2) appendStringInstruction(OPC_MOVSW, nullptr, destination, source);
  if (tail & 1) appendStringInstruction(OPC_MOVSB, nullptr, destination, source);
}
