/* Console input and output: keys without echo, with echo and pushed back,
   whether a key waits, a line, a character and a text to the screen, and
   formatted output and input on the console (the engines' console kinds, for
   cprintf and cscanf of console_entries.S). Every function runs under the
   GlobalBlock's consoleSem, which serialises them with one another and with
   the standard library's console primitives beneath them (those take no lock):
   a thread that waits for a key or a line holds it meanwhile. */
#include <string.h>

#include "console_keys.h"
#include "migration.h"

int _cputs(const char* text, uint32_t length);
int _getche(void);
int _ungetch(int character);
int __dofmto(uint32_t kind, void* destination, const char* format, const void* arguments, int ieee);
int __goscan(uint32_t kind, void* source, const char* format, const void* arguments, int ieee);

enum {
  KEY_WAITS = 255, /* kbhit's answer when a key byte is there */
  LINE_AREA = 260, /* the line read's work area; a line keeps at most 255 */
  LINE_MAXIMUM = 0,
  LINE_LENGTH = 1,
  LINE_TEXT = 2
};

typedef int32_t ConsoleWork(uint32_t argument);

/* work(argument) under consoleSem: its result, or failure when the semaphore
   cannot be taken (errno 60). A release that fails ends the process as an
   internal error of the function name. */
static int32_t underConsoleSem(ConsoleWork* work, uint32_t argument, int32_t failure, const char* name, int line) {
  CrtSemField* sem = &_PGLOBAL_PTR->consoleSem;
  if (_MigLock(sem) != 0) return failure;
  int32_t result = work(argument);
  _MigUnlock(sem, name, line);
  return result;
}

static int32_t serviceFailed(VtxRc rc, int32_t failure) {
  _SetSystemError(rc);
  return failure;
}

/* The pushed-back character, else the next key byte, without echo. */
static int32_t readKey(uint32_t unused) {
  (void)unused;
  uint32_t* state = _PGLOBAL_PTR->consoleState;
  if (state[CONSOLE_PUSHED_BACK_COUNT] != 0) {
    --state[CONSOLE_PUSHED_BACK_COUNT];
    return (int32_t)state[CONSOLE_PUSHED_BACK];
  }
  uint8_t character;
  VtxRc rc = _CrtConsoleKey(state, &character);
  return rc == VTX_RC_OK ? character : serviceFailed(rc, -1);
}

static int32_t readEchoedKey(uint32_t unused) {
  (void)unused;
  return _getche();
}

/* A pushed-back character or a pending scan code waits; otherwise a peek tells
   whether a complete key does. */
static int32_t keyWaits(uint32_t unused) {
  (void)unused;
  const uint32_t* state = _PGLOBAL_PTR->consoleState;
  if (state[CONSOLE_PUSHED_BACK_COUNT] != 0 || state[CONSOLE_PENDING_COUNT] != 0) return KEY_WAITS;
  VtxKey key;
  VtxRc rc = vtxKeyPeek(&key, CONSOLE_KEYBOARD);
  if (rc != VTX_RC_OK) return serviceFailed(rc, 0);
  return key.status & VTX_KEY_WAITING ? KEY_WAITS : 0;
}

static int32_t pushBack(uint32_t character) { return _ungetch((int)character); }

/* buffer[0] the most characters to keep; buffer[1] becomes the number kept,
   which follow from buffer + 2 with a NUL. */
static int32_t readLine(uint32_t argument) {
  char* buffer = (char*)argument;
  uint32_t maximum = (uint8_t)buffer[LINE_MAXIMUM], length = 0;
  char area[LINE_AREA];
  if (maximum != 0) {
    VtxRc rc = vtxLineRead(area, maximum, &length, CONSOLE_KEYBOARD);
    if (rc != VTX_RC_OK) return serviceFailed(rc, 0);
  }
  buffer[LINE_LENGTH] = (char)length;
  memcpy(buffer + LINE_TEXT, area, length);
  buffer[LINE_TEXT + length] = 0;
  return (int32_t)(buffer + LINE_TEXT);
}

static int32_t writeCharacter(uint32_t character) {
  char byte = (char)character;
  VtxRc rc = vtxConsoleWrite(&byte, 1, CONSOLE_VIDEO);
  return rc == VTX_RC_OK ? (int32_t)character : serviceFailed(rc, -1);
}

static int32_t writeText(uint32_t text) { return _cputs((const char*)text, strlen((const char*)text)); }

int getch(void) { return underConsoleSem(readKey, 0, -1, "getch", __LINE__); }

int getche(void) { return underConsoleSem(readEchoedKey, 0, -1, "getche", __LINE__); }

int kbhit(void) { return underConsoleSem(keyWaits, 0, 0, "kbhit", __LINE__); }

int ungetch(int character) {
  if (character == -1) return -1;
  return underConsoleSem(pushBack, (uint32_t)character, -1, "ungetch", __LINE__);
}

char* cgets(char* buffer) { return (char*)underConsoleSem(readLine, (uint32_t)buffer, 0, "cgets", __LINE__); }

int putch(int character) { return underConsoleSem(writeCharacter, (uint32_t)character, -1, "putch", __LINE__); }

int cputs(const char* text) { return underConsoleSem(writeText, (uint32_t)text, -1, "cputs", __LINE__); }

/* ---- The engines on the console --------------------------------------------- */
typedef int Engine(uint32_t kind, void* place, const char* format, const void* arguments, int ieee);
typedef struct {
  Engine* engine;
  uint32_t kind;
  void* place;
  const char* format;
  const void* arguments;
  int ieee;
} EngineCall;

static int32_t runEngine(uint32_t argument) {
  const EngineCall* c = (const EngineCall*)argument;
  return c->engine(c->kind, c->place, c->format, c->arguments, c->ieee);
}

/* The engines as the entries call them, under consoleSem. */
int _MigConsolePrint(uint32_t kind, void* place, const char* format, const void* arguments, int ieee) {
  EngineCall call = {__dofmto, kind, place, format, arguments, ieee};
  return underConsoleSem(runEngine, (uint32_t)&call, -1, "cprintf", __LINE__);
}

int _MigConsoleScan(uint32_t kind, void* place, const char* format, const void* arguments, int ieee) {
  EngineCall call = {__goscan, kind, place, format, arguments, ieee};
  return underConsoleSem(runEngine, (uint32_t)&call, -1, "cscanf", __LINE__);
}
