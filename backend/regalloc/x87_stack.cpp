#include "regalloc/x87_stack.h"

// The x87 instructions keep their virtual registers.
void allocateX87Stack() {}
