/* The entries of the Bessel functions: the math functions' contract (the
   double in ST(0), the order in EAX, the result in ST(0)), the arguments stored
   into their slots first, then the C body _CrtBessel (bessel.c), which reports
   its errors through _BesselError. */
#include "math_frame.h"

#define BESSEL_ORDER 8(%ebp)
#define BESSEL_X 12(%ebp)       /* the double behind the order */

/* _CrtBessel(function, order, x) with x at the slot offset, and its return. */
	.macro BESSEL_CALL name, function, order, slot
	movl $\function, (%esp)
	movl \order, %eax
	movl %eax, 4(%esp)
	movl \slot(%ebp), %eax
	movl %eax, 8(%esp)
	movl \slot+4(%ebp), %eax
	movl %eax, 12(%esp)
	call _CrtBessel
	leave
	ret
	.size \name, .-\name
	.endm

/* A function of x alone: order 0. */
	.macro BESSEL_OF_X name, function
	MATH_BEGIN \name
	MATH_STORE_DOUBLES 1
	fstp %st(0)
	BESSEL_CALL \name, \function, $0, 8
	.endm

/* A function of the order (EAX) and x: the double is stored with the invalid,
   overflow and underflow exceptions masked, as MATH_STORE_DOUBLES does. */
	.macro BESSEL_OF_ORDER name, function
	MATH_BEGIN \name
	movl %eax, BESSEL_ORDER
	MATH_MASK_STORES
	fstpl BESSEL_X
	fldcw MATH_CONTROL
	BESSEL_CALL \name, \function, BESSEL_ORDER, 12
	.endm

	BESSEL_OF_X _j0, 0
	BESSEL_OF_X _j1, 1
	BESSEL_OF_ORDER _jn, 2
	BESSEL_OF_X _y0, 3
	BESSEL_OF_X _y1, 4
	BESSEL_OF_ORDER _yn, 5
	.section .note.GNU-stack,"",@progbits
