// The front end's message reporter: counting by severity, the error limit and the
// warning threshold, the queue of messages, and the retrieval of message texts from
// the message file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "mqz73_messages.h"

struct TypeDesc;

// The seven words that travel with every message.
struct SourcePosition {
  int32_t listingLine = 0;
  int32_t listingSubLine = 0;
  int32_t fileNumber = 0;
  int32_t line = 0;
  int32_t column = 0;
  int32_t consoleLine = 0;
  int32_t consoleColumn = 0;
};

struct MessageRecord {
  const char* idText;  // the identifier without severity and blank
  int severity;
  const char* insert;
  int32_t listingLine;
  int32_t listingSubLine;
  int32_t column;
  int32_t fileNumber;
  int32_t line;
  int32_t consoleLine;
  int32_t consoleColumn;
  // The file's name when the message was reported: a #line that renames the file
  // afterwards does not change it. Null when the file had no name yet.
  const char* fileName;
};

// Message inserts are one text with this byte between the inserts.
inline constexpr char insertSeparator = '\1';
inline std::string joinInserts(std::string_view first, std::string_view second) {
  std::string joined(first);
  joined += insertSeparator;
  joined += second;
  return joined;
}

inline constexpr int severityLevels = 6;     // 0, 10, 20, 30, 40, 50
inline constexpr int severityWordCount = 7;  // and 60, the termination signal
inline constexpr int severityWordSize = 20;

struct DiagnosticsState {
  MessageRecord* messageTable = nullptr;
  uint32_t messageCount = 0;
  uint32_t messageCapacity = 0;
  uint32_t flushedCount = 0;  // records of the queue already printed by the running flush
  uint16_t severityCounts[severityLevels] = {};
  uint16_t totalCount = 0;
  bool retrievalEnabled = true;
  char severityWords[severityWordCount][severityWordSize] = {};
  char* listingLineBuffer = nullptr;
  size_t listingLineCapacity = 0;
  // The error limit applies once the options are imported; before that it is 0.
  bool optionsImported = false;
  bool reportingErrorLimit = false;
  // Set by the syntax-error recovery while its follow-on messages are dropped: every
  // message below severity 40 is then ignored, not even counted.
  bool belowFatalMuted = false;
  // Tests watch every queued message through this; the queue forgets what it printed.
  void (*queueObserver)(const MessageRecord& record) = nullptr;
  // Tests see every report as it is made, with the type it shows.
  void (*reportObserver)(const char* id, const char* insert, const TypeDesc* type) = nullptr;
};
extern DiagnosticsState diagnostics;

// The current place in the source as the readers know it.
struct SourcePlace {
  int32_t fileNumber = 0;
  int32_t line = 0;
  int32_t reportLine = 0;  // where a message about the current line is shown
};

// Why the reporter ends the run.
enum class RunEnd { fatalMessage, errorLimit };

// What the reporter needs from the floors above it; the entry fills these in at
// start-up. Until one is set the reporter does without it: no source place or file
// name, no type text, no listing, and an end of the run that prints the queue and
// exits with 12.
struct DiagnosticsHooks {
  // Shuts the run down once the message that ends it is queued (its id as reported,
  // msg::KJT0632); does not return.
  void (*endRun)(RunEnd cause, const char* id) = nullptr;
  SourcePlace (*currentSourcePlace)() = nullptr;
  // The name of a file number, or null when there is none.
  const char* (*sourceFileName)(int32_t fileNumber) = nullptr;
  // The text of a type as a message insert.
  std::string (*formatTypeInsert)(const TypeDesc* type) = nullptr;
  // A printed message placed into the listing beside its source line.
  void (*placeMessageInListing)(const char* text, int32_t listingLine, int32_t subLine,
                                int32_t file, int32_t line, int32_t column, const char* id,
                                int listingClass) = nullptr;
};
extern DiagnosticsHooks diagnosticsHooks;

// The syntax-error recovery drops the messages that follow an error, for a while.
void muteMessagesBelowFatal(bool muted);

inline constexpr char messageFileName[] = "MQZ73.MSG";
inline constexpr uint32_t qhnNumberOffset = 902;

void reportDiagnostic(const msg::MessageId& id, const SourcePosition& position,
                      const char* insert, const TypeDesc* type);
// The driver's messages arrive in its block as texts (severity, blank, identifier);
// this is the one report that names its message by a text.
void reportDriverMessage(const char* idWithSeverity, const SourcePosition& position,
                         const char* insert);
// A declaration that conflicts with an earlier one: the message, then the two types,
// msg::KJT0142 the earlier one and msg::KJT0145 this one.
void reportTypeConflict(const msg::MessageId& id, const SourcePosition& position,
                        const char* insert, const TypeDesc* earlier, const TypeDesc* current);
void flushMessages();
void flushMessagesIfPending();
// The exit code by the severities counted: 12 after an error (30 and above), 4 after a
// warning.
int exitCodeFromCounts();
// The current place: listing line and sub-line, file, line; both columns 0.
SourcePosition currentPosition();
// Stream failures of the W-code output: fatal "40 KJT06xx" messages.
void reportStreamFailure(int code);

struct MessageRequest {
  const char* idText;        // a KJT or QHN identifier without its severity
  const char* text = "";     // out: the text from its third character on
  int number = 0;            // out: the listing class, the text's two leading digits
};
void retrieveMessageText(MessageRequest& request, const char* insert);
// The text of a message without inserts.
const char* messageText(const msg::MessageId& id);
// The same with its inserts (separated by insertSeparator).
const char* messageTextWithInserts(const msg::MessageId& id, const char* insert);
void stripMessageMarkers(char* text, size_t& length);
// The cached word for a severity; empty for a severity outside the table.
const char* severityWord(int severity);

// The message number of an identifier's text: the digits after its prefix.
int messageNumber(const char* idText);
// Whether the message file gives the message (with its severity: msg::KJT0632) the
// property (msg::KEEPS_LISTING, ...).
bool messageHas(const char* id, uint8_t property);
