#include "preprocessor/macro_expansion.h"

void initInputState() {}
