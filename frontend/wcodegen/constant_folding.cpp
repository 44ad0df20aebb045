#include "wcodegen/constant_folding.h"
// Stand-in until the folds land.
int makeConditionTest(ExprNode**) { return 0; }
