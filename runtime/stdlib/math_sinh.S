/* sinh(x): with t = x log2 e, for |t| < 1 v(v + 2)/(2(v + 1)) with
   v = 2^t - 1 from the x87, otherwise (2^t - 2^-t)/2; rounded to a double so
   that an overflow faults here. */
#include "math_frame.h"

	MATH_BEGIN sinh
	MATH_STORE_DOUBLES 1
	fldl2e
	fmulp
	fld %st(0)
	fabs
	fld1
	fucompp
	fnstsw %ax
	sahf
	jbe 1f
	f2xm1
	fld1
	fadd %st(1), %st
	fadd %st(0), %st
	fld1
	fadd %st(0), %st
	fadd %st(2), %st
	fmul %st(2), %st
	fdiv %st(1), %st
	fstp %st(2)
	fstp %st(0)
	jmp 2f
1:	MATH_EXP2
	fld1
	fdiv %st(1), %st
	fsubr %st(1), %st
	fstp %st(1)
	MATH_HALVE
2:	MATH_ROUND_TO_DOUBLE
	MATH_RETURN
	MATH_FINISH sinh
