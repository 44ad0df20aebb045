// The code generators of the integer operators NEG, COM, ABS, NOT, INC, ADD, SUB, SUBA,
// DIV, MOD, MODA, ANDI, ORI, XORI and the shifts SLA, SLL, SRA, SRL. Each evaluates its
// operands (the taller first), appends the instructions, stores the result register in
// the node with its sequence stamp, drops one reference of each operand and returns it.
#pragma once
#include <cstdint>

struct WcodeNode;

void* genNeg(WcodeNode* node);
void* genCom(WcodeNode* node);
void* genAbs(WcodeNode* node);
// NOT of an integer: 1 when the operand is 0, else 0 (a floating operand is not taken).
void* genNot(WcodeNode* node);
void* genInc(WcodeNode* node);
void* genAdd(WcodeNode* node);
void* genSub(WcodeNode* node);
// SUBA: an address minus an integer widened to a dword.
void* genSuba(WcodeNode* node);
void* genLogical(WcodeNode* node);
// DIV and MOD: shifts and masks for a signed power of two, DIV or IDIV otherwise; a byte
// division divides AX, its quotient is AL and its remainder AH. A DIV and a MOD of the same
// operands (partners through next) share one division: the one generated first gives the
// other its result.
void* genDiv(WcodeNode* node);
void* genMod(WcodeNode* node);
// MODA: the remainder of DIV or IDIV, made non-negative for a signed division.
void* genModa(WcodeNode* node);
void* genSla(WcodeNode* node);
void* genSll(WcodeNode* node);
void* genSra(WcodeNode* node);
void* genSrl(WcodeNode* node);
// op value, count with the out-of-range guard unless the count cannot leave 0..31.
void* genShift(WcodeNode* node, uint8_t opcode);

// Puts the generators above into codegenHandlers.
void registerIntegerOperatorGenerators();
