/* The argument string of a command-line block: the arguments joined by blanks,
   each quoted so that the start-up's splitting gives it back unchanged. Plain C
   without the substitute's state, so that a test can join argument vectors of
   its own. */
#ifndef VTX386_COMMAND_LINE_H
#define VTX386_COMMAND_LINE_H
#include <stdint.h>

/* Writes the argument as the splitting reads it back into out (when out is not
   null); the number of characters it takes. */
uint32_t _vtxQuoteArgument(char* out, const char* argument);
/* The arguments joined by blanks into out (when out is not null) and ended by
   a zero byte; the number of characters before the zero byte. */
uint32_t _vtxJoinArguments(char* out, int count, char* const* arguments);

#endif
