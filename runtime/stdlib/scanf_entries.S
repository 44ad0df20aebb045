/* The entries of the scanf family over __goscan (format_entry.inc). */
#include "format_entry.inc"

	.text
	.hidden __goscan

ENTRY(_scanf_ansi, __goscan, 1, FROM_STREAM(stdin), STORE1, 8, IN_PLACE(12), 0, NO_FRAME, NO_FRAME)
ENTRY(_scanfieee, __goscan, 1, FROM_STREAM(stdin), STORE1, 8, IN_PLACE(12), 1, FRAME_ON, FRAME_OFF)
ENTRY(_fscanf_ansi, __goscan, 1, FROM_SLOT(), STORE2, 12, IN_PLACE(16), 0, NO_FRAME, NO_FRAME)
ENTRY(_fscanfieee, __goscan, 1, FROM_SLOT(), STORE2, 12, IN_PLACE(16), 1, FRAME_ON, FRAME_OFF)
ENTRY(_sscanf_ansi, __goscan, 0, FROM_SLOT(), STORE2, 12, IN_PLACE(16), 0, NO_FRAME, NO_FRAME)
ENTRY(_sscanfieee, __goscan, 0, FROM_SLOT(), STORE2, 12, IN_PLACE(16), 1, NO_FRAME, NO_FRAME)

MARKED(scanf, _scanf_ansi)
MARKED(fscanf, _fscanf_ansi)
MARKED(sscanf, _sscanf_ansi)

	.section .note.GNU-stack,"",@progbits
