/* Hand-written _Optlink call sites of the test library's entries. Each site is a
   C function site(out): it calls the entry as compiled _Optlink code does (the
   first three int arguments in EAX, EDX, ECX, doubles and long doubles from
   ST(0) on, a slot reserved for every argument, the caller removing them;
   call_sites.inc). */
	.text

#include "call_sites.inc"

SITE siteInts0, _TestInts0, 0
	FINISH 0

SITE siteInts1, _TestInts1, 4
	mov $7, %eax
	FINISH 4

SITE siteInts2, _TestInts2, 8
	mov $7, %eax
	mov $8, %edx
	FINISH 8

SITE siteInts3, _TestInts3, 12
	mov $7, %eax
	mov $8, %edx
	mov $9, %ecx
	FINISH 12

SITE siteInts4, _TestInts4, 16
	movl $10, 12(%esp)
	mov $7, %eax
	mov $8, %edx
	mov $9, %ecx
	FINISH 16

SITE siteInts5, _TestInts5, 20
	movl $10, 12(%esp)
	movl $11, 16(%esp)
	mov $7, %eax
	mov $8, %edx
	mov $9, %ecx
	FINISH 20

/* (int 7, double 2.5, int 8, long double 1.25, int 9): slots 4 + 8 + 4 + 16 + 4 */
SITE siteMixed, _TestMixed, 36
	mov -20(%ebp), %ecx
	fldt oneAndAQuarter@GOTOFF(%ecx)
	fldl twoAndAHalf@GOTOFF(%ecx)
	mov $7, %eax
	mov $8, %edx
	mov $9, %ecx
	FINISH 36

/* Five doubles 1..5: four in ST(0) to ST(3), the fifth in its slot. */
SITE siteDoubles, _TestDoubles, 40
	mov -20(%ebp), %ecx
	fldl four@GOTOFF(%ecx)
	fldl three@GOTOFF(%ecx)
	fldl two@GOTOFF(%ecx)
	fld1
	mov five@GOTOFF(%ecx), %eax
	mov %eax, 32(%esp)
	mov five+4@GOTOFF(%ecx), %eax
	mov %eax, 36(%esp)
	FINISH 40, 1

SITE siteLongDouble, _TestLongDouble, 16
	mov -20(%ebp), %ecx
	fldt oneAndAQuarter@GOTOFF(%ecx)
	FINISH 16, 1

/* The result's address is the hidden first argument, in the first slot. */
SITE siteStruct, _TestStruct, 8
	mov 8(%ebp), %ecx
	lea 32(%ecx), %ecx
	push %ecx
	mov $6, %eax
	mov $7, %edx
	FINISH 12

/* A variadic entry: the fixed argument in EAX, the tail in its slots. */
SITE siteAnsi, _TestAnsi, 16
	movl $10, 4(%esp)
	movl $20, 8(%esp)
	movl $30, 12(%esp)
	mov $3, %eax
	FINISH 16

/* Three fixed arguments in the registers, the tail in its slots. */
SITE siteAnsi3, _TestAnsi3, 20
	movl $10, 12(%esp)
	movl $20, 16(%esp)
	mov $1, %eax
	mov $2, %edx
	mov $2, %ecx
	FINISH 20

/* A program function of the _Optlink shape: its argument only in EAX. */
	.globl optlinkDouble
	.type optlinkDouble, @function
optlinkDouble:
	add %eax, %eax
	ret

	.section .rodata
	.balign 16
oneAndAQuarter:
	.byte 0, 0, 0, 0, 0, 0, 0, 0xA0, 0xFF, 0x3F	/* 1.25 as a long double */
	.balign 8
twoAndAHalf:	.double 2.5
two:	.double 2.0
three:	.double 3.0
four:	.double 4.0
five:	.double 5.0
	.section .note.GNU-stack,"",@progbits
