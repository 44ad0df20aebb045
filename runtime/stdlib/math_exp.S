/* exp(x): 2^(x log2 e), rounded to a double so that overflow and underflow
   fault here. */
#include "math_frame.h"

	MATH_BEGIN exp
	MATH_STORE_DOUBLES 1
	fldl2e
	fmulp
	MATH_EXP2
	MATH_ROUND_TO_DOUBLE
	MATH_RETURN
	MATH_FINISH exp
