/* The start-up of programs on the i386 libraries. The start-up reaches the
   standard library through a record of its entries, which a program linked with
   the library fills at link time and the object loader (omfrun) at run time. */
#ifndef STARTUP_H
#define STARTUP_H
#include <stdint.h>

#include "vtx386.h"

/* The library entries that the start-up calls. Each is called with its
   arguments both in registers and in their slots, so that an _Optlink entry and
   a C function alike take them. */
typedef struct CrtStartupLinks {
  void* crtInit;           /* _CRT_init */
  void* exceptionProcinit; /* _exception_procinit */
  VtxExceptionHandler* exeException; /* _EXE_Exception */
  void* exit;              /* exit */
  void* malloc;            /* malloc */
  void* printErrMsg;       /* _PrintErrMsg */
  void* terminate;         /* _terminate */
  void* libraryMatherr;    /* _matherr */
  char*** environ;         /* _environ */
  void* shutdownStatic;    /* _CrtShutdownStatic of a statically linked library;
                              null where the library's unload entry ends it */
} CrtStartupLinks;

/* Registers _EXE_Exception on the main thread, initialises the library (and
   with a statically linked library registers its end with the exit list),
   installs the program's matherr function (or the library's when matherr is
   null), splits the command line, calls main with argc, argv and the
   environment vector and ends with exit and main's result. */
__attribute__((noreturn)) void _CrtStartProgram(const CrtStartupLinks* links, void* main, void* matherr);

/* Splits the process's command line into _CrtArgc and _CrtArgv (one block
   from malloc). A block that cannot be had prints run-time message 100 and ends
   the process with exit code 8. */
void _SetupArgs(void);
extern int _CrtArgc;
extern char** _CrtArgv;

/* Prints run-time message 100 and ends the process with exit code 8. */
__attribute__((noreturn)) void _CrtStartFailed(void);

/* The library entries of the running start-up. */
extern const CrtStartupLinks* _CrtStartupLinks;

uint32_t _CrtCallProgram3(void* function, uint32_t first, uint32_t second, uint32_t third);

#endif
