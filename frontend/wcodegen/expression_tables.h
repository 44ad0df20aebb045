// The handler tables of expression operators and the conversion tables.
#pragma once

void initSemanticTable();
void initWalkTable();
void initConversionTable();
void initFoldConversionTable();
