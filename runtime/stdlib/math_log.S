/* log(x): ln 2 times log2 x; a zero argument faults as a division by zero, a
   negative one as an invalid operation. */
#include "math_frame.h"

	MATH_BEGIN log
	MATH_STORE_DOUBLES 1
	fldln2
	fxch
	fyl2x
	MATH_RETURN
	MATH_FINISH log
