/* fmod(x, y): the partial remainder, repeated until the x87 reports it
   complete; y = 0 faults. */
#include "math_frame.h"

	MATH_BEGIN fmod
	MATH_STORE_DOUBLES 2
1:	fprem
	fnstsw %ax
	testw $0x400, %ax
	jnz 1b
	fstp %st(1)
	MATH_RETURN
	MATH_FINISH fmod
