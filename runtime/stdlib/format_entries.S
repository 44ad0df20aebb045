/* The entries of the printf and scanf families over the two engines,
   __dofmto(kind, destination, format, arguments, ieee) and
   __goscan(kind, source, format, arguments, ieee); kind 1 is a stream, 0 a
   string.

   The "_ansi" and "ieee" entries take their fixed arguments (format; or stream,
   buffer or string, then format) in EAX and EDX with their slots reserved, the
   variable ones in the slots behind; the v forms take all their arguments in
   EAX, EDX and ECX, the argument pointer last. Each stores its register
   arguments into their slots and calls its engine with the address of the first
   variable slot (the v forms pass the caller's pointer on) and its ieee flag. The
   entries that run in the library frame link the record {previous,
   _critlib_except} directly below their saved frame pointer and return address,
   so that asynchronous signals wait until they return.

   printf, fprintf, sprintf, scanf, fscanf and sscanf share the entry address of
   two calling forms. A caller that passed arguments in registers puts TEST
   EAX,imm32 (0xA9) directly behind its call; the low three bytes of the
   immediate map the argument slots, two bits a slot from bit 23 down: 00 in
   memory (the map ends when no later bit is set), 01 in the next of EAX, EDX
   and ECX (a fourth 01 counts as 00), 10 a double and 11 a long double at the
   top of the x87 stack, which is popped into the slot (8 and 16 bytes). The
   marker walk stores them, then the entry goes on in its "_ansi" form with the
   fixed arguments reloaded from their slots. Without the marker it goes on
   there with the registers and the stack as they came.

   FORMAT_ENTRY(NAME) gives the exported names; the test library builds this file
   again under names of its own over a recording engine. */
#ifndef FORMAT_ENTRY
#define FORMAT_ENTRY(name) name
#endif

	.text

/* The marker walk: called first thing by a marked-form entry, so that its
   return address into the entry lies at (%esp), the caller's return address at
   4(%esp) and the first argument slot at 8(%esp). It changes no register when
   the marker is absent; otherwise it returns with the first two slots in EAX
   and EDX. */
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
	ret
.Lunmarked:
	pop %esi
	ret
	.size _CrtMarkerWalk, .-_CrtMarkerWalk

/* A marked-form entry: the walk, then its "_ansi" form. */
#define MARKED(name, ansi) \
	.globl FORMAT_ENTRY(name); \
	.type FORMAT_ENTRY(name), @function; \
FORMAT_ENTRY(name): \
	call _CrtMarkerWalk; \
	jmp .L##ansi; \
	.size FORMAT_ENTRY(name), .-FORMAT_ENTRY(name)

/* Where the destination or source comes from: the first slot, or the exported
   stream pointer's value at the time of the call (ECX holds the GOT). */
#define FROM_SLOT(stream) pushl 8(%ebp)
#define FROM_STREAM(stream) movl stream@GOT(%ecx), %eax; pushl (%eax)

/* The registers into their slots: one, two or three of them. */
#define STORE1 movl %eax, 8(%ebp)
#define STORE2 STORE1; movl %edx, 12(%ebp)
#define STORE3 STORE2; movl %ecx, 16(%ebp)

/* The arguments: in place behind the fixed ones, or the caller's pointer. */
#define IN_PLACE(slot) leal slot(%ebp), %eax; pushl %eax
#define PASSED(slot) pushl slot(%ebp)

#define FRAME_ON pushl _critlib_except@GOT(%ecx); pushl %fs:0; movl %esp, %fs:0
#define FRAME_OFF movl -8(%ebp), %ecx; movl %ecx, %fs:0
#define NO_FRAME

/* An entry: NAME, its engine and sink or source kind, the destination, the
   register stores, the format's slot, the arguments, the ieee flag, and whether
   it runs in the library frame. */
#define ENTRY(name, engine, kind, destination, store, format, arguments, ieee, on, off) \
	.globl FORMAT_ENTRY(name); \
	.type FORMAT_ENTRY(name), @function; \
FORMAT_ENTRY(name): \
.L##name: \
	push %ebp; \
	mov %esp, %ebp; \
	store; \
	call 1f; \
1:	pop %ecx; \
	addl $_GLOBAL_OFFSET_TABLE_+[.-1b], %ecx; \
	on; \
	and $-16, %esp; \
	sub $12, %esp; \
	pushl $ieee; \
	arguments; \
	pushl format(%ebp); \
	destination; \
	pushl $kind; \
	call engine; \
	off; \
	leave; \
	ret; \
	.size FORMAT_ENTRY(name), .-FORMAT_ENTRY(name)

	.hidden __dofmto
	.hidden __goscan

ENTRY(_printf_ansi, __dofmto, 1, FROM_STREAM(stdout), STORE1, 8, IN_PLACE(12), 0, NO_FRAME, NO_FRAME)
ENTRY(_printfieee, __dofmto, 1, FROM_STREAM(stdout), STORE1, 8, IN_PLACE(12), 1, FRAME_ON, FRAME_OFF)
ENTRY(_fprintf_ansi, __dofmto, 1, FROM_SLOT(), STORE2, 12, IN_PLACE(16), 0, NO_FRAME, NO_FRAME)
ENTRY(_fprintfieee, __dofmto, 1, FROM_SLOT(), STORE2, 12, IN_PLACE(16), 1, FRAME_ON, FRAME_OFF)
ENTRY(_sprintf_ansi, __dofmto, 0, FROM_SLOT(), STORE2, 12, IN_PLACE(16), 0, NO_FRAME, NO_FRAME)
ENTRY(_sprintfieee, __dofmto, 0, FROM_SLOT(), STORE2, 12, IN_PLACE(16), 1, FRAME_ON, FRAME_OFF)
ENTRY(vprintf, __dofmto, 1, FROM_STREAM(stdout), STORE2, 8, PASSED(12), 0, FRAME_ON, FRAME_OFF)
ENTRY(_vprintfieee, __dofmto, 1, FROM_STREAM(stdout), STORE2, 8, PASSED(12), 1, FRAME_ON, FRAME_OFF)
ENTRY(vfprintf, __dofmto, 1, FROM_SLOT(), STORE3, 12, PASSED(16), 0, FRAME_ON, FRAME_OFF)
ENTRY(_vfprintfieee, __dofmto, 1, FROM_SLOT(), STORE3, 12, PASSED(16), 1, FRAME_ON, FRAME_OFF)
ENTRY(vsprintf, __dofmto, 0, FROM_SLOT(), STORE3, 12, PASSED(16), 0, NO_FRAME, NO_FRAME)
ENTRY(_vsprintfieee, __dofmto, 0, FROM_SLOT(), STORE3, 12, PASSED(16), 1, NO_FRAME, NO_FRAME)
ENTRY(_scanf_ansi, __goscan, 1, FROM_STREAM(stdin), STORE1, 8, IN_PLACE(12), 0, NO_FRAME, NO_FRAME)
ENTRY(_scanfieee, __goscan, 1, FROM_STREAM(stdin), STORE1, 8, IN_PLACE(12), 1, FRAME_ON, FRAME_OFF)
ENTRY(_fscanf_ansi, __goscan, 1, FROM_SLOT(), STORE2, 12, IN_PLACE(16), 0, NO_FRAME, NO_FRAME)
ENTRY(_fscanfieee, __goscan, 1, FROM_SLOT(), STORE2, 12, IN_PLACE(16), 1, FRAME_ON, FRAME_OFF)
ENTRY(_sscanf_ansi, __goscan, 0, FROM_SLOT(), STORE2, 12, IN_PLACE(16), 0, NO_FRAME, NO_FRAME)
ENTRY(_sscanfieee, __goscan, 0, FROM_SLOT(), STORE2, 12, IN_PLACE(16), 1, NO_FRAME, NO_FRAME)

MARKED(printf, _printf_ansi)
MARKED(fprintf, _fprintf_ansi)
MARKED(sprintf, _sprintf_ansi)
MARKED(scanf, _scanf_ansi)
MARKED(fscanf, _fscanf_ansi)
MARKED(sscanf, _sscanf_ansi)

	.section .note.GNU-stack,"",@progbits
