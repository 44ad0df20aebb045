/* The entries of the printf family over __dofmto (format_entry.inc). The
   library without a run-time environment (CRT_SUBSYSTEM) has no streams and
   no library frame: its entries go to _StdoutFormat, standard output is its
   sink kind 1, and none defers signals. */
#include "format_entry.inc"

	.text
#if CRT_SUBSYSTEM
#define FORMAT_ENGINE _StdoutFormat
#define FORMAT_STDOUT pushl $1
#define FORMAT_ON NO_FRAME
#define FORMAT_OFF NO_FRAME
#else
#define FORMAT_ENGINE __dofmto
#define FORMAT_STDOUT FROM_STREAM(stdout)
#define FORMAT_ON FRAME_ON
#define FORMAT_OFF FRAME_OFF
#endif
	.hidden FORMAT_ENGINE

ENTRY(_printf_ansi, FORMAT_ENGINE, 1, FORMAT_STDOUT, STORE1, 8, IN_PLACE(12), 0, NO_FRAME, NO_FRAME)
ENTRY(_printfieee, FORMAT_ENGINE, 1, FORMAT_STDOUT, STORE1, 8, IN_PLACE(12), 1, FORMAT_ON, FORMAT_OFF)
ENTRY(_sprintf_ansi, FORMAT_ENGINE, 0, FROM_SLOT(), STORE2, 12, IN_PLACE(16), 0, NO_FRAME, NO_FRAME)
ENTRY(_sprintfieee, FORMAT_ENGINE, 0, FROM_SLOT(), STORE2, 12, IN_PLACE(16), 1, FORMAT_ON, FORMAT_OFF)
ENTRY(vprintf, FORMAT_ENGINE, 1, FORMAT_STDOUT, STORE2, 8, PASSED(12), 0, FORMAT_ON, FORMAT_OFF)
ENTRY(_vprintfieee, FORMAT_ENGINE, 1, FORMAT_STDOUT, STORE2, 8, PASSED(12), 1, FORMAT_ON, FORMAT_OFF)
ENTRY(vsprintf, FORMAT_ENGINE, 0, FROM_SLOT(), STORE3, 12, PASSED(16), 0, NO_FRAME, NO_FRAME)
ENTRY(_vsprintfieee, FORMAT_ENGINE, 0, FROM_SLOT(), STORE3, 12, PASSED(16), 1, NO_FRAME, NO_FRAME)

MARKED(printf, _printf_ansi)
MARKED(sprintf, _sprintf_ansi)

#if !CRT_SUBSYSTEM
ENTRY(_fprintf_ansi, FORMAT_ENGINE, 1, FROM_SLOT(), STORE2, 12, IN_PLACE(16), 0, NO_FRAME, NO_FRAME)
ENTRY(_fprintfieee, FORMAT_ENGINE, 1, FROM_SLOT(), STORE2, 12, IN_PLACE(16), 1, FRAME_ON, FRAME_OFF)
ENTRY(vfprintf, FORMAT_ENGINE, 1, FROM_SLOT(), STORE3, 12, PASSED(16), 0, FRAME_ON, FRAME_OFF)
ENTRY(_vfprintfieee, FORMAT_ENGINE, 1, FROM_SLOT(), STORE3, 12, PASSED(16), 1, FRAME_ON, FRAME_OFF)
MARKED(fprintf, _fprintf_ansi)
#endif

	.section .note.GNU-stack,"",@progbits
