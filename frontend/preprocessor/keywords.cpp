#include "preprocessor/keywords.h"

void enterKeywordsAndBuiltinMacros() {}
