#include "wcodegen/expression_walk.h"

// Expression trees come with the expression actions; until then an entry keeps the
// value its constant left in it (value state 3) and nothing is generated.
int checkAndGenerateExpr(ParseEntry*, int) { return 0; }
