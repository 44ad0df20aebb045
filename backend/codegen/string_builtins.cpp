// The string built-ins (__strlen, __strcpy, __strcat, __strchr, __strrchr, __strcmp)
// and __memmove, with the length scan most of them share. They run the i386 string
// instructions on their fixed registers: EDI the scanned or destination pointer, ESI
// the source, ECX the count, AL the byte scanned for. A scan leaves the direction flag
// clear again when it ran backwards.
#include "codegen/builtin_support.h"
#include "codegen/builtin_table.h"

#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/operand_descriptors.h"
#include "codegen/virtual_registers.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "wcode_format.h"

namespace {

// The bytes of a literal string with its NUL, in a new register bound to ECX.
VirtualRegister* literalByteCount(int32_t length) {
  VirtualRegister* c = newBoundRegister(REG_ECX);
  appendRegisterImmediate(OPC_MOV, c, length + 1);
  return c;
}

// The pointer one byte before or after where the scan stopped (LEA keeps the flags).
void stepPointer(VirtualRegister* s, int32_t step) {
  appendDescribedInstruction(OPC_LEA, 0, s, memoryAt(s, step));
}

// The byte scan for a character over the string (its NUL included) from its start
// forwards, or from its NUL backwards. The character is evaluated before the direction
// flag is set, so that the code of its operand runs forwards as any other code does.
VirtualRegister* scanForCharacter(WcodeNode* call, bool backwards) {
  int32_t length = 0;
  bool literal = knownStringLength(call->operand(1), &length);
  VirtualRegister* s = boundOperand(call->operand(1), REG_EDI);
  VirtualRegister* count = literal ? literalByteCount(length) : emitLengthScan(s).count;
  VirtualRegister* character = generateSubtree(call->operand(0));
  if (backwards) {
    if (!literal) appendOnOperand2(OPC_DEC, s);
    else if (length == 1) appendOnOperand2(OPC_INC, s);
    else if (length > 1) appendRegisterImmediate(OPC_ADD, s, length);
    appendBare(OPC_STD);
  } else if (!literal) {
    appendRegisterRegister(OPC_SUB, s, count);
  }
  VirtualRegister* ch = bindToRegister(character, REG_EAX);
  appendRepeated(OPC_REPNZ, OPC_SCASB, ch, count, s);
  if (backwards) appendBare(OPC_CLD);
  stepPointer(s, backwards ? 1 : -1);
  foundOrNull(ch, count, s);
  return finishExpansion(call, s);
}

// ---- __memmove -----------------------------------------------------------------------

// Backwards from the last dword (or the last bytes), then the bytes below it; EDI ends
// one element below the destination. Returns the size of the last element moved.
int32_t moveConstantBackwards(int32_t n, VirtualRegister* d, VirtualRegister* si, VirtualRegister** count) {
  int32_t dwords = n / 4, tail = n % 4;
  appendBare(OPC_STD);
  int32_t adjust = dwords > 0 ? n - 4 : n - tail / 2 - 1;
  appendRegisterImmediate(OPC_ADD, si, adjust);
  appendRegisterImmediate(OPC_ADD, d, adjust);
  if (dwords > 2) {
    *count = newBoundRegister(REG_ECX);
    appendRegisterImmediate(OPC_MOV, *count, dwords);
    appendRepeated(OPC_REP, OPC_MOVSD, *count, d, si);
  } else {
    for (int32_t i = 0; i < dwords; ++i) appendStringInstruction(OPC_MOVSD, nullptr, d, si);
  }
  if (dwords > 0 && tail > 0) {
    appendRegisterImmediate(OPC_ADD, si, 3 - tail / 2);
    appendRegisterImmediate(OPC_ADD, d, 3 - tail / 2);
  }
  if (tail == 0) return 4;
  if (tail >= 2) appendStringInstruction(OPC_MOVSW, nullptr, d, si);
  if (tail == 2) return 2;
  if (tail == 3) {
    appendOnOperand2(OPC_INC, si);
    appendOnOperand2(OPC_INC, d);
  }
  appendStringInstruction(OPC_MOVSB, nullptr, d, si);
  return 1;
}

// A destination above the source is copied backwards, any other forwards.
VirtualRegister* moveConstantEitherWay(WcodeNode* call, int32_t n) {
  StringPointers m = stringPointers(call->operand(2), call->operand(1));
  bool keepStart = !discardsValue(call);
  appendRegisterRegister(OPC_CMP, m.destination, m.source);
  SymbolEntry* forwards = newLabel(0, LABEL_STATEMENT);
  SymbolEntry* joined = newLabel(0, LABEL_STATEMENT);
  appendJump(OPC_JBE, forwards);
  VirtualRegister* count = nullptr;
  int32_t last = moveConstantBackwards(n, m.destination, m.source, &count);
  if (keepStart) {
    if (last == 1) appendOnOperand2(OPC_INC, m.destination);
    else appendRegisterImmediate(OPC_ADD, m.destination, last);
  }
  appendBare(OPC_CLD);
  appendJump(OPC_JMP, joined);
  appendLabel(forwards);
  emitConstantMove(n / 4, n % 4, m.destination, m.source);
  if (keepStart) appendRegisterImmediate(OPC_SUB, m.destination, n);
  appendLabel(joined);
  appendJoin({m.destination, m.source});
  return finishExpansion(call, m.destination);
}

VirtualRegister* moveVariableEitherWay(WcodeNode* call) {
  StringPointers m = stringPointers(call->operand(2), call->operand(1));
  VirtualRegister* d = m.destination;
  VirtualRegister* si = m.source;
  bool keepStart = !discardsValue(call);
  VirtualRegister* nv = generateSubtree(call->operand(0));
  VirtualRegister* k = newBoundRegister(REG_ECX);
  appendRegisterRegister(OPC_MOV, k, nv);
  appendRegisterImmediate(OPC_SHR, k, 2);
  appendRegisterRegister(OPC_CMP, d, si);
  SymbolEntry* forwards = newLabel(0, LABEL_STATEMENT);
  SymbolEntry* joined = newLabel(0, LABEL_STATEMENT);
  appendJump(OPC_JBE, forwards);
  appendBare(OPC_STD);
  for (VirtualRegister* p : {si, d}) appendDescribedInstruction(OPC_LEA, 0, p, indexedMemoryAt(p, nv, -4));
  appendRepeated(OPC_REP, OPC_MOVSD, k, d, si);
  appendRegisterImmediate(OPC_ADD, si, 3);
  appendRegisterImmediate(OPC_ADD, d, 3);
  appendRegisterRegister(OPC_MOV, k, nv);
  appendRegisterImmediate(OPC_AND, k, 3);
  appendRepeated(OPC_REP, OPC_MOVSB, k, d, si);
  appendBare(OPC_CLD);
  if (keepStart) appendOnOperand2(OPC_INC, d);
  appendJump(OPC_JMP, joined);
  appendLabel(forwards);
  emitDwordsThenBytes(k, d, si, nv);
  if (keepStart) appendRegisterRegister(OPC_SUB, d, nv);
  appendLabel(joined);
  appendJoin({k, d, si, nv});
  return finishExpansion(call, d);
}

}  // namespace

AppendedCopy appendToString(WcodeNode* call, WcodeNode* destination, VirtualRegister* source,
                            VirtualRegister* bytes, int32_t constantBytes, uint8_t startRegister) {
  VirtualRegister* d = modifiableOperand(destination);
  VirtualRegister* start = d;
  if (!discardsValue(call)) {
    start = startRegister ? newBoundRegister(startRegister) : newVirtualRegister(RC_DWORD);
    appendRegisterRegister(OPC_MOV, start, d);
  }
  d = bindToRegister(d, REG_EDI);
  LengthScan end = emitLengthScan(d);
  appendOnOperand2(OPC_DEC, d);
  if (!bytes) {
    emitConstantMove(constantBytes / 4, constantBytes % 4, d, source);
    return {start, d};
  }
  appendRegisterRegister(OPC_MOV, end.count, bytes);
  emitVariableMove(end.count, d, source, bytes);
  return {start, d};
}

LengthScan emitLengthScan(VirtualRegister* string) {
  VirtualRegister* a = newBoundRegister(REG_EAX);
  appendRegisterRegister(OPC_XOR, a, a);
  VirtualRegister* c = newBoundRegister(REG_ECX);
  appendRegisterImmediate(OPC_OR, c, -1);
  appendRepeated(OPC_REPNZ, OPC_SCASB, a, c, string);
  appendOnOperand2(OPC_NOT, c);
  return {c, a};
}

VirtualRegister* inlineStrlen(WcodeNode* call) {
  int32_t length = 0;
  if (knownStringLength(call->operand(0), &length)) {
    VirtualRegister* r = newVirtualRegister(RC_DWORD);
    appendRegisterImmediate(OPC_MOV, r, length);
    return finishExpansion(call, r);
  }
  VirtualRegister* s = boundOperand(call->operand(0), REG_EDI);
  LengthScan scan = emitLengthScan(s);
  appendOnOperand2(OPC_DEC, scan.count);
  return finishExpansion(call, scan.count);
}

VirtualRegister* inlineStrcpy(WcodeNode* call) {
  VirtualRegister* s = boundOperand(call->operand(0), REG_EDI);
  VirtualRegister* si = newBoundRegister(REG_ESI);
  appendRegisterRegister(OPC_MOV, si, s);
  LengthScan scan = emitLengthScan(s);
  appendRegisterRegister(OPC_MOV, scan.zero, scan.count);
  VirtualRegister* d = boundOperand(call->operand(1), REG_EDI);
  emitVariableMove(scan.count, d, si, scan.zero);
  if (!discardsValue(call)) appendRegisterRegister(OPC_SUB, d, scan.zero);
  return finishExpansion(call, d);
}

// The source's byte count waits in EBX while the destination is scanned for its NUL;
// the destination's start waits in EDX when the value is used.
VirtualRegister* inlineStrcat(WcodeNode* call) {
  int32_t length = 0;
  if (knownStringLength(call->operand(0), &length)) {
    VirtualRegister* si = boundOperand(call->operand(0), REG_ESI);
    return finishExpansion(call, appendToString(call, call->operand(1), si, nullptr, length + 1, REG_EDX).start);
  }
  VirtualRegister* s = boundOperand(call->operand(0), REG_EDI);
  VirtualRegister* si = newBoundRegister(REG_ESI);
  appendRegisterRegister(OPC_MOV, si, s);
  LengthScan scan = emitLengthScan(s);
  VirtualRegister* n = newBoundRegister(REG_EBX);
  appendRegisterRegister(OPC_MOV, n, scan.count);
  return finishExpansion(call, appendToString(call, call->operand(1), si, n, 0, REG_EDX).start);
}

VirtualRegister* inlineStrchr(WcodeNode* call) { return scanForCharacter(call, false); }
VirtualRegister* inlineStrrchr(WcodeNode* call) { return scanForCharacter(call, true); }

// The first string (in ESI) against the second (in EDI) over the second's bytes, NUL
// included: the first is read no further than the second's NUL.
VirtualRegister* inlineStrcmp(WcodeNode* call) {
  int32_t length = 0;
  bool literal = knownStringLength(call->operand(0), &length);
  VirtualRegister* t = boundOperand(call->operand(0), REG_EDI);
  LengthScan scan{};
  if (literal) {
    scan.count = literalByteCount(length);
  } else {
    scan = emitLengthScan(t);
    appendRegisterRegister(OPC_SUB, t, scan.count);
  }
  VirtualRegister* u = boundOperand(call->operand(1), REG_ESI);
  appendRepeated(OPC_REPZ, OPC_CMPSB, scan.count, t, u);
  if (literal) {
    signOfComparison(scan.count);
    appendJoin({scan.count, t, u});
    return finishExpansion(call, scan.count);
  }
  signOfComparison(scan.zero);
  appendJoin({scan.zero, scan.count, t, u});
  return finishExpansion(call, scan.zero);
}

VirtualRegister* inlineMemmove(WcodeNode* call) {
  WcodeNode* count = call->operand(0);
  if (!isConstantLeaf(count)) return moveVariableEitherWay(call);
  int32_t n = count->value1;
  if (n <= 0) return expandEmptyBlock(call);
  if (n == 1 || n == 2 || n == 4 || n == 8) return moveThroughRegisters(call, n, true);
  return moveConstantEitherWay(call, n);
}
