/* The entries of the scanf family over __goscan (format_entry.inc). The
   library without a run-time environment (CRT_SUBSYSTEM) scans strings only,
   through _StringScan. */
#include "format_entry.inc"

	.text
#if CRT_SUBSYSTEM
#define SCAN_ENGINE _StringScan
#else
#define SCAN_ENGINE __goscan
#endif
	.hidden SCAN_ENGINE

ENTRY(_sscanf_ansi, SCAN_ENGINE, 0, FROM_SLOT(), STORE2, 12, IN_PLACE(16), 0, NO_FRAME, NO_FRAME)
ENTRY(_sscanfieee, SCAN_ENGINE, 0, FROM_SLOT(), STORE2, 12, IN_PLACE(16), 1, NO_FRAME, NO_FRAME)
MARKED(sscanf, _sscanf_ansi)

#if !CRT_SUBSYSTEM
ENTRY(_scanf_ansi, SCAN_ENGINE, 1, FROM_STREAM(stdin), STORE1, 8, IN_PLACE(12), 0, NO_FRAME, NO_FRAME)
ENTRY(_scanfieee, SCAN_ENGINE, 1, FROM_STREAM(stdin), STORE1, 8, IN_PLACE(12), 1, FRAME_ON, FRAME_OFF)
ENTRY(_fscanf_ansi, SCAN_ENGINE, 1, FROM_SLOT(), STORE2, 12, IN_PLACE(16), 0, NO_FRAME, NO_FRAME)
ENTRY(_fscanfieee, SCAN_ENGINE, 1, FROM_SLOT(), STORE2, 12, IN_PLACE(16), 1, FRAME_ON, FRAME_OFF)
MARKED(scanf, _scanf_ansi)
MARKED(fscanf, _fscanf_ansi)
#endif

	.section .note.GNU-stack,"",@progbits
