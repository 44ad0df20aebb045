/* A text that _debug_realloc grew, written one byte past its end: the next
   debug call reports the block, its first bytes and the site of the realloc,
   and aborts. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(void) {
  char* text = _debug_malloc(6, __FILE__, __LINE__);
  strcpy(text, "hello");
  text = _debug_realloc(text, 11, __FILE__, __LINE__);
  strcat(text, " world");
  printf("%s\n", text);
  fflush(stdout);
  _heap_check();
  puts("not reached");
  return 0;
}
