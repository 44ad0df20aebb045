/* log10(x): log10 2 times log2 x; zero and negative arguments fault. */
#include "math_frame.h"

	MATH_BEGIN log10
	MATH_STORE_DOUBLES 1
	fldlg2
	fxch
	fyl2x
	MATH_RETURN
	MATH_FINISH log10
