/* The argument string of a command-line block: the arguments joined by blanks,
   each quoted so that the splitting gives it back unchanged, and the splitting
   itself, which the start-up and the program start share. Plain C without the
   substitute's state, so that a test can join argument vectors of its own. */
#ifndef VTX386_COMMAND_LINE_H
#define VTX386_COMMAND_LINE_H
#include <stdint.h>

/* Writes the argument as the splitting reads it back into out (when out is not
   null); the number of characters it takes. */
uint32_t _vtxQuoteArgument(char* out, const char* argument);
/* The arguments joined by blanks into out (when out is not null) and ended by
   a zero byte; the number of characters before the zero byte. */
uint32_t _vtxJoinArguments(char* out, int count, char* const* arguments);

/* The split of an argument string at blanks and tabs outside double quotes. A
   double quote switches the quoting and is not stored; a run of n backslashes
   before a double quote stores n / 2 backslashes, and when n is odd the quote
   itself as an ordinary character; backslashes before anything else are stored
   as they are. Each argument's characters and a zero byte go to out, its start
   to vector[arguments]; with out and vector null the split only counts. */
typedef struct VtxSplit {
  char* out;     /* where the characters go; null while counting */
  char** vector; /* where the arguments' starts go; null while counting */
  uint32_t arguments;  /* the arguments so far (the first index the split fills) */
  uint32_t characters; /* the characters stored, the zero bytes not counted */
} VtxSplit;
void _vtxSplitArguments(const char* text, VtxSplit* split);

#endif
