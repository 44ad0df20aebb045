/* _hypot(x, y) = sqrt(x^2 + y^2) without scaling, rounded to a double so
   that an overflow faults here. */
#include "math_frame.h"

	MATH_BEGIN _hypot
	MATH_STORE_DOUBLES 2
	fmul %st(0), %st
	fxch
	fmul %st(0), %st
	faddp
	fsqrt
	MATH_ROUND_TO_DOUBLE
	MATH_RETURN
	MATH_FINISH _hypot
