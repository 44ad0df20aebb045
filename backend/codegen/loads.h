// The code generators of the operators that produce a value from memory or an address:
// LOD, IND, LCA/LDA, LDC, LODL, IXA and ADDA. Each makes the node's result register (or
// takes the one that already holds the value), appends at most one instruction, stores
// the register in the node with its sequence stamp and returns it.
#pragma once

struct WcodeNode;

void* genLod(WcodeNode* node);
void* genInd(WcodeNode* node);
void* genLda(WcodeNode* node);
void* genLdc(WcodeNode* node);
void* genLodl(WcodeNode* node);
void* genIxa(WcodeNode* node);
void* genAdda(WcodeNode* node);

// Puts the generators above into codegenHandlers.
void registerLoadGenerators();
