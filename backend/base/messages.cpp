#include "base/messages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

const char* const moduleNameTable[moduleCount] = {"KJT"};
MessageContext messageContext;
int16_t highestSeverity = 0;

namespace {
char sourceNameCopy[261];
const char* pushedInserts[7];
}  // namespace

void setMessageSourceName(const char* name) {
  std::snprintf(sourceNameCopy, sizeof sourceNameCopy, "%.260s", name ? name : "");
}

void pushMessageInsert(const char* text) {
  if (messageContext.insertCount < 6) pushedInserts[++messageContext.insertCount] = text;
}

// A first stand-in: prints the identifier; the full reporter replaces it.
void reportMessage(int, const msg::MessageId& message, int16_t severity, int32_t, uint16_t) {
  std::printf("%s\n", message.idText());
  messageContext.insertCount = -1;
  if (severity >= 16) std::exit(16);
  if (severity > highestSeverity) highestSeverity = severity;
}

void installExceptionHandler() {}
void removeExceptionHandler() {}

void resetMessages() {
  messageContext = MessageContext{};
  highestSeverity = 0;
  sourceNameCopy[0] = 0;
}
