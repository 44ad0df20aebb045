/*
 * Tracks how far the input has been written to the preprocessed text. Readers advance the echo
 * point through the functions here, which write the stretch passed over; a second pointer marks
 * where held-back text begins.
 */
#include "preprocessor/input_echo.h"

#include <cstdint>

#include "preprocessor/macro_text.h"
#include "preprocessor/preprocessed_output.h"

namespace {

struct InputEchoState {
  bool on = false;
  char* point = nullptr;
  char* heldBackPoint = nullptr;
};
InputEchoState echo;

}  // namespace

bool echoOn() { return echo.on; }
char* echoPoint() { return echo.point; }
char* heldBackPoint() { return echo.heldBackPoint; }

void startInputEcho(bool on, char* at) {
  echo.on = on;
  echo.point = on ? at : nullptr;
  echo.heldBackPoint = nullptr;
}

// Keeps the echo point, unlike startInputEcho with on false, which clears it.
void suspendEcho() { echo.on = false; }

void resumeEchoAt(char* at) {
  echo.on = true;
  echo.point = at;
}

void moveEchoPointTo(char* at) {
  if (echo.on) echo.point = at;
}

void echoInputUpTo(char* end) {
  char* from = echo.point;
  if (!echo.on || !from || !end) return;
  if (end > from) {
    keepApartFromOutput(from);
    emitPreprocessedLine(from, uint32_t(end - from));
  }
  // Also reached when end lies before the point: nothing is written, but the point moves back,
  // which echoInputOnTo avoids.
  echo.point = end;
}

void echoInputOnTo(char* end) {
  if (!echo.point || end >= echo.point) echoInputUpTo(end);
}

void holdBackEchoFrom(char* at) { echo.heldBackPoint = at; }

void releaseHeldBackEcho() {
  char* held = echo.heldBackPoint;
  // A held-back point at or before the echo point has nothing left to write.
  if (held && echo.point && held > echo.point) echoInputUpTo(held);
  echo.heldBackPoint = nullptr;
}

void dropHeldBackEcho() { echo.heldBackPoint = nullptr; }

void registerEchoPointers() {
  registerMacroTextPointer(&echo.point);
  registerMacroTextPointer(&echo.heldBackPoint);
}

void resetInputEcho() { echo = InputEchoState{}; }
