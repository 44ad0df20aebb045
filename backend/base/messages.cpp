#include "base/messages.h"

#include "base/back_end_seam.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

const char* const moduleNameTable[moduleCount] = {
    "KJT",        "  QWADDR",   "  QWBCD",    "  QWCALL1",  "  QWCOMM",   "  QWDEBUG",
    "  QWEMITA",  "  QWEMITB",  "  QWEMIT",   "  QWERROR",  "  QWEXPRD",  "  QWEXPR",
    "  QWFLOAT",  "  QWINLIN1", "  QWINLIN2", "  QWINLIN3", "  QWINLIN4", "  QWJUMPS",
    "  QWMADD",   "  QWMAIN",   "  QWMARITH", "  QWMCOM",   "  QWMCONV",  "  QWMISCD",
    "  QWMLOCAL", "  QWMLOG",   "  QWMMUL",   "  QWMSHIFT", "  QWPEEPPM", "  QWPEEP",
    "  QWREGS1",  "  QWREGS2",  "  QWREGS3",  "  QWREGSFP", "  QWREGSM",  "  QWSTORE1",
    "  QWSTORE2", "  QWSWTCH",  "  QWSYM",    "  QWTRAN",   "  QYCSE",    "  QYDUMP",
    "  QYFLOW",   "  QYFOLD1",  "  QYFOLD2",  "  QYIND1",   "  QYIND2",   "  QYINV",
    "  QYMISC",   "  QYOPT",    "  QYWALK1",  "  QYWALK2",  "  QYWALK3",  "  QWFARITH",
    "  QWREGS4",  "  QYFOLD3",  "  QWREGSF2", "  QWEXPR2",  "  QWINLINS", "  QWINLINP",
    "  QWINLINQ", "  QWCALL2",  "  QYUNR",    "  QYFLOAT",
};
MessageContext messageContext;
int16_t highestSeverity = 0;
const char* messageFileName = "MQZ71.MSG";
void* (*messageBufferAllocator)(void* block, size_t size) = std::realloc;

namespace {


constexpr int16_t severeSeverity = 16;
constexpr int pushedInsertSlots = 7;
constexpr uint32_t ownInserts = 3;      // identifier, module, internal line
constexpr uint32_t retrievalInserts = 9;  // the most the message retrieval takes
constexpr uint32_t firstBufferSize = 100;
constexpr uint32_t bufferGrowth = 50;
constexpr uint32_t outOfMemoryMessage = 5;

// A text buffer that lives for the whole run and grows when a text does not fit.
struct TextBuffer {
  char* text = nullptr;
  uint32_t capacity = 0;
};

struct ReporterState {
  char sourceNameCopy[261] = {};
  const char* pushedInserts[pushedInsertSlots] = {};
  TextBuffer severityWord;
  TextBuffer messageText;
  VtxRegistrationRecord registration{nullptr, handleException};
};
ReporterState reporter;

// The message chosen for a severity: its word in the message file.
uint32_t severityWordMessage(int16_t severity) {
  switch (severity) {
    case 0: return 3;
    case 4: return 4;
    case 12: return 2;
    case 16: return 1;
    default: return 26;
  }
}

struct RetrievalComplaint {
  VtxRc rc;
  const char* text;
};
constexpr RetrievalComplaint retrievalComplaints[] = {
    {VTX_RC_FILE_NOT_FOUND, "ErrSet: Cannot find the message file. \r\n"},
    {VTX_RC_NO_SUCH_MESSAGE, "ErrSet: Cannot find the message. \r\n"},
    {VTX_RC_MESSAGE_FILE_UNREADABLE, "ErrSet: Cannot access the message file. \r\n"},
    {319, "ErrSet: The message file format is not valid. \r\n"},
};

void complainAboutRetrieval(VtxRc rc) {
  for (const RetrievalComplaint& complaint : retrievalComplaints)
    if (complaint.rc == rc) std::fputs(complaint.text, stderr);
}

// The texts of the file start with their two-digit severity.
const char* withoutSeverityDigits(const char* text) {
  bool digits = text[0] >= '0' && text[0] <= '9' && text[1] >= '0' && text[1] <= '9';
  return digits ? text + 2 : text;
}

// "KJT" and the four digits of message number.
void formatIdentifier(char* buffer, size_t size, uint32_t number) {
  std::snprintf(buffer, size, "%s%.4d", moduleNameTable[0], int(4000 + number - 1));
}

// The message with its inserts, terminated, into a buffer of size bytes.
VtxRc fetchInto(char* buffer, uint32_t size, uint32_t number, const char* const* inserts,
                uint32_t insertCount) {
  uint32_t length = 0;
  VtxRc rc = vtxGetMessage(inserts, insertCount, buffer, size - 1, number, messageFileName,
                           &length);
  buffer[length] = 0;
  return rc;
}

// The reporter cannot go on: the out-of-memory text, with its identifier and the module
// of the report, from a buffer of its own to standard error. The run ends as a severe one.
[[noreturn]] void endOutOfMemory(const char* const* reportInserts) {
  char identifier[16];
  formatIdentifier(identifier, sizeof identifier, outOfMemoryMessage);
  const char* inserts[ownInserts] = {identifier, reportInserts[1], reportInserts[2]};
  char buffer[firstBufferSize];
  if (fetchInto(buffer, sizeof buffer, outOfMemoryMessage, inserts, ownInserts) == VTX_RC_OK) {
    std::fputs(withoutSeverityDigits(buffer), stderr);
    std::fputs("\n", stderr);
  }
  backEndExit(severeSeverity);
}

bool growBuffer(TextBuffer& buffer) {
  uint32_t size = buffer.capacity == 0 ? firstBufferSize : buffer.capacity + bufferGrowth;
  void* grown = messageBufferAllocator(buffer.text, size);
  if (grown == nullptr) return false;
  buffer.text = static_cast<char*>(grown);
  buffer.capacity = size;
  return true;
}

// One fetch of a report: the message, its inserts, and the report's own three inserts
// for the out-of-memory text.
struct FetchRequest {
  uint32_t number;
  const char* const* inserts;
  uint32_t insertCount;
  const char* const* reportInserts;
};

// Fetches a message into the buffer, growing it until the text fits; null when the
// retrieval fails (its complaint is on standard error by then).
const char* fetchMessage(TextBuffer& buffer, const FetchRequest& request) {
  if (buffer.capacity == 0 && !growBuffer(buffer)) endOutOfMemory(request.reportInserts);
  for (;;) {
    VtxRc rc = fetchInto(buffer.text, buffer.capacity, request.number, request.inserts,
                         request.insertCount);
    if (rc == VTX_RC_OK) return withoutSeverityDigits(buffer.text);
    if (rc != VTX_RC_MESSAGE_TOO_LONG) {
      complainAboutRetrieval(rc);
      return nullptr;
    }
    if (!growBuffer(buffer)) endOutOfMemory(request.reportInserts);
  }
}

// One message line on standard output, behind the source name when there is one.
// Flushed at once, so that the exception handler's unbuffered line keeps its place.
void printMessageLine(const char* severityWord, const char* text, uint16_t sourceLine) {
  std::fflush(stdout);
  const char* blank = severityWord[0] ? " " : "";
  if (reporter.sourceNameCopy[0])
    std::printf("%s (%d) : %s%s%s\n", reporter.sourceNameCopy, sourceLine, severityWord, blank,
                text);
  else
    std::printf("%s%s%s\n", severityWord, blank, text);
  std::fflush(stdout);
}

// A message whose text could not be fetched: its identifier and inserts as they are.
void printUnfetchedMessage(const char* const* inserts, uint32_t insertCount,
                           uint16_t sourceLine) {
  char line[2048];
  size_t length = 0;
  for (uint32_t i = 0; i < insertCount && length < sizeof line; ++i) {
    const char* separator = i < ownInserts ? "" : " ";
    int written = std::snprintf(line + length, sizeof line - length, "%s%s", separator,
                                inserts[i] ? inserts[i] : "");
    if (written > 0) length += static_cast<size_t>(written);
  }
  printMessageLine("", line, sourceLine);
}

void endOrCount(int16_t severity) {
  if (severity == severeSeverity) {
    removeExceptionHandler();
    backEndExit(severeSeverity);
  }
  if (severity > highestSeverity) highestSeverity = severity;
}

bool isModule(int module) { return module > 0 && module < moduleCount; }

// A line built without the C library, so that a signal handler may build it.
struct SafeLine {
  char text[1024];
  size_t length = 0;
  void add(const char* s) {
    while (*s && length < sizeof text) text[length++] = *s++;
  }
  void addNumber(uint64_t value, unsigned radix) {
    char digits[24];
    int count = 0;
    do digits[count++] = "0123456789ABCDEF"[value % radix]; while ((value /= radix) != 0);
    while (count > 0 && length < sizeof text) text[length++] = digits[--count];
  }
  void addDecimal(int32_t value) {
    if (value < 0) add("-");
    addNumber(value < 0 ? 0 - uint64_t(int64_t(value)) : uint64_t(value), 10);
  }
};

constexpr uint32_t notOurExceptions = VTX_EH_UNWINDING | VTX_EH_EXIT_UNWIND | VTX_EH_NESTED_CALL;
constexpr uint32_t loopLineMark = 0x80000000u;
constexpr char terminationText[] = "Term signal exception received and executed\r\n";

const char* nameOrNotAvailable(const char* name) { return name ? name : "(N/A)"; }

// ", at line N", or ", in loop starting at line N" while the optimizer marks a loop.
void addLinePart(SafeLine& line, int32_t currentLine) {
  if (currentLine == 0 || currentLine == -1) return;
  uint32_t bits = static_cast<uint32_t>(currentLine);
  if (bits & loopLineMark) {
    line.add(", in loop starting at line ");
    line.addDecimal(int32_t(bits & ~loopLineMark));
  } else {
    line.add(", at line ");
    line.addDecimal(currentLine);
  }
}

[[noreturn]] void endOnException(const VtxExceptionReport& report,
                                 const VtxContextRecord* context) {
  SafeLine line;
  line.add("Exception #");
  line.addNumber(report.number, 16);
  if (context && (context->flags & VTX_CONTEXT_CONTROL)) {
    line.add(":");
    line.addNumber(context->instructionAddress, 16);
  }
  line.add(" occured in file ");
  line.add(nameOrNotAvailable(messageContext.sourceName));
  line.add(", function ");
  line.add(nameOrNotAvailable(messageContext.functionName));
  addLinePart(line, messageContext.currentLine);
  constexpr size_t endLength = 2;  // a long name is cut, the line end stays
  if (line.length > sizeof line.text - endLength) line.length = sizeof line.text - endLength;
  line.add(".\n");
  vtxWriteSafe(1, line.text, line.length);
  vtxExitProcess(severeSeverity);
}

}  // namespace

uint32_t handleException(VtxExceptionReport* report, VtxRegistrationRecord*,
                         VtxContextRecord* context) {
  if (report->flags & notOurExceptions) return 0;
  if (report->number == VTX_XCPT_SIGNAL) {
    vtxWriteSafe(2, terminationText, sizeof terminationText - 1);
    vtxExitProcess(severeSeverity);
  }
  endOnException(*report, context);
}

void setMessageSourceName(const char* name) {
  std::snprintf(reporter.sourceNameCopy, sizeof reporter.sourceNameCopy, "%.260s",
                name ? name : "");
  messageContext.sourceName = reporter.sourceNameCopy[0] ? reporter.sourceNameCopy : nullptr;
}

void pushMessageInsert(const char* text) {
  if (messageContext.insertCount < pushedInsertSlots - 1)
    reporter.pushedInserts[++messageContext.insertCount] = text;
}

void reportMessageWithSeverity(int module, const msg::MessageId& message, int16_t severity,
                               int32_t internalLine, uint16_t sourceLine) {
  char identifier[16];
  char lineInsert[16] = "";
  formatIdentifier(identifier, sizeof identifier, message.number);
  if (isModule(module)) std::snprintf(lineInsert, sizeof lineInsert, "(%d)", internalLine);
  const char* inserts[ownInserts + pushedInsertSlots] = {
      identifier, isModule(module) ? moduleNameTable[module] : "", lineInsert};
  uint32_t insertCount = ownInserts;
  for (int i = 0; i <= messageContext.insertCount; ++i)
    inserts[insertCount++] = reporter.pushedInserts[i];
  messageContext.insertCount = -1;

  const char* word = fetchMessage(reporter.severityWord,
                                  {severityWordMessage(severity), nullptr, 0, inserts});
  uint32_t retrieved = insertCount < retrievalInserts ? insertCount : retrievalInserts;
  const char* text = word ? fetchMessage(reporter.messageText,
                                         {message.number, inserts, retrieved, inserts})
                          : nullptr;
  if (text)
    printMessageLine(word, text, sourceLine);
  else
    printUnfetchedMessage(inserts, insertCount, sourceLine);
  endOrCount(severity);
}

void reportMessage(int module, const msg::MessageId& message, int32_t internalLine,
                   uint16_t sourceLine) {
  reportMessageWithSeverity(module, message, message.severity, internalLine, sourceLine);
}

void reportLimitReached(const msg::MessageId& message, int32_t limit, uint16_t sourceLine) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", int(limit));
  pushMessageInsert(text);
  reportMessage(MOD_NONE, message, 0, sourceLine);
  backEndExit(severeSeverity);  // not reached: severity 16 ends the run
}

void backEndExit(int code) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: cannot write standard output\n", backEndName);
    code = severeSeverity;
  }
  std::exit(code);
}

void installExceptionHandler() { vtxSetExceptionHandler(&reporter.registration); }
void removeExceptionHandler() { vtxUnsetExceptionHandler(&reporter.registration); }

void resetMessages() {
  std::free(reporter.severityWord.text);
  std::free(reporter.messageText.text);
  reporter.severityWord = TextBuffer{};
  reporter.messageText = TextBuffer{};
  messageContext = MessageContext{};
  highestSeverity = 0;
  reporter.sourceNameCopy[0] = 0;
}
