/* cos(x): see math_trig.h. */
#include "math_frame.h"
#include "math_trig.h"

	MATH_BEGIN cos
	MATH_STORE_DOUBLES 1
	MATH_TRIG 11, 1
	MATH_FINISH cos
