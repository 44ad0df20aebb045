// x87 arithmetic: the floating ADD, MPY, SUB and DIV. Each operand becomes an x87 register
// or a memory operand (floating memory, or integer memory through the FIxxx forms); the
// emitter that the two operand kinds select leaves left OP right in an x87 register.
#include <array>

#include "base/messages.h"
#include "codegen/emitters.h"
#include "codegen/float_codegen.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/operand_descriptors.h"
#include "codegen/virtual_registers.h"
#include "model/operator_table.h"
#include "model/wcode_node.h"
#include "wcode_format.h"

namespace {

// Rows of floatArithOpcodes.
enum FloatArithOperator : uint8_t { ARITH_ADD = 0, ARITH_MPY = 1, ARITH_SUB = 2, ARITH_DIV = 3 };
// Columns: the form applied with the operand as memory or second operand. In the normal
// form OP d, s computes d := d OP s, in the reversed form d := s OP d.
enum FloatArithForm : uint8_t {
  FORM_NORMAL = 0, FORM_REVERSED = 1, FORM_INTEGER = 2, FORM_INTEGER_REVERSED = 3
};

constexpr uint8_t floatArithOpcodes[4][4] = {
    {OPC_FADD, OPC_FADD, OPC_FIADD, OPC_FIADD},
    {OPC_FMUL, OPC_FMUL, OPC_FIMUL, OPC_FIMUL},
    {OPC_FSUB, OPC_FSUBR, OPC_FISUB, OPC_FISUBR},
    {OPC_FDIV, OPC_FDIVR, OPC_FIDIV, OPC_FIDIVR},
};

// One operand of the operation.
struct FloatArithHalf {
  int32_t size;               // bytes of the memory operand
  uint8_t loadOpcode;         // FLD, or FILD for integer memory
  uint8_t operationOpcode;    // applied with this operand as memory or second operand
  bool consumable;            // its x87 register may take the result
  OperandDescriptor operand;  // kind 5 with the x87 register, or memory
};

struct FloatArithOperands {
  FloatArithHalf right;  // the node's first operand slot
  FloatArithHalf left;
  uint16_t line;
};

using FloatArithEmitter = VirtualRegister* (*)(FloatArithOperands& operands);

// Operand classification.

bool isLoad(const WcodeNode* node) { return node->op == OP_LOD || node->op == OP_IND; }

bool untouched(const WcodeNode* node) { return !resultRegister(node) && node->refCount == 1; }

// A signed integer read from memory under a CONV: FILD and the FIxxx forms take it as it
// stands. A 4-byte variable made a 4-byte floating value goes through the conversion,
// which clears the bits a single-precision mantissa cannot hold.
bool isIntegerMemoryOperand(const WcodeNode* conv, const WcodeNode* integer) {
  if (integer->type != WDT_SIGNED || !isLoad(integer) || integer->size == 1) return false;
  if (!untouched(conv) || !untouched(integer)) return false;
  return !(integer->op == OP_LOD && integer->size == 4 && conv->size == 4);
}

// A floating variable under a CONV, read at its own size. The x87 arithmetic has no
// 10-byte memory form, so a long double source is loaded as a value.
bool isFloatingMemoryOperand(const WcodeNode* conv, const WcodeNode* floating) {
  return floating->type == WDT_FLOATING && isLoad(floating) && untouched(conv) &&
         untouched(floating) && conv->size <= 8 && floating->size <= 8;
}

void describeMemoryHalf(WcodeNode* memory, FloatArithHalf* half) {
  describeOperand(memory, &half->operand);
  half->size = memory->size;
}

// The half of one operand: its register, or memory that the operation reads directly.
void classifyOperand(WcodeNode* node, uint8_t op, uint8_t form, FloatArithHalf* half) {
  half->loadOpcode = OPC_FLD;
  half->operationOpcode = floatArithOpcodes[op][form];
  if (!resultRegister(node) && isLoad(node) && node->refCount == 1 && node->size <= 8) {
    describeMemoryHalf(node, half);
    return;
  }
  if (!resultRegister(node) && node->op == OP_CONV) {
    WcodeNode* source = node->operand(0);
    bool integer = isIntegerMemoryOperand(node, source);
    if (integer || isFloatingMemoryOperand(node, source)) {
      describeMemoryHalf(source, half);
      if (integer) {  // the integer-memory column of the same form
        half->loadOpcode = OPC_FILD;
        half->operationOpcode = floatArithOpcodes[op][FORM_INTEGER + form];
      }
      dropReference(source);
      return;
    }
  }
  half->operand = registerDescriptor(generateFloatSubtree(node));
}

// Emitters.

uint8_t memoryOperandSize(int32_t size) { return uint8_t(size > 8 ? 10 : size); }

bool isIntegerHalf(const FloatArithHalf& half) { return half.loadOpcode == OPC_FILD; }

void applyMemory(uint8_t opcode, VirtualRegister* destination, const FloatArithHalf& memory) {
  appendDescribedInstruction(opcode, 0, destination, memory.operand)->operandSize =
      memoryOperandSize(memory.size);
}

VirtualRegister* loadHalf(const FloatArithHalf& half) {
  VirtualRegister* reg = newVirtualRegister(RC_X87);
  applyMemory(half.loadOpcode, reg, half);
  return reg;
}

VirtualRegister* copyOf(VirtualRegister* value) {
  VirtualRegister* reg = newVirtualRegister(RC_X87);
  appendRegisterRegister(OPC_FLD, reg, value);
  return reg;
}

// The half's register when it may take the result, else a copy of it.
VirtualRegister* destinationOf(const FloatArithHalf& half) {
  VirtualRegister* reg = half.operand.baseRegister;
  return half.consumable ? reg : copyOf(reg);
}

// Of two memory operands an integer one is loaded (there is no FIxxx with an x87 memory
// source), and a 4-byte one preferably stays the memory operand.
bool loadsRight(const FloatArithOperands& o) {
  if (isIntegerHalf(o.right)) return true;
  return !isIntegerHalf(o.left) && o.right.size != 4 && (o.left.size == 4 || o.right.size != 8);
}

VirtualRegister* emitMemoryMemory(FloatArithOperands& o) {
  bool right = loadsRight(o);
  VirtualRegister* result = loadHalf(right ? o.right : o.left);
  const FloatArithHalf& applied = right ? o.left : o.right;
  applyMemory(applied.operationOpcode, result, applied);
  return result;
}

// The right operand in memory, the left in a register.
VirtualRegister* emitMemoryRegister(FloatArithOperands& o) {
  VirtualRegister* result = destinationOf(o.left);
  applyMemory(o.right.operationOpcode, result, o.right);
  return result;
}

// The right operand in a register, the left in memory.
VirtualRegister* emitRegisterMemory(FloatArithOperands& o) {
  VirtualRegister* result = destinationOf(o.right);
  applyMemory(o.left.operationOpcode, result, o.left);
  return result;
}

VirtualRegister* emitRegisterRegister(FloatArithOperands& o) {
  VirtualRegister* right = o.right.operand.baseRegister;
  VirtualRegister* left = o.left.operand.baseRegister;
  if (o.right.consumable || !o.left.consumable) {
    VirtualRegister* result = o.right.consumable ? right : copyOf(right);
    appendRegisterRegister(o.left.operationOpcode, result, left);
    return result;
  }
  appendRegisterRegister(o.right.operationOpcode, left, right);
  return left;
}

VirtualRegister* emitInvalidFloatPair(FloatArithOperands& o) {
  reportMessage(MOD_QWFARITH, msg::KJT4006, __LINE__, o.line);
  backEndExit(16);
}

// floatArithMatrix: indexed by the right operand's kind (row) and the left's (column);
// every kind is a register, memory or no operand the arithmetic can take.
enum OperandPlace : uint8_t { PLACE_REGISTER = 0, PLACE_MEMORY = 1, PLACE_INVALID = 2 };

constexpr uint8_t placeOfKind(uint8_t kind) {
  if (kind == OPK_REGISTER) return PLACE_REGISTER;
  if (kind == OPK_STATIC_MEMORY || (kind >= OPK_BASE && kind <= OPK_SCALED_SYMBOL_DISP))
    return PLACE_MEMORY;
  return PLACE_INVALID;
}

constexpr FloatArithEmitter emittersByPlace[2][2] = {
    {emitRegisterRegister, emitRegisterMemory},
    {emitMemoryRegister, emitMemoryMemory},
};

constexpr std::array<FloatArithEmitter, operandMatrixSize> buildFloatArithMatrix() {
  std::array<FloatArithEmitter, operandMatrixSize> matrix{};
  for (uint8_t right = 1; right <= 16; ++right)
    for (uint8_t left = 1; left <= 16; ++left) {
      uint8_t rightPlace = placeOfKind(right), leftPlace = placeOfKind(left);
      bool valid = rightPlace != PLACE_INVALID && leftPlace != PLACE_INVALID;
      matrix[operandMatrixIndex(right, left)] =
          valid ? emittersByPlace[rightPlace][leftPlace] : emitInvalidFloatPair;
    }
  return matrix;
}

constexpr std::array<FloatArithEmitter, operandMatrixSize> floatArithMatrix = buildFloatArithMatrix();

FloatArithEmitter floatArithEmitter(const FloatArithOperands& o) {
  uint8_t right = o.right.operand.operandKind, left = o.left.operand.operandKind;
  if (!operandMatrixKinds(right, left)) return emitInvalidFloatPair;
  return floatArithMatrix[operandMatrixIndex(right, left)];
}

// left OP right into an x87 register; the taller operand is classified first, the left
// one on equal heights.
VirtualRegister* genFloatArith(WcodeNode* node, uint8_t op) {
  WcodeNode* right = node->operand(0);
  WcodeNode* left = node->operand(1);
  FloatArithOperands o{};
  if (right->height > left->height) {
    classifyOperand(right, op, FORM_NORMAL, &o.right);
    classifyOperand(left, op, FORM_REVERSED, &o.left);
  } else {
    classifyOperand(left, op, FORM_REVERSED, &o.left);
    classifyOperand(right, op, FORM_NORMAL, &o.right);
  }
  // A subtree that is both operands is consumed by the second of its two uses.
  o.right.consumable = right->refCount == 1 || (right == left && right->refCount == 2);
  o.left.consumable = left->refCount == 1;
  o.line = node->line;
  messageContext.currentLine = node->line;
  VirtualRegister* result = floatArithEmitter(o)(o);
  releaseHeldReferences(&o.right.operand);
  releaseHeldReferences(&o.left.operand);
  return result;
}

// x - x is generated as a subtraction like any other: it is NaN for an infinity or a NaN,
// and the operand's side effects happen.
void* generateArithmetic(WcodeNode* node, uint8_t op) {
  VirtualRegister* result = genFloatArith(node, op);
  dropReference(node->operand(0));
  dropReference(node->operand(1));
  setNodeResult(node, result);
  return result;
}

void* genFloatAdd(WcodeNode* node) { return generateArithmetic(node, ARITH_ADD); }
void* genFloatMpy(WcodeNode* node) { return generateArithmetic(node, ARITH_MPY); }
void* genFloatSub(WcodeNode* node) { return generateArithmetic(node, ARITH_SUB); }
void* genFloatDiv(WcodeNode* node) { return generateArithmetic(node, ARITH_DIV); }

}  // namespace

void registerFloatArithGenerators() {
  registerFloatCodegenHandler(OP_ADD, genFloatAdd);
  registerFloatCodegenHandler(OP_MPY, genFloatMpy);
  registerFloatCodegenHandler(OP_SUB, genFloatSub);
  registerFloatCodegenHandler(OP_DIV, genFloatDiv);
}
