/* Starts the probe child that CHILD_PROGRAM names from compiled code: the list
   forms through their marked calls (the arguments in registers and in memory),
   with and without an environment after the list, the vector forms, and the
   waits for a child started without waiting. */
#include <errno.h>
#include <process.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char libraryPath[300] = "LIBPATH=";

static void show(const char* label, int result) {
  fflush(stdout);
  printf("%s %d", label, result);
  if (result == -1) printf(" errno %d", errno);
  printf("\n");
  fflush(stdout);
}

/* The mode and the first list elements computed, so that they travel in
   registers. */
static int mode(int m) { return m; }

int main(void) {
  const char* probe = getenv("CHILD_PROGRAM");
  const char* path = getenv("LIBPATH");
  char* environment[3];
  char* arguments[4];
  int id, status = 0;
  if (probe == 0 || path == 0 || strlen(path) + 9 > sizeof libraryPath) return 1;
  strcat(libraryPath, path);
  environment[0] = libraryPath;
  environment[1] = "PROBE_COMPILED=yes";
  environment[2] = 0;
  fflush(stdout);
  show("spawnl", spawnl(mode(0), probe, "first", "second one", "exit=4", (char*)0));
  show("spawnle", spawnle(mode(0), probe, "e", (char*)0, environment));
  show("spawnl mode 7", spawnl(mode(7), probe, "x", (char*)0));
  arguments[0] = "v";
  arguments[1] = "exit=6";
  arguments[2] = "quiet";
  arguments[3] = 0;
  show("spawnve", spawnve(0, probe, arguments, environment));
  id = spawnv(1, probe, arguments);
  show("cwait is the child's", cwait(&status, id, 0) == id);
  printf("status %x\n", status);
  id = spawnlp(1, probe, "p", "exit=2", "quiet", (char*)0);
  show("wait is the child's", wait(&status) == id);
  printf("status %x\n", status);
  show("wait with none left", wait(&status));
  show("execl of a missing program", execl("missing.exe", "m", (char*)0));
  return 0;
}
