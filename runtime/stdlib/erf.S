/* _erf: the error function. */
#include "math_frame.h"
#include "special_entry.inc"

	MATH_BEGIN _erf
	MATH_STORE_DOUBLES 1
	SPECIAL_VALUE 0
	MATH_FINISH _erf
