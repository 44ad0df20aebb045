/* tanh(x): |x| < ln 2: u = e^x - 1, u(u + 2)/(u(u + 2) + 2); ln 2 <= |x| < 20:
   1 - 2/(e^(2|x|) + 1) with the sign of x; |x| >= 20: the sign of x. */
#include "math_frame.h"

	MATH_BEGIN tanh
	MATH_STORE_DOUBLES 1
	MATH_LOAD_GOT
	fld %st(0)
	fabs
	fldln2
	fucomp %st(1)
	fnstsw %ax
	sahf
	jp 3f
	ja 3f
	fcoms .Ltanh_twenty@GOTOFF(%ecx)
	fnstsw %ax
	sahf
	jae 1f
	fadd %st(0), %st
	fldl2e
	fmulp
	MATH_EXP2
	fld1
	faddp
	fld1
	fadd %st(0), %st
	fdiv %st(1), %st
	fstp %st(1)
	fld1
	fsub %st(1), %st
	fstp %st(1)
	jmp 2f
1:	fstp %st(0)
	fld1
/* st(0) = |tanh x|, st(1) = x */
2:	fxch
	fldz
	fucomp %st(1)
	fnstsw %ax
	fstp %st(0)
	sahf
	jbe 4f
	fchs
4:	MATH_RETURN
3:	fstp %st(0)
	fldl2e
	fmulp
	f2xm1
	fld1
	fadd %st(0), %st
	fadd %st(1), %st
	fmulp
	fld1
	fadd %st(0), %st
	fadd %st(1), %st
	fdivr %st(1), %st
	fstp %st(1)
	MATH_RETURN
	.section .rodata
	.align 4
.Ltanh_twenty:
	.float 20.0
	.text
	MATH_FINISH tanh
