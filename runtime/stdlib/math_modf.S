/* modf(x, integral): x rounded to an integer and moved one step towards zero
   when rounding went away from it, stored through the pointer; the result is x
   minus that integral part. Both parts of a negative x are negative, their
   zeros too. */
#include "math_frame.h"

	MATH_BEGIN modf
	MATH_STORE_DOUBLES 1
	MATH_STORE_EAX
	movl %eax, %edx
	fld %st(0)
	frndint
	fld1
	fldz
	fucomp %st(3)
	fnstsw %ax
	sahf
	ja 2f
/* x >= 0 (or a NaN): one less when the rounded value lies above x */
	fxch
	fucom %st(2)
	fnstsw %ax
	sahf
	jbe 3f
	fsub %st(1), %st
3:	fstp %st(1)
	fstl (%edx)
	fsubr %st(1), %st
	fstp %st(1)
	MATH_RETURN
/* x < 0: one more when the rounded value lies below x, as -(-n - 1); the
   fraction as -(n - x): both zeros negative, with the sign of x */
2:	fxch
	fucom %st(2)
	fnstsw %ax
	sahf
	jae 4f
	fchs
	fsub %st(1), %st
	fchs
4:	fstp %st(1)
	fstl (%edx)
	fsub %st(1), %st
	fchs
	fstp %st(1)
	MATH_RETURN
	MATH_FINISH modf
