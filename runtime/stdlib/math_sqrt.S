/* sqrt(x): the x87 square root; a negative argument faults. */
#include "math_frame.h"

	MATH_BEGIN sqrt
	MATH_STORE_DOUBLES 1
	fsqrt
	MATH_RETURN
	MATH_FINISH sqrt
