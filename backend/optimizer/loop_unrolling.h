// Small one-block counting loops whose trip count the compiler knows: a loop that only
// fills or copies array elements becomes one call of __memset or __memcpy, one that only
// steps its counter a store of the final value, any other within the budget is unrolled
// completely into its preheader.
#pragma once

struct LoopRecord;

// Whether the loop was replaced or unrolled; it is then gone from the blocks, the graph
// and the loop list.
bool unrollLoop(LoopRecord* loop);
