/* The list forms of the spawn and exec families. A caller that passed
   arguments in registers marks its call (the marker walk stores them into
   their slots and reloads the first three); one without the marker passed the
   fixed arguments in EAX, EDX and ECX (spawn: the mode, the name and the first
   list element) or EAX and EDX (exec: the name and the first element) and the
   rest of the list in the slots behind. Either way the entry stores the fixed
   ones into their slots and goes on in the C body of its "_ansi" form, which
   reads the list where it lies. */
	.text

#define LIST_ENTRY(name, stores) \
	.globl name; \
	.type name, @function; \
name: \
	.hidden _CrtMarkerWalk; \
	call _CrtMarkerWalk; \
	stores; \
	.hidden __body__##name##_ansi; \
	jmp __body__##name##_ansi; \
	.size name, .-name

#define SPAWN_STORES movl %eax, 4(%esp); movl %edx, 8(%esp); movl %ecx, 12(%esp)
#define EXEC_STORES movl %eax, 4(%esp); movl %edx, 8(%esp)

LIST_ENTRY(spawnl, SPAWN_STORES)
LIST_ENTRY(spawnle, SPAWN_STORES)
LIST_ENTRY(spawnlp, SPAWN_STORES)
LIST_ENTRY(spawnlpe, SPAWN_STORES)
LIST_ENTRY(execl, EXEC_STORES)
LIST_ENTRY(execle, EXEC_STORES)
LIST_ENTRY(execlp, EXEC_STORES)
LIST_ENTRY(execlpe, EXEC_STORES)

	.section .note.GNU-stack,"",@progbits
