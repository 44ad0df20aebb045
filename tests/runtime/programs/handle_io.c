/* The handle-level functions of the migration library as a program sees them:
   handle_io [reads|opens|pipe|trace|textfault|openfaults|iofaults|moves|roundtrip SEED...]. */
#include <errno.h>
#include <string.h>

#include "runtime_internals.h"
#include "test_output.h"
#include "vtx386.h"

int open(const char* name, int flags, ...);
int sopen(const char* name, int flags, int sharing, ...);
int creat(const char* name, int permission);
int close(int handle);
int read(int handle, void* buffer, unsigned count);
int write(int handle, const void* buffer, unsigned count);
long lseek(int handle, long offset, int origin);
long tell(int handle);
int eof(int handle);

enum {
  O_WRONLY = 0x1,
  O_RDWR = 0x2,
  O_RDONLY = 0x4,
  O_APPEND = 0x8,
  O_CREAT = 0x100,
  O_TRUNC = 0x200,
  O_EXCL = 0x400,
  O_TEXT = 0x4000,
  O_BINARY = 0x8000
};
enum { SH_DENYWR = 0x20, SH_DENYNO = 0x40, S_IWRITE = 0x80, S_IREAD = 0x100 };

static void sayErrno(const char* label, long result) {
  say(label), say(" "), sayNumber(result);
  if (result == -1) say(" errno "), sayNumber(errno);
  if (result == -1 && errno == 60) say(" system "), sayNumber(_doserrno);
  say("\n");
}

/* Makes the file with the bytes, binary. */
static void makeFile(const char* name, const char* bytes, unsigned n) {
  int h = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, S_IREAD | S_IWRITE);
  write(h, bytes, n);
  close(h);
}

/* "file [bytes]" as they stand on disk. */
static void sayFile(const char* name) {
  char bytes[64];
  int h = open(name, O_RDONLY | O_BINARY), n = h < 0 ? -1 : read(h, bytes, sizeof bytes);
  close(h);
  say("  file ");
  if (n < 0) say("missing\n");
  else sayBytes(bytes, (unsigned long)n), say("\n");
}

/* Each row: the file's bytes, the open flags, then the counts of the reads
   that follow (0 ends them); each read's result and bytes are printed. */
static const struct {
  const char* label;
  const char* bytes;
  unsigned size;
  int flags;
  unsigned reads[4];
} readCases[] = {
    {"abc^Z read-write", "abc\x1a", 4, O_RDWR, {10, 10}},
    {"abc^Z write-only append", "abc\x1a", 4, O_WRONLY | O_APPEND, {0}},
    {"abc^Z read-only", "abc\x1a", 4, O_RDONLY, {10, 10}},
    {"abc^Z read-only, exactly 4", "abc\x1a", 4, O_RDONLY, {4, 4}},
    {"abc^Z binary read-write", "abc\x1a", 4, O_RDWR | O_BINARY, {10}},
    {"^Z data in a full buffer", "ab\x1a" "cd", 5, O_RDONLY, {3, 10}},
    {"^Z alone", "\x1a", 1, O_RDONLY, {1, 1}},
    {"CR LF lines", "a\r\nb\r\n", 6, O_RDONLY, {10}},
    {"CR without LF", "a\rb\r", 4, O_RDONLY, {10}},
    {"CRs fill the buffer", "\r\r\r\rxy", 6, O_RDONLY, {4, 4}},
    {"CRs to the end", "\r\r\r", 3, O_RDONLY, {2, 2}},
    {"binary CR LF", "a\r\nb", 4, O_RDONLY | O_BINARY, {10}},
    {"empty", "", 0, O_RDONLY, {10}},
};

static void reads(void) {
  char bytes[16];
  unsigned i, k;
  for (i = 0; i < sizeof readCases / sizeof readCases[0]; ++i) {
    int h, n;
    makeFile("case.txt", readCases[i].bytes, readCases[i].size);
    h = open("case.txt", readCases[i].flags);
    say(readCases[i].label), say(":\n");
    sayValue("  open ok", h >= 0);
    sayValue("  tell", tell(h));
    for (k = 0; k < 4 && readCases[i].reads[k] != 0; ++k) {
      n = read(h, bytes, readCases[i].reads[k]);
      say("  read "), sayNumber((long)readCases[i].reads[k]), say(": "), sayNumber(n), say(" ");
      sayBytes(bytes, n > 0 ? (unsigned long)n : 0), say("\n");
    }
    close(h);
    sayFile("case.txt");
  }
}

/* Opens with flags and arguments that fail before the system is asked, and
   with what the system refuses. */
static void opens(void) {
  int h;
  makeFile("there.txt", "xyz", 3);
  sayErrno("empty name", open("", O_RDONLY));
  sayErrno("null name", open(0, O_RDONLY));
  sayErrno("read-only and create", open("new.txt", O_RDONLY | O_CREAT, S_IWRITE));
  sayErrno("read-only and truncate", open("there.txt", O_RDONLY | O_TRUNC));
  sayErrno("two accesses", open("there.txt", O_RDONLY | O_WRONLY));
  sayErrno("no access", open("there.txt", O_TEXT));
  sayErrno("text and binary", open("there.txt", O_RDONLY | O_TEXT | O_BINARY));
  sayErrno("create without permission", open("new.txt", O_RDWR | O_CREAT, 0));
  sayErrno("sharing 0x50", sopen("there.txt", O_RDONLY, 0x50));
  sayErrno("missing", open("missing.txt", O_RDONLY));
  sayErrno("missing folder", open("nowhere/missing.txt", O_RDWR | O_CREAT, S_IWRITE));
  sayErrno("create and exclusive, existing", open("there.txt", O_RDWR | O_CREAT | O_EXCL, S_IWRITE));
  sayErrno("exclusive alone, existing", (h = open("there.txt", O_RDWR | O_EXCL)) >= 0), close(h);
  sayErrno("truncate alone, missing", open("missing.txt", O_RDWR | O_TRUNC));
  sayErrno("create and truncate", (h = open("there.txt", O_RDWR | O_CREAT | O_TRUNC, S_IWRITE)) >= 0);
  /* Another writer is kept out while this handle denies writing. */
  sayErrno("second writer", open("there.txt", O_WRONLY));
  sayErrno("sopen deny none, second", sopen("there.txt", O_RDONLY, SH_DENYNO) >= 0);
  close(h);
  sayFile("there.txt");
  /* Without write permission the file is read-only: its creator writes, a
     later open to write is refused, also for root. */
  h = creat("locked.txt", S_IREAD);
  sayErrno("creat read-only", h >= 0);
  sayErrno("creator writes", write(h, "a\nb", 3));
  sayErrno("close", close(h));
  sayErrno("open to write", open("locked.txt", O_WRONLY));
  sayErrno("open to update", open("locked.txt", O_RDWR));
  sayErrno("creat again", creat("locked.txt", S_IREAD | S_IWRITE));
  sayErrno("open to read", (h = open("locked.txt", O_RDONLY | O_BINARY)) >= 0), close(h);
  sayFile("locked.txt");
  /* A umask that denies writing makes a new file read-only too. */
  _PGLOBAL_PTR->umaskValue = S_IWRITE;
  sayErrno("umask 0x80, creat", (h = creat("masked.txt", S_IREAD | S_IWRITE)) >= 0), close(h);
  _PGLOBAL_PTR->umaskValue = 0;
  sayErrno("open it to write", open("masked.txt", O_WRONLY));
  /* The permission of open and sopen follows their fixed arguments. */
  sayErrno("open read-only permission", (h = open("o.txt", O_WRONLY | O_CREAT, S_IREAD)) >= 0), close(h);
  sayErrno("open it to write", open("o.txt", O_WRONLY));
  sayErrno("sopen read-only permission", (h = sopen("s.txt", O_RDWR | O_CREAT, SH_DENYNO, S_IREAD)) >= 0), close(h);
  sayErrno("open it to write", open("s.txt", O_WRONLY));
  sayErrno("sopen writable permission", (h = sopen("w.txt", O_RDWR | O_CREAT, SH_DENYNO, S_IWRITE)) >= 0), close(h);
  sayErrno("open it to write", (h = open("w.txt", O_WRONLY)) >= 0);
  sayErrno("close", close(h));
  sayErrno("close again", close(h));
  sayErrno("close -1", close(-1));
}

/* Standard input is a pipe: from x, y, Ctrl-Z, z a text read gives x and y,
   and every later read 0. */
static void pipeReads(void) {
  char bytes[16];
  int h = open("/dev/stdin", O_RDONLY), i, n;
  sayValue("open ok", h >= 0);
  for (i = 0; i < 3; ++i) {
    n = read(h, bytes, sizeof bytes);
    say("read: "), sayNumber(n), say(" "), sayBytes(bytes, n > 0 ? (unsigned long)n : 0), say("\n");
  }
  sayErrno("lseek", lseek(h, 0, 0));
  sayErrno("tell", tell(h));
  sayErrno("eof", eof(h));
  close(h);
}

/* A text write of 4096 bytes whose last is the only LF: the write trace
   (VTX_TRACE_WRITES=trace.txt) read back before anything else is written. */
static void trace(void) {
  static char bytes[4096], traced[64];
  int h, n, result;
  memset(bytes, 'a', sizeof bytes);
  bytes[sizeof bytes - 1] = '\n';
  h = open("big.txt", O_WRONLY | O_CREAT | O_TRUNC, S_IWRITE);
  result = write(h, bytes, sizeof bytes);
  close(h);
  h = open("trace.txt", O_RDONLY | O_BINARY);
  n = read(h, traced, sizeof traced);
  close(h);
  sayBytes(traced, n > 0 ? (unsigned long)n : 0), say("\n");
  sayValue("result", result);
  h = open("big.txt", O_RDONLY | O_BINARY);
  sayValue("size", lseek(h, 0, 2));
  lseek(h, 4094, 0);
  n = read(h, bytes, 10);
  say("end "), sayBytes(bytes, n > 0 ? (unsigned long)n : 0), say("\n");
  close(h);
}

/* A text write whose second block fails (VTX_FAIL=vtxWrite:2:112, before the
   program writes anything else) stops there with -1; the first block stays
   written. */
static void textFault(void) {
  static char bytes[5000];
  int h = open("part.txt", O_WRONLY | O_CREAT | O_TRUNC, S_IWRITE), result;
  memset(bytes, '\n', sizeof bytes);
  result = write(h, bytes, sizeof bytes);
  sayErrno("text write", result);
  sayValue("written", lseek(h, 0, 2));
  close(h);
}

/* Each open meets the code that VTX_FAIL gives its open request (calls 2 to
   15, the first makes the file) and, for the second code 4, vtxSetRelMaxFH
   (call 3: the first makes room for the library's). */
static void openFaults(void) {
  static const char* const codes[] = {"2", "3", "123", "5", "32", "36", "99", "112", "110", "110 exclusive", "87"};
  unsigned i;
  uint32_t total;
  int h;
  vtxSetRelMaxFH(-64, &total);
  makeFile("f.txt", "0123456789", 10);
  for (i = 0; i < sizeof codes / sizeof codes[0]; ++i) {
    say("open, code "), say(codes[i]);
    sayErrno("", open("f.txt", i == 9 ? O_RDWR | O_CREAT | O_EXCL : O_RDWR | O_CREAT, S_IWRITE));
  }
  sayErrno("open, code 4 then more handles", (h = open("f.txt", O_RDONLY)) >= 0), close(h);
  sayErrno("open, code 4 and no more handles", open("f.txt", O_RDONLY));
}

/* Each call meets the code that VTX_FAIL gives its system call: the reads
   (vtxRead 1 to 4), the moves (vtxSetFilePtr 1 to 6, 8, 9 and 17) and the text
   write's buffer (vtxAllocMem 8: the libraries made seven allocations). */
static void ioFaults(void) {
  char bytes[8];
  unsigned i;
  int h;
  makeFile("f.txt", "0123456789", 10);
  h = open("f.txt", O_RDWR | O_APPEND | O_BINARY);
  for (i = 0; i < 4; ++i) say("read"), sayErrno("", read(h, bytes, 4));
  sayErrno("read after", read(h, bytes, 4));
  sayErrno("lseek, code 6", lseek(h, 2, 0));
  sayErrno("lseek, code 131", lseek(h, 2, 0));
  sayErrno("lseek, code 87", lseek(h, 2, 0));
  sayErrno("tell, code 6", tell(h));
  sayErrno("tell, code 87", tell(h));
  sayErrno("eof, code 6", eof(h));
  sayErrno("eof, code 87 at the end", eof(h));
  /* Code 132 marks the handle as a device: its appending writes stop moving
     to the end. */
  sayErrno("lseek, code 132", lseek(h, 2, 0));
  sayErrno("lseek", lseek(h, 2, 0));
  sayErrno("append where it stands", write(h, "AB", 2));
  sayErrno("lseek, origin 3", lseek(h, 0, 3));
  sayErrno("lseek, origin -1", lseek(h, 0, -1));
  sayErrno("lseek, before the start", lseek(h, -3, 0));
  sayErrno("lseek, before the end", lseek(h, -20, 2));
  sayErrno("tell", tell(h));
  /* An eof that cannot move back reports it rather than a position it left. */
  sayErrno("lseek", lseek(h, 0, 0));
  sayErrno("eof, code 87 moving back", eof(h));
  sayErrno("tell", tell(h));
  close(h);
  h = open("f.txt", O_WRONLY);
  sayErrno("text write, no buffer", write(h, "x\n", 2));
  sayErrno("text write", write(h, "x\n", 2));
  close(h);
  sayFile("f.txt");
  sayErrno("read, bad handle", read(77, bytes, 4));
  sayErrno("write, bad handle", write(77, bytes, 4));
  sayErrno("lseek, bad handle", lseek(77, 0, 0));
  sayErrno("eof, bad handle", eof(77));
}

/* Appending, eof and text writes of LF, CR LF and the largest count. */
static void moves(void) {
  int h = open("m.txt", O_RDWR | O_CREAT | O_TRUNC | O_APPEND, S_IWRITE);
  char bytes[4];
  sayErrno("write", write(h, "a\nb", 3));
  sayErrno("lseek to 0", lseek(h, 0, 0));
  sayErrno("eof", eof(h));
  sayErrno("tell after eof", tell(h));
  sayErrno("append", write(h, "\r\nc", 3));
  sayErrno("eof", eof(h));
  sayErrno("lseek past the end", lseek(h, 100, 1));
  sayErrno("write nothing", write(h, "", 0));
  sayErrno("tell", tell(h));
  close(h);
  sayFile("m.txt");
  h = open("m.txt", O_RDONLY | O_BINARY);
  sayErrno("lseek 0 from the end", lseek(h, 0, 2));
  sayErrno("eof at the end", eof(h));
  sayErrno("read at the end", read(h, bytes, 4));
  sayErrno("write to read-only", write(h, "x", 1));
  close(h);
}

/* Text written and read back in random pieces gives the bytes back when they
   hold no CR and no Ctrl-Z. */
static unsigned long state;
static unsigned next(unsigned n) {
  state = state * 1103515245UL + 12345UL;
  return (unsigned)((state >> 16) & 0x7FFF) % n;
}

static void roundTrip(int seed) {
  static char bytes[20000], back[20000];
  unsigned size, at, n, k;
  int h, ok = 1, got = 0;
  state = (unsigned long)seed;
  size = next(sizeof bytes);
  for (k = 0; k < size; ++k) {
    bytes[k] = (char)next(256);
    if (bytes[k] == '\r' || bytes[k] == 0x1A) bytes[k] = '\n';
  }
  h = open("t.txt", O_WRONLY | O_CREAT | O_TRUNC, S_IWRITE);
  for (at = 0; at < size; at += n) {
    n = 1 + next(5000);
    if (n > size - at) n = size - at;
    if (write(h, bytes + at, n) != (int)n) ok = 0;
  }
  close(h);
  h = open("t.txt", O_RDONLY);
  for (at = 0; at < sizeof back; at += (unsigned)got) {
    n = 1 + next(5000);
    if (n > sizeof back - at) n = sizeof back - at;
    got = read(h, back + at, n);
    if (got <= 0) break;
  }
  close(h);
  if (got < 0 || at != size || memcmp(bytes, back, size) != 0) ok = 0;
  say("seed "), sayNumber(seed), say(" size "), sayNumber((long)size), say(ok ? " same\n" : " different\n");
}

int main(int argc, char** argv) {
  const char* test = argc > 1 ? argv[1] : "";
  int i;
  if (sameText(test, "reads")) reads();
  if (sameText(test, "opens")) opens();
  if (sameText(test, "pipe")) pipeReads();
  if (sameText(test, "trace")) trace();
  if (sameText(test, "openfaults")) openFaults();
  if (sameText(test, "iofaults")) ioFaults();
  if (sameText(test, "textfault")) textFault();
  if (sameText(test, "moves")) moves();
  if (sameText(test, "roundtrip"))
    for (i = 2; i < argc; ++i) roundTrip(numberOf(argv[i]));
  return 0;
}
