#include "parser/parser_engine.h"

const TokenRecord* readFirstToken() { return nullptr; }
void parseTranslationUnit(const TokenRecord*) {}
