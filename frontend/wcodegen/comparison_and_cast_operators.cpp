#include "wcodegen/expression_tables.h"

// Stand-in until its handlers land.
const OperatorHandlerList comparisonAndCastHandlers{nullptr, 0};
