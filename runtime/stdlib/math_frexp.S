/* frexp(x, exponent): 0 gives 0 and exponent 0; otherwise the significand
   of the x87 (1 <= s < 2) times 0.5 and its exponent plus 1. */
#include "math_frame.h"

	MATH_BEGIN frexp
	MATH_STORE_DOUBLES 1
	MATH_STORE_EAX
	movl %eax, %edx
	MATH_TEST_ZERO
	jp 1f
	jne 1f
	movl $0, (%edx)
	MATH_RETURN
1:	fxtract
	fld1
	fchs
	fxch
	fscale
	fstp %st(1)
	fxch
	fld1
	faddp
	fistpl (%edx)
	MATH_RETURN
	MATH_FINISH frexp
