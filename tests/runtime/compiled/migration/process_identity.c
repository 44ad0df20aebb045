/* The process identifier: positive, and the same at every call. */
#include <stdio.h>
#ifdef __MIG__
#include <process.h>
#else
#include <unistd.h>
#endif

int main(void) {
  int first = (int)getpid();
  printf("positive %d\n", first > 0);
  printf("the same %d\n", (int)getpid() == first);
  return first > 0 ? 3 : 4;
}
