#include "wcodegen/wcode_lists.h"

void resetWcodeState() {}
