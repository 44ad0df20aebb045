/* The console primitives: console keys | pushback | split | failures |
   noterminal | terminal. The cases name the key records (VTX_KEYS), which the
   program writes first, and the capture log of the teletype writes
   (VTX_CONSOLE_LOG), which it prints at its end. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "test_output.h"
#include "vtx386.h"

int _cputs(const char* text, unsigned length);
int _getche(void);
int _ungetch(int character);

static void writeKeys(const char* records) {
  FILE* f = fopen(getenv("VTX_KEYS"), "w");
  fputs(records, f);
  fclose(f);
}

/* Each line of the log; a long one as its length field and size. */
static void sayLog(void) {
  FILE* f = fopen(getenv("VTX_CONSOLE_LOG"), "rb");
  char line[100];
  long n = 0;
  int c;
  if (f == NULL) {
    say("no log\n");
    return;
  }
  while ((c = getc(f)) != EOF) {
    if (c != '\n') {
      if (n < (long)sizeof line - 1) line[n] = (char)c;
      ++n;
      continue;
    }
    line[n < (long)sizeof line - 1 ? n : (long)sizeof line - 1] = 0;
    if (n < (long)sizeof line - 1) sayText("log", line);
    else sayValue("log line of", n);
    n = 0;
  }
  fclose(f);
}

static void sayResult(const char* label, int result) {
  sayValue(label, result);
  if (result == -1) {
    sayValue("  errno", errno);
    sayValue("  _doserrno", _doserrno);
  }
}

/* Every key of the records, then the failure at their end. */
static void keys(void) {
  int i;
  writeKeys("00 3B 02\nE0 48 02\n62 30 00\nE0 1C 00\n00 44 02\n");
  for (i = 0; i < 9; ++i) sayResult("_getche", _getche());
  sayLog();
}

/* One character of push-back, returned without echo, any value stored. */
static void pushback(void) {
  writeKeys("00 3B 02\n63 2E 00\n");
  sayResult("_getche", _getche());
  sayValue("_ungetch a", _ungetch('a'));
  sayValue("_ungetch b", _ungetch('b'));
  sayResult("_getche", _getche());
  sayResult("_getche", _getche());
  sayValue("_ungetch 0x1FF", _ungetch(0x1FF));
  sayResult("_getche", _getche());
  sayResult("_getche", _getche());
  sayLog();
}

/* A text of bytes 'x' up to a 64 KB boundary and digits from it. */
static char* boundary(void) {
  void* base = 0;
  char* at;
  unsigned i;
  if (vtxAllocMem(&base, 0x40000) != 0) return 0;
  at = (char*)(((unsigned)base + 0x1FFFF) & ~0xFFFFu);
  for (i = 0; i < 0x20000; ++i) (at - 0x8000)[i] = i < 0x8000 ? 'x' : (char)('0' + (i - 0x8000) % 10);
  return at;
}

static void split(void) {
  char* at = boundary();
  sayValue("100 from 40 before", _cputs(at - 40, 100));
  sayValue("40 up to the boundary", _cputs(at - 40, 40));
  sayValue("30 from it", _cputs(at, 30));
  sayValue("length 0", _cputs(at - 40, 0));
  sayValue("over two boundaries", _cputs(at - 40, 0x10000 + 100));
  sayLog();
}

/* The third and fifth writes fail (VTX_FAIL). */
static void failures(void) {
  char* at = boundary();
  writeKeys("00 3B 02\n62 30 00\n");
  sayResult("_cputs", _cputs("ab", 2));
  sayResult("_cputs across", _cputs(at - 40, 100));
  sayResult("_getche", _getche());
  sayResult("_getche echo fails", _getche());
  sayResult("_getche", _getche());
  sayLog();
}

static void noTerminal(void) {
  VtxKey key;
  sayResult("_cputs", _cputs("abc", 3));
  sayResult("_cputs length 0", _cputs("abc", 0));
  sayResult("_getche", _getche());
  sayValue("peek", (long)vtxKeyPeek(&key, 0));
}

/* The keys that the terminal sends, as codes after their echo. */
static void terminal(void) {
  int codes[16];
  int i, n = numberOf(getenv("KEY_COUNT"));
  for (i = 0; i < n && i < 16; ++i) codes[i] = _getche();
  say("\nkeys");
  for (i = 0; i < n && i < 16; ++i) say(" "), sayHex((unsigned long)codes[i]);
  say("\n");
}

int main(int argc, char** argv) {
  static const struct {
    const char* name;
    void (*run)(void);
  } modes[] = {{"keys", keys}, {"pushback", pushback}, {"split", split}, {"failures", failures},
               {"noterminal", noTerminal}, {"terminal", terminal}};
  unsigned i;
  for (i = 0; argc > 1 && i < sizeof modes / sizeof modes[0]; ++i)
    if (sameText(argv[1], modes[i].name)) modes[i].run();
  return 0;
}
