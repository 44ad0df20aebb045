#include "reader/frame_layout.h"

// A stand-in until procedures have symbols to place.
void layoutFrame(SymbolEntry*) {}
