/* The return from a signal handler, and the unwind service, which goes on at
   the resume address as if it had returned there.
   VtxRc vtxUnwindException(target, resume, report) */
	.text
	.globl _vtxSignalReturn
	.hidden _vtxSignalReturn
	.type _vtxSignalReturn, @function
_vtxSignalReturn:
	mov $173, %eax
	int $0x80
	.size _vtxSignalReturn, .-_vtxSignalReturn

	.globl vtxUnwindException
	.type vtxUnwindException, @function
vtxUnwindException:
	push %ebp
	mov %esp, %ebp
	sub $8, %esp
	push 16(%ebp)
	push 8(%ebp)
	call _vtxUnwind
	add $16, %esp
	test %eax, %eax
	jnz 1f
	mov 12(%ebp), %ecx
	test %ecx, %ecx
	jz 1f
	leave
	add $4, %esp
	jmp *%ecx
1:	leave
	ret
	.size vtxUnwindException, .-vtxUnwindException
	.section .note.GNU-stack,"",@progbits
