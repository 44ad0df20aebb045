/*
 * Carries the front end's messages from the report to the printed line. A report is counted by
 * severity, may end the run, and otherwise joins the queue in diagnostics if it reaches the
 * warning threshold; flushMessages later fetches each text, prints it and offers it to the
 * listing. Inserts are copied into the permanent arena, so queued records outlive the caller's
 * buffers. Printing can itself report, so the queue has to stand re-entry. What the upper layers
 * know comes through diagnosticsHooks, where each hook may be null.
 */
#include "base/diagnostics.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/arena.h"
#include "base/front_end_state.h"
#include "base/listing_position.h"
#include "base/options.h"
#include "crt_ctype.h"
#include "crt_stdlib.h"
#include "mqz73_messages.h"
#include "vtx.h"

DiagnosticsState diagnostics;
DiagnosticsHooks diagnosticsHooks;

namespace {

// The severity words by severity / 10.
constexpr const msg::MessageId* severityNames[severityWordCount] = {
    &msg::QHN0211, &msg::QHN0212, &msg::QHN0213, &msg::QHN0214,
    &msg::QHN0215, &msg::QHN0216, &msg::QHN0210,
};

constexpr size_t messageBufferBase = 150;
constexpr int maxInserts = 9;
constexpr int fatalSeverity = 40;

// Messages that the message file marks for the listing only.
bool listingOnlyMessage(int number) {
  const msg::MessageId* m = msg::findMessage(uint32_t(number));
  return m && m->has(msg::LISTING_ONLY);
}

bool listingRequested() { return optionRecord.on(OPT_Ls) || optionRecord.on(OPT_L); }

// The cast keeps characters above 0x7F from becoming negative indexes.
bool isWhiteSpace(char c) { return crt::_ctype[uint8_t(c)] & 0x008; }

// strtol stops at the blank, so "40 KJT0632" gives 40.
int severityOf(const char* id) { return int(crt::strtol(id, nullptr, 10)); }

int severityIndex(int severity) {
  switch (severity) {
    case 0: return 0;
    case 10: return 1;
    case 20: return 2;
    case 30: return 3;
    case 40: return 4;
    case 50: return 5;
    default: return -1;
  }
}

// Sum of the counters that the error limit watches (severities 20 to 50).
int limitedCount() {
  int sum = 0;
  // Index 2 is severity 20; lower severities never count towards the limit.
  for (int i = 2; i < severityLevels; ++i) sum += diagnostics.severityCounts[i];
  return sum;
}

// Capacity goes 10, 20, 40 and so on. Growing may move the table, so references to its records do
// not survive another report.
void growMessageTable() {
  uint32_t capacity = diagnostics.messageCapacity ? diagnostics.messageCapacity * 2 : 10;
  // Plain realloc, not checkedRealloc: that one reports its failure through this same table and
  // would end up here again.
  void* grown = std::realloc(diagnostics.messageTable, capacity * sizeof(MessageRecord));
  if (!grown) {
    std::fputs("ERROR: Virtual Storage Exceeded.\n", stdout);
    frontEndExit(12);
  }
  diagnostics.messageTable = static_cast<MessageRecord*>(grown);
  diagnostics.messageCapacity = capacity;
}

const char* namedFile(int32_t fileNumber) {
  return diagnosticsHooks.sourceFileName ? diagnosticsHooks.sourceFileName(fileNumber) : nullptr;
}

MessageRecord& queueRecord(const char* id, int severity, const char* insert,
                           const SourcePosition& p) {
  if (diagnostics.messageCount == diagnostics.messageCapacity) growMessageTable();
  MessageRecord& r = diagnostics.messageTable[diagnostics.messageCount++];
  // id + 3 skips the two severity digits and the blank, leaving "KJT0249" of "30 KJT0249". The
  // file name is looked up now, before a later renaming can change it.
  r = MessageRecord{id + 3, severity, insert, p.listingLine, p.listingSubLine, p.column,
                    p.fileNumber, p.line, p.consoleLine, p.consoleColumn, namedFile(p.fileNumber)};
  if (diagnostics.queueObserver) diagnostics.queueObserver(r);
  return r;
}

const char* typeInsert(const TypeDesc* type) {
  if (!diagnosticsHooks.formatTypeInsert) return permanentCopy("");
  // The formatted string is a temporary, while the record keeps only a pointer, hence the arena
  // copy.
  return permanentCopy(diagnosticsHooks.formatTypeInsert(type).c_str());
}

// The roof's shutdown, or without one the queue printed and the run ended.
[[noreturn]] void endRun(RunEnd cause, const char* id) {
  // The hook does not return; the lines below run only when none is set.
  if (diagnosticsHooks.endRun) diagnosticsHooks.endRun(cause, id);
  flushMessages();
  frontEndExit(12);
}

// The counters keep what was reported: the listing's summary shows them.
[[noreturn]] void reportErrorLimit() {
  // Set before the report below, which would otherwise find the limit still exceeded and recurse
  // without end.
  diagnostics.reportingErrorLimit = true;
  reportDiagnostic(msg::KJT0249, currentPosition(), "", nullptr);
  endRun(RunEnd::errorLimit, msg::KJT0249.text);
}

[[noreturn]] void fatalPath(const char* id, int severity, const char* insert,
                            const SourcePosition& position) {
  queueRecord(id, severity, insert, position);
  endRun(RunEnd::fatalMessage, id);
}

const char* fileNameOf(const MessageRecord& r) {
  // A file that had no name when the message was queued may have one by now.
  const char* name = r.fileName ? r.fileName : namedFile(r.fileNumber);
  return name ? name : "";
}

void listMessage(const MessageRecord& r, const char* text, int listingClass) {
  // The extra 10 covers the padding of a short identifier, the blank and the terminator.
  size_t need = std::strlen(text) + std::strlen(r.idText) + 10;
  if (need > diagnostics.listingLineCapacity) {
    size_t capacity = std::max<size_t>(need, 131);
    diagnostics.listingLineBuffer =
        static_cast<char*>(checkedRealloc(diagnostics.listingLineBuffer, capacity));
    diagnostics.listingLineCapacity = capacity;
  }
  std::snprintf(diagnostics.listingLineBuffer, diagnostics.listingLineCapacity, "%4s %s",
                r.idText, text);
  if (diagnosticsHooks.placeMessageInListing)
    diagnosticsHooks.placeMessageInListing(diagnostics.listingLineBuffer, r.listingLine,
                                           r.listingSubLine, r.fileNumber, r.line, r.column,
                                           r.idText, listingClass);
}

// Message lines leave the stdio buffer at once: the termination line is written
// directly and must not overtake, or lose, lines printed before it.
void printLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void printLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

void printRecord(const MessageRecord& r) {
  const char* word = severityWord(r.severity);
  MessageRequest request{r.idText};
  retrieveMessageText(request, r.insert);
  // Listing-only messages skip the console but still reach the listing below.
  if (!listingOnlyMessage(messageNumber(r.idText)))
    printLine("%s(%u:%u) : %s %s: %s\n", fileNameOf(r), unsigned(r.consoleLine),
                unsigned(r.consoleColumn), word, r.idText, request.text);
  if (listingRequested()) listMessage(r, request.text, request.number);
}

}  // namespace

// Expects the identifier without its severity: "KJT0249" gives 249.
int messageNumber(const char* idText) { return std::atoi(idText + 3); }

bool messageHas(const char* id, uint8_t property) {
  // This id still has its severity, so three characters are skipped here and the three-letter
  // prefix in messageNumber.
  const msg::MessageId* m = msg::findMessage(uint32_t(messageNumber(id + 3)));
  // Comparing the whole text rejects an id whose number matches but whose prefix or severity
  // differs.
  return m && std::strcmp(m->text, id) == 0 && m->has(property);
}

void muteMessagesBelowFatal(bool muted) { diagnostics.belowFatalMuted = muted; }

const char* severityWord(int severity) {
  // Severity 60 is the last with a word, at index 6; the sign is tested separately because -5 / 10
  // is 0.
  if (severity < 0 || severity / 10 >= severityWordCount) return "";
  char* word = diagnostics.severityWords[severity / 10];
  // Fetched on first use and then cached, cut to 19 characters so that the terminator fits.
  if (!word[0]) std::snprintf(word, severityWordSize, "%-.*s", 19, messageText(*severityNames[severity / 10]));
  return word;
}

SourcePosition currentPosition() {
  SourcePlace place =
      diagnosticsHooks.currentSourcePlace ? diagnosticsHooks.currentSourcePlace() : SourcePlace{};
  return SourcePosition{listingLineNumber, listingSubLine, place.fileNumber, place.line, 0,
                        place.reportLine, 0};
}

namespace {

// A report of the message whose text is id (severity, blank, identifier), with the
// severity that the message file gives it.
void report(const char* id, int severity, const SourcePosition& position, const char* insert,
            const TypeDesc* type) {
  // The observer comes before the muting test, so it also sees reports that are then dropped.
  if (diagnostics.reportObserver) diagnostics.reportObserver(id, insert, type);
  if (diagnostics.belowFatalMuted && severity < fatalSeverity) return;
  ++diagnostics.totalCount;
  if (int i = severityIndex(severity); i >= 0) ++diagnostics.severityCounts[i];
  // The caller's text may not live until the flush, so it is copied. When a type is given, its
  // text replaces the insert further down.
  const char* recordInsert = (insert && insert[0] && !type) ? permanentCopy(insert) : "";
  // Fatal messages leave here, ahead of the error limit and the threshold, so neither can keep
  // them out of the queue.
  if (severity >= fatalSeverity) fatalPath(id, severity, recordInsert, position);
  // With a limit of 20, the 21st counted message ends the run; it is counted but not queued
  // itself, and the limit message takes its place.
  if (diagnostics.optionsImported && !diagnostics.reportingErrorLimit &&
      limitedCount() > optionRecord.u16(OB_ERROR_LIMIT))
    reportErrorLimit();
  // Messages under the threshold have already been counted, so they still affect the exit code.
  if (severity < optionRecord.u16(OB_WARNING_THRESHOLD)) return;
  if (type) recordInsert = typeInsert(type);
  queueRecord(id, severity, recordInsert, position);
}

}  // namespace

void reportDiagnostic(const msg::MessageId& id, const SourcePosition& position,
                      const char* insert, const TypeDesc* type) {
  report(id.text, id.severity, position, insert, type);
}

void reportDriverMessage(const char* idWithSeverity, const SourcePosition& position,
                         const char* insert) {
  report(idWithSeverity, severityOf(idWithSeverity), position, insert, nullptr);
}

void reportTypeConflict(const msg::MessageId& id, const SourcePosition& position,
                        const char* insert, const TypeDesc* earlier, const TypeDesc* current) {
  // These are three separate reports: each is counted and held against the threshold by its own
  // severity.
  reportDiagnostic(id, position, insert, nullptr);
  reportDiagnostic(msg::KJT0142, position, "", earlier);
  reportDiagnostic(msg::KJT0145, position, "", current);
}

void flushMessages() {
  // A fatal report while printing queues behind the rest and flushes again; the
  // shared cursor keeps that nested flush from printing a record twice.
  while (diagnostics.flushedCount < diagnostics.messageCount) {
    // Copied, not referenced: a report made while printing may move the table. The cursor advances
    // before the record is printed, so a nested flush starts with the next one.
    const MessageRecord record = diagnostics.messageTable[diagnostics.flushedCount++];
    printRecord(record);
  }
  // The table keeps its capacity for the next messages.
  diagnostics.messageCount = 0;
  diagnostics.flushedCount = 0;
}

void flushMessagesIfPending() {
  if (diagnostics.messageCount) flushMessages();
}

int exitCodeFromCounts() {
  const uint16_t* c = diagnostics.severityCounts;
  // Indexes are severity / 10: 3 to 5 stand for severities 30 to 50, while 10 and 20 lead to exit
  // code 4.
  if (c[3] || c[4] || c[5]) return 12;
  if (c[1] || c[2]) return 4;
  return 0;
}

// Removes each % followed by a digit, plus one white-space character after it, so "%1 abc" becomes
// "abc". A % before anything else stays. It works in place, and text[length] must be writable for
// the terminator.
void stripMessageMarkers(char* text, size_t& length) {
  size_t out = 0;
  for (size_t in = 0; in < length;) {
    if (text[in] == '%' && in + 1 < length && text[in + 1] >= '0' && text[in + 1] <= '9') {
      in += 2;
      if (in < length && isWhiteSpace(text[in])) ++in;
      continue;
    }
    text[out++] = text[in++];
  }
  text[out] = 0;
  length = out;
}

void retrieveMessageText(MessageRequest& request, const char* insert) {
  request.text = "";
  request.number = 0;
  if (!diagnostics.retrievalEnabled) {
    printLine("ERROR: Message retrieval disabled. Cannot retrieve %s.\n", request.idText);
    return;
  }
  uint32_t number = uint32_t(messageNumber(request.idText));
  // QHN messages are looked up at shifted numbers: QHN0211 is fetched as 211 + 902 = 1113.
  if (std::strncmp(request.idText, "QHN", 3) == 0) number += qhnNumberOffset;

  // The inserts are cut at every separator, at most nine of them.
  std::string parts = insert ? insert : "";
  // These point into parts, which therefore has to live until the message is fetched.
  const char* inserts[maxInserts];
  uint32_t insertCount = 0;
  if (!parts.empty()) {
    char* p = parts.data();
    inserts[insertCount++] = p;
    // The loop stops once the ninth insert has begun, so any later separators stay inside it as
    // text.
    for (; *p && insertCount < maxInserts; ++p)
      if (*p == insertSeparator) {
        *p = 0;
        inserts[insertCount++] = p + 1;
      }
  }
  uint32_t size = uint32_t(parts.size() + messageBufferBase);
  // Texts handed out stay valid for the rest of the run, so they live in the arena.
  auto* buffer = static_cast<char*>(permanentAlloc(size + 1));
  uint32_t length = 0;
  if (vtxGetMessage(inserts, insertCount, buffer, size, number, messageFileName, &length) !=
      VTX_RC_OK) {
    printLine("ERROR: Message retrieval disabled. Cannot retrieve %s.\n", request.idText);
    // One failed fetch turns retrieval off; later requests get the error line and an empty text
    // without another attempt.
    diagnostics.retrievalEnabled = false;
    return;
  }
  size_t textLength = length;
  buffer[textLength] = 0;
  stripMessageMarkers(buffer, textLength);
  // A fetched text begins with its listing class: "12abc" would give number 12 and text "abc". The
  // min keeps the pointer inside a text shorter than two characters.
  request.number = std::atoi(buffer);
  request.text = buffer + std::min<size_t>(2, textLength);
}

const char* messageText(const msg::MessageId& id) {
  MessageRequest request{id.idText()};
  retrieveMessageText(request, nullptr);
  return request.text;
}

const char* messageTextWithInserts(const msg::MessageId& id, const char* insert) {
  MessageRequest request{id.idText()};
  retrieveMessageText(request, insert);
  return request.text;
}

// A code that is not in the table is ignored without a message.
void reportStreamFailure(int code) {
  struct Failure {
    int code;
    const msg::MessageId* id;
  };
  static constexpr Failure failures[] = {
      {5, &msg::KJT0630},  {9, &msg::KJT0639},  {25, &msg::KJT0631}, {26, &msg::KJT0632},
      {27, &msg::KJT0635}, {28, &msg::KJT0638}, {29, &msg::KJT0633}, {30, &msg::KJT0634},
  };
  for (const Failure& f : failures)
    if (f.code == code) reportDiagnostic(*f.id, currentPosition(), "", nullptr);
}

namespace {

void releaseDiagnosticsState() {
  std::free(diagnostics.messageTable);
  std::free(diagnostics.listingLineBuffer);
  // Resetting nulls the freed pointers and also clears the counters, the cached words and the
  // observers.
  diagnostics = DiagnosticsState{};
}
// The constant exists for its initializer, which registers the release function during static
// initialization.
const bool stateReleaseRegistered = registerStateRelease(releaseDiagnosticsState);

}  // namespace
