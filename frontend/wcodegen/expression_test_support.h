// Helpers of the expression tests: leaves made directly with their types, the types
// they need, and the messages that the checks report.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/options.h"
#include "model/types.h"
#include "wcodegen/expression_tree.h"

struct DeclRecord;

// A fresh front end with the shared types, the expression and conversion tables and no
// options.
void startExpressionTest();

class ExpressionTest : public ::testing::Test {
 protected:
  void SetUp() override { startExpressionTest(); }
  void TearDown() override;
  // An optional check (/K) in force.
  static void enableCheck(OptionSwitch check);
};

// A pointer to a copy of the pointee (flat, data type 4).
TypeDesc pointerTo(const TypeDesc& pointee);
// A structure of 8 bytes with a tag of its own (the same for every call).
TypeDesc structType();
// A function returning int.
TypeDesc functionType();

// An array of count elements (count 0: of unknown size), its sizes complete.
TypeDesc arrayOf(const TypeDesc& element, int32_t count);

ExprNode* intConstant(int32_t value, const TypeDesc& type = sharedTypes.signedInt);
ExprNode* unsignedConstant(uint32_t value);
ExprNode* floatConstant(long double value, const TypeDesc& type = sharedTypes.doubleType);
// An identifier leaf of a variable of the type (an lvalue), with its declaration.
ExprNode* variable(const char* name, const TypeDesc& type);
// An identifier leaf of a name without a declared type.
ExprNode* undeclared(const char* name);
// A type-name leaf of the type.
ExprNode* typeNameLeaf(const TypeDesc& type);
ExprNode* binaryNode(uint8_t op, ExprNode* left, ExprNode* right);
// An operator node over one or two operands.
ExprNode* operatorNode(uint8_t op, ExprNode* left, ExprNode* right = nullptr);

// Identifiers walked as a bare LOD and constants as LDC of their data type, so that a
// test sees its operators' records in a fixed frame.
void useFixedLeafWalks();
// Both passes over the tree; the names of the records in order, or {"error"} when
// the check counted errors.
std::vector<std::string> generatedCode(ExprNode* root, uint8_t context);

// A constant's value read by its type.
long double constantValue(const ExprNode* constant);

// The messages reported since the test started (or since the last clearMessages), as
// "30 KJT0117" each; the types they showed, as type codes (0: none).
const std::vector<std::string>& reportedMessages();
const std::vector<int16_t>& reportedTypeCodes();
const std::vector<std::string>& reportedInserts();
void clearMessages();

// The frame of the operator tests: fixed leaf walks, and the node pool rewound after.
class OperatorTest : public ExpressionTest {
 protected:
  void SetUp() override {
    ExpressionTest::SetUp();
    useFixedLeafWalks();
  }
  void TearDown() override {
    rewindExprPool();
    ExpressionTest::TearDown();
  }
};
