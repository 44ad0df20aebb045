#include "wcodegen/conversions.h"
// Stand-in until the conversions land.
ConversionHandler conversionTable[conversionSlots];
ConversionHandler foldConversionTable[conversionSlots];
ConversionState conversionState;
int binaryOperands(ExprNode*, ExprNode*, ExprNode*, const uint8_t*, int, ConversionHandler*) { return 0; }
ExprNode* promoteOperand(ExprNode* node) { return node; }
ExprNode* convertOperand(ExprNode*, ExprNode*, ExprNode* operand, int*) { return operand; }
int assignConversion(ExprNode* node, ExprNode* target, ExprNode*, const uint8_t*, int) {
  takeValueOf(node, target);
  return 0;
}
void markOperandError(ExprNode*) {}
void initConversionTable() {}
void initFoldConversionTable() {}
const uint8_t assignMatrix[64] = {};
