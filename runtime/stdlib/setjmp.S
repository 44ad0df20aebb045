/* setjmp and longjmp. The jump buffer: the caller's frame pointer, the return
   address of setjmp, the stack pointer after that return, EBX, EDI, ESI, the
   head of the exception-handler chain and the x87 control word. longjmp has
   the system unwind the handlers registered since setjmp and goes on at the
   resume point, which restores the rest. Both are reached through entry stubs
   that jump here with the stack as the caller left it.
   int setjmp(jmp_buf env); void longjmp(jmp_buf env, int value) */
	.text
	.globl setjmp
	.type setjmp, @function
setjmp:
	mov 4(%esp), %ecx
	mov %ebp, 0(%ecx)
	mov (%esp), %eax
	mov %eax, 4(%ecx)
	lea 4(%esp), %eax
	mov %eax, 8(%ecx)
	mov %ebx, 12(%ecx)
	mov %edi, 16(%ecx)
	mov %esi, 20(%ecx)
	mov %fs:0, %eax
	mov %eax, 24(%ecx)
	movl $0, 28(%ecx)
	fnstcw 28(%ecx)
	xor %eax, %eax
	ret
	.size setjmp, .-setjmp

	.globl longjmp
	.type longjmp, @function
longjmp:
	mov 4(%esp), %esi
	mov 8(%esp), %edi
	call 1f
1:	pop %ebx
	lea (resume - 1b)(%ebx), %eax
	addl $_GLOBAL_OFFSET_TABLE_+[.-1b], %ebx
	sub $4, %esp
	push $0
	push %eax
	push 24(%esi)
	call vtxUnwindException@PLT
	add $16, %esp
	call _CrtUnwindFailed
resume:
	fninit
	fldcw 28(%esi)
	mov %edi, %eax
	test %eax, %eax
	jnz 2f
	inc %eax
2:	mov 12(%esi), %ebx
	mov 0(%esi), %ebp
	mov 8(%esi), %esp
	mov 16(%esi), %edi
	mov 4(%esi), %ecx
	mov 20(%esi), %esi
	jmp *%ecx
	.size longjmp, .-longjmp
	.section .note.GNU-stack,"",@progbits
