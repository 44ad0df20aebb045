/* ldexp(x, n): x scaled by 2^n, rounded to a double so that overflow and
   underflow fault here. */
#include "math_frame.h"

	MATH_BEGIN ldexp
	MATH_STORE_DOUBLES 1
	MATH_STORE_EAX
	fildl MATH_ARG2
	fxch
	fscale
	fstp %st(1)
	MATH_ROUND_TO_DOUBLE
	MATH_RETURN
	MATH_FINISH ldexp
