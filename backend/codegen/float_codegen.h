// x87 code generation: the generators of floating subtrees (data type 11, sizes 4, 8 and
// 16), whose values live in x87 registers (virtual registers of class RC_X87) that the
// x87 stack pass later maps to stack slots.
#pragma once
#include <array>
#include <cstdint>

#include "codegen/generic_generators.h"
#include "model/operator_table.h"

struct WcodeNode;
struct VirtualRegister;
struct InstructionNode;
struct SymbolEntry;

// The generators of floating subtrees, by operator; operators without one report
// message 6 (genFloatUnsupported).
extern CodegenHandlerTable floatCodegenHandlers;
void registerFloatCodegenHandler(uint8_t op, CodegenHandler handler);
void* genFloatUnsupported(WcodeNode* node);
// Back to the entries of program start (every operator unsupported), the floating zero,
// the shift-count tables and the rounding temporary forgotten, for the tests.
void resetFloatCodegenHandlers();
// The x87 register of a floating subtree: its result, or the result of generating it now
// through floatCodegenHandlers (the node is stamped with a sequence number).
VirtualRegister* generateFloatSubtree(WcodeNode* node);

// ABS: FABS of an x87 value; a value only in memory is copied with its sign bit cleared
// on the way. Also the expansion of the built-in __fabs.
void* genFloatAbs(WcodeNode* node);
// Loads, NEG, ABS, CONV, stores (float_codegen.cpp).
void registerFloatCodeGenerators();
// The static 4-byte floating constant 0.0, made on first use and kept for the compilation.
SymbolEntry* floatZeroSymbol();
VirtualRegister* prepareFloatOperand(WcodeNode* node);
// The integer result of a CONV (truncate) or RND (round to nearest) of a floating value.
VirtualRegister* convertFloatToInteger(WcodeNode* node, bool truncate);
void storeFloat(WcodeNode* store);
void storeFloatConverted(WcodeNode* store);
// A floating value whose result is discarded (a POP): generated, and dropped from the x87
// stack (FSTP of the value over itself) at its only use.
void* discardFloatValue(WcodeNode* value);

// Compares, branches and values (float_compares.cpp).
void genFloatBranch(WcodeNode* jump);
void genFloatCompare(WcodeNode* cmp);
VirtualRegister* genFloatCompareValue(WcodeNode* comparison);
VirtualRegister* genFloatNotValue(WcodeNode* notNode);
// Rewrites the flag test behind the compare for its exchanged operands; returns the
// instruction where the x87 stack pass goes on.
InstructionNode* fixFloatCompareSequence(InstructionNode* compare);

// ADD, SUB, MPY, DIV (float_arith.cpp).
void registerFloatArithGenerators();
