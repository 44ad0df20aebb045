/* ceil(x): rounding up under a control word of its own (invalid, denormal and
   precision masked), then the caller's again. */
#include "math_frame.h"

	MATH_BEGIN ceil
	MATH_STORE_DOUBLES 1
	movw $0x0B63, MATH_CONTROL_TEMP
	fldcw MATH_CONTROL_TEMP
	frndint
	fldcw MATH_CONTROL
	MATH_RETURN
	MATH_FINISH ceil
