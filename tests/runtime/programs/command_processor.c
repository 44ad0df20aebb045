/* The command processor that system finds as CMD.EXE (a copy in the cmd folder
   of the test programs): it runs the command after "/c" in its argument
   string. Commands: exit N, say TEXT, arguments (argument 0 and the argument
   string as they came), kill (ends the process by a signal that no handler
   takes). */
#include <stdlib.h>

#include "test_output.h"
#include "vtx386.h"

static int startsWith(const char* text, const char* prefix) {
  while (*prefix != 0 && *text == *prefix) ++text, ++prefix;
  return *prefix == 0;
}

int main(int argc, char** argv) {
  (void)argc, (void)argv;
  VtxProcessInfo* process = 0;
  vtxGetInfoBlocks(0, &process);
  const char* name = process->commandLine;
  const char* arguments = name;
  while (*arguments != 0) ++arguments;
  ++arguments;
  const char* command = startsWith(arguments, "/c ") ? arguments + 3 : "";
  if (startsWith(command, "exit ")) {
    int code = 0;
    for (const char* c = command + 5; *c >= '0' && *c <= '9'; ++c) code = code * 10 + (*c - '0');
    exit(code);
  }
  if (startsWith(command, "say ")) {
    say(command + 4);
    say("\n");
  } else if (startsWith(command, "arguments")) {
    say("argument 0 [");
    say(name);
    say("]\nargument string [");
    say(arguments);
    say("]\n");
  } else if (startsWith(command, "kill")) {
    __asm__ volatile("movl $0xFFFFFFFF, %%fs:0" : : : "memory");
    vtxHookSignal("vtxQueryHType", 1, VTX_SIGNAL_CTRL_C);
    uint32_t type;
    vtxQueryHType(0, &type);
  } else {
    say("unknown command\n");
    return 1;
  }
  return 0;
}
