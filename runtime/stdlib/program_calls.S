/* Calls from the library into program code. Each of the first three int or
   pointer arguments goes both into its register and into its slot, so that an
   _Optlink callee and a callee of the C convention both find it.
   uint32_t _CrtCallProgram1(function, argument) */
	.text
	.globl _CrtCallProgram1
	.hidden _CrtCallProgram1
	.type _CrtCallProgram1, @function
_CrtCallProgram1:
	push %ebp
	mov %esp, %ebp
	sub $12, %esp
	mov 12(%ebp), %eax
	mov %eax, (%esp)
	call *8(%ebp)
	leave
	ret
	.size _CrtCallProgram1, .-_CrtCallProgram1
	.section .note.GNU-stack,"",@progbits
