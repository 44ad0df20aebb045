#include "codegen/float_codegen.h"

#include "base/messages.h"
#include "codegen/conversions.h"
#include "codegen/emitters.h"
#include "codegen/generic_generators.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/operand_descriptors.h"
#include "codegen/virtual_registers.h"
#include "model/compilation_state.h"
#include "model/module_tables.h"
#include "model/static_data.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"

namespace {
CodegenHandlerTable unsupportedFloatHandlers() {
  CodegenHandlerTable table;
  for (CodegenHandler& handler : table) handler = genFloatUnsupported;
  return table;
}

[[noreturn]] void notGeneratedYet(const WcodeNode* node) {
  reportMessage(MOD_QWFLOAT, msg::KJT4005, __LINE__, node->line);
  backEndExit(16);
}

// A register where the generator needs memory: internal error 7, run ends.
[[noreturn]] void registerWhereMemoryIsNeeded(const WcodeNode* node) {
  reportMessage(MOD_QWFLOAT, msg::KJT4006, __LINE__, node->line);
  backEndExit(16);
}

// What the generators keep for the compilation: the floating zero, the shift-count tables
// of the integer-to-float conversion, and the rounding temporary of the current procedure.
struct FloatCodegenState {
  SymbolEntry* zero = nullptr;
  SymbolEntry* shiftTables[2] = {nullptr, nullptr};  // unsigned, signed
  SymbolEntry* roundingTemporary = nullptr;
  SymbolEntry* roundingProcedure = nullptr;
};
FloatCodegenState floatState;

// ---- Operands ----

// 16-byte values take 10 bytes of memory on the x87.
uint8_t x87OperandSize(int32_t size) { return uint8_t(size > 8 ? 10 : size); }

SymbolEntry* newFrameTemporary(uint8_t dataType, int32_t size) {
  return newTemporary(dataType, uint32_t(size), currentProcedure);
}
OperandDescriptor temporaryMemory(SymbolEntry* temporary, int32_t offset = 0) {
  return variableMemory(temporary, offset);
}

OperandDescriptor immediateOperand(int32_t value) {
  OperandDescriptor d{};
  d.operandKind = OPK_IMMEDIATE;
  d.operandOffset = value;
  return d;
}

// ---- Emitting ----

// Reads memory into the register (FLD, FILD, MOV ...), with the operand size.
InstructionNode* appendLoad(uint8_t opcode, VirtualRegister* target, const OperandDescriptor& d,
                            int32_t size) {
  InstructionNode* load = appendDescribedInstruction(opcode, 0, target, d);
  load->operandSize = uint8_t(size);
  return load;
}
// Writes memory from the register (FST, FIST, MOV ...), or without one (FSTCW).
InstructionNode* appendStore(uint8_t opcode, VirtualRegister* value, const OperandDescriptor& d,
                             int32_t size) {
  InstructionNode* store = appendDescribedInstruction(opcode, 1, value, d);
  store->operandSize = uint8_t(size);
  return store;
}

VirtualRegister* newX87Register() { return newVirtualRegister(RC_X87); }

// FLD of the register: a second register that holds the same value.
VirtualRegister* duplicateX87(VirtualRegister* value) {
  VirtualRegister* copy = newX87Register();
  appendDescribedInstruction(OPC_FLD, 0, copy, registerDescriptor(value));
  return copy;
}

VirtualRegister* loadFloat(const OperandDescriptor& d, int32_t size) {
  VirtualRegister* value = newX87Register();
  appendLoad(OPC_FLD, value, d, x87OperandSize(size));
  return value;
}

// The 8-byte FIST and the 10-byte FST exist only in their popping forms; a value still
// needed afterwards is stored from a duplicate.
bool storePops(uint8_t opcode, int32_t size) {
  return (opcode == OPC_FIST && size == 8) || (opcode == OPC_FST && size == 10);
}
void appendX87Store(uint8_t opcode, VirtualRegister* value, bool stillNeeded,
                    const OperandDescriptor& d, int32_t size) {
  if (!storePops(opcode, size)) {
    appendStore(opcode, value, d, size);
    return;
  }
  appendStore(opcode == OPC_FIST ? OPC_FISTP : OPC_FSTP, stillNeeded ? duplicateX87(value) : value, d,
              size);
}

void* finishFloat(WcodeNode* node, VirtualRegister* result) {
  for (int i = 0; i < node->operandCount; ++i) dropReference(node->operand(i));
  setNodeResult(node, result);
  return result;
}

bool inMemoryOnly(const WcodeNode* x) {
  return !resultRegister(x) && (x->op == OP_LOD || x->op == OP_IND) && x->refCount == 1;
}

// The memory a floating LOD or IND reads, with the references the descriptor holds.
OperandDescriptor valueMemory(WcodeNode* x) {
  if (x->op == OP_LOD) return variableMemory(x->symbol, x->value2);
  OperandDescriptor d{};
  describeIndirectOperand(x, &d);
  if (d.operandKind == OPK_REGISTER) registerWhereMemoryIsNeeded(x);
  return d;
}

// ---- NEG and ABS ----

struct SignChange {
  uint8_t integerOpcode;  // on the dword that holds the sign
  int32_t dwordMask;
  int32_t longDoubleMask; // on the dword at offset 8: bit 15 of the exponent word
  uint8_t x87Opcode;
};
constexpr SignChange negation{OPC_XOR, int32_t(0x80000000u), 0x00008000, OPC_FCHS};
constexpr SignChange absoluteValue{OPC_AND, 0x7FFFFFFF, int32_t(0xFFFF7FFFu), OPC_FABS};

// The value copied dword by dword through a general register into a temporary, the sign
// changed on the way, and the temporary loaded.
VirtualRegister* changeSignInMemory(WcodeNode* x, const SignChange& change) {
  OperandDescriptor source = valueMemory(x);
  int32_t size = x->size;
  int32_t dwords = size > 8 ? 3 : size / 4;
  int32_t signDword = size > 8 ? 2 : dwords - 1;
  SymbolEntry* temporary = newFrameTemporary(WDT_FLOATING, size);
  for (int32_t i = 0; i < dwords; ++i) {
    VirtualRegister* word = newVirtualRegister(RC_DWORD);
    appendDescribedInstruction(OPC_MOV, 0, word, displaced(source, 4 * i));
    if (i == signDword)
      appendRegisterImmediate(change.integerOpcode, word, size > 8 ? change.longDoubleMask : change.dwordMask);
    appendStore(OPC_MOV, word, temporaryMemory(temporary, 4 * i), 4);
  }
  releaseHeldReferences(&source);
  return loadFloat(temporaryMemory(temporary), size);
}

VirtualRegister* modifiableX87(WcodeNode* x) {
  VirtualRegister* value = generateFloatSubtree(x);
  return x->refCount > 1 ? duplicateX87(value) : value;
}

void* genSignChange(WcodeNode* node, const SignChange& change) {
  WcodeNode* x = node->operand(0);
  if (inMemoryOnly(x) && (x->size == 4 || x->size == 8 || x->size == 16))
    return finishFloat(node, changeSignInMemory(x, change));
  VirtualRegister* value = modifiableX87(x);
  appendOnFirstRegister(change.x87Opcode, value);
  return finishFloat(node, value);
}

void* genFloatNeg(WcodeNode* node) { return genSignChange(node, negation); }

}  // namespace

void* genFloatAbs(WcodeNode* node) { return genSignChange(node, absoluteValue); }

namespace {

// ---- Loads ----

void* genFloatLod(WcodeNode* node) {
  return finishFloat(node, loadFloat(variableMemory(node->symbol, node->value2), node->size));
}

// A shared IND is loaded by describing it; its register is the result then.
void* genFloatInd(WcodeNode* node) {
  OperandDescriptor d{};
  describeOperand(node, &d);
  if (d.operandKind == OPK_REGISTER) {
    if (!resultRegister(node)) setNodeResult(node, d.baseRegister);
    return d.baseRegister;
  }
  VirtualRegister* value = loadFloat(d, node->size);
  releaseHeldReferences(&d);
  setNodeResult(node, value);
  return value;
}

// ---- CONV to floating ----

// Bit length of a byte; for the signed table the bit length of the complement from 128 on.
constexpr int8_t bitLength(int32_t byte) {
  int8_t length = 0;
  while (byte >> length) ++length;
  return length;
}
constexpr int8_t shiftCount(int32_t topByte, bool isSigned) {
  return isSigned && topByte >= 128 ? bitLength(255 - topByte) : bitLength(topByte);
}

SymbolEntry* shiftTable(bool isSigned) {
  SymbolEntry*& table = floatState.shiftTables[isSigned];
  if (table) return table;
  uint8_t counts[256];
  for (int32_t byte = 0; byte < 256; ++byte) counts[byte] = uint8_t(shiftCount(byte, isSigned));
  newStaticData(0, WDT_ARRAY, 1, 256, 1, counts, sizeof counts);
  table = literalByNumber(literalTable.highestNumber)->symbol;
  return table;
}

// The integer with the low bits cleared that a single-precision mantissa cannot hold.
int32_t singlePrecisionConstant(int32_t value, bool isSigned) {
  int32_t count = shiftCount(int32_t(uint32_t(value) >> 24), isSigned);
  if (isSigned) return int32_t(uint32_t(value >> count) << count);
  return int32_t((uint32_t(value) >> count) << count);
}

// The same at run time: the count from the table by the top byte, v shifted right and
// back by it (v is modified).
void clearLowBits(VirtualRegister* v, bool isSigned) {
  VirtualRegister* topByte = newVirtualRegister(RC_DWORD);
  appendDescribedInstruction(OPC_XOR, 0, topByte, registerDescriptor(topByte));
  appendDescribedInstruction(OPC_SHLD, 0, topByte, registerDescriptor(v))->thirdOperand = 8;
  OperandDescriptor entry{};
  entry.operandKind = OPK_BASE_SYMBOL_DISP;
  entry.operandSymbol = shiftTable(isSigned);
  entry.baseRegister = topByte;
  VirtualRegister* count = bindToRegister(newVirtualRegister(RC_BYTE), REG_CL);
  appendLoad(OPC_MOV, count, entry, 1);
  for (uint8_t opcode : {OPC_SAR, OPC_SAL}) {
    InstructionNode* shift = appendDescribedInstruction(opcode, 0, v, registerDescriptor(count));
    shift->operandSize = operandSizeByClass(RC_DWORD);
    setImplicitOperand(shift, 0, count);
  }
}

// An integer operand as the conversion stores it: a constant or a dword register.
struct IntegerSource {
  OperandDescriptor operand;
  VirtualRegister* modifiable;  // the register when it may be changed
};

IntegerSource dwordSource(WcodeNode* x) {
  if (x->op == OP_LDC && !resultRegister(x)) return {immediateOperand(x->value1), nullptr};
  VirtualRegister* value = ownRegister(x);
  if (x->size < 4) {
    uint8_t from = registerClassBySize(uint32_t(x->size));
    resizeRegisterInPlace(from, RC_DWORD, x->type == WDT_SIGNED ? WDT_SIGNED : WDT_UNSIGNED, value);
  }
  return {registerDescriptor(value), value};
}

// MOV dword [d], constant.
void appendStoreImmediate(int32_t value, const OperandDescriptor& d) {
  appendInstruction(OPC_MOV, 1, KIND1_IMMEDIATE, FirstOperand(value), d.operandKind, d.operandSymbol,
                    d.baseRegister, d.operandOffset)
      ->operandSize = 4;
}

// The dword (with a zero high dword when it is unsigned) stored into a temporary and loaded
// by FILD.
VirtualRegister* loadIntegerThroughMemory(const OperandDescriptor& value, bool asUnsigned) {
  SymbolEntry* temporary = newFrameTemporary(WDT_SIGNED, asUnsigned ? 8 : 4);
  if (value.operandKind == OPK_REGISTER) appendStore(OPC_MOV, value.baseRegister, temporaryMemory(temporary), 4);
  else appendStoreImmediate(value.operandOffset, temporaryMemory(temporary));
  if (asUnsigned) appendStoreImmediate(0, temporaryMemory(temporary, 4));
  VirtualRegister* result = newX87Register();
  appendLoad(OPC_FILD, result, temporaryMemory(temporary), asUnsigned ? 8 : 4);
  return result;
}

bool isSignedInteger(const WcodeNode* x) { return x->type == WDT_SIGNED; }

VirtualRegister* integerToFloat(WcodeNode* node, WcodeNode* x) {
  if (x->size != 1 && x->size != 2 && x->size != 4) notGeneratedYet(node);
  bool isSigned = isSignedInteger(x) || x->size < 4;
  if (x->size == 4 && isSigned && node->size > 4 && inMemoryOnly(x)) {
    OperandDescriptor d = valueMemory(x);
    VirtualRegister* result = newX87Register();
    appendLoad(OPC_FILD, result, d, 4);
    releaseHeldReferences(&d);
    return result;
  }
  IntegerSource source = dwordSource(x);
  if (node->size == 4 && x->size == 4) {
    if (source.modifiable) clearLowBits(source.modifiable, isSigned);
    else source.operand.operandOffset = singlePrecisionConstant(source.operand.operandOffset, isSigned);
  }
  return loadIntegerThroughMemory(source.operand, !isSigned);
}

// Floating to floating: a narrower result is rounded through memory. A wider one is the
// value itself, or a copy when it or its operand has further uses or it is a register
// variable's, which an operation on the result must not change in place.
VirtualRegister* floatToFloat(WcodeNode* node, WcodeNode* x) {
  VirtualRegister* value = generateFloatSubtree(x);
  bool shared = node->refCount > 1 || x->refCount > 1 || (value->registerFlags & VR_PROCEDURE_WIDE);
  if (node->size >= x->size) return shared ? duplicateX87(value) : value;
  SymbolEntry* temporary = newFrameTemporary(WDT_FLOATING, node->size);
  appendStore(OPC_FST, value, temporaryMemory(temporary), node->size);
  return loadFloat(temporaryMemory(temporary), node->size);
}

void* genFloatConv(WcodeNode* node) {
  WcodeNode* x = node->operand(0);
  VirtualRegister* result = x->type == WDT_FLOATING ? floatToFloat(node, x) : integerToFloat(node, x);
  return finishFloat(node, result);
}

// ---- To integers ----

// FSTCW into a saved word, the rounding (and exception masks) set in a working copy and
// loaded; returns the saved word's temporary.
SymbolEntry* setRoundingControl(bool truncate) {
  SymbolEntry* saved = newFrameTemporary(WDT_SIGNED, 2);
  appendStore(OPC_FSTCW, nullptr, temporaryMemory(saved), 2);
  VirtualRegister* control = newVirtualRegister(RC_WORD);
  appendLoad(OPC_MOV, control, temporaryMemory(saved), 2);
  if (truncate) {
    appendRegisterImmediate(OPC_OR, control, 0x0C3F);
  } else {
    appendRegisterImmediate(OPC_OR, control, 0x003F);
    appendRegisterImmediate(OPC_AND, control, int32_t(0xF33F));
  }
  SymbolEntry* work = newFrameTemporary(WDT_SIGNED, 2);
  appendStore(OPC_MOV, control, temporaryMemory(work), 2);
  appendLoad(OPC_FLDCW, nullptr, temporaryMemory(work), 2);
  return saved;
}

void restoreRoundingControl(SymbolEntry* saved) {
  appendBare(OPC_FCLEX);
  appendLoad(OPC_FLDCW, nullptr, temporaryMemory(saved), 2);
}

bool needsEightByteInteger(uint8_t type, int32_t size) { return type == WDT_UNSIGNED && size == 4; }

// The integer of the value in a temporary of 4 bytes (8 for an unsigned dword result).
SymbolEntry* storeInteger(WcodeNode* x, uint8_t type, int32_t size, bool truncate) {
  VirtualRegister* value = generateFloatSubtree(x);
  SymbolEntry* saved = setRoundingControl(truncate);
  int32_t integerSize = needsEightByteInteger(type, size) ? 8 : 4;
  SymbolEntry* result = newFrameTemporary(WDT_SIGNED, integerSize);
  appendX87Store(OPC_FIST, value, x->refCount > 1, temporaryMemory(result), integerSize);
  restoreRoundingControl(saved);
  return result;
}

// The low bytes of the integer in a register of the result size (a word by REGRSZ).
VirtualRegister* loadIntegerResult(SymbolEntry* integer, int32_t size) {
  if (size == 1) {
    VirtualRegister* byte = newVirtualRegister(RC_BYTE);
    appendLoad(OPC_MOV, byte, temporaryMemory(integer), 1);
    return byte;
  }
  VirtualRegister* result = newVirtualRegister(RC_DWORD);
  appendLoad(OPC_MOV, result, temporaryMemory(integer), 4);
  if (size == 2) resizeRegisterInPlace(RC_DWORD, RC_WORD, WDT_NONE, result);
  return result;
}

bool integerResultSize(int32_t size) { return size == 1 || size == 2 || size == 4; }

}  // namespace

CodegenHandlerTable floatCodegenHandlers = unsupportedFloatHandlers();

void registerFloatCodegenHandler(uint8_t op, CodegenHandler handler) { floatCodegenHandlers[op] = handler; }

void resetFloatCodegenHandlers() {
  floatCodegenHandlers = unsupportedFloatHandlers();
  floatState = FloatCodegenState{};
}

void* genFloatUnsupported(WcodeNode* node) {
  reportMessage(MOD_QWFLOAT, msg::KJT4005, __LINE__, node->line);
  return nullptr;
}

VirtualRegister* generateFloatSubtree(WcodeNode* node) {
  if (VirtualRegister* reg = resultRegister(node)) return reg;
  void* generated = floatCodegenHandlers[node->op](node);
  if (!node->result && generated) setNodeResult(node, static_cast<VirtualRegister*>(generated));
  if (!node->result) notGeneratedYet(node);
  return resultRegister(node);
}

void* discardFloatValue(WcodeNode* value) {
  VirtualRegister* reg = generateFloatSubtree(value);
  if (value->useCount == 1) appendDescribedInstruction(OPC_FSTP, 0, reg, registerDescriptor(reg));
  return reg;
}

void registerFloatCodeGenerators() {
  registerFloatCodegenHandler(OP_ABS, genFloatAbs);
  registerFloatCodegenHandler(OP_NEG, genFloatNeg);
  registerFloatCodegenHandler(OP_IND, genFloatInd);
  registerFloatCodegenHandler(OP_LOD, genFloatLod);
  registerFloatCodegenHandler(OP_CONV, genFloatConv);
}

SymbolEntry* floatZeroSymbol() {
  if (floatState.zero) return floatState.zero;
  static constexpr uint8_t zeroBytes[4] = {0, 0, 0, 0};
  newStaticData(0, WDT_FLOATING, 1, 4, 1, zeroBytes, sizeof zeroBytes);
  floatState.zero = literalByNumber(literalTable.highestNumber)->symbol;
  return floatState.zero;
}

namespace {
// The operator whose value the node has at its own precision: through CONV and NEG; null
// when an integer lies below them.
const WcodeNode* valueSource(WcodeNode* node) {
  while (node->op == OP_CONV || node->op == OP_NEG) {
    node = node->operand(0);
    if (node->type != WDT_FLOATING) return nullptr;
  }
  return node;
}

bool heldAtOwnPrecision(const WcodeNode* source) {
  return source->op == OP_LOD || source->op == OP_IND || source->op == OP_LGR;
}

SymbolEntry* roundingTemporary(uint8_t dataType) {
  if (floatState.roundingProcedure != currentProcedure || !floatState.roundingTemporary) {
    floatState.roundingTemporary = newFrameTemporary(dataType, 8);
    floatState.roundingProcedure = currentProcedure;
  }
  return floatState.roundingTemporary;
}

VirtualRegister* roundedRegister(const VirtualRegister* value) {
  if (!(value->registerFlags & VR_PROCEDURE_WIDE)) return newX87Register();
  VirtualRegister* rounded = newGlobalVirtualRegister(RC_X87);
  if (value->requiredRegister) rounded = bindToRegister(rounded, value->requiredRegister);
  return rounded;
}
}  // namespace

VirtualRegister* prepareFloatOperand(WcodeNode* node) {
  VirtualRegister* value = generateFloatSubtree(node);
  if (node->size > 8 || node->type != WDT_FLOATING || optionValues[OPTION_FLOAT_VALUES_KEPT]) return value;
  const WcodeNode* source = valueSource(node);
  if (!source || heldAtOwnPrecision(source)) return value;
  OperandDescriptor temporary = temporaryMemory(roundingTemporary(node->type));
  appendStore(OPC_FST, value, temporary, node->size);
  VirtualRegister* rounded = roundedRegister(value);
  appendLoad(OPC_FLD, rounded, temporary, node->size);
  setNodeResult(node, rounded);
  return rounded;
}

VirtualRegister* convertFloatToInteger(WcodeNode* node, bool truncate) {
  if (!integerResultSize(node->size)) notGeneratedYet(node);
  SymbolEntry* integer = storeInteger(node->operand(0), node->type, node->size, truncate);
  return loadIntegerResult(integer, node->size);
}

void storeFloatConverted(WcodeNode* store) {
  if (!integerResultSize(store->size)) notGeneratedYet(store);
  OperandDescriptor destination{};
  describeOperand(store, &destination);
  if (destination.operandKind == OPK_REGISTER) registerWhereMemoryIsNeeded(store);
  WcodeNode* x = store->operand(0);
  // The stores hand over the conversion itself: its floating operand is what is stored.
  if (x->op == OP_CONV && x->operand(0)->type == WDT_FLOATING) {
    dropReference(x);
    x = x->operand(0);
  }
  if (store->size == 4 && !needsEightByteInteger(store->type, store->size)) {
    VirtualRegister* value = generateFloatSubtree(x);
    SymbolEntry* saved = setRoundingControl(true);
    appendStore(OPC_FIST, value, destination, 4);
    restoreRoundingControl(saved);
  } else {
    // Bytes, words and unsigned dwords go through the integer temporary: FIST has no byte
    // form, and its word form would fail for values outside the signed range.
    SymbolEntry* integer = storeInteger(x, store->type, store->size, true);
    VirtualRegister* low = loadIntegerResult(integer, store->size);
    appendStore(OPC_MOV, low, destination, store->size);
  }
  releaseHeldReferences(&destination);
  dropReference(store);
  dropReference(x);
}

namespace {
// A shared IND is left to its generator: describing its memory twice would drop its
// address's reference twice.
bool copiesThroughRegisters(const WcodeNode* value) {
  return !resultRegister(value) &&
         (value->op == OP_LOD || (value->op == OP_IND && value->refCount == 1));
}

// A LOD or IND not yet generated copied memory to memory, dword by dword.
void copyFloatThroughRegisters(WcodeNode* value, const OperandDescriptor& destination, int32_t size) {
  OperandDescriptor source = valueMemory(value);
  for (int32_t offset = 0; offset < size && offset <= 8; offset += 4) {
    VirtualRegister* word = newVirtualRegister(RC_DWORD);
    appendDescribedInstruction(OPC_MOV, 0, word, displaced(source, offset));
    appendStore(OPC_MOV, word, displaced(destination, offset), 4);
  }
  releaseHeldReferences(&source);
}
}  // namespace

void storeFloat(WcodeNode* store) {
  OperandDescriptor destination{};
  describeOperand(store, &destination);
  if (destination.operandKind == OPK_REGISTER) registerWhereMemoryIsNeeded(store);
  WcodeNode* value = store->operand(0);
  if (copiesThroughRegisters(value)) {
    copyFloatThroughRegisters(value, destination, store->size);
    if (value->refCount > 1) generateFloatSubtree(value);
  } else {
    WcodeNode* stored = value;
    if (!resultRegister(value) && value->op == OP_CONV && value->refCount == 1 &&
        value->operand(0)->type == WDT_FLOATING) {
      stored = value->operand(0);
      dropReference(value);
    }
    VirtualRegister* reg = generateFloatSubtree(stored);
    appendX87Store(OPC_FST, reg, stored->refCount > 1, destination, x87OperandSize(store->size));
    value = stored;
  }
  releaseHeldReferences(&destination);
  dropReference(store);
  dropReference(value);
}
