// The expression actions of the grammar: each builds one node of the expression tree
// in the entry of its left side; the code that uses the expression checks and walks
// the whole tree.
#pragma once

void binaryExpression(int production);
void castExpression(int production);
void conditionalExpression(int production);
void subscriptExpression(int production);
void callOpen(int production);
void callWithArguments(int production);
void firstArgument(int production);
void nextArgument(int production);
void memberAccess(int production);
void postfixExpression(int production);
void prefixExpression(int production);
void sizeofExpression(int production);
void sizeofType(int production);
void constantLeaf(int production);
void stringLeaf(int production);
void identifierLeaf(int production);
void parenthesizedExpression(int production);
void offsetofExpression(int production);
void offsetofMember(int production);
void offsetofSubscript(int production);
void offsetofTypeOperand(int production);
void offsetofTypedef(int production);
