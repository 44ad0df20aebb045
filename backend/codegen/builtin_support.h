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

struct InstructionNode;
struct VirtualRegister;
struct WcodeNode;

// The generator's end: the operands lose the use the expansion made of them, and the
// call takes the result.
VirtualRegister* finishExpansion(WcodeNode* call, VirtualRegister* result);
// An integer constant that is not generated yet.
bool isConstantLeaf(const WcodeNode* node);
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
