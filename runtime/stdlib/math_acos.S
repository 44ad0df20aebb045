/* acos(x) = atan2(sqrt((1 + x)(1 - x)), x); |x| > 1 faults in the square root. */
#include "math_frame.h"

	MATH_BEGIN acos
	MATH_STORE_DOUBLES 1
	MATH_PUSH_COSINE_OF_ARCSINE
	fxch
	fpatan
	MATH_RETURN
	MATH_FINISH acos
