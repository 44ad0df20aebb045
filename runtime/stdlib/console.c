/* The console primitives over the system's console services: _cputs writes to
   the screen, _getche reads a key and echoes it, _ungetch pushes one character
   back. The input state is the GlobalBlock's consoleState; these functions take
   no lock (the callers that share the console take consoleSem). */
#include "console_keys.h"
#include "crt_internal.h"

static int consoleFailed(VtxRc rc) {
  _CrtSetSystemError(rc);
  return -1;
}

/* A 16:16 address reaches one 64 KB tile, so the text goes out in parts that
   each stay inside one tile. */
int _cputs(const char* text, uint32_t length) {
  uint32_t at = (uint32_t)text;
  VtxRc rc = VTX_RC_OK;
  while (rc == VTX_RC_OK && length != 0 && (at >> 16) != ((at + length) >> 16)) {
    uint32_t part = 0x10000 - (at & 0xFFFF);
    rc = vtxConsoleWrite((const char*)at, part, CONSOLE_VIDEO);
    at += part;
    length -= part;
  }
  if (rc == VTX_RC_OK && length != 0) rc = vtxConsoleWrite((const char*)at, length, CONSOLE_VIDEO);
  return rc == VTX_RC_OK ? 0 : consoleFailed(rc);
}

/* A pushed-back character comes back without echo; an extended key gives its
   0 or 0xE0 and then its scan code, each echoed. */
int _getche(void) {
  uint32_t* state = _CrtGlobal.consoleState;
  if (state[CONSOLE_PUSHED_BACK_COUNT] != 0) {
    --state[CONSOLE_PUSHED_BACK_COUNT];
    return (int)state[CONSOLE_PUSHED_BACK];
  }
  uint8_t character;
  VtxRc rc = _CrtConsoleKey(state, &character);
  if (rc != VTX_RC_OK) return consoleFailed(rc);
  rc = vtxConsoleWrite((const char*)&character, 1, CONSOLE_VIDEO);
  return rc == VTX_RC_OK ? character : consoleFailed(rc);
}

int _ungetch(int character) {
  uint32_t* state = _CrtGlobal.consoleState;
  if (state[CONSOLE_PUSHED_BACK_COUNT] != 0) return -1;
  state[CONSOLE_PUSHED_BACK_COUNT] = 1;
  state[CONSOLE_PUSHED_BACK] = (uint32_t)character;
  return character;
}
