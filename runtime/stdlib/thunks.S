/* Calls between 32-bit and 16-bit code. __KJT3216 calls a 16-bit function far
   on the 16-bit view of the caller's stack; __KJTThunkProlog keeps the frame of
   a function that makes such calls inside one 64 KB tile of the stack;
   _DosFlatToSel and _DosSelToFlat convert addresses in EAX. The library's 16-bit
   code lies between _Code16Start and _Code16End, which the library makes its
   16-bit code segment (selector 7) when it starts. */

/* The work area that the caller of __KJT3216 reserves above the arguments. */
#define SAVE_RETURN_STACK 0	/* flat address of +24, and the flat stack selector */
#define SAVE_CODE16_JUMP 8	/* scratch: the 16:32 address of the switch to SS:SP */
#define SAVE_FLAT_RETURN 16	/* scratch: the 16:32 address of _Thunk16Return */
#define SAVE_GS 24
#define SAVE_FS 26
#define SAVE_DS 28
#define SAVE_ES 30
#define SAVE_ESI 32
#define SAVE_EDI 36
#define SAVE_EBX 40
#define SAVE_EBP 44
#define SAVE_RETURN 48
#define SAVE_RETURN_SLOT 52

#define CODE16_SELECTOR 7

.macro LOAD_GOT
	call 1f
1:	pop %ebx
	addl $_GLOBAL_OFFSET_TABLE_+[.-1b], %ebx
.endm

	.text

/* Stack at the call: return address, a word not read, the 16:16 target, the
   argument byte count n, the arguments (n rounded up to 4) and the work area. */
	.globl __KJT3216
	.type __KJT3216, @function
__KJT3216:
	push %eax
	mov 16(%esp), %eax
	add $3, %eax
	and $-4, %eax
	lea 20(%esp,%eax), %eax		/* the work area */
	mov %gs, SAVE_GS(%eax)
	mov %fs, SAVE_FS(%eax)
	mov %ds, SAVE_DS(%eax)
	mov %es, SAVE_ES(%eax)
	mov %esi, SAVE_ESI(%eax)
	mov %edi, SAVE_EDI(%eax)
	mov %ebx, SAVE_EBX(%eax)
	mov %ebp, SAVE_EBP(%eax)
	mov 4(%esp), %ecx
	mov %ecx, SAVE_RETURN(%eax)
	lea 4(%esp), %ecx
	mov %ecx, SAVE_RETURN_SLOT(%eax)
	lea SAVE_GS(%eax), %ecx
	mov %ecx, SAVE_RETURN_STACK(%eax)
	xor %ecx, %ecx
	mov %ss, %cx
	mov %ecx, SAVE_RETURN_STACK+4(%eax)
	call 2f
2:	pop %ecx
	add $(_Thunk16Return - 2b), %ecx
	mov %ecx, SAVE_FLAT_RETURN(%eax)
	xor %ecx, %ecx
	mov %cs, %cx
	mov %ecx, SAVE_FLAT_RETURN+4(%eax)
	/* The 16:16 address of the first argument byte, EDX kept. */
	push %edx
	push %eax
	lea 28(%esp), %ecx
	push %ecx
	LOAD_GOT
	call vtxFlatToSel@PLT
	add $4, %esp
	pop %ecx
	pop %edx
	mov SAVE_EBX(%ecx), %ebx
	/* SS:ESP := that address as a 16:32 pointer, then the stub with EAX back. */
	mov %eax, SAVE_CODE16_JUMP(%ecx)
	shr $16, %eax
	mov %eax, SAVE_CODE16_JUMP+4(%ecx)
	movw $0, SAVE_CODE16_JUMP+2(%ecx)
	pop %eax
	lss SAVE_CODE16_JUMP(%ecx), %esp
	ljmp $CODE16_SELECTOR, $(_Thunk16Stub - _Code16Start)
	.size __KJT3216, .-__KJT3216

/* Back from the stub on the 16-bit stack, BP the work area's offset there. */
	.globl _Thunk16Return
	.type _Thunk16Return, @function
_Thunk16Return:
	shl $16, %edx
	mov %ax, %dx
	mov %edx, %eax
	movzwl %bp, %ebp
	lss SAVE_RETURN_STACK(%ebp), %esp
	popw %gs
	popw %fs
	popw %ds
	popw %es
	pop %esi
	pop %edi
	pop %ebx
	pop %ebp
	pop %ecx
	pop %edx
	mov %ecx, (%edx)
	mov %edx, %esp
	ret
	.size _Thunk16Return, .-_Thunk16Return

/* Called first by a function, after it pushed B and then A:
   [ESP] return, +4 A, +8 B, +12 the function's return address. */
	.globl __KJTThunkProlog
	.type __KJTThunkProlog, @function
__KJTThunkProlog:
	push %eax
	push %ecx
	push %edx
	lea 24(%esp), %edx		/* the function's return-address slot */
	mov %edx, %eax
	add 20(%esp), %eax		/* T: the end of what moves */
	movzwl %ax, %ecx
	cmp 16(%esp), %ecx
	jae 4f
	lea -16(%esp), %eax
	orb $0, -1(%eax)
	and $-4096, %eax
	movzwl %ax, %ecx
	mov 16(%esp), %edx
	add 20(%esp), %edx
	cmp %edx, %ecx
	jae 3f
1:	test $0xFFFF, %eax
	jz 3f
	sub $4096, %eax
	orb $0, (%eax)
	jmp 1b
	/* The new top: copy from the saved registers up to T just below it. */
3:	mov 20(%esp), %ecx
	add $27, %ecx
	shr $2, %ecx			/* dwords of B + 24 bytes */
	lea 24(%esp), %edx		/* the old slot, for the word below */
2:	sub $4, %eax
	push -4(%esp,%ecx,4)
	pop (%eax)
	dec %ecx
	jnz 2b
	mov %eax, %esp
4:	mov %edx, 20(%esp)		/* in the place of B */
	pop %edx
	pop %ecx
	pop %eax
	ret $4
	.size __KJTThunkProlog, .-__KJTThunkProlog

/* Address conversion with the argument and the result in EAX; every other
   register is kept. */
.macro CONVERSION name, service
	.globl \name
	.type \name, @function
\name:
	push %ecx
	push %edx
	push %ebx
	LOAD_GOT
	push %eax
	call \service@PLT
	add $4, %esp
	pop %ebx
	pop %edx
	pop %ecx
	ret
	.size \name, .-\name
.endm

	CONVERSION _DosFlatToSel, vtxFlatToSel

/* The tiles map 16:16 addresses to flat ones by arithmetic alone, so that this
   runs on any stack, the 16-bit view of one included (compiled entry thunks call
   it there); a selector that is no tile's gives 0, as vtxSelToFlat does. */
	.globl _DosSelToFlat
	.type _DosSelToFlat, @function
_DosSelToFlat:
	push %ecx
	mov %eax, %ecx
	shr $16, %ecx
	cmp $8, %ecx			/* tile 0 is no data tile */
	jb 1f
	and $7, %ecx
	cmp $7, %ecx
	jne 1f
	mov %eax, %ecx
	shr $19, %ecx
	shl $16, %ecx
	movzwl %ax, %eax
	or %ecx, %eax
	pop %ecx
	ret
1:	xor %eax, %eax
	pop %ecx
	ret
	.size _DosSelToFlat, .-_DosSelToFlat

/* The library's 16-bit code. */
	.p2align 4
	.globl _Code16Start
	.hidden _Code16Start
_Code16Start:
	.code16
/* From __KJT3216 with SS:SP at the first argument, the target 8 bytes below it
   and the argument byte count 4 below it; the callee removes its arguments. */
	.globl _Thunk16Stub
	.type _Thunk16Stub, @function
_Thunk16Stub:
	mov %sp, %bp
	mov -4(%bp), %cx
	add $3, %cx
	and $-4, %cx
	add %cx, %bp
	mov %sp, %si
	sub $8, %si
	mov %ss, %cx
	mov %cx, %ds
	mov %cx, %es
	lcallw *(%si)
	ljmpl *SAVE_FLAT_RETURN(%bp)
	.size _Thunk16Stub, .-_Thunk16Stub

/* The profiling hook of procedures that 16-bit code calls. They call it from their
   32-bit code, far through a 16:32 pointer, and it returns with a 32-bit far return:
   a 16:16 call would push only the low word of the return offset. 16-bit code calls
   it with the operand-size prefix too (lcalll). */
	.globl _ProfileHook16
	.type _ProfileHook16, @function
_ProfileHook16:
	lretl
	.size _ProfileHook16, .-_ProfileHook16
	.code32
	.globl _Code16End
	.hidden _Code16End
_Code16End:

/* The library's 16-bit data: the floating result that 16-bit callers take. */
	.data
	.p2align 3
	.globl __fac
	.type __fac, @object
__fac:
	.zero 8
	.size __fac, 8

	.section .note.GNU-stack,"",@progbits
