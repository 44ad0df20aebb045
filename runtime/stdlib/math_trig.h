/* The body of sin, cos and tan (math_sin.S, math_cos.S, math_tan.S), after the
   argument x is stored and in ST(0). which: 0 sine, 1 cosine, 2 tangent.

   The x87 instruction is tried first: an argument outside its range
   (|x| >= 2^63) is a total loss of significance, found here. A result r is
   taken when it is large enough against x (sine and cosine: |r| 32768 >= |x|;
   tangent: also |r| |x| <= 32768, so that min(|r|, 1/|r|) 32768 >= |x|).
   Otherwise x is reduced by the nearest multiple n of pi/2 and the function
   evaluated again on the reduced argument, as the quadrant n mod 4 chooses:
   below 2^31 by subtracting n times pi/2 in four parts, each product exact;
   beyond by the x87's partial remainder with pi/2 in extended precision (which
   is pi/2 plus 2.508e-20), corrected by n times that difference in three
   parts. */
	.macro MATH_TRIG id, which
	MATH_LOAD_GOT
	fld %st(0)
	.if \which == 0
	fsin
	.elseif \which == 1
	fcos
	.else
	fptan
	.endif
	fnstsw %ax
	testw $0x400, %ax
	jnz 90f
	.if \which == 2
	fstp %st(0)
	.endif
	/* st(0) = r, st(1) = x */
	fld %st(0)
	fabs
	fmuls .Ltrig_scale@GOTOFF(%ecx)
	fld %st(2)
	fabs
	fucompp
	fnstsw %ax
	sahf
	jp 91f
	ja 92f
	.if \which == 2
	fld %st(0)
	fabs
	fld %st(2)
	fabs
	fmulp
	fcomps .Ltrig_scale@GOTOFF(%ecx)
	fnstsw %ax
	sahf
	ja 92f
	.endif
91:	fstp %st(1)
	MATH_RETURN
90:	MATH_ERROR \id, MATH_ERROR_TOTAL_LOSS
92:	fstp %st(0)
	fstp %st(0)
	fldl MATH_ARG1
	fld %st(0)
	fabs
	fcomps .Ltrig_two31@GOTOFF(%ecx)
	fnstsw %ax
	sahf
	jae 93f
	/* |x| < 2^31: n = round(x 2/pi), x - n P1 - n P2 - n P3 - n P4 */
	fldt .Ltrig_two_over_pi@GOTOFF(%ecx)
	fmul %st(1), %st
	frndint
	fistl MATH_INT
	.irp part, .Ltrig_p1, .Ltrig_p2, .Ltrig_p3, .Ltrig_p4
	fldl \part@GOTOFF(%ecx)
	fmul %st(1), %st
	fsubr %st(2), %st
	fstp %st(2)
	.endr
	fstp %st(0)
	movl MATH_INT, %edx
	jmp 95f
	/* r = x - n P exactly, n = round((x - r)/P), r + n C1 + n C2 + n C3 */
93:	fldt .Ltrig_pio2@GOTOFF(%ecx)
	fxch
94:	fprem1
	fnstsw %ax
	testw $0x400, %ax
	jnz 94b
	fldl MATH_ARG1
	fsub %st(1), %st
	fdiv %st(2), %st
	frndint
	fstp %st(2)
	fld %st(1)
	fistpll MATH_TEMP2
	.irp part, .Ltrig_c1, .Ltrig_c2, .Ltrig_c3
	fldl \part@GOTOFF(%ecx)
	fmul %st(2), %st
	faddp
	.endr
	fstp %st(1)
	movl MATH_TEMP2, %edx
	/* st(0) = the reduced argument, EDX = n */
95:
	.if \which == 2
	fptan
	fstp %st(0)
	testl $1, %edx
	jz 96f
	fld1
	fdiv %st(1), %st
	fstp %st(1)
	fchs
96:	MATH_RETURN
	.else
	.if \which == 1
	incl %edx
	.endif
	testl $1, %edx
	jnz 96f
	fsin
	jmp 97f
96:	fcos
97:	testl $2, %edx
	jz 98f
	fchs
98:	MATH_RETURN
	.endif

	.section .rodata
	.align 8
.Ltrig_p1:
	.double 1.5707963267341256
.Ltrig_p2:
	.double 6.077100506303966e-11
.Ltrig_p3:
	.double 2.0222662487111665e-21
.Ltrig_p4:
	.double 8.4784276603689e-32
.Ltrig_c1:
	.double 2.5082788057115557e-20
.Ltrig_c2:
	.double 6.226102964636558e-30
.Ltrig_c3:
	.double 5.278473996974669e-40
.Ltrig_two_over_pi:
	.quad 0xa2f9836e4e44152a
	.word 0x3ffe
	.align 8
.Ltrig_pio2:
	.quad 0xc90fdaa22168c235
	.word 0x3fff
	.align 4
.Ltrig_scale:
	.float 32768.0
.Ltrig_two31:
	.float 2147483648.0
	.text
	.endm
