/* The debug heap: debug_heap MODE, one damage or one use of the entries a run.
   Damage ends the program through abort; what it reports goes to standard
   error. */
#include <signal.h>
#include <stdlib.h>

#include "test_output.h"

static unsigned char* fill(unsigned char* p, unsigned long n, unsigned char first) {
  unsigned long i;
  for (i = 0; i < n; ++i) p[i] = (unsigned char)(first + i);
  return p;
}

/* One byte written past the end of a block. */
static void overrun(void) {
  unsigned char* p = _debug_malloc(10, "overrun.c", 12);
  fill(p, 11, 'a');
  say("written\n");
  _heap_check();
  say("not reached\n");
}

/* A SIGABRT handler may use the heap: the report has given _HeapSem back. */
static void onAbort(int sig) {
  void* p = malloc(100);
  (void)sig;
  free(p);
  say(p != 0 ? "heap in the handler\n" : "no heap in the handler\n");
  exit(7);
}

static void overrunHandled(void) {
  signal(SIGABRT, onAbort);
  overrun();
}

/* A file name that cannot be read ends the report with message 153. */
static void unreadableName(void) {
  unsigned char* p = _debug_malloc(10, (const char*)16, 3);
  p[10] = 0;
  _heap_check();
}

static void freeTwice(void) {
  void* p = _debug_malloc(20, "twice.c", 5);
  _debug_free(p, "twice.c", 6);
  _debug_free(p, "twice.c", 7);
}

/* A write into a freed block; the next call reports it with the freeing site. */
static void writeAfterFree(void) {
  unsigned char* p = _debug_malloc(20, "after.c", 3);
  _debug_free(p, "after.c", 4);
  p[0] = 'X';
  _debug_malloc(5, "after.c", 9);
}

/* A block of the plain heap, and a block made up in static memory with the
   magic of an allocated block, are no debug blocks. */
static void plainBlock(int realloc) {
  void* listed = _debug_malloc(30, "listed.c", 1);
  void* plain = malloc(20);
  (void)listed;
  if (realloc)
    _debug_realloc(plain, 100, "plain.c", 9);
  else
    _debug_free(plain, "plain.c", 8);
}

static void forgedBlock(void) {
  static unsigned long words[16];
  void* listed = _debug_malloc(30, "listed.c", 1);
  (void)listed;
  words[3] = 0xA5D50000ul; /* class 0, magic */
  words[0] = 8;            /* the size; behind it a zero copy names the list's tail */
  _debug_free(&words[4], "forged.c", 2);
}

static void wildPointer(void) { _debug_free((void*)16, "wild.c", 1); }

/* _dump_allocated with no bytes, every byte, and some; a 40-byte block takes
   three lines. */
static void dump(void) {
  static const char text[] = "The forty bytes of a block\t\x01\x1f~, 3 lines.";
  unsigned char* a = _debug_malloc(40, "dump.c", 10);
  unsigned char* b = _debug_malloc(5, "dump.c", 20000000);
  unsigned i;
  for (i = 0; i < 40 && i < sizeof text; ++i) a[i] = (unsigned char)text[i];
  fill(b, 5, '0');
  _dump_allocated(0);
  _dump_allocated(-1);
  _dump_allocated(17);
}

/* Two dump lines, behind a prefix that the message file may make too long. */
static void dumpShort(void) {
  fill(_debug_malloc(20, "short.c", 1), 20, 'A');
  _dump_allocated(-1);
}

/* The debug heap's free blocks carry end copies of their links; a plain
   _heapmin that unlinks the block behind one must keep its copy. Among 16 small
   debug blocks, two buddy pairs (address bit 5): of the first, only the upper
   block is freed, so that it stays on the list, in front of the second pair. */
static void plainHeapmin(void) {
  unsigned char* blocks[16];
  int a = -1, c = -1, i, j;
  for (i = 0; i < 16; ++i) blocks[i] = _debug_malloc(8, "pairs.c", (unsigned)(100 + i));
  for (i = 0; i < 16; ++i)
    for (j = 0; j < 16; ++j)
      if (((unsigned long)blocks[i] ^ 32ul) == (unsigned long)blocks[j] && blocks[i] < blocks[j]) {
        if (a < 0)
          a = i;
        else if (c < 0)
          c = i;
      }
  if (a < 0 || c < 0) {
    say("no buddy pairs\n");
    return;
  }
  _debug_free(blocks[c] + 32, "pairs.c", 200);
  _debug_free(blocks[c], "pairs.c", 201);
  _debug_free(blocks[a] + 32, "pairs.c", 202);
  sayValue("heapmin", _heapmin());
  sayValue("check", _heap_check());
  sayValue("debug heapmin", _debug_heapmin("pairs.c", 300));
  sayValue("check", _heap_check());
}

/* realloc in place (smaller class, same class, larger size) and moved, calloc,
   and blocks beyond the free lists; the sites in the dump are the last calls. */
static int holds(const unsigned char* p, unsigned long n, unsigned char first) {
  unsigned long i;
  for (i = 0; i < n; ++i)
    if (p[i] != (unsigned char)(first + i)) return 0;
  return 1;
}

static void entries(void) {
  unsigned char* p = fill(_debug_malloc(3000, "entries.c", 1), 3000, 7);
  unsigned char* q = _debug_realloc(p, 100, "entries.c", 2);
  unsigned char* r;
  unsigned char* big;
  unsigned char* zeroed;
  unsigned long i;
  int cleared = 1;
  sayValue("shrunk in place", q == p && holds(q, 100, 7));
  sayValue("grown in its class", _debug_realloc(q, 104, "entries.c", 3) == q);
  r = _debug_realloc(q, 200, "entries.c", 4);
  sayValue("moved", r != q && holds(r, 100, 7));
  zeroed = _debug_calloc(1000, 3, "entries.c", 5);
  for (i = 0; i < 3000; ++i) cleared &= zeroed[i] == 0;
  sayValue("calloc cleared", cleared);
  sayValue("calloc beyond 32 bits", _debug_calloc(65536, 65537, "entries.c", 6) == 0);
  sayValue("malloc 0", _debug_malloc(0, "entries.c", 7) == 0);
  sayValue("malloc 0xFFFFFFE8", _debug_malloc(0xFFFFFFE8ul, "entries.c", 8) == 0);
  big = fill(_debug_malloc(1048553, "entries.c", 9), 1000, 1);
  big = _debug_realloc(big, 2000000, "entries.c", 10);
  sayValue("large moved", big != 0 && holds(big, 1000, 1));
  big = _debug_realloc(big, 50, "entries.c", 11);
  sayValue("large to small", big != 0 && holds(big, 50, 1));
  sayValue("realloc to 0", _debug_realloc(zeroed, 0, "entries.c", 12) == 0);
  _debug_free(0, "entries.c", 13);
  _debug_free(big, "entries.c", 14);
  sayValue("heapmin", _debug_heapmin("entries.c", 15));
  _dump_allocated(0);
  _debug_free(r, "entries.c", 16);
  sayValue("check", _heap_check());
}

/* Random debug calls against a model of the live blocks, the heap checked on
   every call and minimised now and then: contents kept, nothing reported. */
enum { SLOTS = 40, STEPS = 1500 };
static unsigned char* live[SLOTS];
static unsigned long sizes[SLOTS];
static unsigned long state = 4321;

static unsigned long next(void) {
  state = state * 1103515245ul + 12345ul;
  return (state >> 8) & 0xFFFFFF;
}

static unsigned long randomSize(void) {
  unsigned long pick = next() % 100;
  if (pick < 70) return 1 + next() % 300;
  if (pick < 97) return 1 + next() % 9000;
  return 1 + next() % 1100000;
}

static void randomCalls(void) {
  unsigned long errors = 0;
  int step, i;
  for (step = 0; step < STEPS; ++step) {
    unsigned long size = randomSize();
    unsigned long action = next() % 4;
    i = (int)(next() % SLOTS);
    if (live[i] != 0) errors += !holds(live[i], sizes[i], (unsigned char)i);
    if (live[i] == 0) {
      live[i] = action == 0 ? _debug_calloc(1, size, "random.c", (unsigned)step)
                            : _debug_malloc(size, "random.c", (unsigned)step);
    } else if (action < 2) {
      _debug_free(live[i], "random.c", (unsigned)step);
      live[i] = 0;
      continue;
    } else {
      live[i] = _debug_realloc(live[i], size, "random.c", (unsigned)step);
      if (live[i] != 0) errors += !holds(live[i], size < sizes[i] ? size : sizes[i], (unsigned char)i);
    }
    if (live[i] == 0) {
      ++errors;
      continue;
    }
    sizes[i] = size;
    fill(live[i], size, (unsigned char)i);
    if (step % 100 == 99) errors += _debug_heapmin("random.c", (unsigned)step) != 0;
  }
  for (i = 0; i < SLOTS; ++i) _debug_free(live[i], "random.c", 0);
  sayValue("errors", (long)errors);
  sayValue("heapmin", _debug_heapmin("random.c", 1));
}

int main(int argc, char** argv) {
  static const struct {
    const char* name;
    void (*run)(void);
  } modes[] = {{"overrun", overrun},         {"overrun_handled", overrunHandled},
               {"unreadable_name", unreadableName}, {"twice", freeTwice},
               {"after_free", writeAfterFree},  {"forged", forgedBlock},
               {"wild", wildPointer},           {"dump", dump},
               {"dump_short", dumpShort},       {"plain_heapmin", plainHeapmin},
               {"entries", entries},            {"random", randomCalls}};
  const char* mode = argc > 1 ? argv[1] : "";
  unsigned i;
  if (sameText(mode, "plain_free")) plainBlock(0);
  if (sameText(mode, "plain_realloc")) plainBlock(1);
  for (i = 0; i < sizeof modes / sizeof modes[0]; ++i)
    if (sameText(mode, modes[i].name)) modes[i].run();
  return 0;
}
