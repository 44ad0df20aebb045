/* The migration library beside the standard library of its build:
   migration_library strerror | fault. */
#include <errno.h>
#include <string.h>

#include "test_output.h"

static void strerrors(void) {
  errno = 23;
  sayBytes(_strerror(0), strlen(_strerror(0)));
  say("\n");
  sayBytes(_strerror("name"), strlen(_strerror("name")));
  say("\n");
  errno = 60;
  _doserrno = 112;
  sayBytes(_strerror(0), strlen(_strerror(0)));
  say("\n");
  sayText("one buffer for every call", _strerror(0) == _strerror("x") ? "yes" : "no");
}

/* The standard library's report of a fault under the migration library names
   where the program called the library: main, when the library's code ranges
   are known. */
int main(int argc, char** argv) {
  const char* test = argc > 1 ? argv[1] : "";
  if (sameText(test, "strerror")) strerrors();
  if (sameText(test, "fault")) {
    sayHex((unsigned long)main);
    say("\n");
    _strerror((const char*)16);
  }
  return 0;
}
