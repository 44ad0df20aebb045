// The fill-loop conversion of the first optimizing walk at level 3: a one-block loop
// that stores one constant into consecutive elements, counting its index (or a pointer)
// up to a constant bound, becomes one FILL of the bytes it would store, and the counter
// takes its final value; a loop around such a FILL that steps it over consecutive rows
// makes the FILL larger in turn.
#pragma once
#include <cstdint>

struct WcodeNode;

// Converts the loop whose head label starts the block before the current one and whose
// end label starts the current one (level 0), and then the loops around it; a loop that
// is not of the shape stays as it is. After a conversion that reached an enclosing loop,
// as many later calls as the levels it reached do nothing.
void convertFillLoop(WcodeNode* head, WcodeNode* end, int level, int32_t outerCount, int32_t outerSize);
// Clears the guard counter for the walk that begins.
void startFillLoops();
