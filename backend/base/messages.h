// The back end's one message reporter and its process exception handler. Every part of
// the back end reports through reportMessage; a severity-16 message ends the process.
#pragma once
#include <cstddef>
#include <cstdint>

#include "mqz71_messages.h"
#include "vtx.h"

// Indexes of moduleNameTable: the module that reports an internal error.
enum BackEndModule : int {
  MOD_NONE = -1,
  MOD_QWADDR = 1, MOD_QWBCD, MOD_QWCALL1, MOD_QWCOMM, MOD_QWDEBUG, MOD_QWEMITA, MOD_QWEMITB,
  MOD_QWEMIT, MOD_QWERROR, MOD_QWEXPRD, MOD_QWEXPR, MOD_QWFLOAT, MOD_QWINLIN1, MOD_QWINLIN2,
  MOD_QWINLIN3, MOD_QWINLIN4, MOD_QWJUMPS, MOD_QWMADD, MOD_QWMAIN, MOD_QWMARITH, MOD_QWMCOM,
  MOD_QWMCONV, MOD_QWMISCD, MOD_QWMLOCAL, MOD_QWMLOG, MOD_QWMMUL, MOD_QWMSHIFT, MOD_QWPEEPPM,
  MOD_QWPEEP, MOD_QWREGS1, MOD_QWREGS2, MOD_QWREGS3, MOD_QWREGSFP, MOD_QWREGSM, MOD_QWSTORE1,
  MOD_QWSTORE2, MOD_QWSWTCH, MOD_QWSYM, MOD_QWTRAN, MOD_QYCSE, MOD_QYDUMP, MOD_QYFLOW,
  MOD_QYFOLD1, MOD_QYFOLD2, MOD_QYIND1, MOD_QYIND2, MOD_QYINV, MOD_QYMISC, MOD_QYOPT,
  MOD_QYWALK1, MOD_QYWALK2, MOD_QYWALK3, MOD_QWFARITH, MOD_QWREGS4, MOD_QYFOLD3, MOD_QWREGSF2,
  MOD_QWEXPR2, MOD_QWINLINS, MOD_QWINLINP, MOD_QWINLINQ, MOD_QWCALL2, MOD_QYUNR, MOD_QYFLOAT,
  moduleCount
};
static_assert(moduleCount == 64 && MOD_QWMAIN == 19 && MOD_QWEXPR2 == 57);

// Entry 0 is the identifier prefix "KJT"; the others are module names with two leading
// blanks.
extern const char* const moduleNameTable[moduleCount];

// What the reporter and the exception handler tell about the place of a failure.
struct MessageContext {
  int16_t insertCount = -1;            // index of the last pushed insert; -1 none
  const char* sourceName = nullptr;    // the S argument, null when none
  const char* functionName = nullptr;  // the procedure being compiled, null between them
  int32_t currentLine = 0;             // 0 or -1: none; top bit: a loop starting at the rest
};
extern MessageContext messageContext;

// The highest severity below 16 reported so far: the exit code.
extern int16_t highestSeverity;
// The severity of an error: the run goes on, but its object replaces no file.
inline constexpr int16_t errorSeverity = 12;

// The source name printed in front of every message (the first 260 characters of it);
// empty or null: messages carry no source name.
void setMessageSourceName(const char* name);

// One insert for the next reportMessage call, after its own inserts.
void pushMessageInsert(const char* text);

// Reports a message at the severity its message file gives it. module: an index of
// moduleNameTable or MOD_NONE; internalLine names the reporting place inside the module
// (shown only with a module); sourceLine is the line shown. Severity 16 ends the process
// with exit code 16.
// The texts' inserts: %1 the identifier, %2 the module name and %3 "(internalLine)" (both
// empty without a module), the pushed inserts from %4 on. A text that cannot be fetched
// still counts: the retrieval's complaint goes to standard error, the identifier with its
// inserts to standard output.
void reportMessage(int module, const msg::MessageId& message, int32_t internalLine,
                   uint16_t sourceLine);
// The same at a severity other than the file's (0, 4, 12 or 16): for the places where
// message 6 is an error that the run goes on after (errorSeverity).
void reportMessageWithSeverity(int module, const msg::MessageId& message, int16_t severity,
                               int32_t internalLine, uint16_t sourceLine);

// A limit of the code generator reached: the message, with the limit as its first pushed
// insert, at severity 16 (the run ends).
[[noreturn]] void reportLimitReached(const msg::MessageId& message, int32_t limit, uint16_t sourceLine);

// Ends the process: flushes standard output (a failed write, a message lost, makes the
// code 16, with a line on standard error) and exits with code. Every end after start-up
// comes here, the end of main included, but the exception handler's, which may not touch
// stdio.
[[noreturn]] void backEndExit(int code);

// The process exception handler: a termination signal or any fault becomes a line of
// text and exit code 16.
void installExceptionHandler();
void removeExceptionHandler();
// Unwinds, exit unwinds and nested calls go on to the next handler (0); anything else
// ends the process.
uint32_t handleException(VtxExceptionReport* report, VtxRegistrationRecord* registration,
                         VtxContextRecord* context);

// The message file the reporter reads; tests name one of their own.
extern const char* messageFileName;
// Where the reporter's text buffers come from (realloc semantics); tests make it fail.
extern void* (*messageBufferAllocator)(void* block, size_t size);

// Back to the state at program start, for the tests.
void resetMessages();
