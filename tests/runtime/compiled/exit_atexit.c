/* exit with the exit functions registered: its status is the exit code. */
#include <stdlib.h>

static volatile int ran;

static void first(void) { ran = ran * 10 + 1; }
static void second(void) { ran = ran * 10 + 2; }

int main(void) {
  int registered = atexit(first) + atexit(second);
  exit(40 + registered);
  return 1;
}
