#include "preprocessor/pragmas.h"

PragmaSettings pragmaSettings;
