/* The end of a program with its standard output and a file stream left
   buffered: static_end exit | return | terminate | atexit | trap | unhandled. */
#include <stdio.h>
#include <stdlib.h>

#include "runtime_internals.h"
#include "test_output.h"

void _terminate(int status);

enum { TERMINATING = 2 };

static void nested(void) { exit(5); }

static void last(void) { fputs("last exit function\n", stdout); }

/* An integer division by zero (in assembly: the checks of the test build would
   trap before it). */
static int divide(void) {
  int quotient, zero = 0;
  __asm__ volatile("cltd\n\tidivl %2" : "=a"(quotient) : "a"(1), "r"(zero) : "edx");
  return quotient;
}

int main(int argc, char** argv) {
  const char* how = argc > 1 ? argv[1] : "";
  FILE* file = fopen("a.dat", "w");
  VtxExceptionReport unknown = {0x12345678, 0, 0, 0, 0, {0}};
  fputs("buffered\n", stdout);
  fputs("kept\n", file);
  if (sameText(how, "exit")) exit(3);
  if (sameText(how, "return")) return 4;
  /* What _exit does: the terminating bit, then the end without exit functions. */
  if (sameText(how, "terminate")) {
    _PGLOBAL_PTR->libraryFlags |= TERMINATING;
    _terminate(6);
  }
  /* An exit function that calls exit: the others run once, and so does the end. */
  if (sameText(how, "atexit")) {
    atexit(last);
    atexit(nested);
    exit(0);
  }
  /* The library reports the trap and ends the process abnormally. */
  if (sameText(how, "trap")) return divide();
  /* An exception that no handler takes: the system ends the process. */
  if (sameText(how, "unhandled")) vtxRaiseException(&unknown);
  return 0;
}
