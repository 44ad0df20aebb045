// What the inline expansions of the built-in functions share: operands evaluated into
// registers they may change, values bound to the registers the string instructions
// name, the string instructions with their implicit registers, the joins of two paths,
// and the generator's end.
//
// Operand 0 of a call node is the call's last argument. An expansion evaluates an
// operand with its code generator unless it has a result already, works on a copy of a
// value that a later use still needs, and at its end drops one reference of every
// operand, evaluated or not.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "codegen/operand_descriptors.h"

struct InstructionNode;
struct VirtualRegister;
struct WcodeNode;

// The generator's end: the operands lose the use the expansion made of them, and the
// call takes the result.
VirtualRegister* finishExpansion(WcodeNode* call, VirtualRegister* result);
// An integer constant that is not generated yet.
bool isConstantLeaf(const WcodeNode* node);
// The operand is the address of a constant string literal, not generated yet: length
// receives the bytes from the address to the literal's NUL.
bool knownStringLength(const WcodeNode* operand, int32_t* length);
// The call's value is not used: the expansion may leave its result out.
bool discardsValue(const WcodeNode* call);
// The register of a value the expansion changes: its own at its last use, else a copy.
VirtualRegister* modifiableOperand(WcodeNode* operand);
// The same, bound to the register code.
VirtualRegister* boundOperand(WcodeNode* operand, uint8_t code);
// A new dword register bound to the register code.
VirtualRegister* newBoundRegister(uint8_t code);
// Evaluates the operands that do more than produce a value (for an expansion that needs
// none of their values).
void evaluateSideEffects(WcodeNode* call);
// A string instruction with its implicit registers: slot 0 the count (or the value of
// SCAS and STOS), 1 and 2 as the instruction takes them; null slots stay empty.
InstructionNode* appendStringInstruction(uint8_t opcode, VirtualRegister* slot0, VirtualRegister* slot1,
                                         VirtualRegister* slot2);
// REP, REPZ or REPNZ with the string instruction it repeats.
void appendRepeated(uint8_t prefix, uint8_t opcode, VirtualRegister* slot0, VirtualRegister* slot1,
                    VirtualRegister* slot2);
// The REGASGP of a join: the values that must still stand in their registers there.
void appendJoin(std::initializer_list<VirtualRegister*> values);
// op reg with the register as operand 2 (direction 1): INC, DEC, NOT.
InstructionNode* appendOnOperand2(uint8_t opcode, VirtualRegister* target);
// Generates the two operands, the taller first and `first` on equal heights.
void evaluateInHeightOrder(WcodeNode* first, WcodeNode* second);
// [base + displacement].
OperandDescriptor memoryAt(VirtualRegister* base, int32_t displacement);
// [base + index + displacement].
OperandDescriptor indexedMemoryAt(VirtualRegister* base, VirtualRegister* index, int32_t displacement);
// A block of 0 bytes (operand 0 the count, 2 the destination): no byte moves, the
// operands with side effects are still evaluated; the destination is the result.
VirtualRegister* expandEmptyBlock(WcodeNode* call);
// A block of 1, 2, 4 or 8 bytes moved through a register from operand 1's memory to
// operand 2's; allLoadsFirst: both halves of 8 bytes are loaded before either is stored,
// so that overlapping blocks move right. The destination's register is the result.
VirtualRegister* moveThroughRegisters(WcodeNode* call, int32_t n, bool allLoadsFirst);
struct StringPointers {
  VirtualRegister* destination;  // bound to EDI
  VirtualRegister* source;       // bound to ESI
};
// Source and destination of a block move in ESI and EDI, the taller evaluated first
// (the source on equal heights), each a register the move may advance.
StringPointers stringPointers(WcodeNode* destination, WcodeNode* source);
// [memory], immediate of the size.
void storeImmediate(const OperandDescriptor& memory, int32_t value, int32_t size);
// The descriptor offset bytes further on (a displacement added to its kind).
OperandDescriptor displacedBy(OperandDescriptor d, int32_t offset);
// JE past XOR s,s: the pointer a scan found, or 0; the join keeps the scan's registers.
void foundOrNull(VirtualRegister* ch, VirtualRegister* count, VirtualRegister* s);
// -1, 0 or +1 in r from the flags of the last CMPSB (JE past SBB r,r; SBB r,-1): r is
// left as it is when the bytes compared equal.
void signOfComparison(VirtualRegister* r);
struct AppendedCopy {
  VirtualRegister* start;  // the destination's start, or `end` when the value is unused
  VirtualRegister* end;    // EDI, just past the bytes copied
};
// Copies `bytes` bytes (or, with none, the constant count) from ESI to the NUL of the
// destination string (operand of the call), found by a length scan; the start is kept in a new register (bound to the
// register code unless it is 0) when the call's value is used.
AppendedCopy appendToString(WcodeNode* call, WcodeNode* destination, VirtualRegister* source,
                            VirtualRegister* bytes, int32_t constantBytes, uint8_t startRegister);
