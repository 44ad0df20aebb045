/* Random sequences of opens, writes, reads, seeks, tells, flushes and closes on
   binary files, each result printed, then each file's size and checksum:
   random_files SEED COUNT. The sequences keep to what C allows (a seek or a
   flush between a write and a read, a seek between a read and a write), and
   a seek past the end is followed by a write. */
#include <stdio.h>
#include <string.h>

#include "test_output.h"

static unsigned long state;

static unsigned next(unsigned n) {
  state = state * 1103515245UL + 12345UL;
  return (unsigned)((state >> 16) & 0x7FFF) % n;
}

enum { FILES = 3, NONE = 0, READ = 1, WRITE = 2 };
static const char* const names[FILES] = {"r0.bin", "r1.bin", "r2.bin"};
/* Append modes stand aside: this library's append stream starts at the end of
   its file, the host's at the start. */
static const char* const modes[] = {"w+b", "r+b", "rb", "wb"};

typedef struct Open {
  FILE* f;
  int last;
  int mustWrite;
  int mode;
} Open;

static Open opens[FILES];

static void openOne(int i) {
  int mode = (int)next(4);
  opens[i].f = fopen(names[i], modes[mode]);
  opens[i].last = NONE;
  opens[i].mustWrite = 0;
  opens[i].mode = mode;
  say("fopen "), say(names[i]), say(" "), say(modes[mode]), say(opens[i].f != 0 ? " ok\n" : " null\n");
}

static void writeSome(Open* o) {
  char bytes[700];
  unsigned n = 1 + next(sizeof bytes - 1), k;
  for (k = 0; k < n; ++k) bytes[k] = (char)next(256);
  sayValue("fwrite", (long)fwrite(bytes, 1, n, o->f));
  o->last = WRITE;
  o->mustWrite = 0;
}

static void readSome(Open* o) {
  char bytes[900];
  unsigned n = next(sizeof bytes), k, sum = 0;
  size_t got = fread(bytes, 1, n, o->f);
  for (k = 0; k < got; ++k) sum = sum * 31 + (unsigned char)bytes[k];
  say("fread "), sayNumber((long)got), say(" sum "), sayNumber((long)(sum & 0xFFFF)), say("\n");
  o->last = READ;
  /* At the end a seek lets anything follow. */
  if (feof(o->f)) sayValue("at the end, fseek", fseek(o->f, 0, SEEK_CUR)), o->last = NONE;
}

static int writable(const Open* o) { return o->mode != 2; }
static int readable(const Open* o) { return o->mode != 3; }

/* A seek from a random origin; beyond the end only where a write follows. */
static void seekSome(Open* o) {
  int origin = (int)next(3);
  long offset = (long)next(3000) - (origin == SEEK_SET ? 0 : 1500);
  long before = ftell(o->f), end, target, after;
  int rc;
  fseek(o->f, 0, SEEK_END);
  end = ftell(o->f);
  fseek(o->f, before, SEEK_SET);
  target = offset + (origin == SEEK_SET ? 0 : origin == SEEK_CUR ? before : end);
  if (target > end && !writable(o)) return;
  rc = fseek(o->f, offset, origin);
  after = ftell(o->f);
  say("fseek "), sayNumber(origin), say(" "), sayNumber(offset), say(" "), sayNumber(rc != 0);
  say(" ftell "), sayNumber(after), say("\n");
  if (rc == 0) {
    o->last = NONE;
    o->mustWrite = after > end;
  } else {
    fseek(o->f, before, SEEK_SET);
    o->last = NONE;
  }
}

static void step(void) {
  int i = (int)next(FILES);
  Open* o = &opens[i];
  unsigned op;
  if (o->f == 0) {
    openOne(i);
    return;
  }
  op = next(6);
  say(names[i]), say(": ");
  if (o->mustWrite && writable(o)) op = 0;
  if (op == 0 && writable(o) && o->last != READ) writeSome(o);
  else if (op == 1 && readable(o) && o->last != WRITE && !o->mustWrite) readSome(o);
  else if (op == 2) seekSome(o);
  else if (op == 3 && !o->mustWrite) sayValue("ftell", ftell(o->f));
  else if (op == 4 && o->last != READ) sayValue("fflush", fflush(o->f)), o->last = NONE;
  else if (op == 5 && !o->mustWrite) sayValue("fclose", fclose(o->f)), o->f = 0;
}

static void sayFileOf(int i) {
  FILE* f = fopen(names[i], "rb");
  unsigned long size = 0, sum = 0;
  int c;
  if (f == 0) {
    say(names[i]), say(" missing\n");
    return;
  }
  while ((c = fgetc(f)) != EOF) sum = (sum * 31 + (unsigned)c) & 0xFFFFFF, ++size;
  fclose(f);
  say(names[i]), say(" size "), sayNumber((long)size), say(" sum "), sayNumber((long)sum), say("\n");
}

int main(int argc, char** argv) {
  int i, steps;
  state = argc > 1 ? (unsigned long)numberOf(argv[1]) : 1;
  steps = argc > 2 ? numberOf(argv[2]) : 200;
  for (i = 0; i < FILES; ++i) remove(names[i]);
  for (i = 0; i < steps; ++i) step();
  for (i = 0; i < FILES; ++i) {
    if (opens[i].f != 0 && opens[i].mustWrite) writeSome(&opens[i]);
    if (opens[i].f != 0) fclose(opens[i].f);
  }
  for (i = 0; i < FILES; ++i) sayFileOf(i);
  return 0;
}
