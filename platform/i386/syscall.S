/* int32_t _vtxSyscall(number, a1, a2, a3, a4, a5, a6): the six arguments go to
   EBX, ECX, EDX, ESI, EDI and EBP, the registers the kernel's call gate reads. */
	.text
	.globl _vtxSyscall
	.hidden _vtxSyscall
	.type _vtxSyscall, @function
_vtxSyscall:
	push %ebp
	push %edi
	push %esi
	push %ebx
	mov 20(%esp), %eax
	mov 24(%esp), %ebx
	mov 28(%esp), %ecx
	mov 32(%esp), %edx
	mov 36(%esp), %esi
	mov 40(%esp), %edi
	mov 44(%esp), %ebp
	int $0x80
	pop %ebx
	pop %esi
	pop %edi
	pop %ebp
	ret
	.size _vtxSyscall, .-_vtxSyscall
	.section .note.GNU-stack,"",@progbits
