/* The run-time messages: messages [text N [PREFIX]|perror N PREFIX|system|prefix|internal]. */
#include <errno.h>
#include <stdio.h>

#include "runtime_internals.h"
#include "test_output.h"

/* Runs the one message case that the first argument names; show prints a returned text in
   brackets, so blanks or line ends at its edges can be seen, then its length. */
static void show(const char* text) {
  int length = 0;
  while (text[length] != 0) ++length;
  say("[");
  say(text);
  say("]\n");
  sayValue("length", length);
}

int main(int argc, char** argv) {
  const char* test = argc > 1 ? argv[1] : "";
  if (sameText(test, "text")) {
    int n = numberOf(argv[2]);
    show(_GetErrMsg(&n, argc > 3 ? argv[3] : 0));
  } else if (sameText(test, "perror")) {
    errno = numberOf(argv[2]);
    perror(argv[3]);
  } else if (sameText(test, "system")) {
    errno = 60;
    _doserrno = 5;
    show(_GetErrMsg(0, "open"));
  } else if (sameText(test, "prefix")) {
    char prefix[201];
    /* The letters repeat every 26 places, so a full prefix ends in 'r' (199 % 26 = 17). */
    for (int i = 0; i < 200; ++i) prefix[i] = (char)('a' + i % 26);
    prefix[200] = 0;
    int n = 13;
    show(_GetErrMsg(&n, prefix));
  } else if (sameText(test, "internal")) {
    say("before\n");
    _internal_err("myfunction", 42);
    /* Appears only if _internal_err returns. */
    say("after\n");
  }
  return 0;
}
