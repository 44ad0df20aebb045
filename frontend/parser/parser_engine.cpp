#include "parser/parser_engine.h"

#include "preprocessor/scanner.h"

const TokenRecord* readFirstToken() { return SCAN(); }
void parseTranslationUnit(const TokenRecord*) {}
