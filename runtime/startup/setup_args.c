/* The command line's split into argc and argv. The program name is argument 0
   as it stands; the argument string is split at blanks and tabs outside double
   quotes. A double quote switches the quoting and is not stored; a run of n
   backslashes before a double quote stores n / 2 backslashes, and when n is odd
   the quote itself as an ordinary character; backslashes before anything else
   are stored as they are. Two passes over the text: one counts the arguments
   and the characters to store, the other stores them into one block. */
#include "startup.h"

int _CrtArgc;
char** _CrtArgv;

typedef struct {
  char* out;     /* where the characters go; null while counting */
  char** vector; /* where the arguments' starts go; null while counting */
  uint32_t arguments;
  uint32_t characters;
} Split;

static void store(Split* split, char c, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i, ++split->characters)
    if (split->out != 0) *split->out++ = c;
}

static void startArgument(Split* split) {
  if (split->vector != 0) split->vector[split->arguments] = split->out;
  ++split->arguments;
}

static void endArgument(Split* split) {
  if (split->out != 0) *split->out++ = 0;
}

static void splitText(const char* text, Split* split) {
  int inArgument = 0, inQuotes = 0;
  for (const char* c = text;;) {
    if (*c == 0) {
      if (inArgument) endArgument(split);
      return;
    }
    if ((*c == ' ' || *c == '\t') && !inQuotes) {
      if (inArgument) endArgument(split);
      inArgument = 0;
      ++c;
      continue;
    }
    if (!inArgument) {
      startArgument(split);
      inArgument = 1;
    }
    if (*c == '\\') {
      uint32_t n = 0;
      while (c[n] == '\\') ++n;
      if (c[n] != '"') {
        store(split, '\\', n);
        c += n;
        continue;
      }
      store(split, '\\', n / 2);
      if (n % 2 == 1) store(split, '"', 1);
      else inQuotes = !inQuotes;
      c += n + 1;
      continue;
    }
    if (*c == '"') inQuotes = !inQuotes;
    else store(split, *c, 1);
    ++c;
  }
}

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
  Split count = {0, 0, 1, 0};
  splitText(arguments, &count);
  uint32_t size = 4 * (count.arguments + 1) + nameLength + count.characters + count.arguments;
  char** block = (char**)_CrtCallProgram3(_CrtStartupLinks->malloc, size, 0, 0);
  if (block == 0) _CrtStartFailed();
  char* strings = (char*)(block + count.arguments + 1);
  for (uint32_t i = 0; i <= nameLength; ++i) strings[i] = name[i];
  block[0] = strings;
  Split fill = {strings + nameLength + 1, block, 1, 0};
  splitText(arguments, &fill);
  block[fill.arguments] = 0;
  _CrtArgc = (int)fill.arguments;
  _CrtArgv = block;
}
