/* The frame of the library's math functions (the .S files math_*.S), as
   assembler macros. Each function is one source module, so that its code
   range names it to the exception handler and the math error fixup.

   Contract: the double arguments arrive in ST(0) and ST(1), an integer or
   pointer argument in EAX, and the result is left in ST(0). A plain EBP frame,
   no saved registers: the math trap makes the function return by setting the
   stack pointer to the frame + 8 and taking the frame pointer and the return
   address from the frame, which leaves the caller's registers as they were.
   Every argument is stored first into the slot that the caller reserved for it
   (the first at 8(%ebp), the second at 16(%ebp)), where the fixup reads it.

   The frame below EBP: */
#define MATH_CONTROL -2(%ebp)   /* the caller's control word */
#define MATH_CONTROL_TEMP -4(%ebp)
#define MATH_TEMP -16(%ebp)     /* 10 bytes: a double or an extended value */
#define MATH_INT -20(%ebp)
#define MATH_TEMP2 -32(%ebp)    /* 10 bytes */
#define MATH_STATE -140(%ebp)   /* 108 bytes: the x87 state of an error found in code */
#define MATH_FRAME_SIZE 156     /* with the fixup's four arguments below */
#define MATH_ARG1 8(%ebp)
#define MATH_ARG2 16(%ebp)

/* Function ids (the index into the fixup's names) and the kinds of the errors
   that the functions find in code. */
#define MATH_ERROR_GAMMA_DOMAIN 2005
#define MATH_ERROR_POW_ZERO 2006
#define MATH_ERROR_ATAN2_ZEROS 2014
#define MATH_ERROR_TOTAL_LOSS 2017

	.macro MATH_BEGIN name
	.text
	.globl \name
	.type \name, @function
\name:
	pushl %ebp
	movl %esp, %ebp
	subl $MATH_FRAME_SIZE, %esp
	.endm

/* Keeps the caller's control word in MATH_CONTROL and loads it with the invalid,
   overflow and underflow exceptions masked, for the argument stores below; loading
   MATH_CONTROL again ends them. */
	.macro MATH_MASK_STORES
	fnstcw MATH_CONTROL
	movzwl MATH_CONTROL, %edx
	orl $0x19, %edx
	movw %dx, MATH_CONTROL_TEMP
	fldcw MATH_CONTROL_TEMP
	.endm

/* Stores the double arguments into their slots with the invalid, overflow and
   underflow exceptions masked: the store of a denormal argument is exact, and
   unmasked it would fault and leave the slot unwritten, where the fixup reads
   it. A signalling NaN is stored quiet and an extended value beyond the double
   range as an infinity; their flags stay set, so that they fault at the next
   x87 instruction under the caller's word, still within the function. */
	.macro MATH_STORE_DOUBLES count
	MATH_MASK_STORES
	fstl MATH_ARG1
	.if \count == 2
	fxch
	fstl MATH_ARG2
	fxch
	.endif
	fldcw MATH_CONTROL
	.endm

/* The integer or pointer argument of EAX into the second slot. */
	.macro MATH_STORE_EAX
	movl %eax, MATH_ARG2
	.endm

/* Rounds ST(0) to a double, so that a result beyond the double range faults
   here (overflow or underflow) and reaches the fixup. */
	.macro MATH_ROUND_TO_DOUBLE
	fstpl MATH_TEMP
	fldl MATH_TEMP
	.endm

/* ECX: the global offset table, for the constants (@GOTOFF). */
	.macro MATH_LOAD_GOT
	call 9f
9:	popl %ecx
	addl $_GLOBAL_OFFSET_TABLE_+[.-9b], %ecx
	.endm

/* Whether ST(0) is a zero: ZF set and PF clear for ±0 (a quiet NaN leaves PF
   set; only a signalling NaN faults). Uses EAX. */
	.macro MATH_TEST_ZERO
	fldz
	fucomp %st(1)
	fnstsw %ax
	sahf
	.endm

/* ST(0) := 2^ST(0) for any finite ST(0): integer and fraction parts, 2^f - 1
   by the x87, scaled. */
	.macro MATH_EXP2
	fld %st(0)
	frndint
	fxch
	fsub %st(1), %st
	f2xm1
	fld1
	faddp
	fscale
	fstp %st(1)
	.endm

/* Pushes sqrt((1 + x)(1 - x)) for x in ST(0); |x| > 1 faults in the root. */
	.macro MATH_PUSH_COSINE_OF_ARCSINE
	fld1
	fadd %st(1), %st
	fld1
	fsub %st(2), %st
	fmulp
	fsqrt
	.endm

/* ST(0) := ST(0) / 2 */
	.macro MATH_HALVE
	fld1
	fchs
	fxch
	fscale
	fstp %st(1)
	.endm

/* The error of function id found in code: the fixup places the result in the
   saved x87 state, which becomes the function's own on its return. */
	.macro MATH_ERROR id, kind
	fnsave MATH_STATE
	leal MATH_STATE, %eax
	movl %eax, 12(%esp)
	movl %ebp, 8(%esp)
	movl $\kind, 4(%esp)
	movl $\id, (%esp)
	call _MathErrorFixup
	frstor MATH_STATE
	leave
	ret
	.endm

/* The return: FWAIT raises a pending x87 exception while the function's code
   range still covers it. */
	.macro MATH_RETURN
	fwait
	leave
	ret
	.endm

	.macro MATH_FINISH name
	.size \name, .-\name
	.section .note.GNU-stack,"",@progbits
	.endm
