/* _gamma: the logarithm of the gamma function; beyond about 2.5e305 it
   overflows the doubles. An argument of 0 or below is a domain error found
   here (kind 2005). */
#include "math_frame.h"
#include "special_entry.inc"

	MATH_BEGIN _gamma
	MATH_STORE_DOUBLES 1
	fldz
	fucomp %st(1)               /* 0 against x: C0 for 0 < x, all set when unordered */
	fnstsw %ax
	sahf
	jae 1f                      /* x <= 0 */
	SPECIAL_VALUE 2
1:	fstp %st(0)
	MATH_ERROR 22, MATH_ERROR_GAMMA_DOMAIN
	MATH_FINISH _gamma
