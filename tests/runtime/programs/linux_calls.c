/*
 * Makes one Linux call through interrupt 0x80, with the number in eax, the arguments in ebx and
 * ecx, and the result back in eax.
 */
#include "linux_calls.h"

int linuxCall(int number, int first, int second) {
  int result;
  __asm__ volatile("int $0x80" : "=a"(result) : "0"(number), "b"(first), "c"(second) : "memory");
  return result;
}
