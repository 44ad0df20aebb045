#include "output/debug_segment_data.h"

// Nothing is buffered until the debug-information writers hand over records.
void finishDebugSegmentData() {}
void resetDebugSegmentData() {}
