// The forward pass over a piece, before its registers are assigned, that marks with
// REGDEP the values earlier fixed-register instructions left in the registers that an
// instruction demands, and with REGSPIL the live values ranked as spill victims where a
// value's life ends while many values are live.
#pragma once

void annotateLiveValues();
