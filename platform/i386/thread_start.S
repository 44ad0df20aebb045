/* int32_t _vtxCloneThread(flags, stackTop, tls, clearOnExit): clone; the child
   runs on stackTop, where the caller left its slot, and calls _vtxThreadMain. */
	.text
	.globl _vtxCloneThread
	.hidden _vtxCloneThread
	.type _vtxCloneThread, @function
_vtxCloneThread:
	push %ebp
	push %edi
	push %esi
	push %ebx
	mov $120, %eax
	mov 20(%esp), %ebx
	mov 24(%esp), %ecx
	xor %edx, %edx
	mov 28(%esp), %esi
	mov 32(%esp), %edi
	int $0x80
	test %eax, %eax
	jz 1f
	pop %ebx
	pop %esi
	pop %edi
	pop %ebp
	ret
1:	xor %ebp, %ebp
	push (%esp)
	call _vtxThreadMain
	hlt
	.size _vtxCloneThread, .-_vtxCloneThread
	.section .note.GNU-stack,"",@progbits
