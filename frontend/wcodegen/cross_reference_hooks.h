// What the expression checks and the unit's end tell the cross reference, which lies
// on a floor above; the entry fills these in at start-up, and one not set is done
// without.
#pragma once

struct DeclRecord;
struct ExprNode;

struct CrossReferenceHooks {
  // An identifier, or a member operator, checked without error.
  void (*identifierUse)(ExprNode* leaf) = nullptr;
  void (*memberUse)(ExprNode* node) = nullptr;
  // Each declaration as the unit's end walks them.
  void (*unitEndDeclaration)(DeclRecord* decl) = nullptr;
};
inline CrossReferenceHooks crossReferenceHooks;
