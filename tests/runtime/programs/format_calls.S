/* Hand-written call sites of the test library's formatted-I/O entries, as
   compiled code makes them: a slot reserved for every argument, some arguments
   in EAX, EDX, ECX and on the x87 stack, and the marker TEST EAX,MAP directly
   behind the call (call_sites.inc). */
	.text

#include "call_sites.inc"

/* Map 0: the format and an int 7 in their slots, EAX and EDX hold rubbish. */
SITE siteMapZero, _TestFmt_printf, 8
	lea formatText@GOTOFF(%ecx), %eax
	mov %eax, 0(%esp)
	movl $7, 4(%esp)
	mov $0xEEEEEEEE, %eax
	mov $0xEDEDEDED, %edx
	FINISH 8, 0, 0

/* 01 10 01: the format in EAX, the double 2.5 on the x87 stack, 9 in EDX. */
SITE siteMapMixed, _TestFmt_printf, 16
	fldl twoAndAHalf@GOTOFF(%ecx)
	lea formatText@GOTOFF(%ecx), %eax
	mov $9, %edx
	FINISH 16, 0, 0x640000

/* 01 01, nine 00, 01: buffer in EAX, format in EDX, 3 to 11 in memory and 12 in
   ECX for the twelfth slot. */
SITE siteMapLast, _TestFmt_sprintf, 48
	mov $3, %eax
2:	mov %eax, -4(%esp,%eax,4)
	inc %eax
	cmp $12, %eax
	jb 2b
	lea formatText@GOTOFF(%ecx), %edx
	mov $0x0B0F0B0F, %eax
	mov $12, %ecx
	FINISH 48, 0, 0x500001

/* 01 01 01 01: stream, format and 5 in registers; the fourth register slot is
   a slot in memory, holding 6. */
SITE siteMapFourRegisters, _TestFmt_fprintf, 16
	movl $6, 12(%esp)
	lea formatText@GOTOFF(%ecx), %edx
	mov $0x57EA, %eax
	mov $5, %ecx
	FINISH 16, 0, 0x550000

/* 00 00 11 10: stream and format in memory, the long double 1.25 at the top of
   the x87 stack and the double 3.0 below it. */
SITE siteMapFloats, _TestFmt_fscanf, 32
	fldl three@GOTOFF(%ecx)
	fldt oneAndAQuarter@GOTOFF(%ecx)
	movl $0x57EA, 0(%esp)
	lea formatText@GOTOFF(%ecx), %eax
	mov %eax, 4(%esp)
	mov $0xEEEEEEEE, %eax
	FINISH 32, 0, 0x0E0000

/* 01 01 11 01: string and format in EAX and EDX, the long double 1.25, then 77
   in ECX behind its 16 bytes. */
SITE siteMapLongThenRegister, _TestFmt_sscanf, 28
	fldt oneAndAQuarter@GOTOFF(%ecx)
	lea formatText@GOTOFF(%ecx), %edx
	mov $0x0B0F0B0F, %eax
	mov $77, %ecx
	FINISH 28, 0, 0x5D0000

/* No marker: the format in EAX (its slot holds rubbish), 8 in the next slot. */
SITE siteUnmarked, _TestFmt_printf, 8
	movl $0xBAD, 0(%esp)
	movl $8, 4(%esp)
	lea formatText@GOTOFF(%ecx), %eax
	FINISH 8

	.section .rodata
	.globl formatText
formatText:	.asciz "marked"
	.balign 16
oneAndAQuarter:
	.byte 0, 0, 0, 0, 0, 0, 0, 0xA0, 0xFF, 0x3F	/* 1.25 as a long double */
	.balign 8
twoAndAHalf:	.double 2.5
three:	.double 3.0
	.section .note.GNU-stack,"",@progbits
