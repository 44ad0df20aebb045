/* cprintf and cscanf over the engines' console kinds (format_entry.inc): the
   format comes in EAX with its slot reserved and the variable arguments lie in
   the slots behind it; there is no marker form. Both run in the library frame
   with the ieee flag 1, the engines under consoleSem (console_io.c). */
#include "format_entry.inc"

/* The console kinds name no destination or source. */
#define NO_PLACE pushl $0

	.text
	.hidden _MigConsolePrint
	.hidden _MigConsoleScan

ENTRY(cprintf, _MigConsolePrint, 3, NO_PLACE, STORE1, 8, IN_PLACE(12), 1, FRAME_ON, FRAME_OFF)
ENTRY(cscanf, _MigConsoleScan, 2, NO_PLACE, STORE1, 8, IN_PLACE(12), 1, FRAME_ON, FRAME_OFF)

	.section .note.GNU-stack,"",@progbits
