// The forward pass over a piece, before its registers are assigned, that marks with
// REGDEP the values earlier fixed-register instructions left in the registers that an
// instruction demands, and with REGSPIL the end of a value's life: a request for its
// preferred register, or, while many values are live, the live values ranked as victims.
#pragma once

void annotateLiveValues();
