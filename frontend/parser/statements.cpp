#include "parser/statements.h"

#include "base/options.h"
#include "parser/declarator_support.h"
#include "parser/parser_engine.h"
#include "wcodegen/expression_walk.h"
#include "wcodegen/line_records.h"

void expressionStatement(int) {
  ParseEntry& statement = *parseValue;
  checkAndGenerateExpr(&statement, CtxDiscard);
  ParseValue& v = statement.value;
  if (checkEnabled(OPT_Kb) && !v.sideEffect && !isErrorType(v.type) && v.type.code != TC_VOID)
    reportAt(msg::KJT0811, statement);
  v.code = statement.expr ? collectTreeCode(statement.expr) : nullptr;
  rewindExprPool();
  statement.expr = nullptr;
  endStatement(&statement);
  if (v.type.code < firstRealTypeCode) reportAt(msg::KJT0041, statement, v.spelling ? v.spelling : "");
  v.endsWith = 0;
  v.labelMark = 0;
}
