// The table-driven parser.
#pragma once

struct TokenRecord;

const TokenRecord* readFirstToken();
void parseTranslationUnit(const TokenRecord* firstToken);
