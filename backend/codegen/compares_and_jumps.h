// The code generators of the jumps and of the integer comparisons: UJP, IJMP, TJP and
// FJP, the three-way CMP, the checks of CHK, and EQU, GEQ, GRT, LEQ, LES and NEQ as
// values. A comparison is reduced to one compare (compareMatrix, by the operands' kinds)
// followed by a conditional jump or a SETcc; (x & mask) against 0 to one TEST. Three-byte
// values are compared in dword registers, aggregates by CMPSD/CMPSW/CMPSB. Floating
// conditions and compares go to the x87 code.
#pragma once
#include <array>
#include <cstdint>

#include "codegen/operand_descriptors.h"

struct SymbolEntry;
struct VirtualRegister;
struct WcodeNode;

// Both operands of a compare. The right operand is the node's first operand slot.
struct CompareOperands {
  int32_t size;      // bytes, from the right operand
  uint8_t relation;  // EQU..NEQ
  uint8_t reversed;  // set by the entry that compared the right operand first
  int16_t sourceLine;
  OperandDescriptor right;
  OperandDescriptor left;
};

using CompareEntry = void (*)(CompareOperands& operands);
// Indexed by operandMatrixIndex(right kind, left kind).
extern const std::array<CompareEntry, operandMatrixSize> compareMatrix;

// Jumps to the label when the relation holds between the condition's operands or, when
// the condition is no comparison to generate as such, when its value against zero
// satisfies the default jump (JNE or JE). Drops the operands' references.
void genConditionalBranch(WcodeNode* condition, uint8_t relation, uint8_t defaultJump,
                          SymbolEntry* label);

// The flags of a compare as 0 or 1 in a new register of the node's size: SETcc into a
// byte register, widened by REGRSZ and masked by AND 1 (carry forms by MOV and SBB/ADC).
VirtualRegister* settleFlags(WcodeNode* node, uint8_t set);

void* genUjp(WcodeNode* node);
void* genIjmp(WcodeNode* node);
void* genTjp(WcodeNode* node);
void* genFjp(WcodeNode* node);
// CMP: jumps to the label of the less, equal or greater outcome, W-code label numbers
// value1, value2 and value3 (0: no label).
void* genCmp(WcodeNode* node);
// CHK: the node's kind (value1) and its handler, a label or a procedure (symbol).
void* genChk(WcodeNode* node);
void* genCompare(WcodeNode* node);

// Puts the generators above into codegenHandlers.
void registerCompareAndJumpGenerators();
