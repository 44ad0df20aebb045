// Redeclaration and prototype compatibility: a redeclared function's parameters are
// checked one by one against the earlier declaration while its list is parsed.
#pragma once

struct ParseEntry;

// function: the function declarator's entry (earlierParameters is the cursor into the
// earlier list); parameter: the parameter's entry.
void checkPrototypeParameter(ParseEntry* function, ParseEntry* parameter);
void checkOldStyleParameterType(ParseEntry* function, ParseEntry* parameter, bool oldStyleIsNew);
void checkPromotedParameters(ParseEntry* function, ParseEntry* entry, bool emptyList);
