/* The split of the command line: setup_args [table|random|show]. table splits
   the argument strings of a table, random splits the quoted join of random
   argument vectors and compares, show prints the program's own arguments after
   its name. */
#include <stdlib.h>

#include "command_line.h"
#include "startup.h"
#include "test_output.h"

static void sayArguments(int argc, char** argv) {
  sayValue("argc", argc);
  for (int i = 0; i < argc; ++i) {
    say("  [");
    say(argv[i]);
    say("]\n");
  }
  sayValue("  null at the end", argv[argc] == 0);
}

static char block[4096];

/* Splits the block of the program name and the argument string. */
static void split(const char* name, const char* arguments) {
  uint32_t at = 0;
  for (const char* c = name; *c != 0; ++c) block[at++] = *c;
  block[at++] = 0;
  for (const char* c = arguments; *c != 0; ++c) block[at++] = *c;
  block[at] = 0;
  VtxProcessInfo* process = 0;
  vtxGetInfoBlocks(0, &process);
  process->commandLine = block;
  _SetupArgs();
}

static const char* const table[] = {
    "a b\tc", "  a   b  ", "\"a b\" c", "\"\"", "a\\\\\"b c", "a\\\"b", "a\\\\b", "a\"b c\"d", "",
};

static void splitTable(void) {
  for (unsigned i = 0; i < sizeof table / sizeof table[0]; ++i) {
    say("{");
    say(table[i]);
    say("}\n");
    split("prog", table[i]);
    sayArguments(_CrtArgc, _CrtArgv);
    free(_CrtArgv);
  }
  say("{x y} with an empty program name\n");
  split("", "x y");
  sayArguments(_CrtArgc, _CrtArgv);
}

static uint32_t seed = 12345;
static uint32_t nextRandom(uint32_t below) {
  seed = seed * 1103515245u + 12345u;
  return (seed >> 16) % below;
}

/* Quote-joining any vector and splitting it gives the vector back. */
static void randomVectors(void) {
  static const char alphabet[] = {'a', 'b', ' ', '\t', '"', '\\'};
  static char strings[6][12];
  char* vector[6];
  char joined[1024];
  int mismatches = 0;
  for (int round = 0; round < 3000; ++round) {
    int count = (int)nextRandom(6);
    for (int i = 0; i < count; ++i) {
      int length = (int)nextRandom(10);
      for (int k = 0; k < length; ++k) strings[i][k] = alphabet[nextRandom(sizeof alphabet)];
      strings[i][length] = 0;
      vector[i] = strings[i];
    }
    _vtxJoinArguments(joined, count, vector);
    split("prog", joined);
    int equal = _CrtArgc == count + 1;
    for (int i = 0; equal && i < count; ++i) equal = sameText(_CrtArgv[i + 1], vector[i]);
    if (!equal && ++mismatches <= 3) {
      say("mismatch: {");
      say(joined);
      say("}\n");
    }
    free(_CrtArgv);
  }
  sayValue("mismatches", mismatches);
}

int main(int argc, char** argv) {
  const char* test = argc > 1 ? argv[1] : "";
  if (sameText(test, "table")) splitTable();
  if (sameText(test, "random")) randomVectors();
  if (sameText(test, "show")) sayArguments(argc - 1, argv + 1);
  return 0;
}
