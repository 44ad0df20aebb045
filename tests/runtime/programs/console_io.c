/* The migration library's console functions on the scripted keyboard
   (VTX_KEYS, whose records the program writes first) and the capture log
   (VTX_CONSOLE_LOG, which the cases read): console_io keys | pushback | lines |
   output | failures | scan | deferral | lock |
   holder. */
#include <conio.h>
#include <errno.h>
#include <signal.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "crt_records.h"
#include "test_output.h"
#include "vtx386.h"

extern GlobalBlock* _PGLOBAL_PTR;
#ifdef __MULTI__
int _RequestSem(CrtSemField* sem);
int _ReleaseSem(CrtSemField* sem);
#endif

static void writeKeys(const char* records) {
  FILE* f = fopen(getenv("VTX_KEYS"), "w");
  fputs(records, f);
  fclose(f);
}

/* "label result", with errno and _doserrno after the failure value or a
   negative result. */
static void sayResult(const char* label, long result, long failure) {
  say(label), say(" "), sayNumber(result);
  if (result == failure || result < 0) say(" errno "), sayNumber(errno), say(" _doserrno "), sayNumber(_doserrno);
  say("\n");
}

static void cleared(void) {
  errno = 0;
  _doserrno = 0;
}

/* An arrow key as 224 and its scan code, a function key as 0 and its scan
   code, kbhit 255 between the two bytes and for a key that waits, 0 when none
   does; the end of the keys fails the read. Nothing is echoed. */
static void keys(void) {
  writeKeys("E0 48 02\n00 3B 02\n61 1E 00\n");
  sayResult("getch", getch(), -1);
  sayResult("kbhit", kbhit(), 0);
  sayResult("getch", getch(), -1);
  sayResult("kbhit", kbhit(), 0);
  sayResult("getche", getche(), -1);
  sayResult("kbhit", kbhit(), 0);
  sayResult("getche", getche(), -1);
  sayResult("getch", getch(), -1);
  sayResult("kbhit none", kbhit(), -1);
  sayResult("getch", getch(), -1);
}

/* One character of push-back, taken before the keyboard and a pending scan
   code, without echo; a second one before it is read is refused; -1 pushes
   nothing back. */
static void pushback(void) {
  writeKeys("E0 50 02\n62 30 00\n");
  sayResult("ungetch x", ungetch('x'), 0);
  sayResult("ungetch y", ungetch('y'), 0);
  sayResult("kbhit", kbhit(), -1);
  sayResult("getch", getch(), -1);
  sayResult("getch", getch(), -1);
  sayResult("ungetch z", ungetch('z'), 0);
  sayResult("getche", getche(), -1);
  sayResult("getch", getch(), -1);
  sayResult("ungetch -1", ungetch(-1), 0);
  sayResult("getche", getche(), -1);
  sayResult("ungetch -1 again", ungetch(-1), 0);
  sayResult("ungetch w", ungetch('w'), 0);
  sayResult("getch", getch(), -1);
}

static void sayLine(const char* label, char* buffer, const char* text) {
  sayResult(label, text == NULL ? 0 : (long)(text - buffer), 0);
  if (text != NULL) sayValue("  length", (unsigned char)buffer[1]), sayText("  text", text);
}

/* cgets with a maximum of 0 reads nothing; a line keeps at most its maximum
   and ends with a NUL; a line without its CR fails with nothing stored. */
static void lines(void) {
  char buffer[8] = {0, 'a', 'a', 'a', 'a', 'a', 'a', 'a'};
  writeKeys("68 23 00\n69 17 00\n0D 1C 00\n6C 26 00\n6F 18 00\n6E 31 00\n67 22 00\n0D 1C 00\n7A 2C 00\n");
  sayLine("maximum 0", buffer, cgets(buffer));
  buffer[0] = 5;
  sayLine("maximum 5", buffer, cgets(buffer));
  buffer[0] = 3, buffer[4] = 'a', buffer[5] = 'a', buffer[6] = 'a';
  sayLine("maximum 3", buffer, cgets(buffer));
  buffer[0] = 5, buffer[1] = 9;
  sayLine("at the end", buffer, cgets(buffer));
  sayValue("  length kept", buffer[1]);
}

/* putch writes the low byte and returns the character; cputs the text; cprintf
   formats on the console with %F and the ieee spellings. */
static void output(void) {
  sayResult("putch A", putch('A'), -1);
  sayResult("putch 0x142", putch(0x142), -1);
  sayResult("cputs", cputs("two words"), -1);
  sayResult("cputs empty", cputs(""), -1);
  sayResult("cprintf", cprintf("%F|%5.1F|%d %s\r\n", 2.5, -0.3, 42, "end"), -1);
  sayResult("cprintf infinity", cprintf("%f %F", HUGE_VAL, -HUGE_VAL), -1);
  sayResult("cprintf nothing", cprintf(""), -1);
}

/* The services fail (VTX_FAIL): the teletype write of putch, of cputs and of
   cprintf's text, and the keyboard's peek. */
static void failures(void) {
  writeKeys("61 1E 00\n");
  sayResult("putch", (cleared(), putch('a')), -1);
  sayResult("cputs", (cleared(), cputs("abc")), -1);
  sayResult("cprintf", (cleared(), cprintf("%d", 12)), -1);
  sayResult("kbhit", (cleared(), kbhit()), 0);
  sayResult("kbhit", (cleared(), kbhit()), 0);
}

/* cscanf reads the keys echoed, with the ieee spellings; the character that
   ends the last field stays pushed back for getch. */
static void scan(void) {
  int number = 0, count = -5;
  char word[8] = "";
  double value = 0;
  writeKeys("31 02 00\n32 03 00\n20 39 00\n68 23 00\n69 17 00\n20 39 00\n2D 0C 00\n49 17 00\n4E 31 00\n"
            "46 21 00\n0D 1C 00\n");
  sayResult("cscanf", cscanf("%d %s %lF%n", &number, word, &value, &count), -1);
  sayValue("  number", number);
  sayText("  word", word);
  sayValue("  minus infinity", value < -1e308);
  sayValue("  characters", count);
  sayResult("getch", getch(), -1);
  sayResult("cscanf at the end", cscanf("%d", &number), -1);
}

/* The length of the capture log, and whether a scan code is pending. */
static void onInterrupt(int sig) {
  FILE* log = fopen(getenv("VTX_CONSOLE_LOG"), "rb");
  long length = -1;
  if (log != NULL) fseek(log, 0, SEEK_END), length = ftell(log), fclose(log);
  sayValue("handler", sig);
  sayValue("  log length", length);
  sayValue("  pending", (long)_PGLOBAL_PTR->consoleState[CONSOLE_PENDING_COUNT]);
  signal(SIGINT, onInterrupt);
}

/* Ctrl-C while the services run (vtxHookSignal) comes when the function has
   returned: after the key read of getch (the scan code pending), after the
   teletype writes of putch and cprintf (the log holds their text). */
static void deferral(void) {
  writeKeys("E0 48 02\n");
  signal(SIGINT, onInterrupt);
  vtxHookSignal("vtxKeyRead", 1, VTX_SIGNAL_CTRL_C);
  sayResult("getch", getch(), -1);
  vtxHookSignal("vtxConsoleWrite", 1, VTX_SIGNAL_CTRL_C);
  sayResult("putch", putch('a'), -1);
  vtxHookSignal("vtxConsoleWrite", 1, VTX_SIGNAL_CTRL_C);
  sayResult("cprintf", cprintf("%d", 123), -1);
}

#ifdef __MULTI__
/* Every function whose semaphore request fails: its failure value, errno 60
   with the system's code, and the console state unchanged (the pushed-back
   character still there). The semaphore is held here, so that each request
   goes to the system (VTX_FAIL fails the first seven). */
static void lock(void) {
  CrtSemField* sem = &_PGLOBAL_PTR->consoleSem;
  char buffer[8] = {5, 0, 0, 0};
  int n = 0;
  writeKeys("61 1E 00\n");
  ungetch('q');
  _RequestSem(sem);
  sayResult("getch", (cleared(), getch()), -1);
  sayResult("getche", (cleared(), getche()), -1);
  sayResult("kbhit", (cleared(), kbhit()), 0);
  sayResult("ungetch", (cleared(), ungetch('r')), -1);
  sayResult("cgets", (cleared(), cgets(buffer) == NULL ? 0 : 1), 0);
  sayResult("putch", (cleared(), putch('p')), -1);
  sayResult("cputs", (cleared(), cputs("text")), -1);
  sayResult("cprintf", (cleared(), cprintf("%d", 5)), -1);
  sayResult("cscanf", (cleared(), cscanf("%d", &n)), -1);
  _ReleaseSem(sem);
  sayResult("getch after", getch(), -1);
  sayResult("getch after", getch(), -1);
}

static volatile int holderKey;

static void holdTheConsole(void* unused) {
  (void)unused;
  holderKey = getch();
}

/* A thread that waits in getch (its key read takes 300 ms, VTX_DELAY) holds
   the semaphore: kbhit meanwhile waits for it and then finds the key taken
   (without the wait it would find the key still there). */
static void holder(void) {
  int thread, waits;
  writeKeys("61 1E 00\n");
  thread = _beginthread(holdTheConsole, 0, 65536, 0);
  while (vtxHookCount("vtxKeyRead") == 0) vtxSleep(1);
  waits = kbhit();
  vtxWaitThread((uint32_t)thread);
  sayResult("thread getch", holderKey, -1);
  sayResult("kbhit", waits, -1);
}
#endif

int main(int argc, char** argv) {
  static const struct {
    const char* name;
    void (*run)(void);
  } modes[] = {{"keys", keys},
               {"pushback", pushback},
               {"lines", lines},
               {"output", output},
               {"failures", failures},
               {"scan", scan},
               {"deferral", deferral},
#ifdef __MULTI__
               {"lock", lock},
               {"holder", holder}
#endif
  };
  unsigned i;
  for (i = 0; argc > 1 && i < sizeof modes / sizeof modes[0]; ++i)
    if (sameText(argv[1], modes[i].name)) modes[i].run();
  return 0;
}
