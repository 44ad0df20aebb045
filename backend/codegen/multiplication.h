// The code generator of integer multiplication (MPY of signed and unsigned integers).
// Word and dword products use the two-operand IMUL, or the REGCMUL pseudo-instruction
// when one operand is a constant (register assignment expands it later); byte products
// use the one-operand IMUL with the other factor in AL.
#pragma once

struct WcodeNode;

void* genMpy(WcodeNode* node);

// Puts the generator above into codegenHandlers.
void registerMultiplicationGenerators();
