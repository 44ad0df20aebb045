/*
 * Defines the type set-up entry point, whose body is empty.
 */
#include "parser/types.h"

void initSharedTypes() {}
