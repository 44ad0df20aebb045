/* The marker walk of the entries of the printf and scanf families
   (format_entry.inc) and of the migration library's list-form process
   functions. */
	.text

/* The marker walk: called first thing by a marked-form entry, so that its
   return address into the entry lies at (%esp), the caller's return address at
   4(%esp) and the first argument slot at 8(%esp). It changes no register when
   the marker is absent; otherwise it returns with the first three slots in
   EAX, EDX and ECX. */
	.globl _CrtMarkerWalk
	.hidden _CrtMarkerWalk
	.type _CrtMarkerWalk, @function
_CrtMarkerWalk:
	push %esi
	mov 8(%esp), %esi		/* the caller's return address */
	cmpb $0xA9, (%esi)
	jne .Lunmarked
	push %edi
	push %ebx
	mov (%esi), %ebx
	and $0xFFFFFF00, %ebx		/* the map, its first pair in bits 31 and 30 */
	xor %esi, %esi			/* general registers stored */
	sub $4, %esp			/* the control word; stores mask invalid, overflow, underflow */
	fnstcw (%esp)
	fnstcw 2(%esp)
	orw $0x19, 2(%esp)
	fldcw 2(%esp)
	lea 24(%esp), %edi		/* the first argument slot */
.Lpair:
	test %ebx, %ebx
	jz .Lwalked
	shl $1, %ebx
	jc .Lfloating
	shl $1, %ebx
	jnc .Lnext
	cmp $1, %esi
	jb .Leax
	je .Ledx
	cmp $2, %esi
	jne .Lnext
	mov %ecx, (%edi)
	jmp .Lstored
.Leax:	mov %eax, (%edi)
	jmp .Lstored
.Ledx:	mov %edx, (%edi)
.Lstored:
	inc %esi
.Lnext:	add $4, %edi
	jmp .Lpair
.Lfloating:
	shl $1, %ebx
	jc .Llong
	fstpl (%edi)
	add $8, %edi
	jmp .Lpair
.Llong:	fstpt (%edi)
	add $16, %edi
	jmp .Lpair
.Lwalked:
	fldcw (%esp)
	add $4, %esp
	pop %ebx
	pop %edi
	pop %esi
	mov 8(%esp), %eax
	mov 12(%esp), %edx
	mov 16(%esp), %ecx
	ret
.Lunmarked:
	pop %esi
	ret
	.size _CrtMarkerWalk, .-_CrtMarkerWalk

	.section .note.GNU-stack,"",@progbits
