// The code generator of CONV: integer widening and narrowing, conversions folded into the
// load of a variable or of memory through an address, bit-field extraction, and flat
// pointers to and from 16:16 pointers through the run-time routines.
#pragma once

struct WcodeNode;

void* genConv(WcodeNode* node);

// Puts the generator above into codegenHandlers.
void registerConversionGenerators();
