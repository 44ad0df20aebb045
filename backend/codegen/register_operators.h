// The register operators: LGR (the value of a variable held in a register), SGR (a value
// put into a variable's register) and KGR (the registers a block keeps at a point). They
// read and fill the register slots of the block being generated (currentBlock) and make
// the register pseudo-instructions REGASGP, REGASFP and REGLOOP for register assignment.
#pragma once
#include <cstdint>

struct WcodeNode;
struct VirtualRegister;

// LGR: the value of the block's slot with the node's register; no instruction.
void* genLgr(WcodeNode* node);
// SGR: the stored value, procedure-wide and required in the node's register, bound in the
// block's slot of that register (with REGLOOP before it around an inner loop).
void* genSgr(WcodeNode* node);
// KGR: the run of KGR statements from this one; the registers they keep become the
// implicit operands of REGASGP (general) and REGASFP (x87) pseudo-instructions.
void* genKgr(WcodeNode* node);

// REGLOOP: a loop register given up around an inner loop. The loop register allocation
// marks two statements of the variable V with TREE_LOOP_CANDIDATE (0x200: the enclosing
// loop changes V) or TREE_LOOP_CANDIDATE_WIDE (0x400: it does not): the write-back
// STR V := LGR (V, r) at the end of the inner loop's preheader and the reload
// SGR V := LOD V right after the inner loop's write-back. In value3 both carry the inner
// loop's depth in the upper half; the STR carries the inner loop's call mask (the general
// registers its calls do not preserve, bit r-1 for register code r) in the lower half.
// genStore and genSgr put one REGLOOP before the statement's code (appendLoopMarker):
//   operand 1     immediate, the inner loop's depth
//   displacement  1 with TREE_LOOP_CANDIDATE, 0 with TREE_LOOP_CANDIDATE_WIDE
//   thirdOperand  the STR's call mask; 0 before the SGR
// The instruction right after the REGLOOP names V as its symbol (the store's MOV to V,
// the reload's MOV from V). The two markers of one inner loop carry the same depth and
// displacement. The preheader load's own value is in WcodeNode::registerValue.
void appendLoopMarker(const WcodeNode* store);

// A procedure-wide value of the register class of size bytes (x87 for an x87 register
// code) required in the register: what a block's register slot binds a variable to.
VirtualRegister* newRegisterVariable(int32_t registerCode, uint32_t size);

// Puts the generators above into codegenHandlers and floatCodegenHandlers.
void registerRegisterOperatorGenerators();
