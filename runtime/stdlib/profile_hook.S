/* The profiling hook that compiled procedures call at their entry: it returns
   at once and changes nothing. */
	.text
	.globl _ProfileHook32
	.type _ProfileHook32, @function
_ProfileHook32:
	ret
	.size _ProfileHook32, .-_ProfileHook32
	.section .note.GNU-stack,"",@progbits
