/* The migration library's processes, with the probe child that CHILD_PROGRAM
   names (CHILD_DIR its folder): processes TEST [ARGUMENT]. */
#include <errno.h>
#include <process.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "linux_calls.h"
#include "runtime_internals.h"
#include "test_output.h"

static const char* probe;

/* The entry of spawnl for callers without the marker. */
int _spawnl_ansi(int mode, const char* name, const char* argument0, ...);

static void outcome(const char* label, int result) {
  say(label);
  say(" ");
  sayNumber(result);
  if (result == -1) {
    say(" errno ");
    sayNumber(errno);
  }
  if (result == -1 && errno == 60) {
    say(" system code ");
    sayNumber(_doserrno);
  }
  say("\n");
}

/* A name in the probe folder. */
static const char* inProbeDir(const char* name) {
  static char path[300];
  const char* dir = getenv("CHILD_DIR");
  if (dir == 0 || strlen(dir) + strlen(name) + 2 > sizeof path) return "";
  strcpy(path, dir);
  strcat(path, "/");
  return strcat(path, name);
}

static void waitFor(int id, int action) {
  int status = -1, ended = cwait(&status, id, action);
  say("cwait ");
  say(ended == id ? "the child" : ended == -1 ? "-1" : "another");
  say(" status ");
  sayHex((unsigned long)status);
  if (ended == -1) {
    say(" errno ");
    sayNumber(errno);
  }
  say("\n");
}

/* The arguments as they are joined: "a b" arrives as two. */
static void joined(void) {
  outcome("spawnl", spawnl(0, probe, "prog", "a b", "c", (char*)0));
  outcome("spawnl without arguments", spawnl(0, probe, (char*)0));
  outcome("spawnl with an empty argument 0", spawnl(0, probe, "", "x", (char*)0));
  outcome("spawnl, quotes", spawnl(0, probe, "prog", "\"q r\"", "line", (char*)0));
  outcome("_spawnl_ansi", _spawnl_ansi(0, probe, "ansi", "y", "exit=9", (char*)0));
}

/* A program not on the libraries gets its arguments split from the argument
   string as the start-up splits it: quotes group, a backslash keeps a quote. */
static void hostChild(void) {
  const char* host = getenv("CHILD_HOST");
  outcome("spawnl", spawnl(0, host != 0 ? host : "", "h", "\"a b\"", "c\\\"d", "", "e", (char*)0));
}

/* Hand-written call sites (process_sites.S): their results and what they
   found broken. */
extern const char* siteChild;
int siteSpawnlInSlots(int* out);
int siteSpawnlModeInEax(int* out);
int siteSpawnlUnmarked(int* out);

static void sites(void) {
  typedef int Site(int* out);
  static Site* const all[3] = {siteSpawnlInSlots, siteSpawnlModeInEax, siteSpawnlUnmarked};
  static const char* const labels[3] = {"in slots", "mode in EAX", "unmarked"};
  int out[8], i, broken;
  siteChild = probe;
  for (i = 0; i < 3; ++i) {
    broken = all[i](out);
    outcome(labels[i], out[0]);
    sayValue("  broken", broken);
  }
}

/* The program name resolved: NAME, NAME in the probe folder, with an empty
   argument 0 so that the child sees the resolved name; "here" puts a link to
   the child into the current directory first, as probe.EXE. */
static void resolve(const char* name, int search, int here) {
  if (here) linuxCall(LINUX_SYMLINK, (int)probe, (int)"probe.EXE");
  if (search) outcome("spawnlp", spawnlp(0, name, "", (char*)0));
  else outcome("spawnl", spawnl(0, inProbeDir(name), "", (char*)0));
}

/* A name of the length in the current directory, a folder of 200 characters
   and a file, ending in ".EXE" or without extension; a link to the child
   makes the file (with ".EXE" added to a name without extension). */
static const char* longName(unsigned length, int extension) {
  static char name[300];
  static char file[310];
  unsigned i;
  for (i = 0; i < length && i < sizeof name - 1; ++i) name[i] = i == 200 ? '/' : (char)('a' + i % 26);
  name[i] = 0;
  if (extension) strcpy(name + i - 4, ".EXE");
  name[200] = 0;
  linuxCall(LINUX_MKDIR, (int)name, 0755);
  name[200] = '/';
  strcpy(file, name);
  if (!extension) strcat(file, ".EXE");
  linuxCall(LINUX_SYMLINK, (int)probe, (int)file);
  return name;
}

/* The names that reach no program, the trailing blanks that go, and the
   limits: 259 characters with the name's extension, 255 without it (room for
   ".EXE" and the terminator in 260 bytes). */
static void names(void) {
  static char blanks[300];
  strcpy(blanks, probe);
  strcat(blanks, "  ");
  outcome("a null name", spawnl(0, (char*)0, "quiet", (char*)0));
  outcome("an empty name", spawnl(0, "", "quiet", (char*)0));
  outcome("blanks", spawnl(0, "   ", "quiet", (char*)0));
  outcome("trailing blanks", spawnl(0, blanks, "p", "quiet", "exit=1", (char*)0));
  outcome("255 characters", spawnl(0, longName(255, 0), "p", "quiet", "exit=2", (char*)0));
  outcome("256 characters", spawnl(0, longName(256, 0), "p", "quiet", "exit=3", (char*)0));
  outcome("259 with the extension", spawnl(0, longName(259, 1), "p", "quiet", "exit=4", (char*)0));
  outcome("260 with the extension", spawnl(0, longName(260, 1), "p", "quiet", "exit=5", (char*)0));
}

static void modes(void) {
  char* arguments[3];
  int id;
  arguments[0] = "p";
  arguments[1] = "exit=5";
  arguments[2] = 0;
  outcome("spawnv mode 3", spawnv(3, probe, arguments));
  outcome("spawnv mode -1", spawnv(-1, probe, arguments));
  outcome("spawnv mode 0", spawnv(0, probe, arguments));
  id = spawnv(1, probe, arguments);
  waitFor(id, 0);
  say(id > 0 ? "mode 1 gave an identifier\n" : "mode 1 failed\n");
  waitFor(id, 0);
  arguments[1] = "kill";
  outcome("killed, mode 0", spawnv(0, probe, arguments));
  id = spawnv(1, probe, arguments);
  waitFor(id, 0);
}

static void waits(void) {
  char* arguments[4];
  int first, second, status = 0, statuses = 0, ended;
  arguments[0] = "p";
  arguments[1] = "exit=3";
  arguments[2] = "quiet";
  arguments[3] = 0;
  first = spawnv(1, probe, arguments);
  arguments[1] = "exit=4";
  second = spawnv(1, probe, arguments);
  ended = wait(&status);
  statuses += status;
  say(ended == first || ended == second ? "wait: one of them\n" : "wait: neither\n");
  ended = wait(&status) + ended;
  statuses += status;
  say(ended == first + second ? "wait: the other\n" : "wait: not the other\n");
  sayHex((unsigned long)statuses);
  say(" the statuses' sum\n");
  outcome("wait with none left", wait(&status));
  outcome("cwait action 2", cwait(&status, first, 2));
  outcome("cwait of no child", cwait(&status, 1, 0));
  outcome("wait with a null status", (spawnv(1, probe, arguments), wait(0) > 0));
}

#if CRT_MULTITHREAD
static int threadResult;
static void startAndWait(void* argument) {
  (void)argument;
  threadResult = spawnl(0, probe, "t", "sleep=100", "quiet", "exit=5", (char*)0);
}
#endif

/* A wait for any child takes neither an orphan that the process adopted nor
   (in the multithread build) the child of another thread's start in mode 0. */
static void othersEnded(void) {
  int id, status = 0, ended;
#if CRT_MULTITHREAD
  int thread;
#endif
  id = spawnl(1, probe, "p", "quiet", "orphan=100", (char*)0);
  outcome("the orphan's parent", cwait(&status, id, 0) == id);
  id = spawnl(1, probe, "p", "quiet", "sleep=400", "exit=8", (char*)0);
#if CRT_MULTITHREAD
  thread = _beginthread(startAndWait, 0, 65536, 0);
#endif
  ended = wait(&status);
  outcome("wait takes the child", ended == id);
  sayHex((unsigned long)status);
  say(" status\n");
#if CRT_MULTITHREAD
  vtxWaitThread((uint32_t)thread);
  outcome("the thread's start", threadResult);
#endif
}

/* Action 1 waits for the orphan that the child leaves in its group; action 0
   does not. */
static void descendants(int action) {
  int id = spawnl(1, probe, "p", "orphan=300", (char*)0);
  waitFor(id, action);
  say("after the wait\n");
}

static int quietCalls;
static void quiet(void) { ++quietCalls; }
static void firstRegistered(void) {
  say("atexit function, quiet ran ");
  sayNumber(quietCalls);
  say("\n");
}
static void lastRegistered(void) { say("onexit function\n"); }

static void exitFunctions(void) {
  int i;
  atexit(firstRegistered);
  for (i = 0; i < 30; ++i) atexit(quiet);
  say(onexit(lastRegistered) == lastRegistered ? "onexit 32 registered\n" : "onexit 32 refused\n");
  say(onexit(quiet) == 0 ? "onexit 33 refused\n" : "onexit 33 registered\n");
  say(atexit(quiet) != 0 ? "atexit 33 refused\n" : "atexit 33 registered\n");
}

/* The given environments carry the loader's LIBPATH: without it the child
   cannot load its libraries (exit code 127). */
static char libraryPath[300] = "LIBPATH=";

static void takeLibraryPath(void) {
  const char* path = getenv("LIBPATH");
  if (path != 0 && strlen(path) + sizeof "LIBPATH=" <= sizeof libraryPath) strcat(libraryPath, path);
}

/* Requests of the exit-function table's and the environment's semaphores that
   the system refuses while the program holds them (the case fails the first
   two waits): nothing registered, nothing started. */
static void locks(void) {
#if CRT_MULTITHREAD
  GlobalBlock* g = _PGLOBAL_PTR;
  _RequestSem(&g->atexitTable->lock);
  outcome("onexit refused", onexit(lastRegistered) == 0 ? -1 : 0);
  _ReleaseSem(&g->atexitTable->lock);
  _RequestSem(&g->envSem);
  outcome("spawnl refused", spawnl(0, probe, "p", (char*)0));
  _ReleaseSem(&g->envSem);
#endif
  outcome("onexit", onexit(firstRegistered) == firstRegistered);
}

static void environments(void) {
  char* both[4] = {libraryPath, "PROBE_GIVEN=1", "PROBE_SECOND=two", 0};
  char* one[3] = {libraryPath, "PROBE_SECOND=two", 0};
  char* none[1] = {0};
  char* arguments[3] = {"v", "x", 0};
  takeLibraryPath();
  outcome("spawnle", spawnle(0, probe, "l", "x", (char*)0, both));
  outcome("spawnle, no arguments", spawnle(0, probe, (char*)0, one));
  outcome("spawnve", spawnve(0, probe, arguments, both));
  outcome("spawnlpe", spawnlpe(0, "probe", "lp", (char*)0, one));
  outcome("spawnvpe", spawnvpe(0, "probe", arguments, one));
  outcome("spawnvp, the library's", spawnvp(0, "probe", arguments));
  outcome("spawnve, an empty environment", spawnve(0, probe, arguments, none));
}

static void execs(const char* form) {
  char* environment[3] = {libraryPath, "PROBE_EXEC=yes", 0};
  char* arguments[4];
  arguments[0] = "v";
  arguments[1] = "sleep=300";
  arguments[2] = "child";
  arguments[3] = 0;
  takeLibraryPath();
  printf("parent before %s\n", form);
  if (sameText(form, "execl")) execl(probe, "l", "sleep=300", "child", (char*)0);
  if (sameText(form, "execvp")) execvp("probe", arguments);
  if (sameText(form, "execle")) execle(probe, "le", "sleep=300", (char*)0, environment);
  if (sameText(form, "missing")) {
    outcome("execv", execv("missing", arguments));
    outcome("execlp", execlp("missing", "m", (char*)0));
  }
  printf("parent after %s\n", form);
}

/* Starts that the system refuses (the case fails its services), and a file
   that is no program. */
static void refusals(void) {
  int i, status;
  FILE* plain = fopen("plain.EXE", "w");
  if (plain != 0) fputs("text\n", plain), fclose(plain);
  for (i = 0; i < 7; ++i) outcome("spawnl", spawnl(0, probe, "p", "quiet", (char*)0));
  outcome("spawnlp, the search failing", spawnlp(0, "probe", "p", "quiet", (char*)0));
  outcome("spawnl, the name's query failing", spawnl(0, probe, "p", "quiet", (char*)0));
  outcome("spawnl of a directory", spawnl(0, getenv("CHILD_DIR"), "p", (char*)0));
  outcome("spawnl of no program", spawnl(0, "plain.EXE", "p", (char*)0));
  outcome("cwait, the wait failing", cwait(&status, spawnl(1, probe, "p", "quiet", (char*)0), 0));
  outcome("cwait again", cwait(&status, 0, 0) > 0);
}

static void immediateEnd(void) {
  atexit(firstRegistered);
  printf("in the stream's buffer");
  _exit(7);
}

int main(int argc, char** argv) {
  const char* test = argc > 1 ? argv[1] : "";
  const char* argument = argc > 2 ? argv[2] : "";
  probe = getenv("CHILD_PROGRAM");
  if (probe == 0) probe = "";
  if (sameText(test, "joined")) joined();
  if (sameText(test, "host")) hostChild();
  if (sameText(test, "sites")) sites();
  if (sameText(test, "search")) resolve(argument, 1, 0);
  if (sameText(test, "search-here")) resolve(argument, 1, 1);
  if (sameText(test, "name")) resolve(argument, 0, 0);
  if (sameText(test, "names")) names();
  if (sameText(test, "modes")) modes();
  if (sameText(test, "waits")) waits();
  if (sameText(test, "others")) othersEnded();
  if (sameText(test, "descendants")) descendants(numberOf(argument));
  if (sameText(test, "onexit")) exitFunctions();
  if (sameText(test, "environments")) environments();
  if (sameText(test, "locks")) locks();
  if (sameText(test, "exec")) execs(argument);
  if (sameText(test, "refusals")) refusals();
  if (sameText(test, "_exit")) immediateEnd();
  if (sameText(test, "getpid")) sayValue("getpid", getpid());
  return 0;
}
