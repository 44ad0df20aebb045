// The cross-reference listing: declaration and use positions of names.
#pragma once

struct DeclRecord;
struct ExprNode;
struct SourcePosition;
struct XrefSymbol;

// The declaring reference of a new declaration, taken from the position block, or
// else from the expression node; either may be none.
void xrefDeclaringReference(DeclRecord* decl, const SourcePosition* position, const ExprNode* expr);
// The listing's copy of a declaration that leaves its scope; none when it is dropped.
XrefSymbol* xrefRecordSymbol(DeclRecord* decl);
