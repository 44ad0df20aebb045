// qwplain places each local where it is made and calls built-in candidates by their
// names without the reserved "__".
#include "base/back_end_seam.h"

bool packsFrameByAlignment() { return false; }
bool dropsReservedPrefix() { return true; }
