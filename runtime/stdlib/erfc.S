/* _erfc: the complementary error function; from about 26.5 on its value
   underflows the doubles. */
#include "math_frame.h"
#include "special_entry.inc"

	MATH_BEGIN _erfc
	MATH_STORE_DOUBLES 1
	SPECIAL_VALUE 1
	MATH_FINISH _erfc
