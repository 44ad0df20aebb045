// The handler lists that fill the expression tables, one per file that handles
// operators.
#pragma once

#include "wcodegen/expression_tree.h"

extern const OperatorHandlerList leafHandlers;                // expression_leaves.cpp
extern const OperatorHandlerList arithmeticHandlers;          // arithmetic_operators.cpp
extern const OperatorHandlerList logicalCodeHandlers;         // logical_code.cpp
extern const OperatorHandlerList unaryAndLogicalHandlers;     // unary_and_logical_operators.cpp
extern const OperatorHandlerList castHandlers;                // cast_operators.cpp
extern const OperatorHandlerList unaryHandlers;                // unary_operators.cpp
extern const OperatorHandlerList offsetofHandlers;             // offsetof_operators.cpp
extern const OperatorHandlerList callHandlers;                 // call_operators.cpp
