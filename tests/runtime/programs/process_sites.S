/* Hand-written call sites of spawnl as compiled code makes them
   (call_sites.inc), for the child that siteChild names:
   spawnl(0, child, "s", TEXT, "exit=N", 0) marked with every slot in memory,
   marked with the mode in EAX, and without the marker, its register arguments
   in EAX, EDX and ECX and their slots rubbish. */
	.text

#include "call_sites.inc"

/* The list from the fourth slot on: TEXT, "exit=N" and the null pointer;
   with SLOTS also the name and argument 0 in their slots. */
.macro LIST text, code, slots=0
	lea \text@GOTOFF(%ecx), %eax
	mov %eax, 12(%esp)
	lea \code@GOTOFF(%ecx), %eax
	mov %eax, 16(%esp)
	movl $0, 20(%esp)
	.if \slots
	mov siteChild@GOTOFF(%ecx), %eax
	mov %eax, 4(%esp)
	lea argument0@GOTOFF(%ecx), %eax
	mov %eax, 8(%esp)
	.endif
.endm

/* The map 0: every argument in its slot, the registers rubbish. */
SITE siteSpawnlInSlots, spawnl, 24
	LIST inSlots, exit11, 1
	movl $0, (%esp)
	mov $0x0BADBAD0, %eax
	mov %eax, %edx
	FINISH 24, 0, 0

/* The map 01: the mode in EAX, the others in their slots. */
SITE siteSpawnlModeInEax, spawnl, 24
	LIST modeInEax, exit12, 1
	mov $0x0BADBAD0, %edx
	xor %eax, %eax
	FINISH 24, 0, 0x400000

/* No marker: the mode, the name and argument 0 in EAX, EDX and ECX only. */
SITE siteSpawnlUnmarked, spawnl, 24
	LIST unmarked, exit13
	mov siteChild@GOTOFF(%ecx), %edx
	xor %eax, %eax
	lea argument0@GOTOFF(%ecx), %ecx
	FINISH 24

	.data
	.globl siteChild
siteChild:	.long 0

	.section .rodata
argument0:	.asciz "s"
inSlots:	.asciz "in-slots"
modeInEax:	.asciz "mode-in-eax"
unmarked:	.asciz "unmarked"
exit11:	.asciz "exit=11"
exit12:	.asciz "exit=12"
exit13:	.asciz "exit=13"

	.section .note.GNU-stack,"",@progbits
