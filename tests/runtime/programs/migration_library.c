/* The migration library beside the standard library of its build:
   migration_library strerror | fault | cross SET GET. */
#include <errno.h>
#include <string.h>

#include "test_output.h"
#include "vtx386.h"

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

typedef unsigned short FlagFunction(int handle, unsigned short flags);

/* A function of a loaded library that it does not export, by its distance
   from the library's _strerror; null when the library cannot be loaded. */
static FlagFunction* unexported(const char* library, int distance) {
  uint32_t handle;
  void* anchor;
  if (vtxLoadModule(library, &handle) != 0 || vtxQueryProcAddr(handle, "_strerror", &anchor) != 0) return 0;
  return (FlagFunction*)((char*)anchor + distance);
}

/* Flags set through this build's migration library, read through the other
   build's, loaded into the same process (with its own standard library). */
static void crossLibraries(int setDistance, int getDistance) {
  FlagFunction* set = unexported(CRT_MULTITHREAD ? "MQZ7MBM" : "MQZ7SBM", setDistance);
  FlagFunction* get = unexported(CRT_MULTITHREAD ? "MQZ7SBM" : "MQZ7MBM", getDistance);
  if (set == 0 || get == 0) {
    say("cannot load\n");
    return;
  }
  sayValue("set 3", set(3, 6));
  sayValue("set 2000", set(2000, 1));
  sayValue("other library's 3", get(3, 0));
  sayValue("other library's 2000", get(2000, 0));
  sayValue("other library's 4", get(4, 0));
}

/* The standard library's report of a fault under the migration library names
   where the program called the library: main, when the library's code ranges
   are known. */
int main(int argc, char** argv) {
  const char* test = argc > 1 ? argv[1] : "";
  if (sameText(test, "strerror")) strerrors();
  if (sameText(test, "cross") && argc > 3) crossLibraries(numberOf(argv[2]), numberOf(argv[3]));
  if (sameText(test, "fault")) {
    sayHex((unsigned long)main);
    say("\n");
    _strerror((const char*)16);
  }
  return 0;
}
