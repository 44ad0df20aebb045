/* The formatted-I/O entries of the standard library, under names of the test
   library, over the recording engines of fixture_library.c. */
#define FORMAT_ENTRY(name) _TestFmt_##name
#include "marker_walk.S"
#include "printf_entries.S"
#include "scanf_entries.S"
