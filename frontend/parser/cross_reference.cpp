#include "parser/cross_reference.h"

// The listing section is not built yet: nothing is gathered.
void xrefDeclaringReference(DeclRecord*, const SourcePosition*, const ExprNode*) {}

XrefSymbol* xrefRecordSymbol(DeclRecord*) { return nullptr; }
