// Keywords and the always-present predefined macros.
#pragma once

void enterKeywordsAndBuiltinMacros();
