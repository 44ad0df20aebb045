/* The process frame: process [exit N|return N|abort|assert|internal|atexit|init|
   environment|path|replace|locale|system COMMAND|modules|words]. */
/* The assertion is tested in every build type. */
#undef NDEBUG
#include <assert.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include "runtime_internals.h"
#include "test_output.h"

/* 32 exit functions, each saying its number. */
#define EXIT_FUNCTION(n) \
  static void exitFunction##n(void) { sayValue("exit function", n); }
#define EXIT_FUNCTIONS(X) \
  X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) X(16) X(17) X(18) \
  X(19) X(20) X(21) X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(29) X(30) X(31)
EXIT_FUNCTIONS(EXIT_FUNCTION)
#define EXIT_FUNCTION_ENTRY(n) exitFunction##n,
static void (*const exitFunctions[32])(void) = {EXIT_FUNCTIONS(EXIT_FUNCTION_ENTRY)};

/* The 33rd registration fails; exit runs the 32 last registered first. */
static void manyExitFunctions(void) {
  for (int i = 0; i < 32; ++i)
    if (atexit(exitFunctions[i]) != 0) sayValue("refused", i);
  sayValue("33rd atexit", atexit(exitFunctions[0]));
  exit(4);
}

/* A second initialisation changes nothing. */
static void secondInit(void) {
  char** vector = _PGLOBAL_PTR->envVector;
  unsigned long count = _PGLOBAL_PTR->envCount;
  sayValue("second _CRT_init", _CRT_init());
  sayValue("vector kept", _PGLOBAL_PTR->envVector == vector && _PGLOBAL_PTR->envCount == count);
  sayValue("initialised", (_PGLOBAL_PTR->libraryFlags & LIBRARY_INITIALISED) != 0);
  sayValue("vector is _environ", _environ == vector);
  sayValue("processInfo", _PGLOBAL_PTR->processInfo != 0);
}

/* The heap block that holds the environment vector: its size in pointers. */
static long vectorSlots(void) { return (long)((const HeapHeader*)_PGLOBAL_PTR->envVector - 1)->linkOrSize / 4; }

static void environment(void) {
  static char entries[20][8];
  unsigned long size = _PGLOBAL_PTR->envSize;
  sayValue("count", (long)_PGLOBAL_PTR->envCount);
  sayValue("slots", vectorSlots());
  /* Up to 16 entries, then the 17th. */
  int added = 0;
  while (_PGLOBAL_PTR->envCount < 16) {
    entries[added][0] = 'E';
    entries[added][1] = (char)('a' + added);
    entries[added][2] = '=';
    entries[added][3] = '1';
    _putenv(entries[added++]);
  }
  sayValue("count", (long)_PGLOBAL_PTR->envCount);
  sayValue("slots", vectorSlots());
  _putenv("SEVENTEENTH=1");
  sayValue("count", (long)_PGLOBAL_PTR->envCount);
  sayValue("slots", vectorSlots());
  sayValue("vector is _environ", _environ == _PGLOBAL_PTR->envVector);
  sayText("SEVENTEENTH", getenv("SEVENTEENTH"));
  sayValue("size grew by", (long)(_PGLOBAL_PTR->envSize - size));
}

/* PATH matches neither PATHEXT nor path; A=1 then A leaves no value and no new
   entry. */
static void path(void) {
  sayText("PATH", getenv("PATH"));
  sayText("PATHEXT", getenv("PATHEXT"));
  sayText("null name", getenv(0));
  sayValue("null entry", _putenv(0));
  sayValue("put A=1", _putenv("A=1"));
  unsigned long count = _PGLOBAL_PTR->envCount;
  sayText("A", getenv("A"));
  sayValue("put A", _putenv("A"));
  sayText("A", getenv("A"));
  sayValue("count kept", _PGLOBAL_PTR->envCount == count);
}

/* getenv after _putenv replaced an entry: the new value, and the size follows. */
static void replace(void) {
  unsigned long size = _PGLOBAL_PTR->envSize;
  sayText("TEST_VALUE", getenv("TEST_VALUE"));
  static char entry[] = "TEST_VALUE=a longer value";
  sayValue("put", _putenv(entry));
  sayText("TEST_VALUE", getenv("TEST_VALUE"));
  sayValue("size grew by", (long)(_PGLOBAL_PTR->envSize - size));
  entry[11] = 'A';
  sayText("the caller's string", getenv("TEST_VALUE"));
}

static void locale(void) {
  const char* name = _PGLOBAL_PTR->localeState.defaultLocaleName;
  sayText("default locale", name);
  for (int i = 0; i < 6; ++i) sayValue("byte", name[i]);
}

static void command(const char* text) {
  errno = 0;
  _doserrno = 0;
  int result = system(text);
  sayValue("system", result);
  sayValue("errno", errno);
  if (errno == 60) sayValue("_doserrno", _doserrno);
}

static void modules(void) {
  unsigned long handle = 0;
  sayValue("load missing", _loadmod("NOSUCHLIB", &handle));
  sayValue("errno", errno);
  sayValue("load", _loadmod("MQZ7TST", &handle));
  sayValue("free", _freemod(handle));
  sayValue("free again", _freemod(handle));
  sayValue("errno", errno);
  sayValue("_doserrno", _doserrno);
}

#if !CRT_MULTITHREAD
extern unsigned int _version;
int _getcx(FILE* stream);

/* The single-thread library's own exports: its data words as the program starts
   and as the library's calls set errno and _doserrno in them, and _getcx. */
static void dataWords(void) {
  unsigned long handle = 0;
  sayValue("errno", errno);
  sayValue("_doserrno", _doserrno);
  say("_version 0x"), sayHex(_version), say("\n");
  sayValue("fgetc of null", fgetc(0));
  sayValue("errno", errno);
  sayValue("free a module twice", _loadmod("MQZ7TST", &handle) + _freemod(handle) + _freemod(handle));
  sayValue("errno", errno);
  sayValue("_doserrno", _doserrno);
  sayValue("_getcx", _getcx(stdin));
  sayValue("_getcx at the end", _getcx(stdin));
  sayValue("errno", errno);
}
#endif

int main(int argc, char** argv) {
  const char* test = argc > 1 ? argv[1] : "";
  if (sameText(test, "exit")) {
    atexit(exitFunctions[1]);
    atexit(exitFunctions[2]);
    exit(numberOf(argv[2]));
  }
  if (sameText(test, "return")) return numberOf(argv[2]);
  if (sameText(test, "abort")) {
    signal(SIGABRT, SIG_IGN);
    abort();
  }
  if (sameText(test, "assert")) {
#line 7 "assertion.c"
    assert(argc == 99);
  }
  if (sameText(test, "internal")) {
    atexit(exitFunctions[1]);
    _internal_err("main", 12);
  }
  if (sameText(test, "atexit")) manyExitFunctions();
  if (sameText(test, "init")) secondInit();
  if (sameText(test, "environment")) environment();
  if (sameText(test, "path")) path();
  if (sameText(test, "replace")) replace();
  if (sameText(test, "locale")) locale();
  if (sameText(test, "system")) command(argc > 2 ? argv[2] : 0);
  if (sameText(test, "modules")) modules();
#if !CRT_MULTITHREAD
  if (sameText(test, "words")) dataWords();
#endif
  return 0;
}
