/* int checkJumpRegisters(int* buffer): setjmp with known EBX, ESI, EDI and
   control word, then other values in all four and longjmp(buffer, 0); 1 when
   setjmp's second return (which must give 1) finds the first values again. */
	.text
	.globl checkJumpRegisters
	.type checkJumpRegisters, @function
checkJumpRegisters:
	push %ebp
	mov %esp, %ebp
	push %ebx
	push %esi
	push %edi
	sub $20, %esp
	fnstcw 16(%esp)
	movw $0x027F, 14(%esp)
	movw $0x037F, 12(%esp)
	fldcw 14(%esp)
	mov $0x11111111, %ebx
	mov $0x22222222, %esi
	mov $0x33333333, %edi
	mov 8(%ebp), %eax
	mov %eax, (%esp)
	call setjmp
	test %eax, %eax
	jnz 1f
	mov $0x44444444, %ebx
	mov $0x55555555, %esi
	mov $0x66666666, %edi
	fldcw 12(%esp)
	mov 8(%ebp), %eax
	mov %eax, (%esp)
	movl $0, 4(%esp)
	call longjmp
1:	xor %ecx, %ecx
	cmp $0x11111111, %ebx
	jne 2f
	cmp $0x22222222, %esi
	jne 2f
	cmp $0x33333333, %edi
	jne 2f
	fnstcw 12(%esp)
	cmpw $0x027F, 12(%esp)
	jne 2f
	mov %eax, %ecx
2:	fldcw 16(%esp)
	mov %ecx, %eax
	add $20, %esp
	pop %edi
	pop %esi
	pop %ebx
	pop %ebp
	ret
	.size checkJumpRegisters, .-checkJumpRegisters
	.section .note.GNU-stack,"",@progbits
