/* asin(x) = atan2(x, sqrt((1 + x)(1 - x))); |x| > 1 faults in the square root. */
#include "math_frame.h"

	MATH_BEGIN asin
	MATH_STORE_DOUBLES 1
	MATH_PUSH_COSINE_OF_ARCSINE
	fpatan
	MATH_RETURN
	MATH_FINISH asin
