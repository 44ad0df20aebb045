/* tan(x): see math_trig.h. */
#include "math_frame.h"
#include "math_trig.h"

	MATH_BEGIN tan
	MATH_STORE_DOUBLES 1
	MATH_TRIG 12, 2
	MATH_FINISH tan
