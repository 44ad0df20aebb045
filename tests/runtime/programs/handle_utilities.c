/* The handle utilities and stream bridges of the migration library:
   handle_utilities size|fill|umask|setmode|pipe_text|fdopen|status|duplicate|flush|
   faults. */
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>

#include "test_output.h"

/* "label result errno N" after a call that failed, "label result" otherwise. */
static void sayResult(const char* label, long result) {
  say(label), say(" "), sayNumber(result);
  if (result == -1) say(" errno "), sayNumber(errno);
  say("\n");
}

static int fresh(const char* name) { return open(name, O_RDWR | O_CREAT | O_TRUNC | O_BINARY, S_IREAD | S_IWRITE); }

/* The lengths of the writes of the trace file that went to the handle. */
static void sayWritesTo(int handle, const char* trace) {
  char text[4096];
  int t = open(trace, O_RDONLY | O_BINARY), n = t < 0 ? 0 : read(t, text, sizeof text - 1), at = 0;
  close(t);
  text[n < 0 ? 0 : n] = 0;
  say("writes");
  while (at < n) {
    int line = at;
    while (at < n && text[at] != '\n') ++at;
    text[at++] = 0;
    if (numberOf(text + line) != handle) continue;
    while (text[line] != ' ') ++line;
    say(text + line);
  }
  say("\n");
}

/* chsize shortens in place and lengthens with zeros in chunks of 4096 bytes,
   the position kept both ways; filelength. */
static void size(const char* trace) {
  static char bytes[10100];
  int h = fresh("size.dat"), zeros = 0, i;
  write(h, "0123456789", 10);
  lseek(h, 4, SEEK_SET);
  sayResult("smaller", chsize(h, 6));
  sayResult("length", filelength(h));
  sayResult("position", tell(h));
  sayResult("larger by 10000", chsize(h, 10006));
  sayResult("length", filelength(h));
  sayResult("position", tell(h));
  sayWritesTo(h, trace);
  lseek(h, 0, SEEK_SET);
  sayResult("read", read(h, bytes, sizeof bytes));
  for (i = 6; i < 10006; ++i) zeros += bytes[i] == 0;
  sayValue("zeros after the kept bytes", zeros);
  sayBytes(bytes, 6), say("\n");
  sayResult("negative size", chsize(h, -1));
  sayResult("length", filelength(h));
  close(h);
  sayResult("chsize bad handle", chsize(77, 0));
  sayResult("filelength bad handle", filelength(77));
}

/* chsize fills from a small zeroed block when the system has no page for it
   (the fault hook refuses the page): chunks of 64 bytes. */
static void fill(const char* trace) {
  static char bytes[200];
  int h = fresh("fill.dat"), zeros = 0, i;
  sayResult("larger by 100", chsize(h, 100));
  sayWritesTo(h, trace);
  sayResult("read", read(h, bytes, sizeof bytes));
  for (i = 0; i < 100; ++i) zeros += bytes[i] == 0;
  sayValue("zeros", zeros);
  close(h);
}

/* Only the masks 0x80, 0x100 and 0x180; a file made under 0x80 has no write
   permission. */
static void permissionMask(void) {
  struct stat status;
  int h;
  sayResult("umask 0", umask(0));
  sayResult("umask 0x180", umask(S_IREAD | S_IWRITE));
  sayResult("umask 0x80", umask(S_IWRITE));
  sayResult("umask 0x40", umask(S_IEXEC));
  h = open("masked.dat", O_RDWR | O_CREAT | O_TRUNC, S_IREAD | S_IWRITE);
  fstat(h, &status);
  close(h);
  sayHex(status.st_mode), say(" mode of a file made under 0x80\n");
  sayResult("open it to write", open("masked.dat", O_WRONLY));
}

/* setmode on a pipe: text, and a device, so the text ends at the Ctrl-Z. */
static void modes(void) {
  char bytes[16];
  int n;
  sayResult("setmode text", setmode(0, O_TEXT));
  n = read(0, bytes, sizeof bytes);
  sayResult("text read", n), sayBytes(bytes, n > 0 ? (unsigned long)n : 0), say("\n");
  sayResult("read after the Ctrl-Z", read(0, bytes, sizeof bytes));
  sayResult("setmode binary", setmode(0, O_BINARY));
  sayResult("setmode text again", setmode(0, O_TEXT));
  sayResult("setmode 5", setmode(0, 5));
  sayResult("setmode bad handle", setmode(77, O_TEXT));
}

/* The handle of a text stream on a pipe stays a device: a text read that
   fills its buffer up to a Ctrl-Z ends there and reads nothing ahead, so a
   binary read gets the byte behind it. */
static void pipeText(void) {
  char bytes[8];
  int n;
  sayResult("fileno of stdin", fileno(stdin));
  n = read(0, bytes, 4);
  sayResult("text read of 4", n), sayBytes(bytes, n > 0 ? (unsigned long)n : 0), say("\n");
  setmode(0, O_BINARY);
  n = read(0, bytes, 4);
  sayResult("binary read", n), sayBytes(bytes, n > 0 ? (unsigned long)n : 0), say("\n");
  sayResult("fileno of null", fileno(NULL));
}

/* Streams on open handles: the access must fit, the position is the start, or
   the end for appending. */
static void streamsOnHandles(void) {
  static const struct {
    int flags;
    const char* mode;
  } rows[] = {
      {O_RDONLY, "w"}, {O_RDONLY, "r"},  {O_RDONLY, "r+"}, {O_WRONLY, "r"},  {O_WRONLY, "a"},
      {O_WRONLY, "w"}, {O_RDWR, "a+"},   {O_WRONLY | O_APPEND, "w"},         {O_WRONLY | O_APPEND, "a"},
      {O_RDWR | O_APPEND, "r+"},         {O_RDONLY, "q"},  {O_RDONLY, "r, type=memory"},
  };
  char hundred[100];
  unsigned i;
  FILE* stream;
  int h = fresh("hundred.dat");
  for (i = 0; i < sizeof hundred; ++i) hundred[i] = (char)('0' + i % 10);
  write(h, hundred, sizeof hundred);
  close(h);
  for (i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    h = open("hundred.dat", rows[i].flags | O_BINARY);
    lseek(h, 10, SEEK_SET);
    stream = fdopen(h, rows[i].mode);
    say(rows[i].mode), say(" on flags "), sayHex((unsigned long)rows[i].flags);
    if (stream == NULL) {
      say(": null errno "), sayNumber(errno), say("\n");
      close(h);
      continue;
    }
    say(": at "), sayNumber(tell(h)), say(", first byte "), sayNumber(rows[i].mode[0] == 'r' ? fgetc(stream) : -2);
    say("\n");
    fclose(stream);
  }
  h = open("hundred.dat", O_WRONLY | O_BINARY);
  stream = fdopen(h, "ab");
  fputs("x", stream);
  fclose(stream);
  h = open("hundred.dat", O_RDONLY | O_BINARY);
  sayResult("length after appending", filelength(h));
  sayResult("null mode", fdopen(h, NULL) == NULL ? -1 : 0);
  close(h);
  sayResult("bad handle", fdopen(77, "r") == NULL ? -1 : 0);
}

/* fstat of a file, a pipe or the terminal (standard input) and a bad handle;
   isatty. */
static void status(void) {
  struct stat s;
  int h = fresh("status.dat");
  time_t now = time(NULL);
  write(h, "12345", 5);
  sayResult("file", fstat(h, &s));
  say("mode "), sayHex(s.st_mode), sayValue(", size", s.st_size);
  sayValue("links", s.st_nlink);
  sayValue("written within 4 seconds of now", s.st_mtime - now < 4 && now - s.st_mtime < 4);
  sayValue("isatty", isatty(h));
  close(h);
  if (fstat(0, &s) == 0) say("standard input: mode "), sayHex(s.st_mode), sayValue(", size", s.st_size);
  else sayResult("standard input", -1);
  sayValue("isatty", isatty(0));
  sayResult("bad handle", fstat(77, &s));
  sayValue("isatty", isatty(77));
}

/* Duplicates keep the handle's flags: text writes through both. */
static void duplicate(void) {
  char bytes[16];
  int h = open("dup.dat", O_RDWR | O_CREAT | O_TRUNC | O_TEXT, S_IREAD | S_IWRITE), d = dup(h), n;
  sayValue("dup gives a new handle", d != h && d >= 0);
  sayResult("text write through the duplicate", write(d, "a\n", 2));
  sayResult("dup2 to 20", dup2(h, 20));
  sayResult("text write through 20", write(20, "b\n", 2));
  close(20);
  close(d);
  lseek(h, 0, SEEK_SET);
  setmode(h, O_BINARY);
  n = read(h, bytes, sizeof bytes);
  sayBytes(bytes, n > 0 ? (unsigned long)n : 0), say("\n");
  sayResult("dup bad handle", dup(77));
  sayResult("dup2 to -1", dup2(h, -1));
  sayResult("dup2 bad handle", dup2(77, 20));
  sayResult("dup2 to a handle there cannot be", dup2(h, 0x7FFFFFF0));
  close(h);
}

/* flushall flushes every stream, the three standard ones included. */
static void flush(void) {
  FILE* extra;
  fputs("buffered\n", stdout);
  sayResult("flushall", flushall());
  extra = fopen("extra.dat", "w");
  fputs("more", extra);
  sayResult("with one more stream", flushall());
  sayResult("length of its file", filelength(fileno(extra)));
  fclose(extra);
  sayResult("fputchar", fputchar('z'));
  fflush(stdout);
  sayResult(" fgetchar", fgetchar());
}

/* The system's codes of failed duplications, size changes and flushes as
   errno (the fault hook gives them). */
static void faults(void) {
  int h = fresh("faults.dat");
  sayResult("dup, no handle left", dup(h));
  sayResult("dup2, a bad target", dup2(h, 30));
  sayResult("dup, another code", dup(h));
  sayValue("_doserrno", _doserrno);
  sayResult("chsize, a lock violation", chsize(h, 5));
  sayResult("chsize, the disk full", chsize(h, 5));
  sayResult("chsize, access denied", chsize(h, 5));
  sayResult("filelength, the flush failing", filelength(h));
  sayValue("_doserrno", _doserrno);
  sayResult("length", filelength(h));
  close(h);
}

int main(int argc, char** argv) {
  const char* test = argc > 1 ? argv[1] : "";
  if (sameText(test, "size")) size(argc > 2 ? argv[2] : "");
  if (sameText(test, "fill")) fill(argc > 2 ? argv[2] : "");
  if (sameText(test, "umask")) permissionMask();
  if (sameText(test, "setmode")) modes();
  if (sameText(test, "pipe_text")) pipeText();
  if (sameText(test, "fdopen")) streamsOnHandles();
  if (sameText(test, "status")) status();
  if (sameText(test, "duplicate")) duplicate();
  if (sameText(test, "flush")) flush();
  if (sameText(test, "faults")) faults();
  return 0;
}
