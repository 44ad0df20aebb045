/* The key bytes of the console, shared by the standard library's _getche and
   the migration library's getch: an extended key (character 0 or 0xE0 with
   the extended status) gives its character first and its scan code at the
   next call, kept in the GlobalBlock's consoleState meanwhile. */
#ifndef CONSOLE_KEYS_H
#define CONSOLE_KEYS_H
#include "crt_records.h"
#include "vtx386.h"

enum { CONSOLE_KEYBOARD = 0, CONSOLE_VIDEO = 0 };

/* The next key byte into *character: the pending scan code, or the key that
   the keyboard service gives, waiting for one. VTX_RC_OK, or the service's
   code with nothing taken. */
static inline VtxRc _CrtConsoleKey(uint32_t* state, uint8_t* character) {
  if (state[CONSOLE_PENDING_COUNT] != 0) {
    --state[CONSOLE_PENDING_COUNT];
    *character = (uint8_t)state[CONSOLE_PENDING_SCAN];
    return VTX_RC_OK;
  }
  VtxKey key;
  VtxRc rc = vtxKeyRead(&key, CONSOLE_KEYBOARD);
  if (rc != VTX_RC_OK) return rc;
  if ((key.status & VTX_KEY_EXTENDED) && (key.character == 0 || key.character == 0xE0)) {
    ++state[CONSOLE_PENDING_COUNT];
    state[CONSOLE_PENDING_SCAN] = key.scanCode;
  }
  *character = key.character;
  return VTX_RC_OK;
}

#endif
