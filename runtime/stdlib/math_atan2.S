/* atan2(y, x): two zeros are a domain error found here; otherwise the x87's
   partial arctangent of y/x. */
#include "math_frame.h"

	MATH_BEGIN atan2
	MATH_STORE_DOUBLES 2
	MATH_TEST_ZERO
	jp 1f
	jne 1f
	fxch
	MATH_TEST_ZERO
	fxch
	jp 1f
	jne 1f
	MATH_ERROR 9, MATH_ERROR_ATAN2_ZEROS
1:	fxch
	fpatan
	MATH_RETURN
	MATH_FINISH atan2
