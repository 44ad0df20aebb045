// Helpers of the expression tests: leaves made directly with their types, the types
// they need, and the messages that the checks report.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "model/types.h"
#include "wcodegen/expression_tree.h"

struct DeclRecord;

// A fresh front end with the shared types, both conversion tables and no options.
void startExpressionTest();

// A pointer to a copy of the pointee (flat, data type 4).
TypeDesc pointerTo(const TypeDesc& pointee);

ExprNode* intConstant(int32_t value, const TypeDesc& type = sharedTypes.signedInt);
ExprNode* floatConstant(long double value, const TypeDesc& type = sharedTypes.doubleType);
// An identifier leaf of a variable of the type (an lvalue), with its declaration.
ExprNode* variable(const char* name, const TypeDesc& type);
// An identifier leaf of a name without a declared type.
ExprNode* undeclared(const char* name);
ExprNode* binaryNode(uint8_t op, ExprNode* left, ExprNode* right);

// A constant's value read by its type.
long double constantValue(const ExprNode* constant);

// The messages reported since the test started (or since the last clearMessages), as
// "30 KJT0117" each; the types they showed, as type codes (0: none).
const std::vector<std::string>& reportedMessages();
const std::vector<int16_t>& reportedTypeCodes();
const std::vector<std::string>& reportedInserts();
void clearMessages();
