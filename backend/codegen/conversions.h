// The code generator of CONV: integer widening and narrowing, conversions folded into the
// load of a variable or of memory through an address, bit-field extraction, and flat
// pointers to and from 16:16 pointers through the run-time routines.
#pragma once
#include <cstdint>

#include "codegen/operand_descriptors.h"

struct WcodeNode;
struct VirtualRegister;

// The operand's register, a copy of it when the subtree has other uses.
VirtualRegister* ownRegister(WcodeNode* x);
// The descriptor moved by a number of bytes (a memory operand gains a displacement).
OperandDescriptor displaced(OperandDescriptor d, int32_t bytes);

// The flat address of a 16:16 pointer: CALL _DosSelToFlat with it in EAX.
VirtualRegister* flatFromFarPointer(VirtualRegister* far);
// The 16:16 pointer of a flat address: CALL _DosFlatToSel with it in EAX.
VirtualRegister* farFromFlatPointer(VirtualRegister* flat);
void* genConv(WcodeNode* node);
// RND: a floating value rounded to the nearest integer.
void* genRnd(WcodeNode* node);

// Puts the generators above into codegenHandlers.
void registerConversionGenerators();
