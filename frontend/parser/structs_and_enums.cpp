#include "wcode_format.h"
#include "parser/structs_and_enums.h"

#include "grammar_productions.h"
#include "parser/parser_engine.h"

void structOrUnionKeyword(int production) {
  ParseEntry& keyword = *parseValue;
  keyword.value = ParseValue{};
  bool isStruct = production == P_STRUCT_KEYWORD;
  keyword.value.type.code = isStruct ? TC_STRUCT : TC_UNION;
  keyword.value.type.wcodeType = isStruct ? WDT_STRUCTURE : WDT_UNION;
  typedefNamesRecognised = false;
}

void enumKeyword(int) {
  parseValue->value = ParseValue{};
  typedefNamesRecognised = false;
}
