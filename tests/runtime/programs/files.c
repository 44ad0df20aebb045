/* Streams on files: files open | close | temp | tempclash | ops | reopen |
   tempkept | handles |
   share NAME... | seek | seekbits |
   seeklines | fullpath | console | exit FAIL | abort. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "runtime_internals.h"
#include "test_output.h"

/* Runs the scenario named by the first argument and prints what stdio calls return, what errno
   they leave and which bytes end up on disk. Prepared files are written, and results read back,
   through direct vtx calls beneath the stream layer, so buffering and line-end translation do not
   blur what is shown. The scenarios use fixed names in the current directory, so one step often
   depends on the file the step before left. errno is set to 0 ahead of many calls because a
   successful call need not clear it. */
static void makeFile(const char* name, const char* bytes) {
  uint32_t h, written;
  vtxOpen(name, VTX_OPEN_WRITE | VTX_OPEN_CREATE | VTX_OPEN_TRUNCATE, &h);
  vtxWrite(h, bytes, (uint32_t)strlen(bytes), &written);
  vtxClose(h);
}

/* Shows at most the first 256 bytes. Whatever makes the open fail, a sharing refusal included,
   prints as "missing", so streams that may block a reader must be closed first. */
static void sayFile(const char* name) {
  char bytes[256];
  uint32_t h, got = 0;
  if (vtxOpen(name, VTX_OPEN_READ, &h) != 0) {
    say("missing");
    return;
  }
  vtxRead(h, bytes, sizeof bytes, &got);
  vtxClose(h);
  sayBytes(bytes, got);
}

/* errno is read only after both texts are printed, so say must leave it unchanged. */
static void sayErrno(const char* what, int failed) {
  say(what), say(failed ? " failed, errno " : " ok"), failed ? sayNumber(errno) : (void)0;
}

/* Each row: the file's bytes before (null: missing), the mode; a readable
   stream gives its first byte, a writable one takes "XY". */
typedef struct OpenRow {
  const char* before;
  const char* mode;
} OpenRow;
/* The rows ending in \x1a come in pairs, "a" with "ab" and "r+" with "r+b": the same bytes in text
   and in binary mode, to compare what becomes of the final Ctrl-Z. */
static const OpenRow openRows[] = {
    {0, "r"},           {"ab\r\n", "r"},   {0, "r+"},          {"ab", "r+"},       {"abc", "w"},
    {0, "w"},           {"ab", "a"},       {0, "a"},           {"ab\x1a", "a"},    {"ab\x1a", "r+"},
    {"ab\x1a", "ab"},   {"ab\x1a", "r+b"}, {"abc", "w+"},      {"ab", "a+"},       {"", "a"},
    {"ab", "r, share(x)"},
};

static void openTable(void) {
  for (unsigned i = 0; i < sizeof openRows / sizeof openRows[0]; ++i) {
    const OpenRow* row = &openRows[i];
    /* Without this, a row meant to start with no file would find the one left by the row before. */
    remove("t.dat");
    if (row->before != 0) makeFile("t.dat", row->before);
    say(row->before != 0 ? "existing " : "missing "), say(row->mode), say(": ");
    errno = 0;
    FILE* f = fopen("t.dat", row->mode);
    sayErrno("fopen", f == 0);
    if (f != 0) {
      /* -2 marks "nothing read"; it cannot be mistaken for a result of fgetc, which is a byte
         value from 0 to 255 or EOF. */
      int c = strchr(row->mode, 'w') == 0 && strchr(row->mode, 'a') == 0 ? fgetc(f) : -2;
      if (c != -2) say(" first "), sayNumber(c);
      if (row->mode[0] != 'r' || row->mode[1] == '+') {
        if (c != -2) fflush(f);
        say(" fputs "), sayNumber(fputs("XY", f));
      }
      /* The flag has to be read before fclose, which ends the life of the stream block. */
      say(" ctrl-z cut "), sayNumber((f->flags & FCB_CTRL_Z_CUT) != 0);
      say(" fclose "), sayNumber(fclose(f));
    }
    say(" file "), sayFile("t.dat"), say("\n");
  }
}

/* Static because a stream may use its buffer until it is closed; setbuf expects room for BUFSIZ
   bytes. */
static char callerBuffer[BUFSIZ];

static void closing(void) {
  FCB notAStream;
  memset(&notAStream, 0, sizeof notAStream);
  errno = 0;
  sayValue("fclose(NULL)", fclose(0));
  sayValue("errno", errno);
  errno = 0;
  sayValue("fclose of no stream", fclose(&notAStream));
  sayValue("errno", errno);
  FILE* f = fopen("own.dat", "w");
  /* setbuf must come before the first read or write on the stream. */
  setbuf(f, callerBuffer);
  fputs("kept", f);
  sayValue("fclose with a caller's buffer", fclose(f));
  say("file "), sayFile("own.dat"), say("\n");
  FILE* a = fopen("a.dat", "w");
  FILE* b = fopen("b.dat", "wb");
  FILE* t = tmpfile();
  fputs("A", a), fputs("B", b), fputs("T", t);
  /* The order splits the three open streams: _rmtmp takes the temporary one, which leaves a and b
     for _fcloseall. */
  sayValue("_rmtmp", _rmtmp());
  sayValue("_fcloseall", _fcloseall());
  /* A stream block still linked at the head of the list would make this comparison false. */
  sayValue("list holds the standard streams", _PGLOBAL_PTR->streamList == stderr);
  say("a "), sayFile("a.dat"), say(" b "), sayFile("b.dat"), say("\n");
}

static void temporaryNames(void) {
  static const char* const dirs[] = {"TMP=C:\\", "TMP=messages\\", "TMP=messages/;  ", "TMP= messages", "TMP=messages\\\\",
                                     "TMP=nowhere", "TMP=t.dat", "TMP="};
  /* Makes the "TMP=t.dat" row name something that exists but is a plain file, not a directory. */
  makeFile("t.dat", "");
  for (unsigned i = 0; i < sizeof dirs / sizeof dirs[0]; ++i) {
    _putenv(dirs[i]);
    char name[L_tmpnam];
    say("["), say(dirs[i] + 4), say("] "), say(tmpnam(name)), say("\n");
  }
  /* TMP still has the setting of the last row here, and the temporary file below is made under it
     too. */
  say("thread buffer "), say(tmpnam(0)), say("\n");
  FILE* f = tmpfile();
  char name[16];
  /* Keeps the last 12 characters, the length of a name like 00100000.CTF, and copies them now
     because the name in the block is not to be used after fclose. */
  strcpy(name, f->fileName + strlen(f->fileName) - 12);
  say("tmpfile "), say(name), say(" "), sayFile(name), say("\n");
  fputs("data", f);
  sayValue("fclose", fclose(f));
  say("after close "), sayFile(name), say("\n");
}

/* The first free-looking name is made by someone else before the open. */
static void temporaryClash(void) {
  makeFile("00100000.CTF", "theirs");
  FILE* f = tmpfile();
  say("tmpfile "), say(f != 0 ? f->fileName + strlen(f->fileName) - 12 : "null"), say("\n");
  say("the other file "), sayFile("00100000.CTF"), say("\n");
  fclose(f);
}

static void fileOperations(void) {
  makeFile("a.dat", "a");
  makeFile("b.dat", "b");
  /* The rows run in order on one set of files: c.dat exists only once the first row has made it,
     b.dat is already there when it becomes a target, and gone.dat is never made. */
  static const char* const renames[][2] = {
      {"a.dat", "c.dat"}, {"c.dat", "b.dat"}, {"gone.dat", "d.dat"}, {"", "d.dat"}, {"c.dat", "e.dat"}, {"e.dat", "f.dat"}};
  for (unsigned i = 0; i < sizeof renames / sizeof renames[0]; ++i) {
    errno = 0;
    say("rename "), say(renames[i][0]), say(" "), say(renames[i][1]), say(" ");
    sayNumber(rename(renames[i][0], renames[i][1])), say(" errno "), sayNumber(errno), say("\n");
  }
  /* b.dat stands twice so that the second call meets a name the first has already removed. */
  static const char* const removes[] = {"b.dat", "b.dat", "", "dd:NOTSET"};
  for (unsigned i = 0; i < sizeof removes / sizeof removes[0]; ++i) {
    errno = 0;
    say("remove "), say(removes[i]), say(" "), sayNumber(remove(removes[i]));
    say(" errno "), sayNumber(errno), say("\n");
  }
  say("e "), sayFile("e.dat"), say("\n");
}

static void reopening(void) {
  FILE* f = fopen("r.dat", "w");
  fputs("line\n", f);
  /* The written line may still be in the buffer at this point; the fgets below shows whether it
     reached the file before the stream turned to reading. */
  FILE* same = freopen("", "r", f);
  char line[16] = "";
  sayValue("same block", same == f);
  fgets(line, sizeof line, f);
  say("reads "), sayBytes(line, strlen(line)), say("\n");
  errno = 0;
  /* A freopen that fails has still closed the old stream, so f is not used again and only the list
     is looked at. */
  sayValue("as a memory file", freopen("", "r, type=memory", f) != 0);
  sayValue("errno", errno);
  sayValue("gone from the list", _PGLOBAL_PTR->streamList == stderr);
  errno = 0;
  FCB notAStream;
  memset(&notAStream, 0, sizeof notAStream);
  sayValue("freopen of no stream", freopen("r.dat", "r", &notAStream) != 0);
  sayValue("errno", errno);
}

/* Full names, shown after the current directory's own. */
static void fullNames(void) {
  char here[L_tmpnam], full[L_tmpnam];
  _fullpath(here, ".", sizeof here);
  /* The length of the current directory's name; results that begin with it are printed as HERE
     plus the rest, so the output does not depend on where the program runs. */
  unsigned long n = strlen(here);
  static const char* const paths[] = {"a\\b\\..\\c", "./x/", "C:\\", "C:\\x\\..", "\\dir\\f", "D:/a/./b/", "..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\.."};
  for (unsigned i = 0; i < sizeof paths / sizeof paths[0]; ++i) {
    say(paths[i]), say(" ");
    char* got = _fullpath(full, paths[i], sizeof full);
    if (got == 0) say("null");
    else if (strncmp(got, here, n) == 0) say("HERE"), say(got + n);
    else say(got);
    say("\n");
  }
  char longName[300];
  memset(longName, 'a', 260);
  longName[260] = 0;
  errno = 0;
  sayValue("too long", _fullpath(0, longName, 0) != 0), sayValue("errno", errno);
  errno = 0;
  /* Three bytes cannot hold even "abc" with its terminating zero, let alone the directory in
     front. */
  sayValue("no room", _fullpath(full, "abc", 3) != 0), sayValue("errno", errno);
  /* With a null buffer _fullpath allocates the result, which the caller must free. */
  char* made = _fullpath(0, "x", 0);
  sayValue("own buffer", made != 0 && strcmp(made + n, "\\x") == 0);
  free(made);
}

static void console(void) {
  FILE* f = fopen("CON", "a");
  if (f == 0) {
    sayValue("fopen(CON) failed, errno", errno);
    return;
  }
  /* A console's output cannot be read back with sayFile, so the block's flags and buffer mode show
     how the open classed it. */
  sayValue("device", (f->flags & FCB_DEVICE_OR_PIPE) != 0);
  sayValue("buffer mode", (long)f->bufferMode);
  sayValue("fputs", fputs("to the terminal\n", f));
  sayValue("fclose", fclose(f));
}

/* A temporary file that cannot be deleted: the close fails, but the handle is
   closed and the block released all the same. */
static void temporaryKept(void) {
  FILE* t = tmpfile();
  char name[L_tmpnam];
  /* The name is copied while the stream is open, because fclose releases the block that holds it. */
  strcpy(name, t->fileName);
  errno = 0;
  sayValue("fclose", fclose(t));
  sayValue("errno", errno);
  sayValue("gone from the list", _PGLOBAL_PTR->streamList == stderr);
  say("file "), sayFile(name), say("\n");
  remove(name);
}

/* ---- Positions ---- */

static FILE* openWith(const char* bytes, const char* mode) {
  makeFile("p.dat", bytes);
  return fopen("p.dat", mode);
}

/* errno is printed for any result but 0, so a good ftell of 3 shows it too. Clearing it afterwards
   prepares the next call. */
static void sayCall(const char* what, long result) {
  say(what), say(" "), sayNumber(result), say(" errno "), sayNumber(result != 0 ? errno : 0), say("\n");
  errno = 0;
}

static void positions(void) {
  FILE* f = openWith("a\r\nb", "r");
  /* When CR LF is read as one LF, two reads end at file offset 3, past a at 0, CR at 1 and LF at
     2; that is where b lies. */
  fgetc(f), fgetc(f);
  sayCall("text a CR LF b, after two bytes ftell", ftell(f));
  sayCall("fseek 3", fseek(f, 3, SEEK_SET));
  sayValue("reads", fgetc(f));
  sayCall("fseek 1 from here", fseek(f, 1, SEEK_CUR));
  sayCall("fseek to the end", fseek(f, 0, SEEK_END));
  sayCall("fseek 100 on text", fseek(f, 100, SEEK_SET));
  sayCall("fseek -1", fseek(f, -1, SEEK_SET));
  sayCall("fseek origin 3", fseek(f, 0, 3));
  fclose(f);
  f = openWith("0123456789", "r+b");
  /* If this seek grows the 10-byte file to 100, -5 from the end is 95, -200 is refused without
     moving, and -90 from 95 is 5, where the digit 5 (code 53) is read. */
  sayCall("r+b fseek 100", fseek(f, 100, SEEK_SET));
  sayCall("ftell", ftell(f));
  sayCall("fseek -5 from the end", fseek(f, -5, SEEK_END));
  sayCall("fseek -200 from the end", fseek(f, -200, SEEK_END));
  sayCall("fseek -90 from here", fseek(f, -90, SEEK_CUR));
  sayValue("reads", fgetc(f));
  fclose(f);
  char bytes[128];
  uint32_t h, got = 0;
  vtxOpen("p.dat", VTX_OPEN_READ, &h);
  vtxRead(h, bytes, sizeof bytes, &got);
  vtxClose(h);
  int zeros = 1;
  /* Starts behind the ten digits. With no more than 10 bytes read the loop does not run and zeros
     stays 1, so the size must be read along with it. */
  for (uint32_t i = 10; i < got; ++i) zeros &= bytes[i] == 0;
  sayValue("size", (long)got), sayValue("zeros behind", zeros);
  f = openWith("0123456789", "rb");
  sayCall("rb fseek 100", fseek(f, 100, SEEK_SET));
  sayCall("ftell", ftell(f));
  fclose(f);
  static const char* const appends[] = {"a", "ab"};
  for (int i = 0; i < 2; ++i) {
    f = openWith("abc", appends[i]);
    /* A text stream writes LF as CR LF, so the position after "abc" should be 3 + 2 = 5 for "a"
       and 3 + 1 = 4 for "ab". */
    fputc('\n', f);
    say(appends[i]), sayCall(" and a LF, ftell", ftell(f));
    fclose(f);
  }
  f = openWith("xy", "r");
  ungetc('q', f);
  sayCall("ungetc at 0, ftell", ftell(f));
  fclose(f);
  sayCall("ftell(stdout) on a pipe", ftell(stdout));
}

static void positionBits(void) {
  FILE* f = openWith("x", "r+");
  fgetc(f), fgetc(f);
  sayValue("at the end, feof", feof(f));
  sayCall("fseek", fseek(f, 0, SEEK_SET));
  sayValue("feof", feof(f));
  fseek(f, 0, SEEK_END);
  fgetc(f), fputc('z', f);
  /* Reading straight after writing, with no flush or seek between, is not allowed in C; it is done
     here to raise the error flag. fseek clears only the end-of-file flag, rewind clears both. */
  fputc('z', f), fgetc(f);
  sayValue("after a read behind a write, ferror", ferror(f) != 0);
  sayCall("fseek", fseek(f, 0, SEEK_SET));
  sayValue("ferror", ferror(f) != 0);
  rewind(f);
  sayValue("after rewind, ferror", ferror(f) != 0);
  sayValue("feof", feof(f));
  sayValue("reads", fgetc(f));
  fpos_t at;
  sayCall("fgetpos", fgetpos(f, &at));
  sayValue("reads", fgetc(f));
  sayCall("fsetpos", fsetpos(f, &at));
  sayValue("reads", fgetc(f));
  /* Sets the top bit, which makes the word negative when taken as a signed 32-bit offset. */
  at.word[0] = 0x80000000u;
  sayCall("fsetpos negative", fsetpos(f, &at));
  fclose(f);
}

/* fseek to what ftell gave before each line reads the line again. */
static void seekLines(const char* name, const char* bytes) {
  FILE* f = openWith(bytes, "r");
  char line[32], again[32];
  int same = 1, lines = 0;
  for (;;) {
    long at = ftell(f);
    if (fgets(line, sizeof line, f) == 0) break;
    long after = ftell(f);
    fseek(f, at, SEEK_SET);
    /* The second read must give the same text and stop at the same offset, which also leaves the
       stream ready for the next line. */
    same &= fgets(again, sizeof again, f) != 0 && strcmp(line, again) == 0 && ftell(f) == after;
    ++lines;
  }
  fclose(f);
  say(name), say(": lines "), sayNumber(lines), say(" read again the same "), sayNumber(same), say("\n");
}

static void seekRoundTrips(void) {
  seekLines("CR LF", "one\r\ntwo\r\nthree\r\n");
  seekLines("LF", "one\ntwo\nthree\n");
  /* Five lines: one, two, an empty one, three, and four without a line end. */
  seekLines("mixed", "one\ntwo\r\n\nthree\r\nfour");
}

/* A stream held with each sharing (dd:HELD names s.dat with it) against
   other opens: a refused "w" open leaves the file's bytes. */
static void sharing(int argc, char** argv) {
  for (int i = 2; i < argc; ++i) {
    static const char* const others[] = {"r", "w", "a"};
    makeFile("s.dat", "kept");
    FILE* held = fopen(argv[i], "r");
    say(argv[i]), say(":");
    for (int k = 0; k < 3; ++k) {
      errno = 0;
      FILE* other = fopen("s.dat", others[k]);
      /* The number is 0 for an open that worked, otherwise its errno, taken before fclose or
         makeFile can change it. */
      say(" "), say(others[k]), say(" "), sayNumber(other != 0 ? 0 : errno);
      if (other != 0) fclose(other);
      makeFile("s.dat", "kept");
    }
    fclose(held);
    FILE* after = fopen("s.dat", "w");
    say(", after the close w "), sayNumber(after != 0), say("\n");
    fclose(after);
  }
  makeFile("s.dat", "kept");
  FILE* held = fopen("dd:NONE", "r");
  FILE* refused = fopen("s.dat", "w");
  /* Closed before sayFile, whose own open the held stream's sharing could otherwise refuse. */
  fclose(held);
  say("refused w leaves "), sayFile("s.dat"), say(" "), sayNumber(refused != 0), say("\n");
}

/* Opens that the system refuses for too many handles: each tries once more
   with 64 more handles. */
static void handleLimit(void) {
  for (int i = 0; i < 2; ++i) {
    errno = 0;
    FILE* f = fopen("h.dat", "w");
    say("fopen "), sayNumber(f != 0), say(" errno "), sayNumber(errno);
    say(" system's code "), sayNumber(f == 0 ? _doserrno : 0), say("\n");
    if (f != 0) fclose(f);
  }
}

/* Streams left open at the end: written out by exit, not by abort. */
static void ending(int aborting) {
  FILE* a = fopen("a.dat", "w");
  FILE* b = fopen("b.dat", "w");
  fputs("first\n", a);
  fputs("second\n", b);
  /* abort does not return, so exit is reached only in the other case. */
  if (aborting) abort();
  exit(0);
}

int main(int argc, char** argv) {
  /* With no argument, or an unknown one, no scenario matches and the program ends with 0 and no
     output. */
  const char* what = argc > 1 ? argv[1] : "";
  if (strcmp(what, "open") == 0) openTable();
  if (strcmp(what, "close") == 0) closing();
  if (strcmp(what, "temp") == 0) temporaryNames();
  if (strcmp(what, "tempclash") == 0) temporaryClash();
  if (strcmp(what, "tempkept") == 0) temporaryKept();
  if (strcmp(what, "handles") == 0) handleLimit();
  if (strcmp(what, "share") == 0) sharing(argc, argv);
  if (strcmp(what, "seek") == 0) positions();
  if (strcmp(what, "seekbits") == 0) positionBits();
  if (strcmp(what, "seeklines") == 0) seekRoundTrips();
  if (strcmp(what, "ops") == 0) fileOperations();
  if (strcmp(what, "reopen") == 0) reopening();
  if (strcmp(what, "fullpath") == 0) fullNames();
  if (strcmp(what, "console") == 0) console();
  if (strcmp(what, "exit") == 0 || strcmp(what, "abort") == 0) ending(what[0] == 'a');
  return 0;
}
