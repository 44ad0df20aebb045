/* _MigFrameCall(work, argument): work(argument) in the library frame. The
   record {previous, _critlib_except} lies directly below the saved frame
   pointer and the return address, as the handler expects, so that a signal it
   holds back comes when this returns. */
	.text
	.globl _MigFrameCall
	.hidden _MigFrameCall
	.type _MigFrameCall, @function
_MigFrameCall:
	pushl %ebp
	movl %esp, %ebp
	call 1f
1:	popl %ecx
	addl $_GLOBAL_OFFSET_TABLE_+[.-1b], %ecx
	pushl _critlib_except@GOT(%ecx)
	pushl %fs:0
	movl %esp, %fs:0
	subl $12, %esp
	pushl 12(%ebp)
	call *8(%ebp)
	movl -8(%ebp), %ecx
	movl %ecx, %fs:0
	leave
	ret
	.size _MigFrameCall, .-_MigFrameCall
	.section .note.GNU-stack,"",@progbits
