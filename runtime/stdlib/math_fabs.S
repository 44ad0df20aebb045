/* fabs(x): the x87 absolute value. */
#include "math_frame.h"

	MATH_BEGIN fabs
	MATH_STORE_DOUBLES 1
	fabs
	MATH_RETURN
	MATH_FINISH fabs
