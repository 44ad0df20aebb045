/* The streams: streams modes M... | names N... | bare N... | bytes | states |
   getc | lines N | flush | gets | buffering WHAT | characters | kind | exit |
   abort. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "runtime_internals.h"
#include "test_output.h"

int _Fmprs(const char* mode, OpenModeSpec* spec);
#if CRT_MULTITHREAD
int _Fnprs(const char* name, FileNameSpec* spec, int defaults);
#endif
int _InitFCB(FCB** slot, FileNameSpec* name, OpenModeSpec* mode);
void _FreeFCB(FCB* fcb, int keep);
int _InitBuf(FCB* fcb);

static void sayResult(int rc) {
  sayNumber(rc);
  say(" errno ");
  /* errno is shown only for a failure, so a value left behind by a successful call does not get
     into the output. */
  sayNumber(rc != 0 ? errno : 0);
}

static void modes(int argc, char** argv) {
  for (int i = 2; i < argc; ++i) {
    OpenModeSpec m;
    errno = 0;
    int rc = _Fmprs(argv[i], &m);
    sayBytes(argv[i], strlen(argv[i]));
    say(" ");
    sayResult(rc);
    /* m is not initialised before the call, so its fields are read only after success. */
    if (rc == 0) {
      say(" text "), sayNumber(m.textMode), say(" kind "), sayNumber(m.kind), say(" access "), sayNumber(m.access);
      say(" lrecl "), sayNumber(m.lrecl), say(" blksize "), sayNumber(m.blksize), say(" flags 0x");
      sayHex(m.modeFlags);
    }
    say("\n");
  }
}

#if CRT_MULTITHREAD
static void names(int argc, char** argv, int defaults) {
  for (int i = 2; i < argc; ++i) {
    FileNameSpec n;
    /* The fill is not null, so the check for "none kept" below passes only if _Fnprs itself
       cleared both pointers before it failed. */
    memset(&n, 0x55, sizeof n);
    errno = 0;
    int rc = _Fnprs(argv[i], &n, defaults);
    sayBytes(argv[i], strlen(argv[i]));
    say(" ");
    sayResult(rc);
    if (rc == 0) {
      say(" dd ");
      if (n.ddName != 0) sayBytes(n.ddName, strlen(n.ddName));
      else say("null");
      say(" file "), sayBytes(n.fileName, strlen(n.fileName));
      if (defaults) {
        say(" blksize "), sayNumber(n.blksize), say(" lrecl "), sayNumber(n.lrecl), say(" share ");
        sayNumber(n.share), say(" flags 0x"), sayHex(n.nameFlags);
      }
      /* After success both names belong to the caller. ddName may be null here, which free
         accepts. */
      free(n.ddName);
      free(n.fileName);
    } else {
      say(n.ddName == 0 && n.fileName == 0 ? " none kept" : " kept!");
    }
    say("\n");
  }
}

/* A control block from a mode and a name: what it takes from each, its place
   at the head of the list, and the list after its release. */
static void controlBlock(const char* modeText, const char* nameText) {
  OpenModeSpec mode;
  FileNameSpec name;
  FCB* s = 0;
  /* A refused mode ends the condition before the name is parsed, so the errno printed is that of
     the parser that refused. */
  if (_Fmprs(modeText, &mode) != 0 || _Fnprs(nameText, &name, 1) != 0) {
    sayValue("refused, errno", errno);
    return;
  }
  sayValue("_InitFCB", _InitFCB(&s, &name, &mode));
  say("file "), sayBytes(s->fileName, strlen(s->fileName)), say("\n");
  /* Pointers are compared, not texts: the block must hold the very string that the parser made.
     That is why this function does not free the names itself. */
  sayValue("dd name kept", s->ddName == name.ddName);
  sayValue("buffer size", (long)s->bufferSize);
  sayValue("buffer mode", (long)s->bufferMode);
  sayValue("kind", s->kind);
  sayValue("text", s->textMode);
  sayValue("access", (long)s->access);
  say("flags 0x"), sayHex(s->flags), say("\n");
  /* Both directions of the link are checked. It holds only while stderr is the head beforehand, so
     no other stream may be opened before this. */
  sayValue("at the head", _PGLOBAL_PTR->streamList == s && s->next == stderr && stderr->prev == s);
  if (s->bufferSize != 0) sayValue("_InitBuf", _InitBuf(s));
  _FreeFCB(s, 0);
  sayValue("list as before", _PGLOBAL_PTR->streamList == stderr && stderr->prev == 0);
}
#endif

/* ---- Bytes through the standard streams, on files made here ---- */

static void makeFile(const char* name, const char* bytes, unsigned long n) {
  /* The bytes go straight to the system, without a stream's translation or buffering, so the file
     holds exactly the n bytes given. Truncation removes what an earlier row left. */
  uint32_t h, written;
  vtxOpen(name, VTX_OPEN_WRITE | VTX_OPEN_CREATE | VTX_OPEN_TRUNCATE, &h);
  vtxWrite(h, bytes, (uint32_t)n, &written);
  vtxClose(h);
}

static unsigned long fileBytes(const char* name, char* to, unsigned long room) {
  uint32_t h, got = 0;
  /* A file that cannot be opened gives 0, the same as an empty one. What lies beyond room is cut
     off. */
  if (vtxOpen(name, VTX_OPEN_READ, &h) != 0) return 0;
  vtxRead(h, to, (uint32_t)room, &got);
  vtxClose(h);
  return got;
}

/* A standard stream on another handle, as start-up leaves a stream on a file. */
static void restart(FCB* s, uint32_t handle) {
  /* The old handle is not closed, and bytes still in the buffer are dropped, so the caller closes
     the one and flushes the other first. */
  s->handle = handle;
  s->state = 0;
  s->count = 0;
  s->cursor = s->bufferBase;
  s->lastOp = 0;
  s->ungetCount = 0;
  s->pendingByte = -1;
  /* The two bits describe the old handle or its data. The other flags, the buffer and its mode
     stay as they were. */
  s->flags &= ~(uint32_t)(FCB_DEVICE_OR_PIPE | FCB_END_MARKER);
}

static void readInput(FCB* s, const char* input, unsigned long n) {
  uint32_t h;
  makeFile("in.txt", input, n);
  /* The handle stays open in the stream; runRow closes it after the row. */
  vtxOpen("in.txt", VTX_OPEN_READ, &h);
  restart(s, h);
}

/* The order matters: runRow takes every operation from OP_WRITE on as a write, so a new reading
   operation belongs before it. */
enum { OP_GETC, OP_FGETS, OP_FREAD, OP_GETC_UNBUFFERED, OP_FGETS_UNBUFFERED, OP_FGETS_1, OP_WRITE,
       OP_WRITE_UNBUFFERED };
typedef struct ByteRow {
  const char* name;
  const char* input;
  /* The length is given apart from the text because the inputs are counted in bytes, not measured
     up to a NUL. */
  unsigned long length;
  int op;
} ByteRow;

static char big[10001];

/* Each line that fgets gives, and a '|' behind it. */
static void readLines(int room, char* got, unsigned long* n) {
  /* room may be at most 64, the size of line. Each '|' overwrites the NUL that strcpy left, so the
     pieces join without a gap: "one\n" and "two\n" become 10 bytes. */
  char line[64];
  while (fgets(line, room, stdin) != 0) strcpy(got + *n, line), *n += strlen(line), got[(*n)++] = '|';
}

static void readAll(int op, char* got, unsigned long* n) {
  int c;
  /* The mode is set before the first read, as setvbuf requires of its callers. */
  if (op == OP_GETC_UNBUFFERED || op == OP_FGETS_UNBUFFERED || op == OP_FGETS_1) setvbuf(stdin, 0, _IONBF, 0);
  if (op == OP_GETC || op == OP_GETC_UNBUFFERED)
    while ((c = getchar()) != EOF) got[(*n)++] = (char)c;
  if (op == OP_FGETS || op == OP_FGETS_UNBUFFERED) readLines(64, got, n);
  /* Room for 2 is one byte and the NUL, so each piece is a single character. */
  if (op == OP_FGETS_1) readLines(2, got, n);
  if (op == OP_FREAD) *n = fread(got, 1, 10000, stdin);
}

static void runRow(const ByteRow* row) {
  static char got[20000];
  unsigned long n = 0;
  if (row->op == OP_WRITE || row->op == OP_WRITE_UNBUFFERED) {
    /* The counter runs on through the whole program, so a row's own writes are the difference from
       this value. */
    uint32_t h, before = vtxHookCount("vtxWrite");
    vtxOpen("out.txt", VTX_OPEN_WRITE | VTX_OPEN_CREATE | VTX_OPEN_TRUNCATE, &h);
    uint32_t saved = stdout->handle;
    restart(stdout, h);
    /* restart does not bring the buffer mode back, so stdout stays unbuffered after such a row;
       rows that need a buffered stdout have to stand before it in the table. */
    if (row->op == OP_WRITE_UNBUFFERED) setvbuf(stdout, 0, _IONBF, 0);
    fwrite(row->input, 1, row->length, stdout);
    /* Needed before the count is taken and the handle closed: restart empties the buffer without
       writing it. */
    fflush(stdout);
    uint32_t writes = vtxHookCount("vtxWrite") - before;
    vtxClose(h);
    restart(stdout, saved);
    n = fileBytes("out.txt", got, sizeof got);
    say(row->name), say(": writes "), sayNumber((long)writes), say(" ");
  } else {
    readInput(stdin, row->input, row->length);
    readAll(row->op, got, &n);
    say(row->name), say(": ");
  }
  /* Long results are shown by length and their last 8 bytes. In the row with the CR at byte 8192,
     a CR LF read as one LF gives length 8199 and a tail of LF and seven x. */
  if (n > 64) say("length "), sayNumber((long)n), say(" "), sayBytes(got + n - 8, 8);
  else sayBytes(got, n);
  /* feof has to be asked before stdin is restarted below, since restart clears the state. For a
     writing row stdout has been restarted already. */
  say(" eof "), sayNumber(feof(row->op >= OP_WRITE ? stdout : stdin)), say("\n");
  if (row->op < OP_WRITE) {
    /* Undoes readInput: the file is closed, stdin goes back to handle 0, and full buffering
       returns in case the row had switched it off. */
    vtxClose(stdin->handle);
    restart(stdin, 0);
    setvbuf(stdin, 0, _IOFBF, 0);
  }
}

static void bytes(void) {
  static char longLine[8200];
  memset(longLine, 'x', sizeof longLine);
  /* Index 8191 is the last byte of the first 8192, so a reader that takes 8192 bytes at a time
     gets the CR in one block and its LF in the next. */
  longLine[8191] = '\r';
  longLine[8192] = '\n';
  memset(big, 'z', 10000);
  /* One literal is split after \x1a because a hex escape takes all the hex digits that follow, and
     c and d are such digits. */
  const ByteRow rows[] = {
      {"CR LF", "a\r\nb\r\n", 6, OP_GETC},
      {"lone CR", "a\rz", 3, OP_GETC},
      {"final Ctrl-Z", "x\x1a", 2, OP_GETC},
      {"final Ctrl-Z by fread", "x\x1a", 2, OP_FREAD},
      {"only Ctrl-Z", "\x1a", 1, OP_GETC},
      {"Ctrl-Z in the middle", "ab\x1a" "cd", 5, OP_GETC},
      {"final CR", "ab\r", 3, OP_GETC},
      {"CR at byte 8192 before LF", longLine, 8200, OP_FREAD},
      {"lines", "one\r\ntwo\nthree", 14, OP_FGETS},
      {"unbuffered", "a\r\nb\rc\r", 7, OP_GETC_UNBUFFERED},
      {"unbuffered lines", "one\r\ntwo\nthree", 14, OP_FGETS_UNBUFFERED},
      {"unbuffered lines of one byte", "a\r\n\r\rb", 6, OP_FGETS_1},
      {"write a LF b", "a\nb", 3, OP_WRITE},
      {"write 10000 without LF unbuffered", big, 10000, OP_WRITE_UNBUFFERED},
      {"write lines unbuffered", "a\nb\n", 4, OP_WRITE_UNBUFFERED},
  };
  for (unsigned i = 0; i < sizeof rows / sizeof rows[0]; ++i) runRow(&rows[i]);
}

/* ---- The checks on entry ---- */

enum { F_FGETC, F_FREAD, F_UNGETC, F_FPUTC, F_FWRITE, F_FPUTS };
/* A row forces these three fields into the stream and then makes one call, so a combination can be
   tried without the operations that would lead to it. */
typedef struct StateRow {
  int function;
  uint32_t state;
  uint8_t lastOp;
  uint32_t access;
} StateRow;

static void states(void) {
  /* Indexed by the F_ constants, so both must keep the same order. */
  static const char* const functions[] = {"fgetc", "fread", "ungetc", "fputc", "fwrite", "fputs"};
  static const StateRow rows[] = {
      {F_FGETC, FCB_ERROR, 0, FCB_READ},       {F_FGETC, 0, FCB_OP_WRITE, FCB_WRITE},
      {F_FGETC, 0, 0, FCB_WRITE},              {F_FREAD, 0, FCB_OP_WRITE, FCB_WRITE},
      {F_FREAD, 0, FCB_OP_WRITE, FCB_UPDATE},  {F_UNGETC, 0, FCB_OP_WRITE, FCB_WRITE},
      {F_UNGETC, 0, 0, FCB_WRITE},             {F_FPUTC, 0, 0, FCB_READ},
      {F_FPUTC, 0, FCB_OP_READ, FCB_UPDATE},   {F_FPUTC, FCB_EOF, FCB_OP_READ, FCB_UPDATE},
      {F_FWRITE, 0, 0, FCB_READ},              {F_FWRITE, 0, FCB_OP_READ, FCB_UPDATE},
      {F_FPUTS, FCB_ERROR, 0, FCB_WRITE},      {F_FPUTS, 0, FCB_OP_READ, FCB_UPDATE},
      {F_FGETC, 0, FCB_OP_READ, FCB_UPDATE},
  };
  OpenModeSpec mode;
  /* The file name is a heap string, like those from _Fnprs, which names hands to free; a literal
     could not take its place. */
  FileNameSpec name = {0, 4096, 0, 1, NAME_NO_LRECL | NAME_NO_BLKSIZE, strdup("scratch.bin")};
  FCB* s = 0;
  uint32_t h;
  _Fmprs("r+b", &mode);
  _InitFCB(&s, &name, &mode);
  _InitBuf(s);
  /* The test allocates this buffer itself and frees it before _FreeFCB at the end. */
  s->sideBuffer = malloc(8192);
  makeFile("scratch.bin", "q", 1);
  vtxOpen("scratch.bin", VTX_OPEN_READ | VTX_OPEN_WRITE, &h);
  s->handle = h;
  for (unsigned i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    const StateRow* row = &rows[i];
    char c = 'w';
    int rc = 0;
    s->state = row->state;
    s->lastOp = row->lastOp;
    s->access = row->access;
    /* An empty buffer and the file pointer at the start keep a row from seeing what the row before
       it read or wrote. The new position is not needed, so it goes into a temporary. */
    s->count = 0;
    s->cursor = s->bufferBase;
    vtxSetFilePtr(h, 0, VTX_SEEK_BEGIN, &(uint32_t){0});
    errno = 0;
    if (row->function == F_FGETC) rc = fgetc(s);
    if (row->function == F_FREAD) rc = (int)fread(&c, 1, 1, s);
    if (row->function == F_UNGETC) rc = ungetc('u', s);
    if (row->function == F_FPUTC) rc = fputc('w', s);
    if (row->function == F_FWRITE) rc = (int)fwrite(&c, 1, 1, s);
    if (row->function == F_FPUTS) rc = fputs("w", s);
    say(functions[row->function]), say(" state "), sayNumber((long)row->state), say(" lastOp ");
    sayNumber(row->lastOp), say(" access "), sayNumber((long)row->access), say(": result "), sayNumber(rc);
    say(" errno "), sayNumber(errno), say(" error "), sayNumber(ferror(s)), say("\n");
    /* Drops what the call left buffered. access is not reset: the checks after the loop both read
       and write, and rely on the last row leaving FCB_UPDATE there. */
    s->state = 0;
    s->lastOp = FCB_OP_FLUSHED;
    s->count = 0;
  }
  /* Standard C promises room for one pushed-back character; two are pushed here, and the third
     shows what happens beyond that. Pushed characters come back last first, so '2' (50) goes
     before '1' (49). */
  ungetc('1', s);
  ungetc('2', s);
  errno = 0;
  sayValue("third ungetc", ungetc('3', s));
  sayValue("errno", errno);
  sayValue("error", ferror(s));
  sayValue("first fgetc", fgetc(s));
  sayValue("second fgetc", fgetc(s));
  sayValue("ungetc EOF", ungetc(EOF, s));
  sayValue("errno", errno);
  errno = 0;
  sayValue("fputs empty", fputs("", s));
  char line[4];
  sayValue("fgets of 0 bytes", fgets(line, 0, s) != 0);
  sayValue("error", ferror(s));
  /* Clears what the call with 0 bytes may have left, so that the next fgets is judged by itself. */
  clearerr(s);
  vtxSetFilePtr(h, 0, VTX_SEEK_BEGIN, &(uint32_t){0});
  /* The x is put there so that a zero afterwards proves fgets stored the NUL itself. */
  line[0] = 'x';
  sayValue("fgets of 1 byte", fgets(line, 1, s) == line && line[0] == 0);
  /* Makes the stream look unused again, so that the next two setvbuf calls are judged by their
     arguments alone. The fgetc further down then gives a real read for the check that follows it. */
  s->lastOp = 0;
  sayValue("setvbuf mode 4", setvbuf(s, 0, 4, 0));
  sayValue("errno", errno);
  sayValue("setvbuf size 0", setvbuf(s, big, _IOFBF, 0));
  sayValue("errno", errno);
  vtxSetFilePtr(h, 0, VTX_SEEK_BEGIN, &(uint32_t){0});
  sayValue("a read", fgetc(s));
  sayValue("setvbuf after a read", setvbuf(s, 0, _IOFBF, 100));
  sayValue("errno", errno);
  /* The kind is changed for this one call only and put back before the stream is used and
     released. */
  s->kind = FCB_MEMORY;
  sayValue("setvbuf on a memory file", setvbuf(s, 0, _IOFBF, 100));
  sayValue("errno", errno);
  s->kind = FCB_DISK;
  /* Both bits are set together to show that one clearerr removes the two of them. */
  s->state = FCB_ERROR | FCB_EOF;
  sayValue("feof", feof(s));
  clearerr(s);
  sayValue("after clearerr: feof", feof(s));
  sayValue("ferror", ferror(s));
  errno = 0;
  sayValue("feof null", feof(0));
  sayValue("errno", errno);
  vtxClose(h);
  free(s->sideBuffer);
  _FreeFCB(s, 0);
  /* With the block unlinked, stderr is the head of the list again. */
  sayValue("streams after free", _PGLOBAL_PTR->streamList == stderr);
}

/* ---- Standard input as the case gives it ---- */

static void getcAll(void) {
  /* Input beyond 256 bytes is left unread; feof is then asked without the end having been met. */
  char got[256];
  unsigned long n = 0;
  int c;
  while (n < sizeof got && (c = getchar()) != EOF) got[n++] = (char)c;
  sayBytes(got, n);
  say("\n");
  sayValue("errno", errno);
  sayValue("feof", feof(stdin));
}

static void lines(int room) {
  /* room must not exceed the 64 bytes of line. Each piece gets a newline of its own, so a long
     line that fgets splits shows as several. */
  char line[64];
  while (fgets(line, room, stdin) != 0) sayBytes(line, strlen(line)), say("\n");
}

/* A line, fflush, then the rest as bytes read on from where the file stands. */
static void flushInput(void) {
  char line[64];
  fgets(line, sizeof line, stdin);
  sayBytes(line, strlen(line));
  say("\n");
  /* Standard C leaves fflush on an input stream undefined, so the result and the reading position
     afterwards are this library's own behaviour. */
  sayValue("fflush", fflush(stdin));
  lines(sizeof line);
}

/* ---- Buffering, seen in the trace of the writes ---- */

static char callerBuffer[4096];

static void mark(void) {
  /* Written straight to handle 2, past the streams' buffers, so in the trace each # separates the
     writes made before it from those made after. */
  uint32_t written;
  vtxWrite(2, "#\n", 2, &written);
}

static void buffering(const char* what) {
  if (sameText(what, "stderr")) {
    /* The newline stands in the middle, so the trace shows whether the part behind it waits for
       the next newline. */
    fputs("abc\ndef", stderr);
    mark();
    fputs("\n", stderr);
  } else if (sameText(what, "exact")) {
    /* Eight bytes fill this buffer exactly. The marks show whether it is written when it becomes
       full or only when the next byte comes. The buffer is static because stdout still uses it
       when the program ends. */
    setvbuf(stdout, callerBuffer, _IOFBF, 8);
    fwrite("abcdefgh", 1, 8, stdout);
    mark();
    fputc('\n', stdout);
    mark();
    fputs("ijklmnopq\n", stdout);
    mark();
  } else if (sameText(what, "all")) {
    fputs("a", stdout);
    /* The results are kept and printed only after the last mark, so that printing does not mix
       with the writes under test. */
    int empty = puts("");
    fputs("b", stderr);
    mark();
    /* A null stream asks for every output stream to be flushed, here the "a" and the empty line
       waiting in stdout. */
    int flushed = fflush(0);
    mark();
    sayValue("puts empty", empty);
    sayValue("fflush(NULL)", flushed);
  } else if (sameText(what, "short")) {
    /* The second write of a full buffer's text fails: none of the next bytes
       are taken. */
    uint32_t h;
    vtxOpen("out.txt", VTX_OPEN_WRITE | VTX_OPEN_CREATE | VTX_OPEN_TRUNCATE, &h);
    restart(stdout, h);
    setvbuf(stdout, 0, _IOFBF, 9000);
    memset(big, 'x', 9000);
    /* The first call brings exactly as many bytes as the buffer holds, so the second finds no room
       until they are written out. */
    size_t first = fwrite(big, 1, 9000, stdout);
    size_t second = fwrite(big, 1, 100, stdout);
    /* Both codes are saved before any printing, which could change them. */
    int error = errno, code = _doserrno;
    sayValue("first fwrite", (long)first);
    sayValue("second fwrite", (long)second);
    sayValue("errno", error);
    sayValue("_doserrno", code);
    sayValue("ferror", ferror(stdout));
  } else if (sameText(what, "sizes")) {
    uint32_t pages = vtxQueryCommittedPages();
    /* 5000 bytes need two pages of 4096, and the difference in committed pages shows what the
       request really took. */
    sayValue("setvbuf 5000", setvbuf(stdout, 0, _IOFBF, 5000));
    sayValue("pages", (long)(vtxQueryCommittedPages() - pages));
    /* An address with its low 12 bits zero is the start of a page, which is taken as the sign of
       memory straight from the system. 4080 bytes, tried next, fit within one page. */
    sayValue("system", ((uintptr_t)stdout->bufferBase & 0xFFF) == 0);
    sayValue("size", (long)stdout->bufferSize);
    sayValue("setvbuf 4080", setvbuf(stdout, 0, _IOLBF, 4080));
    sayValue("system", ((uintptr_t)stdout->bufferBase & 0xFFF) == 0);
    sayValue("mode", (long)stdout->bufferMode);
    /* The text has a newline in the middle, and the line printed next shows by its place in the
       output how much of the text had gone out by then. */
    fwrite("line\nrest", 1, 9, stdout);
    say("after\n");
    fputc('\n', stdout);
  } else if (sameText(what, "setbuf")) {
    setbuf(stdout, callerBuffer);
    sayValue("caller's", stdout->bufferBase == (uint8_t*)callerBuffer);
    sayValue("size", (long)stdout->bufferSize);
    sayValue("mode", (long)stdout->bufferMode);
    sayValue("flags", (long)stdout->flags);
    fputs("kept\n", stdout);
    /* Looks into the array itself: the text must lie there as it was given, without translation. */
    sayValue("in the caller's buffer", memcmp(callerBuffer, "kept\n", 5) == 0);
    setbuf(stderr, 0);
    mark();
    fputs("at once", stderr);
    mark();
  }
}

/* ---- getc, getchar, putc and putchar on the buffer's edges ---- */

/* "label: result errno E writes W": the result of the expression, errno after
   it, and how many writes of the system it made. */
#define SAY_CALL(label, expression)                                       \
  do {                                                                    \
    uint32_t writes_ = vtxHookCount("vtxWrite");                          \
    int result_;                                                          \
    errno = 0;                                                            \
    result_ = (expression);                                               \
    sayCall(label, result_, errno, vtxHookCount("vtxWrite") - writes_); \
  } while (0)

/* The values arrive as arguments, so errno and the write count are taken before the first say here
   can affect them. */
static void sayCall(const char* label, int result, int error, uint32_t writes) {
  say(label), say(": "), sayNumber(result), say(" errno "), sayNumber(error);
  say(" writes "), sayNumber((long)writes), say("\n");
}

static void sayStream(FCB* f) {
  say("  buffered "), sayNumber((long)f->count), say(" lastOp "), sayNumber(f->lastOp);
  say(" error "), sayNumber(ferror(f)), say("\n");
}

static FCB* openWith(const char* name, const char* bytes, unsigned long n, const char* mode) {
  /* With null bytes no file is made first, and fopen has to create it, as mode "w+b" does. */
  if (bytes != 0) makeFile(name, bytes, n);
  return fopen(name, mode);
}

static void sayFile(const char* name) {
  char got[16];
  unsigned long n = fileBytes(name, got, sizeof got);
  say("  file");
  /* The cast keeps a byte such as 0xFF from being sign-extended before it is printed. At most 16
     bytes of the file are shown. */
  for (unsigned long i = 0; i < n; ++i) say(" "), sayHex((unsigned char)got[i]);
  say("\n");
}

static void readEdges(void) {
  char line[4];
  FCB* f = openWith("in.bin", "abc", 3, "rb");
  SAY_CALL("getc", getc(f));
  SAY_CALL("ungetc x", ungetc('x', f));
  SAY_CALL("ungetc y", ungetc('y', f));
  /* If both pushed characters are held, the five calls give y, x, then b and c from the file, then
     EOF: 121, 120, 98, 99, -1. */
  for (int i = 0; i < 5; ++i) SAY_CALL("getc", getc(f));
  sayValue("  feof", feof(f));
  fclose(f);
  f = openWith("in.txt", "a\r\nb", 4, "r");
  SAY_CALL("text getc", getc(f));
  SAY_CALL("text getc", getc(f));
  /* Two characters have been read, but they cover three bytes of the file, so the position tells
     which of the two is counted. */
  sayValue("  ftell", ftell(f));
  SAY_CALL("text getc", getc(f));
  fclose(f);
  f = openWith("in.bin", "abc", 3, "rb");
  SAY_CALL("getc", getc(f));
  SAY_CALL("fgets of 0 bytes", fgets(line, 0, f) != 0);
  SAY_CALL("getc with the error bit", getc(f));
  fclose(f);
  f = openWith("rw.bin", 0, 0, "w+b");
  SAY_CALL("putc a", putc('a', f));
  /* Standard C wants a flush or a positioning call between a write and a read; leaving it out on
     purpose shows how the stream answers. */
  SAY_CALL("getc after a write", getc(f));
  sayStream(f);
  fclose(f);
  SAY_CALL("getc of null", getc(0));
}

/* putc on a stream of each kind: each character's call as SAY_CALL says it, the
   stream, and the file. A row's handle is closed before its character number
   closeBefore (0: never), so that the buffer's next write-out fails. */
typedef struct PutcRow {
  const char* kind;
  const char* mode;
  /* 0 leaves the buffering as fopen set it; size matters only with another mode. */
  int bufferMode;
  unsigned size;
  unsigned closeBefore;
  /* The number of characters used, needed because the unused places of the array are zeros, which
     putc could write as well. */
  unsigned n;
  int characters[6];
} PutcRow;

static void writeEdges(void) {
  /* Values outside a byte test the conversion to unsigned char: -1 is written as 0xFF and returns
     255, not EOF; 0x162 is written as b, and 0x10A as a newline. The size of 4 makes the fifth
     character find a full buffer. */
  static const PutcRow rows[] = {
      {"fresh", "wb", 0, 0, 0, 3, {'a', -1, 0x162}},
      {"line", "w", _IOLBF, 64, 0, 4, {'a', '\n', 'b', 0x10A}},
      {"full", "wb", _IOFBF, 4, 0, 5, {'a', 'b', 'c', 'd', 'e'}},
      {"failing", "wb", _IOFBF, 4, 4, 6, {'a', 'b', 'c', 'd', 'e', 'f'}},
      {"unbuffered", "wb", _IONBF, 0, 0, 2, {'a', 'b'}},
  };
  for (unsigned r = 0; r < sizeof rows / sizeof rows[0]; ++r) {
    const PutcRow* row = &rows[r];
    FCB* f = fopen("out.bin", row->mode);
    if (row->bufferMode != 0) setvbuf(f, 0, row->bufferMode, row->size);
    for (unsigned i = 0; i < row->n; ++i) {
      /* The handle is closed behind the stream's back, which still believes it is open. With
         closeBefore 4 the four characters already buffered are the ones that cannot be written. */
      if (row->closeBefore != 0 && i == row->closeBefore) vtxClose(f->handle);
      say(row->kind), say(" putc 0x"), sayHex((unsigned long)row->characters[i]);
      SAY_CALL("", putc(row->characters[i], f));
    }
    /* Asked before fclose, which would write out the buffered characters; the file is shown after
       it, when they have arrived. */
    sayStream(f);
    fclose(f);
    sayFile("out.bin");
  }
  SAY_CALL("putc of null", putc('a', 0));
}

/* getchar and putchar take the streams that stdin and stdout name at the call. */
static void standardEdges(void) {
  FCB *savedIn = stdin, *savedOut = stdout;
  int got[4], errors[4];
  stdin = openWith("in.bin", "pq", 2, "rb");
  stdout = fopen("out.bin", "wb");
  /* Two bytes and three calls give p (112), q (113) and EOF (-1). Results and errno are stored, to
     be printed only after the real streams are back. */
  for (int i = 0; i < 3; ++i) errno = 0, got[i] = getchar(), errors[i] = errno;
  errno = 0;
  got[3] = putchar(got[0]);
  errors[3] = errno;
  /* Together with the putchar before it this copies both bytes, so the file should show 70 71. */
  putchar(got[1]);
  fclose(stdin);
  fclose(stdout);
  stdin = savedIn;
  stdout = savedOut;
  /* The 0 for writes is only a filler for sayCall; no writes are counted here. */
  for (int i = 0; i < 4; ++i) sayCall(i < 3 ? "getchar" : "putchar", got[i], errors[i], 0);
  sayFile("out.bin");
}

int main(int argc, char** argv) {
  const char* test = argc > 1 ? argv[1] : "";
  if (sameText(test, "modes")) modes(argc, argv);
#if CRT_MULTITHREAD
  else if (sameText(test, "names")) names(argc, argv, 1);
  else if (sameText(test, "bare")) names(argc, argv, 0);
  else if (sameText(test, "fcb")) controlBlock(argv[2], argv[3]);
#endif
  else if (sameText(test, "bytes")) bytes();
  else if (sameText(test, "states")) states();
  else if (sameText(test, "getc")) getcAll();
  else if (sameText(test, "lines")) lines(numberOf(argv[2]));
  else if (sameText(test, "flush")) flushInput();
  else if (sameText(test, "gets")) {
    char line[64];
    while (gets(line) != 0) sayBytes(line, strlen(line)), say("\n");
  }
  else if (sameText(test, "buffering")) buffering(argv[2]);
  else if (sameText(test, "characters")) readEdges(), writeEdges(), standardEdges();
  else if (sameText(test, "kind")) {
    /* Mode and flags are printed before the first read, so they show stdin as the start of the
       program left it. */
    sayValue("stdin mode", (long)stdin->bufferMode);
    sayValue("device or pipe", (stdin->flags & FCB_DEVICE_OR_PIPE) != 0);
    char line[16];
    fgets(line, sizeof line, stdin);
    sayBytes(line, strlen(line)), say("\n");
  }
  else if (sameText(test, "exit") || sameText(test, "abort")) {
    /* Full buffering holds back the text on stderr too, so what appears afterwards tells which
       streams the chosen ending, exit or abort, wrote out. */
    setvbuf(stderr, 0, _IOFBF, 0);
    fputs("out\n", stdout);
    fputs("err\n", stderr);
    if (sameText(test, "abort")) abort();
    exit(0);
  }
  return 0;
}
