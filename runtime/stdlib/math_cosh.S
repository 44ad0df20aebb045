/* cosh(x) = (2^t + 2^-t)/2 with t = x log2 e, rounded to a double so that an
   overflow faults here. */
#include "math_frame.h"

	MATH_BEGIN cosh
	MATH_STORE_DOUBLES 1
	fldl2e
	fmulp
	MATH_EXP2
	fld1
	fdiv %st(1), %st
	faddp
	MATH_HALVE
	MATH_ROUND_TO_DOUBLE
	MATH_RETURN
	MATH_FINISH cosh
