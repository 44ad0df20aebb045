/* The loader's entry from the kernel: ESP points at argc. _vtxLoaderMain maps
   and binds; the program is entered with the stack as the kernel left it. */
	.text
	.globl _vtxLoaderStart
	.hidden _vtxLoaderStart
	.type _vtxLoaderStart, @function
_vtxLoaderStart:
	xor %ebp, %ebp
	mov %esp, %esi
	and $-16, %esp
	sub $12, %esp
	push %esi
	call _vtxLoaderMain
	mov %esi, %esp
	xor %edx, %edx
	jmp *%eax
	.size _vtxLoaderStart, .-_vtxLoaderStart
	.section .note.GNU-stack,"",@progbits
