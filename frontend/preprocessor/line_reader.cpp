#include "preprocessor/line_reader.h"

void initDbcsTable() {}
