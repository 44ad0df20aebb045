#include "output/module_end.h"

void writeModuleEnd() {}
