/* The start of a test program: main's result ends the process through the
   system's exit service, which runs the exit list and the unload entries. */
#include <stdint.h>

#include "vtx386.h"

int main(int argc, char** argv);

__attribute__((used)) void _testStart(int argc, char** argv) { vtxExitProcess((uint32_t)main(argc, argv)); }

__asm__(
    "\t.text\n"
    "\t.globl _start\n"
    "_start:\n"
    "\txor %ebp, %ebp\n"
    "\tmov %esp, %eax\n"
    "\tand $-16, %esp\n"
    "\tsub $8, %esp\n"
    "\tlea 4(%eax), %edx\n"
    "\tpush %edx\n"
    "\tpush (%eax)\n"
    "\tcall _testStart\n"
    "\thlt\n");
