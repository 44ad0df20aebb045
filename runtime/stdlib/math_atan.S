/* atan(x) = atan2(x, 1). */
#include "math_frame.h"

	MATH_BEGIN atan
	MATH_STORE_DOUBLES 1
	fld1
	fpatan
	MATH_RETURN
	MATH_FINISH atan
