/* Printing through the subsystem library: its printf writes at once, without
   wide conversions (%ls uses up its pointer and %lc no argument, each writes
   its letter), and its exit ends the program with the status. */
#include <stdio.h>
#include <stdlib.h>

int main(void) {
  double half = 2.5;
  int n = printf("%d %s %5.2f|%ls|%lc|%d\n", 42, "text", half, L"w", 7);
  printf("%d characters\n", n);
  exit(3);
  return 0;
}
