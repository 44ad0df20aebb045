/* Hand-written call sites of the library's printf and sprintf as compiled code
   makes them (call_sites.inc): a marked sprintf with every slot code, a marked
   printf with a double in a register, printf without the marker, and a marked
   sscanf. */
	.text

#include "call_sites.inc"

/* sprintf(siteBuffer, "%d %g %d %Lg", 5, 2.5, 9, 1.25L) with the map
   01 00 01 10 01 11: the buffer in EAX, the format in its slot, 5 in EDX, 2.5
   at the top of the x87 stack, 9 in ECX, 1.25L below 2.5. */
SITE siteSprintfEveryCode, sprintf, 40
	fldt oneAndAQuarter@GOTOFF(%ecx)
	fldl twoAndAHalf@GOTOFF(%ecx)
	lea sprintfFormat@GOTOFF(%ecx), %eax
	mov %eax, 4(%esp)
	lea siteBuffer@GOTOFF(%ecx), %eax
	mov $5, %edx
	mov $9, %ecx
	FINISH 40, 0, 0x467000

/* printf("%g|%d\n", 2.5, 7): the format in EAX, 2.5 on the x87 stack, 7 in its
   slot: 01 10 00 ends the map with 0 after the double. */
SITE sitePrintfMarked, printf, 16
	fldl twoAndAHalf@GOTOFF(%ecx)
	movl $7, 12(%esp)
	lea printfFormat@GOTOFF(%ecx), %eax
	FINISH 16, 0, 0x600000

/* printf("%g|%d\n", ...) without the marker: the format in EAX, its slot
   rubbish, the arguments in theirs. */
SITE sitePrintfUnmarked, printf, 16
	mov twoAndAHalf@GOTOFF(%ecx), %eax
	mov %eax, 4(%esp)
	mov twoAndAHalf+4@GOTOFF(%ecx), %eax
	mov %eax, 8(%esp)
	movl $8, 12(%esp)
	lea printfFormat@GOTOFF(%ecx), %eax
	FINISH 16

/* sscanf("41 42", "%d %d", &siteInts[0], &siteInts[1]) with the map
   01 01 01: the string, the format and the first pointer in EAX, EDX and ECX,
   the second pointer in its slot. */
SITE siteSscanfMarked, sscanf, 16
	lea siteInts+4@GOTOFF(%ecx), %eax
	mov %eax, 12(%esp)
	lea sscanfFormat@GOTOFF(%ecx), %edx
	lea sscanfText@GOTOFF(%ecx), %eax
	lea siteInts@GOTOFF(%ecx), %ecx
	FINISH 16, 0, 0x540000

	.section .rodata
sscanfFormat:	.asciz "%d %d"
sscanfText:	.asciz "41 42"
sprintfFormat:	.asciz "%d %g %d %Lg"
printfFormat:	.asciz "%g|%d\n"
	.balign 16
oneAndAQuarter:
	.byte 0, 0, 0, 0, 0, 0, 0, 0xA0, 0xFF, 0x3F	/* 1.25 as a long double */
	.balign 8
twoAndAHalf:	.double 2.5
	.bss
	.globl siteBuffer
siteBuffer:	.skip 64
	.globl siteInts
siteInts:	.skip 8
	.section .note.GNU-stack,"",@progbits
