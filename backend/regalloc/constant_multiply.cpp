#include "regalloc/constant_multiply.h"

#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "regalloc/register_state.h"

// The REGCMUL becomes IMUL in place; the walk then assigns it as any other instruction.
void expandConstantMultiply() { currentInstruction->opcode = OPC_IMUL; }
