/* Calls from the library into program code. Each of the first three int or
   pointer arguments goes both into its register and into its slot, so that an
   _Optlink callee and a callee of the C convention both find it.
   uint32_t _CrtCallProgram3(function, first, second, third)
   uint32_t _CrtCallProgram1(function, argument) and
   uint32_t _CrtCallProgram2(function, first, second): the same entry; the
   callee takes one or two arguments and leaves what lies behind them alone. */
	.text
	.globl _CrtCallProgram1
	.hidden _CrtCallProgram1
	.type _CrtCallProgram1, @function
	.globl _CrtCallProgram2
	.hidden _CrtCallProgram2
	.type _CrtCallProgram2, @function
	.globl _CrtCallProgram3
	.hidden _CrtCallProgram3
	.type _CrtCallProgram3, @function
_CrtCallProgram1:
_CrtCallProgram2:
_CrtCallProgram3:
	push %ebp
	mov %esp, %ebp
	sub $12, %esp
	mov 12(%ebp), %eax
	mov %eax, (%esp)
	mov 16(%ebp), %edx
	mov %edx, 4(%esp)
	mov 20(%ebp), %ecx
	mov %ecx, 8(%esp)
	call *8(%ebp)
	leave
	ret
	.size _CrtCallProgram3, .-_CrtCallProgram3
	.section .note.GNU-stack,"",@progbits
