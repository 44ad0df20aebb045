/* Non-local jumps: the buffer holds the frame and stack pointers, the place to
   return to, EBX, EDI, ESI, the head of the exception-handler chain and the x87
   control word. */
#ifndef _SETJMP_H
#define _SETJMP_H

typedef int jmp_buf[8];

int setjmp(jmp_buf env);
void longjmp(jmp_buf env, int value);

#endif
