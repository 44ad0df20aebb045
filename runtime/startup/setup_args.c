/* The command line's split into argc and argv. The program name is argument 0
   as it stands; the argument string is split by _vtxSplitArguments. Two passes
   over the text: one counts the arguments and the characters to store, the
   other stores them into one block. */
#include "command_line.h"
#include "startup.h"

int _CrtArgc;
char** _CrtArgv;

static uint32_t length(const char* text) {
  uint32_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

void _SetupArgs(void) {
  VtxProcessInfo* process = 0;
  vtxGetInfoBlocks(0, &process);
  const char* name = process->commandLine;
  uint32_t nameLength = length(name);
  const char* arguments = name + nameLength + 1;
  VtxSplit count = {0, 0, 1, 0};
  _vtxSplitArguments(arguments, &count);
  uint32_t size = 4 * (count.arguments + 1) + nameLength + count.characters + count.arguments;
  char** block = (char**)_CrtCallProgram3(_CrtStartupLinks->malloc, size, 0, 0);
  if (block == 0) _CrtStartFailed();
  char* strings = (char*)(block + count.arguments + 1);
  for (uint32_t i = 0; i <= nameLength; ++i) strings[i] = name[i];
  block[0] = strings;
  VtxSplit fill = {strings + nameLength + 1, block, 1, 0};
  _vtxSplitArguments(arguments, &fill);
  block[fill.arguments] = 0;
  _CrtArgc = (int)fill.arguments;
  _CrtArgv = block;
}
