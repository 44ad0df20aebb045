/*
 * Defines four table initialisers that have empty bodies and change nothing.
 */
#include "wcodegen/expression_tables.h"

void initSemanticTable() {}
void initWalkTable() {}
void initConversionTable() {}
void initFoldConversionTable() {}
