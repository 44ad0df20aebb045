/* Where a library function returns when a signal was held back while it ran:
   its result (EAX, EDX and a value in ST(0)) is kept while the signals are
   raised, then execution goes on at the displaced return address. */
	.text
	.globl _DeferredSignalReturn
	.hidden _DeferredSignalReturn
	.type _DeferredSignalReturn, @function
_DeferredSignalReturn:
	sub $4, %esp                /* the displaced return address */
	push %eax
	push %edx
	sub $16, %esp               /* ST(0), and whether it held a value */
	fxam
	fnstsw %ax
	and $0x4500, %ax
	cmp $0x4100, %ax            /* C3 and C0: empty */
	je 1f
	fstpt (%esp)
	movl $1, 12(%esp)
	jmp 2f
1:	movl $0, 12(%esp)
2:	call _RaiseDeferredSignal
	mov %eax, 24(%esp)
	cmpl $0, 12(%esp)
	je 3f
	fldt (%esp)
3:	add $16, %esp
	pop %edx
	pop %eax
	ret
	.size _DeferredSignalReturn, .-_DeferredSignalReturn
	.section .note.GNU-stack,"",@progbits
