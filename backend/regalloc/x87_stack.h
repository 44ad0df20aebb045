// The x87 register-stack allocation of one piece: the values that the x87 instructions
// name as virtual registers get stack slots, with FXCH, FLD ST(i), FSTP ST(i), spills
// and reloads inserted, and each x87 instruction rewritten into its stack form.
#pragma once

void allocateX87Stack();
