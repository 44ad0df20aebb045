/* The run-time messages: every text is a message of MQZ7.MSG, fetched through
   the system's message retrieval; the value of errno is the number of the
   message that describes it. */
#include <stdio.h>

#include "crt_internal.h"
#include "mqz7_messages.h"
#include "vtx386.h"

static const char messageFile[] = "MQZ7.MSG";

enum {
  PREFIX_LIMIT = 94,
  MESSAGE_AREA = 140,
  /* prefix, ": ", the message area, its terminator and the line feed that the
     migration library's _strerror appends */
  MESSAGE_BUFFER = PREFIX_LIMIT + 2 + MESSAGE_AREA + 2,
  PRINT_AREA = 240,
};

uint32_t _GetMessage(const char* const* inserts, uint32_t insertCount, char* buffer, uint32_t bufferSize,
                     uint32_t messageNumber, const char* fileName, uint32_t* length) {
  return vtxGetMessage(inserts, insertCount, buffer, bufferSize, messageNumber, fileName, length);
}

static void writeHandle2(const char* text, uint32_t length) {
  uint32_t written;
  vtxWrite(2, text, length, &written);
}

/* The line that the message machinery writes when its own fetch goes wrong. */
static void reportFetchFailure(const char* which) {
  static const char text[] = "Internal library error in function: _GetErrMsg";
  char line[sizeof text + 5];
  uint32_t at = 0;
  for (uint32_t i = 0; text[i] != 0; ++i) line[at++] = text[i];
  for (uint32_t i = 0; which[i] != 0; ++i) line[at++] = which[i];
  line[at++] = '\r';
  line[at++] = '\n';
  writeHandle2(line, at);
}

static uint32_t putText(char* area, const char* text) {
  uint32_t n = _CrtLength(text);
  for (uint32_t i = 0; i <= n; ++i) area[i] = text[i];
  return n;
}

uint32_t _BuildErrMsg(uint32_t messageNumber, char* buffer, const char* prefix, const char* const* inserts,
                      uint32_t insertCount) {
  uint32_t at = 0;
  if (prefix != 0 && prefix[0] != 0) {
    while (at < PREFIX_LIMIT && prefix[at] != 0) {
      buffer[at] = prefix[at];
      ++at;
    }
    buffer[at++] = ':';
    buffer[at++] = ' ';
  }
  char* area = buffer + at;
  uint32_t length = 0;
  uint32_t rc = _GetMessage(inserts, insertCount, area, MESSAGE_AREA, messageNumber, messageFile, &length);
  switch (rc) {
    case VTX_RC_NO_SUCH_MESSAGE:
      return putText(area, "Message not found in message file.");
    case VTX_RC_FILE_NOT_FOUND:
      return putText(area, "Message file not found.");
    case VTX_RC_MESSAGE_TOO_LONG:
      reportFetchFailure("(1)");
      break;
    case VTX_RC_MESSAGE_FILE_UNREADABLE:
      reportFetchFailure("(2)");
      break;
    case VTX_RC_MESSAGE_FILE_INVALID:
      reportFetchFailure("(3)");
      break;
    default:
      break;
  }
  area[length] = 0;
  return length;
}

void _PrintErrMsg(uint32_t messageNumber, const char* const* inserts, uint32_t insertCount) {
  char area[PRINT_AREA];
  uint32_t length = _BuildErrMsg(messageNumber, area, 0, inserts, insertCount);
  area[length] = '\r';
  area[length + 1] = '\n';
  writeHandle2(area, length + 2);
}

void _internal_err(const char* functionName, int line) {
  char number[12];
  _CrtFormatDecimal(line, number);
  const char* inserts[2] = {functionName, number};
  _PrintErrMsg(RTL0099, inserts, 2);
#if !CRT_SUBSYSTEM
  __sync_fetch_and_or(&_CrtGlobal.libraryFlags, LIBRARY_TERMINATING);
#endif
  _terminate(99);
}

/* A longjmp whose unwinding the system refused. */
void _CrtUnwindFailed(void) {
  _PrintErrMsg(RTL0122, 0, 0);
  _terminate(99);
}

/* The library without a run-time environment has no errno to describe and
   no streams. */
#if !CRT_SUBSYSTEM
char* _GetErrMsg(const int* errorNumber, const char* prefix) {
  CrtLocalData* data = _CrtGetLocalData();
  char** slot = errorNumber != 0 ? &data->explicitMessageBuffer : &data->errnoMessageBuffer;
  if (*slot == 0) *slot = malloc(MESSAGE_BUFFER);
  if (*slot == 0) return 0;
  int e = errorNumber != 0 ? *errorNumber : *_errno();
  char number[12];
  const char* inserts[1] = {number};
  uint32_t count = 0;
  if (e == ERR0060) {
    _CrtFormatDecimal(*__doserrno(), number);
    count = 1;
  }
  _BuildErrMsg((uint32_t)e, *slot, prefix, inserts, count);
  return *slot;
}

/* The text and a new line to standard error's stream; a null text (no buffer
   for it) ends the formatting before anything is written. */
void perror(const char* prefix) {
  char* text = _GetErrMsg(0, prefix);
  __dofmto(1, stderr, "%s\n", &text, 0);
}
#endif
