#include "parser/declarations.h"

DeclarationCounters declarationCounters;

void initDeclarationCounters() { declarationCounters.labelCounter = 4; }
