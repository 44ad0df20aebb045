/* The child that the process tests start (probe.EXE and its copies in the
   probe folder of the test programs). It prints its argument count, its
   arguments (argument 0 as its last two path components) and its environment
   variables whose names begin with PROBE (and VTX_ARGUMENTS, which its loader
   takes out of the environment: never printed), then follows the commands among its
   arguments: sleep=MS waits first, quiet prints nothing, line prints the
   command line's argument string as the process block holds it, exit=N ends with exit code N, kill ends it
   by a signal, orphan=MS leaves a process of its own process group behind that
   prints "orphan done" after MS milliseconds. */
#include "linux_calls.h"
#include "test_output.h"
#include "vtx386.h"

static int quiet;

static void report(const char* label, const char* text) {
  if (!quiet) sayText(label, text);
}

static int startsWith(const char* text, const char* prefix) {
  while (*prefix != 0 && *text == *prefix) ++text, ++prefix;
  return *prefix == 0;
}

static const char* lastTwo(const char* name) {
  const char* end = name;
  const char* cuts[2];
  cuts[0] = cuts[1] = name;
  for (; *end != 0; ++end)
    if (*end == '/' || *end == '\\') {
      cuts[0] = cuts[1];
      cuts[1] = end + 1;
    }
  return cuts[0];
}

static void commandLine(void) {
  VtxProcessInfo* process = 0;
  const char* text;
  vtxGetInfoBlocks(0, &process);
  for (text = process->commandLine; *text != 0; ++text) {
  }
  report("argument string", text + 1);
}

static void orphan(int milliseconds) {
  if (linuxCall(LINUX_FORK, 0, 0) != 0) return;
  vtxSleep((uint32_t)milliseconds);
  say("orphan done\n");
  linuxCall(LINUX_EXIT_GROUP, 0, 0);
}

int main(int argc, char** argv, char** environment) {
  int i;
  for (i = 1; i < argc; ++i) {
    if (startsWith(argv[i], "sleep=")) vtxSleep((uint32_t)numberOf(argv[i] + 6));
    if (sameText(argv[i], "quiet")) quiet = 1;
  }
  if (!quiet) sayValue("argc", argc);
  report("argument 0", lastTwo(argv[0]));
  for (i = 1; i < argc; ++i) report("argument", argv[i]);
  for (i = 0; environment[i] != 0; ++i)
    if (startsWith(environment[i], "PROBE") || startsWith(environment[i], "VTX_ARGUMENTS"))
      report("environment", environment[i]);
  for (i = 1; i < argc; ++i)
    if (sameText(argv[i], "line")) commandLine();
  for (i = 1; i < argc; ++i) {
    if (startsWith(argv[i], "exit=")) return numberOf(argv[i] + 5);
    if (startsWith(argv[i], "orphan=")) orphan(numberOf(argv[i] + 7));
    if (sameText(argv[i], "kill")) linuxCall(LINUX_KILL, linuxCall(LINUX_GETPID, 0, 0), 9);
  }
  return 0;
}
