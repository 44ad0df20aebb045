/* The machine-level side of the thunk tests: raw system calls for memory and a
   16-bit code segment at fixed places below 512 MB, the call sites of
   __KJT3216 and __KJTThunkProlog, and the 16-bit callees (copied at run time
   into the test's 16-bit code segment). */
	.text

.macro GOT_IN_EBX
	call 1f
1:	pop %ebx
	addl $_GLOBAL_OFFSET_TABLE_+[.-1b], %ebx
.endm

/* A C function that keeps EBX, ESI and EDI below its frame and has the export
   in EAX; LEAVE_SITE returns from it. */
.macro ENTER_SITE name, export
	.globl \name
	.type \name, @function
\name:
	push %ebp
	mov %esp, %ebp
	push %ebx
	push %esi
	push %edi
	GOT_IN_EBX
	mov \export@GOT(%ebx), %eax
.endm

.macro LEAVE_SITE name
	lea -12(%ebp), %esp
	pop %edi
	pop %esi
	pop %ebx
	pop %ebp
	ret
	.size \name, .-\name
.endm

/* int32_t testSyscall(number, a1, a2, a3, a4, a5) */
	.globl testSyscall
	.type testSyscall, @function
testSyscall:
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
	xor %ebp, %ebp
	int $0x80
	pop %ebx
	pop %esi
	pop %edi
	pop %ebp
	ret
	.size testSyscall, .-testSyscall

/* void runOnStack(top, fn, arg): fn(arg) with ESP at top. */
	.globl runOnStack
	.type runOnStack, @function
runOnStack:
	push %ebp
	mov %esp, %ebp
	mov 8(%ebp), %esp
	push 16(%ebp)
	call *12(%ebp)
	mov %ebp, %esp
	pop %ebp
	ret
	.size runOnStack, .-runOnStack

/* uint32_t callThunk(target, n, args, out): __KJT3216 with n argument bytes
   copied from args, EAX 0x11110007, EDX 0x22220003 and EBX, ESI, EDI set to
   patterns. out[0] the work area's flat address; returns what came back broken:
   1 EBX, 2 ESI, 4 EDI, 8 ESP, 16 a segment register; EAX goes to out[1]. */
	ENTER_SITE callThunk, __KJT3216
	push %eax			/* -16: the thunk */
	xor %eax, %eax
	mov %ds, %ax
	shl $16, %eax
	mov %es, %ax
	push %eax			/* -20: DS, ES */
	mov %fs, %ax
	shl $16, %eax
	mov %gs, %ax
	push %eax			/* -24: FS, GS */
	push %esp			/* -28: ESP before the call */
	sub $56, %esp
	mov 20(%ebp), %eax
	mov %esp, (%eax)
	mov 12(%ebp), %ecx
	add $3, %ecx
	and $-4, %ecx
	sub %ecx, %esp
	mov %esp, %edi
	mov 16(%ebp), %esi
	mov 12(%ebp), %ecx
	cld
	rep movsb
	push 12(%ebp)
	push 8(%ebp)
	push $0
	mov $0x11110007, %eax
	mov $0x22220003, %edx
	mov $0x5EB5EB5E, %ebx
	mov $0x51515151, %esi
	mov $0xD1D1D1D1, %edi
	call *-16(%ebp)
	mov 12(%ebp), %ecx
	add $3, %ecx
	and $-4, %ecx
	lea 68(%esp,%ecx), %esp		/* items 2 to 6 */
	mov 20(%ebp), %ecx
	mov %eax, 4(%ecx)
	xor %eax, %eax
	cmp $0x5EB5EB5E, %ebx
	je 2f
	or $1, %eax
2:	cmp $0x51515151, %esi
	je 2f
	or $2, %eax
2:	cmp $0xD1D1D1D1, %edi
	je 2f
	or $4, %eax
2:	lea 4(%esp), %ecx
	cmp -28(%ebp), %ecx
	je 2f
	or $8, %eax
2:	mov %ds, %cx
	shl $16, %ecx
	mov %es, %cx
	cmp -20(%ebp), %ecx
	jne 3f
	mov %fs, %cx
	shl $16, %ecx
	mov %gs, %cx
	cmp -24(%ebp), %ecx
	je 2f
3:	or $16, %eax
2:	LEAVE_SITE callThunk

/* void callWithProlog(top, a, out): with ESP at top, pushes the two parameters
   0x1111AAAA and 0x2222BBBB and calls a function with an 8-byte parameter area
   that runs __KJTThunkProlog with A = a. out: the two parameters as the function
   reads them at [EBP+12] and [EBP+16], its EBP, the word below its return
   address after the prolog, and 1 when ESP came back to top - 8. */
	ENTER_SITE callWithProlog, __KJTThunkProlog
	mov 16(%ebp), %edi
	mov 12(%ebp), %edx
	mov %ebp, %esi
	mov 8(%ebp), %esp
	push $0x2222BBBB
	push $0x1111AAAA
	call prologFunction
	lea 8(%esp), %ecx
	xor %eax, %eax
	cmp 8(%esi), %ecx
	sete %al
	mov %eax, 16(%edi)
	mov %esi, %ebp
	LEAVE_SITE callWithProlog

/* EAX the prolog, EDX A, EDI out. */
prologFunction:
	push $12
	push %edx
	call *%eax
	push %ebp
	mov %esp, %ebp
	mov 12(%ebp), %ecx
	mov %ecx, (%edi)
	mov 16(%ebp), %ecx
	mov %ecx, 4(%edi)
	mov %ebp, 8(%edi)
	mov 4(%ebp), %ecx
	mov %ecx, 12(%edi)
	mov %ebp, %esp
	pop %ebp
	pop %esp
	ret

/* uint32_t callFar32(far16): the far procedure at a 16:16 address called from
   32-bit code through a 16:32 pointer, as a compiled procedure that 16-bit code
   calls calls its profiling hook; 1 once back with ESP where it was. */
	.globl callFar32
	.type callFar32, @function
callFar32:
	mov 4(%esp), %eax
	movzwl %ax, %ecx
	shr $16, %eax
	mov %esp, %edx
	push %eax
	push %ecx
	lcall *(%esp)
	add $8, %esp
	xor %eax, %eax
	cmp %esp, %edx
	sete %al
	ret
	.size callFar32, .-callFar32

/* The 16-bit callees, at their offsets from callees16Start. */
	.globl callees16Start, callees16End
	.globl callee0, callee6, calleeRead, calleeHook
callees16Start:
	.code16
/* No arguments: DX:AX the 16:16 address of the work area (SP at it before the call). */
callee0:
	mov %sp, %ax
	add $4, %ax
	mov %ss, %dx
	lretw
/* Three words w0 w1 w2: AX := AX + w0 - w1, DX := DX + w2 + BX. */
callee6:
	push %bp
	mov %sp, %bp
	add 6(%bp), %ax
	sub 8(%bp), %ax
	add 10(%bp), %dx
	add %bx, %dx
	pop %bp
	lretw $6
/* A 16:16 address: AX and DX the two words there. */
calleeRead:
	push %bp
	mov %sp, %bp
	push %ds
	lds 6(%bp), %si
	mov (%si), %ax
	mov 2(%si), %dx
	pop %ds
	pop %bp
	lretw $4
/* A 16:16 address of a far procedure: calls it through a 16:32 pointer (the
   operand-size prefixed far call), then gives 0x600D. */
calleeHook:
	push %bp
	mov %sp, %bp
	pushw 8(%bp)
	pushw $0
	pushw 6(%bp)
	lcalll *-6(%bp)
	add $6, %sp
	mov $0x600D, %ax
	xor %dx, %dx
	pop %bp
	lretw $4
	.code32
callees16End:
	.section .note.GNU-stack,"",@progbits
