// The semantic pass and the code pass over an expression tree.
#pragma once

struct ParseEntry;

enum WalkContext : int { WC_VALUE = 0, WC_CONSTANT_ONLY = 2 };

// Both passes for the expression of the entry; returns the number of errors.
int checkAndGenerateExpr(ParseEntry* entry, int context);
