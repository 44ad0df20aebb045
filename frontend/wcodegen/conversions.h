// Operand classes, the conversion matrices and handler tables, the usual arithmetic
// conversions, the integral promotion and the pointer checks.
#pragma once
#include <cstdint>

#include "wcodegen/expression_tree.h"

// The complete scalar types of a size kind (and sign).
TypeDesc integerType(uint8_t sizeKind, uint8_t sign);
TypeDesc floatingType(uint8_t sizeKind);

// Classes of operands by type code: five for the binary operators, eight for
// assignments and casts.
int operandClass5(int16_t typeCode);
int operandClass8(int16_t typeCode);

// A conversion handler takes (consumer, target, operand to convert, error count) and
// returns the node that takes the operand's place; a refusal adds 1 to the count.
using ConversionHandler = ExprNode* (*)(ExprNode* consumer, ExprNode* target, ExprNode* operand,
                                        int* errors);
inline constexpr int conversionSlots = 39;
extern ConversionHandler conversionTable[conversionSlots];
extern ConversionHandler foldConversionTable[conversionSlots];

// Byte matrices: the slot of a pair is matrix[leftClass * width + rightClass].
extern const uint8_t plusMatrix[25];
extern const uint8_t minusMatrix[25];
extern const uint8_t mulDivMatrix[25];
extern const uint8_t integralMatrix[25];
extern const uint8_t equalityMatrix[25];
extern const uint8_t relationalMatrix[25];
extern const uint8_t assignMatrix[64];
extern const uint8_t castMatrix[64];

struct ConversionState {
  bool seg16ConversionUsed = false;  // written as OPTN 'R' at the end of the unit
};
extern ConversionState conversionState;

// Settles the operand types of a binary node (replacing node->left and node->right
// by their converted forms) and gives the node its result type; returns the errors.
int binaryOperands(ExprNode* node, ExprNode* left, ExprNode* right, const uint8_t* matrix, int width,
                   ConversionHandler* table);
// The integral promotion, or float to double, of one operand.
ExprNode* promoteOperand(ExprNode* node);
// The operand converted to the target's type: a constant in place, else a
// conversion node.
ExprNode* convertOperand(ExprNode* consumer, ExprNode* target, ExprNode* operand, int* errors);
// Converts the source to the target's type through an 8-class matrix and gives the
// node the target's type and designation (assignments and casts).
int assignConversion(ExprNode* node, ExprNode* target, ExprNode* source, const uint8_t* matrix,
                     int width);
// A conversion node (op 61) of the type over the operand, in the operand's place.
ExprNode* newConversionNode(ExprNode* operand, const TypeDesc& type);
// A 16:16 pointer operand wrapped in a conversion to a flat pointer, in its place in
// the consumer (when one is given); other operands as they are.
ExprNode* flatPointer(ExprNode* consumer, ExprNode* operand);
// Reports an operand without a value type ("30 KJT0041" once per name).
void markOperandError(ExprNode* node);
// The difference of two pointers, rebuilt as their difference divided by the
// pointee's size.
ExprNode* pointerDifference(ExprNode* consumer, ExprNode* target, ExprNode* operand, int* errors);
// An integer pattern narrowed to the size of an integer type: signed types
// sign-extend from 8 or 16 bits, unsigned ones mask.
int32_t narrowedInteger(int32_t value, const TypeDesc& to);
bool constantFitsInteger(const TypeDesc& type, const ExprNode* constant);
// 0 in range (or 0), 1/129 below the smallest normal (positive/negative), 2/130 above
// the largest finite value of the type's precision.
int floatRangeCheck(const TypeDesc& type, long double value);
long double floatRangeReplacement(int check);
// A constant's value in the representation of the type: floating values out of the
// type's range become 0 or infinity, integers narrow to the type's size (signed ones
// sign-extended), floating values truncate toward zero (beyond 32 bits: 0x80000000).
TokenValue convertedConstant(const ExprNode* constant, const TypeDesc& to);

void initConversionTable();
void initFoldConversionTable();
