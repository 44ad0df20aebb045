/* sin(x): see math_trig.h. */
#include "math_frame.h"
#include "math_trig.h"

	MATH_BEGIN sin
	MATH_STORE_DOUBLES 1
	MATH_TRIG 10, 0
	MATH_FINISH sin
