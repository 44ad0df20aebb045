/* sqrt(x): the x87 square root, rounded once to a double under the caller's
   control word with double precision (the extended root rounded to a double
   would at times be a different double). A negative argument faults once the
   caller's word is back: the invalid operation is masked meanwhile, so that
   the fixup takes the caller's word with the fault. */
#include "math_frame.h"

	MATH_BEGIN sqrt
	MATH_STORE_DOUBLES 1
	movzwl MATH_CONTROL, %edx
	andl $0xFCFF, %edx
	orl $0x0201, %edx
	movw %dx, MATH_CONTROL_TEMP
	fldcw MATH_CONTROL_TEMP
	fsqrt
	fldcw MATH_CONTROL
	MATH_RETURN
	MATH_FINISH sqrt
