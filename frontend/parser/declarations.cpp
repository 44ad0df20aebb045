/*
 * Sets the counter of declaration labels to its start, 4.
 */
#include "parser/declarations.h"

DeclarationCounters declarationCounters;

void initDeclarationCounters() { declarationCounters.declarationLabelCounter = 4; }
