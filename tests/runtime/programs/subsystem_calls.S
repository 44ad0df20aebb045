/* Calls into the subsystem library, which a test program reaches by address.
   _NbsCall(function, count, words): count argument words in their slots, the
   first three also in EAX, EDX and ECX, as an _Optlink caller passes them;
   the result as the callee leaves it (EAX, or ST(0) for a floating result, so
   that a C declaration of either result type fits).
   _NbsMarkedPrintf(function, format, value, number): format in EAX, the double
   on the x87 stack and number in EDX, their slots reserved and not written,
   behind the marker of that slot map (01 10 01). */
	.text
	.globl _NbsCall
	.type _NbsCall, @function
	.globl _NbsCallDouble
	.type _NbsCallDouble, @function
	.globl _NbsCallLongDouble
	.type _NbsCallLongDouble, @function
_NbsCall:
_NbsCallDouble:
_NbsCallLongDouble:
	push %ebp
	mov %esp, %ebp
	push %esi
	push %edi
	mov 12(%ebp), %ecx
	lea 16(,%ecx,4), %eax
	sub %eax, %esp
	and $-16, %esp
	mov %esp, %edi
	mov 16(%ebp), %esi
	rep movsl
	mov (%esp), %eax
	mov 4(%esp), %edx
	mov 8(%esp), %ecx
	call *8(%ebp)
	lea -8(%ebp), %esp
	pop %edi
	pop %esi
	pop %ebp
	ret
	.size _NbsCall, .-_NbsCall

	.globl _NbsMarkedPrintf
	.type _NbsMarkedPrintf, @function
_NbsMarkedPrintf:
	push %ebp
	mov %esp, %ebp
	and $-16, %esp
	sub $16, %esp
	mov 12(%ebp), %eax
	fldl 16(%ebp)
	mov 24(%ebp), %edx
	call *8(%ebp)
	test $0x00640000, %eax
	leave
	ret
	.size _NbsMarkedPrintf, .-_NbsMarkedPrintf
	.section .note.GNU-stack,"",@progbits
