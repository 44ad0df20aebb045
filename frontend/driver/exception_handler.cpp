/*
 * Sorts the exceptions raised during a compile into those passed on, a termination signal, and
 * unexpected faults. Registration fetches the two message texts first and then installs the
 * handler. The signal path uses only those texts, a stack buffer and vtxWriteSafe, while a fault
 * goes through the normal message reporter once start-up has come far enough for that.
 */
#include "driver/exception_handler.h"

#include <cstdio>
#include <cstring>

#include "base/diagnostics.h"
#include "preprocessor/macro_text.h"
#include "preprocessor/scanner.h"
#include "preprocessor/source_files.h"

namespace {

constexpr int terminationExitCode = 20;
constexpr int unexpectedExceptionExitCode = 12;
// One of these bits is enough for the handler to pass a report on.
constexpr uint32_t skippedFlags = VTX_EH_UNWINDING | VTX_EH_EXIT_UNWIND | VTX_EH_NESTED_CALL;

constexpr uint32_t exceptionsLeftToOthers[] = {
    VTX_XCPT_UNWIND,          VTX_XCPT_PROCESS_TERMINATE,   VTX_XCPT_ASYNC_PROCESS_TERMINATE,
    VTX_XCPT_GUARD_PAGE,      VTX_XCPT_UNABLE_TO_GROW_STACK, VTX_XCPT_BREAKPOINT,
    VTX_XCPT_SINGLE_STEP,
};

// A text fetched before any signal can arrive, since the signal path must not read
// files or allocate.
struct PreparedText {
  const msg::MessageId& id;
  char text[160] = {};
  // Stays false when the fetch fails; preparedOrNotice then writes a notice in place of the text.
  bool fetched = false;
};
// What the handler needs at hand when a signal arrives.
struct ExceptionHandlerState {
  PreparedText terminationText{msg::KJT0003};
  PreparedText terminationSeverityWord{msg::QHN0210};
  VtxRegistrationRecord registration{nullptr, handleFrontEndException};
};
// Has static lifetime because the system is given the address of its registration record and uses
// it until the process ends.
ExceptionHandlerState exceptionHandler;

void prepare(PreparedText& out) {
  uint32_t length = 0;
  char buffer[sizeof out.text];
  // One byte is held back from the fetch so that the closing zero still fits.
  if (vtxGetMessage(nullptr, 0, buffer, sizeof buffer - 1, out.id.number, messageFileName, &length) !=
      VTX_RC_OK)
    return;
  size_t textLength = length;
  buffer[textLength] = 0;
  stripMessageMarkers(buffer, textLength);
  size_t skip = textLength < 2 ? textLength : 2;  // the listing class
  // The count includes the closing zero: a text of 20 characters skips 2 and copies 19 bytes, and
  // a text of 1 character copies just the zero.
  std::memcpy(out.text, buffer + skip, textLength - skip + 1);
  out.fetched = true;
}

// Appends to a fixed buffer without the C library, so that it may run in a handler.
struct SafeLine {
  // Holds no closing zero, so it must be written with length. Text beyond 512 characters is
  // dropped silently.
  char text[512];
  size_t length = 0;
  void add(const char* s) {
    while (*s && length < sizeof text) text[length++] = *s++;
  }
  void addNumber(int32_t v) {
    char digits[12];
    int n = 0;
    uint32_t u = v < 0 ? 0u - uint32_t(v) : uint32_t(v);
    do digits[n++] = char('0' + u % 10); while ((u /= 10) && n < 11);
    if (v < 0) add("-");
    while (n) {
      char c[2] = {digits[--n], 0};
      add(c);
    }
  }
};

void writeRetrievalDisabled(const char* id) {
  SafeLine line;
  line.add("ERROR: Message retrieval disabled. Cannot retrieve ");
  line.add(id);
  line.add(".\n");
  vtxWriteSafe(1, line.text, line.length);
}

// The notice goes out at once, ahead of the line being built, and the empty result lets the caller
// finish that line without the text.
const char* preparedOrNotice(const PreparedText& prepared) {
  if (diagnostics.retrievalEnabled && prepared.fetched) return prepared.text;
  writeRetrievalDisabled(prepared.id.idText());
  return "";
}

[[noreturn]] void endOnTermination() {
  // Both texts are settled before the line is begun, so that notices come out as whole lines
  // before it.
  const char* text = preparedOrNotice(exceptionHandler.terminationText);
  const char* word = preparedOrNotice(exceptionHandler.terminationSeverityWord);
  const char* file = sourceFileName(currentFileIndex());
  SafeLine line;
  // With no source file the line starts directly at "(0:0)".
  line.add(file ? file : "");
  line.add("(0:0) : ");
  line.add(word);
  line.add(" ");
  line.add(exceptionHandler.terminationText.id.idText());
  line.add(": ");
  line.add(text);
  line.add("\n");
  vtxWriteSafe(1, line.text, line.length);
  vtxExitProcess(terminationExitCode);
}

[[noreturn]] void reportUnexpectedException(const VtxExceptionReport& report,
                                            const VtxContextRecord* context) {
  // The macro text area serves as the sign that start-up has run. Before that the reporter cannot
  // be relied on, so the run ends without a message.
  if (!macroTextAreaExists()) vtxExitProcess(unexpectedExceptionExitCode);
  char insert[64];
  // The instruction address is filled in only if the control part of the context is flagged. The
  // \1 separates the inserts, so an access violation gives "C0000005", then ":" and the address,
  // or nothing after the \1 when the address is unknown.
  if (context && (context->flags & VTX_CONTEXT_CONTROL))
    std::snprintf(insert, sizeof insert, "%lX\1:%lX", static_cast<unsigned long>(report.number),
                  static_cast<unsigned long>(context->instructionAddress));
  else
    std::snprintf(insert, sizeof insert, "%lX\1", static_cast<unsigned long>(report.number));
  reportDiagnostic(msg::KJT0002, scannerPosition(), insert, nullptr);
  vtxExitProcess(unexpectedExceptionExitCode);  // not reached: severity 40 ends the run
}

}  // namespace

uint32_t handleFrontEndException(VtxExceptionReport* report, VtxRegistrationRecord*,
                                 VtxContextRecord* context) {
  // The flags are tested before the number, so even an access violation is passed on when it is
  // marked as nested. Returning 0 is the only way back to the caller, as both reporting functions
  // end the process.
  if (report->flags & skippedFlags) return 0;
  for (uint32_t number : exceptionsLeftToOthers)
    if (report->number == number) return 0;
  if (report->number == VTX_XCPT_SIGNAL) endOnTermination();
  reportUnexpectedException(*report, context);
}

void registerFrontEndExceptionHandler() {
  // The texts are complete before the handler is installed, so a signal can't meet a half-filled
  // one.
  prepare(exceptionHandler.terminationText);
  prepare(exceptionHandler.terminationSeverityWord);
  vtxSetExceptionHandler(&exceptionHandler.registration);
}
