// The register operators: LGR (the value of a variable held in a register), SGR (a value
// put into a variable's register) and KGR (the registers a block keeps at a point). They
// read and fill the register slots of the block being generated (currentBlock) and make
// the register pseudo-instructions REGASGP, REGASFP and REGLOOP for register assignment.
#pragma once
#include <cstdint>

struct WcodeNode;
struct VirtualRegister;

// LGR: the value of the block's slot with the node's register; no instruction. One marked
// TREE_KEEPS_REGISTER gets a use more, which keeps the value to the block's end.
void* genLgr(WcodeNode* node);
// SGR: the stored value, procedure-wide and required in the node's register, bound in the
// block's slot of that register (with REGLOOP before it around an inner loop).
void* genSgr(WcodeNode* node);
// KGR: the run of KGR statements from this one; the registers they keep become the
// implicit operands of REGASGP (general) and REGASFP (x87) pseudo-instructions.
void* genKgr(WcodeNode* node);

// A procedure-wide value of the register class of size bytes (x87 for an x87 register
// code) required in the register: what a block's register slot binds a variable to.
VirtualRegister* newRegisterVariable(int32_t registerCode, uint32_t size);

// Puts the generators above into codegenHandlers and floatCodegenHandlers.
void registerRegisterOperatorGenerators();
