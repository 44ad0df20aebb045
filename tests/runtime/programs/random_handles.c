/* Random sequences of binary opens, reads, writes, seeks and closes on
   handles, each result printed, then each file's size and checksum:
   random_handles SEED COUNT. A file has one handle at a time (the library's
   open keeps other writers out), and a write-only handle is not read. */
#include <stdio.h>

#include "test_output.h"

#ifdef TEST_PEER
#include <fcntl.h>
#include <unistd.h>
/* POSIX hosts do no text translation, so a zero flag leaves the open flags as they are. */
#define O_BINARY 0
#else
int open(const char* name, int flags, ...);
int close(int handle);
int read(int handle, void* buffer, unsigned count);
int write(int handle, const void* buffer, unsigned count);
long lseek(int handle, long offset, int origin);
enum { O_WRONLY = 0x1, O_RDWR = 0x2, O_RDONLY = 0x4, O_CREAT = 0x100, O_TRUNC = 0x200, O_EXCL = 0x400,
       O_BINARY = 0x8000 };
#endif

static unsigned long state;

/* The result comes from bits 16 to 30 of the state, which depend only on its low 32 bits, so a
   32-bit and a 64-bit unsigned long give the same sequence. n must not be zero. With seed 1 the
   first state is 1103527590, its shifted value 16838, and next(3) gives 2: the run starts with
   h2.bin. */
static unsigned next(unsigned n) {
  state = state * 1103515245UL + 12345UL;
  return (unsigned)((state >> 16) & 0x7FFF) % n;
}

enum { FILES = 3 };
static const char* const names[FILES] = {"h0.bin", "h1.bin", "h2.bin"};
static const struct {
  const char* label;
  int flags;
  /* Kept beside the flags because O_RDONLY has no bit to test on POSIX hosts, where it is 0. */
  int readable;
} modes[] = {
    {"read-write create", O_RDWR | O_CREAT, 1},
    {"read-write", O_RDWR, 1},
    {"read-only", O_RDONLY, 1},
    {"write-only create truncate", O_WRONLY | O_CREAT | O_TRUNC, 0},
    {"read-write create exclusive", O_RDWR | O_CREAT | O_EXCL, 1},
};

typedef struct Open {
  int handle;
  int mode;
} Open;

static Open opens[FILES];

static void openOne(int i) {
  int mode = (int)next(sizeof modes / sizeof modes[0]);
  /* Failure is an expected result here: read-only on a missing file, or exclusive create on an
     existing one. The slot then stays closed, and a later step on it draws a new mode. 0600
     matters only when the file is created. */
  opens[i].handle = open(names[i], modes[mode].flags | O_BINARY, 0600);
  opens[i].mode = mode;
  say("open "), say(names[i]), say(" "), say(modes[mode].label), say(opens[i].handle >= 0 ? " ok\n" : " -1\n");
}

static void writeSome(Open* o) {
  char bytes[700];
  unsigned n = next(sizeof bytes), k;
  for (k = 0; k < n; ++k) bytes[k] = (char)next(256);
  sayValue("write", (long)write(o->handle, bytes, n));
}

static void readSome(Open* o) {
  char bytes[900];
  unsigned n = next(sizeof bytes), sum = 0;
  /* A failed read gives -1, so the loop is skipped and the sum stays 0. Only the bytes read are
     summed, as the rest of the buffer is not initialized. */
  int got = read(o->handle, bytes, n), k;
  for (k = 0; k < got; ++k) sum = sum * 31 + (unsigned char)bytes[k];
  say("read "), sayNumber((long)got), say(" sum "), sayNumber((long)(sum & 0xFFFF)), say("\n");
}

/* A move from a random origin, before the start now and then. */
static void seekSome(Open* o) {
  int origin = (int)next(3);
  /* The range is -1500 to 1499, so from origin 0 a negative offset asks for a place before the
     start. */
  long offset = (long)next(3000) - 1500;
  long at = lseek(o->handle, offset, origin);
  say("lseek "), sayNumber(origin), say(" "), sayNumber(offset), say(" "), sayNumber(at), say("\n");
}

static void step(void) {
  int i = (int)next(FILES);
  Open* o = &opens[i];
  unsigned op;
  if (o->handle < 0) {
    openOne(i);
    return;
  }
  op = next(5);
  say(names[i]), say(": ");
  if (op == 0) writeSome(o);
  else if (op == 1 && modes[o->mode].readable) readSome(o);
  else if (op == 2 || op == 1) seekSome(o);
  else if (op == 3) sayValue("tell", lseek(o->handle, 0, 1));
  else sayValue("close", close(o->handle)), o->handle = -1;
}

static void sayFileOf(int i) {
  char bytes[512];
  unsigned long size = 0, sum = 0;
  int h = open(names[i], O_RDONLY | O_BINARY), n, k;
  if (h < 0) {
    say(names[i]), say(" missing\n");
    return;
  }
  /* The loop ends at the end of the file or on an error. The 24-bit mask keeps sum * 31 + 255
     within 32 bits. */
  while ((n = read(h, bytes, sizeof bytes)) > 0)
    for (k = 0; k < n; ++k) sum = (sum * 31 + (unsigned char)bytes[k]) & 0xFFFFFF, ++size;
  close(h);
  say(names[i]), say(" size "), sayNumber((long)size), say(" sum "), sayNumber((long)sum), say("\n");
}

int main(int argc, char** argv) {
  int i, steps;
  state = argc > 1 ? (unsigned long)numberOf(argv[1]) : 1;
  steps = argc > 2 ? numberOf(argv[2]) : 200;
  /* Zero counts as an open handle in step, so the static zeros must become -1 before the first
     step. */
  for (i = 0; i < FILES; ++i) remove(names[i]), opens[i].handle = -1;
  for (i = 0; i < steps; ++i) step();
  for (i = 0; i < FILES; ++i)
    if (opens[i].handle >= 0) close(opens[i].handle);
  for (i = 0; i < FILES; ++i) sayFileOf(i);
  return 0;
}
