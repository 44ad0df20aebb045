/* The entries of the printf family over __dofmto (format_entry.inc). */
#include "format_entry.inc"

	.text
	.hidden __dofmto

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

MARKED(printf, _printf_ansi)
MARKED(fprintf, _fprintf_ansi)
MARKED(sprintf, _sprintf_ansi)

	.section .note.GNU-stack,"",@progbits
