// qwopt's frame and built-in call choices follow the optimization level.
#include "base/back_end_seam.h"
#include "model/compilation_state.h"

bool packsFrameByAlignment() { return optLevel == 3; }
bool dropsReservedPrefix() { return optLevel == 0; }
