/* Where the kernel enters a program: _exeentry, the program entry (the
   start-up's for programs linked with the library, omfrun386's own), on an
   aligned stack. */
	.text
	.globl _start
	.type _start, @function
_start:
	xor %ebp, %ebp
	and $-16, %esp
	call _exeentry
	hlt
	.size _start, .-_start
	.section .note.GNU-stack,"",@progbits
