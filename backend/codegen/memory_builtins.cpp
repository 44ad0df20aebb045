// The memory built-ins (__memchr, __memcmp, __memcpy, __memset) and the bounded string
// built-ins (__strncpy, __strncat, __strncmp), with the two fill helpers of __memset.
// Operand 0 of each call is the count, 1 the second argument, 2 the first. A constant
// count of 0 moves, stores or compares nothing, and the operands with side effects are
// still evaluated.
#include "codegen/builtin_support.h"
#include "codegen/builtin_table.h"

#include <algorithm>

#include "codegen/emitters.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/operand_descriptors.h"
#include "codegen/virtual_registers.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "wcode_format.h"

namespace {

bool isZeroCount(const WcodeNode* count) { return isConstantLeaf(count) && count->value1 <= 0; }

// OR ESP,ESP: ZF clear, for a REPNZ SCASB that may run 0 times.
void clearZeroFlag() {
  appendRegisterRegister(OPC_OR, stackPointerNode, stackPointerNode)->nodeFlags |= NODE_MEMORY_BUILTIN;
}

// The result 0 of a comparison or search of nothing.
VirtualRegister* zeroResult(WcodeNode* call) {
  evaluateSideEffects(call);
  VirtualRegister* r = newVirtualRegister(RC_DWORD);
  appendRegisterRegister(OPC_XOR, r, r);
  return finishExpansion(call, r);
}

// The start of the destination as the result, when the value is used.
VirtualRegister* rewound(WcodeNode* call, VirtualRegister* d, VirtualRegister* count, int32_t n) {
  if (discardsValue(call)) return d;
  if (count) appendRegisterRegister(OPC_SUB, d, count);
  else appendRegisterImmediate(OPC_SUB, d, n);
  return d;
}

// The count in a new register bound to ECX, the value itself kept in nv.
VirtualRegister* countCopy(VirtualRegister* nv) {
  VirtualRegister* k = newBoundRegister(REG_ECX);
  appendRegisterRegister(OPC_MOV, k, nv);
  return k;
}

// ---- __memset ------------------------------------------------------------------------

// The fill byte in all four bytes of a constant.
int32_t spreadByte(int32_t value) {
  uint32_t b = uint32_t(value) & 0xFF;
  return int32_t(b * 0x01010101u);
}

// A computed fill value: its low byte, zero-extended into a new register in EAX and
// copied into every byte of it; the value's own register is left as it is.
VirtualRegister* spreadFillRegister(WcodeNode* value) {
  VirtualRegister* v = generateSubtree(value);
  if (v->registerClass != RC_DWORD) v = resizeRegisterCopy(v->registerClass, RC_DWORD, WDT_UNSIGNED, v);
  VirtualRegister* a = newBoundRegister(REG_EAX);
  appendRegisterRegister(OPC_MOV, a, v);
  appendRegisterImmediate(OPC_AND, a, 0xFF);
  for (int32_t shift : {8, 16}) {
    VirtualRegister* t = newVirtualRegister(RC_DWORD);
    appendRegisterRegister(OPC_MOV, t, a);
    appendRegisterImmediate(OPC_SAL, t, shift);
    appendRegisterRegister(OPC_OR, a, t);
  }
  return a;
}

void storeValue(const OperandDescriptor& memory, VirtualRegister* value, int32_t immediate, int32_t size) {
  if (!value) {
    storeImmediate(memory, size == 4 ? immediate : immediate & (size == 2 ? 0xFFFF : 0xFF), size);
    return;
  }
  uint8_t want = registerClassBySize(uint32_t(size));
  if (value->registerClass != want) resizeRegisterInPlace(value->registerClass, want, WDT_NONE, value);
  appendDescribedInstruction(OPC_MOV, 1, value, memory)->operandSize = uint8_t(size);
}

}  // namespace

void emitConstantStores(int32_t dwords, int32_t tail, VirtualRegister* value, int32_t immediate,
                        const OperandDescriptor& destination) {
  uint8_t ownClass = value ? value->registerClass : 0;
  for (int32_t i = 0; i < dwords; ++i) storeValue(displacedBy(destination, 4 * i), value, immediate, 4);
  OperandDescriptor end = displacedBy(destination, 4 * dwords);
  if (tail & 1) storeValue(end, value, immediate, 1);
  if (tail >= 2) storeValue(displacedBy(end, tail & 1), value, immediate, 2);
  if (value && value->registerClass != ownClass) resizeRegisterInPlace(value->registerClass, ownClass, WDT_NONE, value);
}

void emitConstantFill(int32_t dwords, int32_t tail, VirtualRegister* value, VirtualRegister* destination) {
  VirtualRegister* k = newBoundRegister(REG_ECX);
  appendRegisterImmediate(OPC_MOV, k, dwords);
  appendRepeated(OPC_REP, OPC_STOSD, value, k, destination);
  if (tail >= 2) appendStringInstruction(OPC_STOSW, value, nullptr, destination);
  if (tail & 1) appendStringInstruction(OPC_STOSB, value, nullptr, destination);
}

VirtualRegister* inlineMemset(WcodeNode* call) {
  WcodeNode* count = call->operand(0);
  WcodeNode* value = call->operand(1);
  WcodeNode* destination = call->operand(2);
  if (isZeroCount(count)) return expandEmptyBlock(call);
  bool constantCount = isConstantLeaf(count);
  int32_t n = count->value1;
  int32_t dwords = constantCount ? n / 4 : 4, tail = constantCount ? n % 4 : 0;
  bool isShort = constantCount && dwords <= 12;
  int32_t immediate = isConstantLeaf(value) ? spreadByte(value->value1) : 0;
  VirtualRegister* fill = nullptr;
  if (!isConstantLeaf(value)) {
    fill = spreadFillRegister(value);
  } else if (!isShort) {
    fill = newBoundRegister(REG_EAX);
    appendRegisterImmediate(OPC_MOV, fill, immediate);
  }
  if (isShort) {
    bool direct = !resultRegister(destination) && discardsValue(call) && destination->op == OP_LDA;
    VirtualRegister* start = nullptr;
    OperandDescriptor to{};
    if (direct) {
      describeAddress(destination, &to);
    } else {
      start = generateSubtree(destination);
      to = memoryAt(start, 0);
    }
    emitConstantStores(dwords, tail, fill, immediate, to);
    releaseHeldReferences(&to);
    return finishExpansion(call, start);
  }
  VirtualRegister* d = boundOperand(destination, REG_EDI);
  if (constantCount) {
    emitConstantFill(dwords, tail, fill, d);
    return finishExpansion(call, rewound(call, d, nullptr, n));
  }
  VirtualRegister* nv = generateSubtree(count);
  VirtualRegister* k = countCopy(nv);
  appendRegisterImmediate(OPC_SHR, k, 2);
  appendRepeated(OPC_REP, OPC_STOSD, fill, k, d);
  appendRegisterRegister(OPC_MOV, k, nv);
  appendRegisterImmediate(OPC_AND, k, 3);
  appendRepeated(OPC_REP, OPC_STOSB, fill, k, d);
  return finishExpansion(call, rewound(call, d, nv, 0));
}

// ---- __memcpy, __memchr, __memcmp ----------------------------------------------------

VirtualRegister* inlineMemcpy(WcodeNode* call) {
  WcodeNode* count = call->operand(0);
  if (isZeroCount(count)) return expandEmptyBlock(call);
  int32_t n = count->value1;
  bool constantCount = isConstantLeaf(count);
  if (constantCount && (n == 1 || n == 2 || n == 4 || n == 8)) return moveThroughRegisters(call, n, false);
  StringPointers m = stringPointers(call->operand(2), call->operand(1));
  if (constantCount) {
    emitConstantMove(n / 4, n % 4, m.destination, m.source);
    return finishExpansion(call, rewound(call, m.destination, nullptr, n));
  }
  VirtualRegister* nv = generateSubtree(count);
  emitVariableMove(countCopy(nv), m.destination, m.source, nv);
  return finishExpansion(call, rewound(call, m.destination, nv, 0));
}

VirtualRegister* inlineMemchr(WcodeNode* call) {
  WcodeNode* count = call->operand(0);
  if (isZeroCount(count)) return zeroResult(call);
  VirtualRegister* s = boundOperand(call->operand(2), REG_EDI);
  VirtualRegister* ch = bindToRegister(generateSubtree(call->operand(1)), REG_EAX);
  VirtualRegister* cx = boundOperand(count, REG_ECX);
  // A count of 0 at run time finds nothing.
  if (!isConstantLeaf(count)) clearZeroFlag();
  appendRepeated(OPC_REPNZ, OPC_SCASB, ch, cx, s);
  appendDescribedInstruction(OPC_LEA, 0, s, memoryAt(s, -1));
  foundOrNull(ch, cx, s);
  return finishExpansion(call, s);
}

// The first area (in ESI) against the second (in EDI), byte by byte.
VirtualRegister* inlineMemcmp(WcodeNode* call) {
  WcodeNode* count = call->operand(0);
  if (isZeroCount(count)) return zeroResult(call);
  evaluateInHeightOrder(call->operand(1), call->operand(2));
  VirtualRegister* u = boundOperand(call->operand(2), REG_ESI);
  VirtualRegister* t = boundOperand(call->operand(1), REG_EDI);
  VirtualRegister* cx = boundOperand(count, REG_ECX);
  // ZF set: a count of 0 at run time compares equal.
  if (!isConstantLeaf(count)) appendRegisterRegister(OPC_CMP, stackPointerNode, stackPointerNode);
  appendRepeated(OPC_REPZ, OPC_CMPSB, cx, t, u);
  signOfComparison(cx);
  appendJoin({cx, t, u});
  return finishExpansion(call, cx);
}

// ---- Bounded string built-ins ----------------------------------------------------------

// The scan of the string (operand 1 or 2, in EDI) for its NUL within the count (in
// ECX): afterwards `string` is past the bytes scanned, the NUL included when it lay
// within the count, and count what is left of the count; start (ESI) is the string's
// start and zero (EAX) 0. ZF tells whether the NUL was found, also for a count of 0.
struct BoundedScan {
  VirtualRegister* string;
  VirtualRegister* count;
  VirtualRegister* zero;
  VirtualRegister* start;
};
BoundedScan scanWithinCount(WcodeNode* call, int stringOperand) {
  VirtualRegister* s = boundOperand(call->operand(stringOperand), REG_EDI);
  VirtualRegister* cx = boundOperand(call->operand(0), REG_ECX);
  VirtualRegister* zero = newBoundRegister(REG_EAX);
  VirtualRegister* start = newBoundRegister(REG_ESI);
  appendRegisterRegister(OPC_MOV, start, s);
  appendRegisterRegister(OPC_XOR, zero, zero);
  clearZeroFlag();
  appendRepeated(OPC_REPNZ, OPC_SCASB, zero, cx, s);
  return {s, cx, zero, start};
}

// The n bytes of a literal with its NUL and the zeros after it, moved and stored without
// a scan; EDI advances by the bytes it moved or filled.
VirtualRegister* copyLiteralPadded(WcodeNode* call, int32_t length, int32_t n) {
  int32_t copied = std::min(length + 1, n), pad = n - copied;
  VirtualRegister* si = boundOperand(call->operand(1), REG_ESI);
  VirtualRegister* d = boundOperand(call->operand(2), REG_EDI);
  emitConstantMove(copied / 4, copied % 4, d, si);
  if (pad / 4 <= 12) {
    emitConstantStores(pad / 4, pad % 4, nullptr, 0, memoryAt(d, 0));
    return finishExpansion(call, rewound(call, d, nullptr, copied));
  }
  VirtualRegister* a = newBoundRegister(REG_EAX);
  appendRegisterRegister(OPC_XOR, a, a);
  emitConstantFill(pad / 4, pad % 4, a, d);
  return finishExpansion(call, rewound(call, d, nullptr, n));
}

// The bytes of a literal to take: its length with the NUL, at most the count, in ECX.
VirtualRegister* literalBytesWithin(WcodeNode* count, int32_t bytes) {
  if (isConstantLeaf(count)) {
    VirtualRegister* cx = newBoundRegister(REG_ECX);
    appendRegisterImmediate(OPC_MOV, cx, int32_t(std::min(uint32_t(count->value1), uint32_t(bytes))));
    return cx;
  }
  VirtualRegister* cx = boundOperand(count, REG_ECX);
  appendRegisterImmediate(OPC_CMP, cx, bytes);
  SymbolEntry* within = newLabel(0, LABEL_STATEMENT);
  appendJump(OPC_JBE, within);
  appendRegisterImmediate(OPC_MOV, cx, bytes);
  appendLabel(within);
  appendJoin({cx});
  return cx;
}

// The first string (in ESI) against the second (operand 1, bound to EDI) over cx bytes.
VirtualRegister* compareCounted(WcodeNode* call, VirtualRegister* r, VirtualRegister* cx, VirtualRegister* u) {
  VirtualRegister* t = boundOperand(call->operand(1), REG_EDI);
  // ZF set: nothing left to compare compares equal.
  appendRegisterRegister(OPC_XOR, r, r);
  appendRepeated(OPC_REPZ, OPC_CMPSB, cx, t, u);
  signOfComparison(r);
  appendJoin({r, cx, u, t});
  return finishExpansion(call, r);
}

VirtualRegister* inlineStrncpy(WcodeNode* call) {
  WcodeNode* count = call->operand(0);
  if (isZeroCount(count)) return expandEmptyBlock(call);
  int32_t length = 0;
  if (isConstantLeaf(count) && knownStringLength(call->operand(1), &length))
    return copyLiteralPadded(call, length, count->value1);
  auto [s, cx, a, si] = scanWithinCount(call, 1);
  VirtualRegister* pad = newVirtualRegister(RC_DWORD);
  appendRegisterRegister(OPC_MOV, pad, cx);
  appendRegisterRegister(OPC_SUB, s, si);
  appendRegisterRegister(OPC_MOV, cx, s);
  VirtualRegister* d = boundOperand(call->operand(2), REG_EDI);
  appendRegisterRegister(OPC_MOV, a, cx);
  VirtualRegister* start = d;
  if (!discardsValue(call)) {
    start = newVirtualRegister(RC_DWORD);
    appendRegisterRegister(OPC_MOV, start, d);
  }
  emitVariableMove(cx, d, si, a);
  appendRegisterRegister(OPC_MOV, cx, pad);
  appendRegisterRegister(OPC_XOR, a, a);
  appendRepeated(OPC_REP, OPC_STOSB, a, cx, d);
  return finishExpansion(call, start);
}

VirtualRegister* inlineStrncmp(WcodeNode* call) {
  if (isZeroCount(call->operand(0))) return zeroResult(call);
  int32_t length = 0;
  if (knownStringLength(call->operand(2), &length)) {
    VirtualRegister* u = boundOperand(call->operand(2), REG_ESI);
    VirtualRegister* cx = literalBytesWithin(call->operand(0), length + 1);
    return compareCounted(call, newVirtualRegister(RC_DWORD), cx, u);
  }
  auto [s, cx, r, u] = scanWithinCount(call, 2);
  appendRegisterRegister(OPC_SUB, s, u);
  appendRegisterRegister(OPC_MOV, cx, s);
  return compareCounted(call, r, cx, u);
}

// The source's characters within the count are appended after the destination's, and
// one NUL after them: nothing is written past that NUL.
VirtualRegister* inlineStrncat(WcodeNode* call) {
  WcodeNode* count = call->operand(0);
  if (isZeroCount(count)) return expandEmptyBlock(call);
  int32_t length = 0;
  if (isConstantLeaf(count) && knownStringLength(call->operand(1), &length)) {
    VirtualRegister* si = boundOperand(call->operand(1), REG_ESI);
    int32_t characters = int32_t(std::min(uint32_t(count->value1), uint32_t(length)));
    AppendedCopy copy = appendToString(call, call->operand(2), si, nullptr, characters, 0);
    storeImmediate(memoryAt(copy.end, 0), 0, 1);
    return finishExpansion(call, copy.start);
  }
  BoundedScan scan = scanWithinCount(call, 1);
  VirtualRegister* s = scan.string;
  VirtualRegister* si = scan.start;
  // A NUL found within the count is not copied.
  SymbolEntry* noNul = newLabel(0, LABEL_STATEMENT);
  appendJump(OPC_JNE, noNul);
  appendOnOperand2(OPC_DEC, s);
  appendLabel(noNul);
  appendJoin({s, si});
  appendRegisterRegister(OPC_SUB, s, si);
  VirtualRegister* characters = newVirtualRegister(RC_DWORD);
  appendRegisterRegister(OPC_MOV, characters, s);
  AppendedCopy copy = appendToString(call, call->operand(2), si, characters, 0, 0);
  storeImmediate(memoryAt(copy.end, 0), 0, 1);
  return finishExpansion(call, copy.start);
}
