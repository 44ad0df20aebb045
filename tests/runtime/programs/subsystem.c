/* The subsystem library MQZ7NBS, loaded into a process of the standard and
   the migration library and called by address:
   subsystem format | failing | marked | scan | convert | exit | table NAME |
   files NAME | damage. */
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>

#include "test_output.h"
#include "vtx386.h"

/* One argument slot of a call by address. Pointers and integers are cast to it, so the code relies
   on both fitting an unsigned long; a double takes two slots. */
typedef unsigned long Word;
unsigned long _NbsCall(void* function, int count, const Word* words);
double _NbsCallDouble(void* function, int count, const Word* words);
long double _NbsCallLongDouble(void* function, int count, const Word* words);
int _NbsMarkedPrintf(void* function, const char* format, double value, int number);

/* The library is loaded on the first call and its handle kept in the static, so later calls only
   look up the name. A failed load or an unknown name ends the program with status 9, which is why
   no caller tests the result. */
static void* entry(const char* name) {
  static uint32_t library;
  void* address = 0;
  if (library == 0 && vtxLoadModule("MQZ7NBS", &library) != 0) library = 0;
  if (library == 0 || vtxQueryProcAddr(library, name, &address) != 0) {
    say("missing ");
    say(name);
    say("\n");
    exit(9);
  }
  return address;
}

static long call1(const char* name, Word a) {
  Word words[1];
  words[0] = a;
  return (long)_NbsCall(entry(name), 1, words);
}

/* Functions of two parameters, such as setmode and access, are called through this too, with 0 as
   a filler in the third word. */
static long call3(const char* name, Word a, Word b, Word c) {
  Word words[3];
  words[0] = a, words[1] = b, words[2] = c;
  return (long)_NbsCall(entry(name), 3, words);
}

static Word word(const void* pointer) { return (Word)pointer; }

/* The words of a double, for a variadic slot. */
static void putDouble(Word* at, double value) { memcpy(at, &value, sizeof value); }

static void format(void) {
  char buffer[64];
  Word words[7], arguments[2];
  sayValue("printf", call1("printf", word("two\nlines\n")));
  /* words[0] keeps the buffer's address for all the later calls that pass this array; only the
     slots after it are refilled. */
  words[0] = word(buffer), words[1] = word("[%ls %d %lc %d]"), words[2] = word(L"w"), words[3] = 5, words[4] = 6;
  sayValue("sprintf ls lc", (long)_NbsCall(entry("sprintf"), 5, words));
  sayText("text", buffer);
  words[1] = word("ab%ls"), words[2] = 0;
  sayValue("sprintf ls null", (long)_NbsCall(entry("sprintf"), 3, words));
  sayText("text", buffer);
  words[1] = word("%s|%5.2f|%F"), words[2] = word("x");
  /* Each double fills two slots: 2.5 takes words 3 and 4, and 1.0 takes words 5 and 6. With the
     buffer, the format and "x" that makes the count of 7. */
  putDouble(words + 3, 2.5);
  putDouble(words + 5, 1.0);
  sayValue("sprintf F", (long)_NbsCall(entry("sprintf"), 7, words));
  sayText("text", buffer);
  sayValue("sprintfieee F", (long)_NbsCall(entry("_sprintfieee"), 7, words));
  sayText("text", buffer);
  /* This array stands in for a va_list: its address is passed, and the callee reads 42 and then
     the pointer to "y" from consecutive words. */
  arguments[0] = 42, arguments[1] = word("y");
  sayValue("vsprintf", call3("vsprintf", word(buffer), word("%d-%s"), word(arguments)));
  sayText("text", buffer);
  sayValue("null format", call3("vsprintf", word(buffer), 0, word(arguments)));
  sayValue("null buffer", call3("vsprintf", 0, word("x"), word(arguments)));
  sayValue("vprintf", call3("vprintf", word("%d\n"), word(arguments), 0));
}

/* 500 characters through printf: the buffer of 496 written out when it fills,
   the rest at the end (VTX_FAIL makes one of the writes fail). */
static void failing(void) {
  char text[501];
  long n;
  memset(text, 'x', 500);
  text[500] = 0;
  n = call1("printf", word(text));
  /* The 500 characters end without a newline, so one is written here, outside the printf under
     test, to put the result on its own line. */
  say("\n");
  sayValue("printf", n);
}

static void marked(void) {
  sayValue("marked printf", _NbsMarkedPrintf(entry("printf"), "%.1f %d\n", 2.5, 7));
}

static void scan(void) {
  float f = 0;
  double d = 0;
  int i = 0;
  Word words[4];
  words[0] = word("1,5"), words[1] = word("%f"), words[2] = word(&f);
  sayValue("sscanf 1,5", (long)_NbsCall(entry("sscanf"), 3, words));
  /* Scaling shows the fraction through an integer print: 15 if the comma was read as a decimal
     point, 10 if reading stopped at it. */
  sayValue("float times 10", (long)(f * 10));
  words[0] = word("c5"), words[1] = word("%lc%d"), words[2] = word(&i);
  sayValue("sscanf lc", (long)_NbsCall(entry("sscanf"), 3, words));
  sayValue("int", i);
  words[0] = word(" 12 inf"), words[1] = word("%d %lf"), words[2] = word(&i), words[3] = word(&d);
  sayValue("sscanfieee inf", (long)_NbsCall(entry("_sscanfieee"), 4, words));
  /* An infinity has no long value to print, so it is recognised by comparison; d left at 0 would
     print 0. */
  sayValue("infinite", d > 1e308);
  sayValue("null string", call3("sscanf", 0, word("%d"), word(&i)));
  sayValue("null format", call3("sscanf", word("1"), 0, word(&i)));
}

static void convert(void) {
  char* end = 0;
  const char* digits = "  zz!";
  Word words[1];
  /* A marker value: printing errno after the calls shows whether any of them changed the errno
     that this program sees. */
  errno = 77;
  sayValue("strtol base 37", call3("strtol", word("12"), 0, 37));
  sayValue("errno", errno);
  /* In base 36, zz is 35 * 36 + 35 = 1295. The end offset is 4 when the two spaces are skipped and
     parsing stops at the exclamation mark. */
  sayValue("strtol base 36", call3("strtol", word(digits), word(&end), 36));
  sayValue("end", (long)(end - digits));
  sayValue("strtol clamped", call3("strtol", word("-99999999999"), 0, 10));
  /* Base 0 lets the prefix choose the base, so 0x1F is read as 31. */
  sayValue("strtoul hex", call3("strtoul", word("0x1F"), 0, 0));
  sayValue("atoi", call1("atoi", word(" -42x")));
  sayValue("errno", errno);
  words[0] = word("inf");
  sayValue("atof inf", (long)_NbsCallDouble(entry("atof"), 1, words));
  sayValue("_atofieee inf", _NbsCallDouble(entry("_atofieee"), 1, words) > 1e308);
  sayValue("_atold inf", _NbsCallLongDouble(entry("_atold"), 1, words) > 1e308);
  words[0] = word("1,5");
  sayValue("atof 1,5 times 10", (long)(_NbsCallDouble(entry("atof"), 1, words) * 10));
  words[0] = word("-2.25e1");
  /* The text means -22.5, which times 100 is -2250, so the cast to long loses nothing. */
  sayValue("atof times 100", (long)(_NbsCallDouble(entry("atof"), 1, words) * 100));
}

static void onExit(void) { say("exit function of the standard library\n"); }

/* The handler is registered with this program's own library, but exit is called in the subsystem
   library, so the output shows whether that exit also runs the handler. The last line appears only
   if the call comes back. */
static void end(void) {
  atexit(onExit);
  call1("exit", 3);
  say("exit returned\n");
}

/* A handle opened in text mode through the migration library, written and
   switched through the subsystem library, switched back through the first. */
static void table(const char* name) {
  int handle = open(name, O_CREAT | O_TRUNC | O_WRONLY | O_TEXT, 0x180);
  sayValue("write", call3("write", (Word)handle, word("a\nb\n"), 4));
  /* setmode returns the previous mode, so this comparison shows whether the subsystem library
     knows the mode that open set in the other library. */
  sayValue("setmode binary, was text", call3("setmode", (Word)handle, O_BINARY, 0) == O_TEXT);
  sayValue("write", call3("write", (Word)handle, word("c\n"), 2));
  sayValue("setmode text, was binary", setmode(handle, O_TEXT) == O_BINARY);
  sayValue("isatty", call1("isatty", (Word)handle));
  sayValue("close", call1("close", (Word)handle));
  /* The handle is already closed here, so the call is meant to fail. */
  sayValue("close again", call1("close", (Word)handle));
  sayValue("errno", errno);
}

/* The access tests and the read-only attribute of the subsystem library on a
   file that the migration library makes and then cannot open for writing. */
static void files(const char* name) {
  sayValue("access missing", call3("access", word(name), 0, 0));
  /* The handle is closed at once so that none is left open during the attribute changes below. */
  close(open(name, O_CREAT | O_WRONLY, 0x180));
  sayValue("access 0", call3("access", word(name), 0, 0));
  sayValue("access 6", call3("access", word(name), 6, 0));
  sayValue("access 1", call3("access", word(name), 1, 0));
  /* 0x100 is the read permission alone; 0x180 further down adds the write bit 0x80, and 0x40
     contains neither of them. */
  sayValue("chmod read-only", call3("chmod", word(name), 0x100, 0));
  sayValue("access 2", call3("access", word(name), 2, 0));
  sayValue("open for writing", open(name, O_WRONLY));
  sayValue("chmod 0x40", call3("chmod", word(name), 0x40, 0));
  sayValue("chmod writable", call3("chmod", word(name), 0x180, 0));
  sayValue("access 2", call3("access", word(name), 2, 0));
  /* Cleared so that the errno printed below comes from the chmod of the missing file and not from
     an earlier call. */
  errno = 0;
  sayValue("chmod missing", call3("chmod", word("missing.txt"), 0x180, 0));
  sayValue("errno", errno);
}

static void damage(void) {
  /* Ten bytes are requested and eleven copied, so the final k lands just past the block. This is
     the deliberate damage that _debug_free then meets; the two messages show how far the program
     got. */
  unsigned char* p = (unsigned char*)call3("_debug_malloc", 10, word("damage.c"), 12);
  memcpy(p, "abcdefghijk", 11);
  say("written\n");
  call3("_debug_free", word(p), word("damage.c"), 13);
  say("freed\n");
}

/* An unknown or absent test name runs nothing and returns 0, as do table and files without a file
   name. */
int main(int argc, char** argv) {
  const char* test = argc > 1 ? argv[1] : "";
  if (sameText(test, "format")) format();
  if (sameText(test, "marked")) marked();
  if (sameText(test, "failing")) failing();
  if (sameText(test, "scan")) scan();
  if (sameText(test, "convert")) convert();
  if (sameText(test, "exit")) end();
  if (sameText(test, "table") && argc > 2) table(argv[2]);
  if (sameText(test, "files") && argc > 2) files(argv[2]);
  if (sameText(test, "damage")) damage();
  return 0;
}
