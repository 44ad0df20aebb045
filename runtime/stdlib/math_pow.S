/* pow(x, y): x = 0 gives x itself for y > 0 and is a domain error found here
   otherwise. A negative x with a whole y (every y of 2^53 or more counts as
   even) is raised as -x, and the result takes the sign of an odd y; with any
   other y the computation goes on with the negative x and faults. The result
   is 2^(y log2 x), rounded to a double so that overflow and underflow fault
   here. */
#include "math_frame.h"

	MATH_BEGIN pow
	MATH_STORE_DOUBLES 2
	MATH_TEST_ZERO
	jp 1f
	jne 1f
	fxch
	fldz
	fucomp %st(1)
	fnstsw %ax
	sahf
	jp 2f
	jae 2f
	fstp %st(0)
	MATH_RETURN
2:	MATH_ERROR 5, MATH_ERROR_POW_ZERO
1:	MATH_LOAD_GOT
	xorl %edx, %edx
	fldz
	fucomp %st(1)
	fnstsw %ax
	sahf
	jbe 5f
/* x < 0: st(0) = y, then |y| */
	fxch
	fld %st(0)
	fabs
	fldl .Lpow_two53@GOTOFF(%ecx)
	fucomp %st(1)
	fnstsw %ax
	sahf
	jbe 4f
	fld %st(0)
	frndint
	fucomp %st(1)
	fnstsw %ax
	sahf
	jp 3f
	jne 3f
/* a whole y below 2^53: odd when half of it is not whole */
	fmull .Lpow_half@GOTOFF(%ecx)
	fld %st(0)
	frndint
	fucompp
	fnstsw %ax
	sahf
	je 6f
	movl $1, %edx
	jmp 6f
/* not whole: on with the negative x */
3:	fstp %st(0)
	fxch
	jmp 5f
4:	fstp %st(0)
6:	fxch
	fchs
5:	fyl2x
	MATH_EXP2
	testl %edx, %edx
	jz 7f
	fchs
7:	MATH_ROUND_TO_DOUBLE
	MATH_RETURN
	.section .rodata
	.align 8
.Lpow_two53:
	.double 9007199254740992.0
.Lpow_half:
	.double 0.5
	.text
	MATH_FINISH pow
