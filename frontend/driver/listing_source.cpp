// The source section: the listed lines held until nothing more can attach to them,
// their statement numbers, message markers and messages, and the listing controls.
// Lines wait as print images until the scanner and the parser let them out
// (listingFlushAllowed, every 30 lines, 800 at most); queued messages are placed first.
// A part of a long line that the line reader cuts is a record of its own, and a message's
// column counts in the part its listing line names; a message about a line not entered
// yet waits for it. Without /P the readers' echo feeds the listing too
// (prepareListedText): a line with a macro expansion is listed as expanded text, with
// the messages queued so far after each echoed line. Under /P the echo feeds the output
// file only, and a message or statement on an expansion line goes to its source line.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "base/listing_position.h"
#include "base/options.h"
#include "driver/listing.h"
#include "driver/listing_parts.h"
#include "mqz73_messages.h"
#include "preprocessor/source_files.h"

namespace {

// The print image of a source or expansion line: columns 0-129 and a newline.
constexpr size_t imageSize = 131;
constexpr size_t textColumn = 13;
constexpr int textWidth = 98;
constexpr size_t statementColumn = 6;
constexpr size_t sequenceColumn = 113;
constexpr size_t includeNumberColumn = 124;
constexpr int lineCounterWidth = 5;
constexpr int sequenceWidth = 6;

// A message line: label, letter, dash and 97 characters of text, then a newline.
constexpr size_t messageLineSize = 122;
constexpr size_t labelWidth = 19;
constexpr size_t letterColumn = 20;
constexpr size_t dashColumn = 22;
constexpr size_t messageTextColumn = 24;
constexpr int messageTextWidth = 97;

constexpr size_t markerLineSize = 112;
constexpr int16_t markerLimit = 62;
constexpr char markerLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
static_assert(sizeof markerLetters - 1 == markerLimit);
constexpr int labelCount = 7;

constexpr int32_t flushBatch = 30;
constexpr size_t heldRecordLimit = 800;
constexpr char shiftOut = 0x0E, shiftIn = 0x0F;

using Image = std::array<char, imageSize>;
using MessageLine = std::array<char, messageLineSize>;

// The markers of one line: the columns they stand under and, for each, its messages in
// the order they came; the first group also takes messages without a column.
struct MarkerVector {
  int16_t count = 0;
  std::array<int16_t, markerLimit> columns{};
  std::vector<std::vector<MessageLine>> groups = {{}};
  bool limitReported = false;
};

struct ExpansionLine {
  Image image;
  std::unique_ptr<MarkerVector> markers;
};

struct ListingControl {
  int32_t kind;
  int32_t value;
  std::string text;
};

struct SourceLineRecord {
  Image image;
  std::vector<ListingControl> controls;
  bool hasMessages = false;
  int32_t expansionCount = 0;  // expansion lines that hold text
  std::vector<ExpansionLine> expansions;
  std::unique_ptr<MarkerVector> markers;
};

// A message about a line that has not been entered yet (one the line reader reports
// while it reads the line), placed when the line is.
struct EarlyMessage {
  std::string text;
  int32_t listingLine, subLine, column;
  int listingClass;
};

struct SourceSection {
  std::vector<SourceLineRecord> held;
  std::vector<MessageLine> prologueMessages;
  std::vector<EarlyMessage> early;
  std::array<std::array<char, lineCounterWidth>, sourceStackSize> fileLineCounters{};
  char sequence[sequenceWidth + 1] = "     0";
  char statementNumber[lineCounterWidth + 1] = "    0";
  int32_t lastStampedLine = -1;
  int32_t lastStampedSubLine = -1;
  int32_t bufferedLines = 0;
  bool flushPending = false;
  int32_t firstBufferedLine = 0;
  std::array<std::string, labelCount> labels;
  bool textShiftState = false;
};
SourceSection source;

int currentLevel() {
  return sourceFileLayer.top ? int(sourceFileLayer.top - sourceFileLayer.sourceStack) : 0;
}

void resetCounter(std::array<char, lineCounterWidth>& counter) {
  std::memcpy(counter.data(), "    0", lineCounterWidth);
}

Image blankImage() {
  Image image;
  image.fill(' ');
  image[imageSize - 1] = '\n';
  return image;
}

void copyText(Image& image, const char* text, int32_t length) {
  int32_t shown = std::clamp(length - 1, 0, textWidth);
  std::memcpy(image.data() + textColumn, text, size_t(shown));
  // A tab shows as one blank; the source text itself stays as it is.
  std::replace(image.begin() + textColumn, image.begin() + textColumn + shown, '\t', ' ');
}

// ---- Writing ----------------------------------------------------------------------

void sourcePageCheck() {
  if (listing.pageLinesUsed < listingPageLength) return;
  listingNewPage();
  listingSourceHeadings();
}

void writeSourceLine(const char* text, size_t length) {
  sourcePageCheck();
  listingWrite(text, length);
  ++listing.pageLinesUsed;
}

void writeMarkers(const MarkerVector& v) {
  if (v.count > 0) {
    char line[markerLineSize];
    std::memset(line, '.', markerLineSize);
    std::memset(line, '=', 11);
    line[11] = '>';
    line[12] = ' ';
    line[markerLineSize - 1] = '\n';
    for (int16_t i = 0; i < std::min(v.count, markerLimit); ++i)
      line[12 + v.columns[size_t(i)]] = markerLetters[i];
    writeSourceLine(line, markerLineSize);
  }
  for (const auto& group : v.groups)
    for (const MessageLine& m : group) writeSourceLine(m.data(), messageLineSize);
}

void writeRecord(SourceLineRecord& r) {
  if (r.expansions.empty()) {
    writeSourceLine(r.image.data(), imageSize);
    if (r.hasMessages && r.markers) writeMarkers(*r.markers);
    return;
  }
  if (!r.hasMessages && !optionRecord.on(OPT_Le)) {
    writeSourceLine(r.image.data(), imageSize);
    return;
  }
  std::memset(r.image.data() + statementColumn, ' ', lineCounterWidth);
  writeSourceLine(r.image.data(), imageSize);
  for (ExpansionLine& e : r.expansions) {
    std::memcpy(e.image.data(), r.image.data(), lineCounterWidth);
    std::memcpy(e.image.data() + sequenceColumn, r.image.data() + sequenceColumn, sequenceWidth);
    std::memcpy(e.image.data() + 120, r.image.data() + 120, 10);
    e.image[12] = e.image[111] = '+';
    writeSourceLine(e.image.data(), imageSize);
    if (e.markers) writeMarkers(*e.markers);
  }
}

// A title of #pragma title, unless the driver gave one.
void setPragmaTitle(const std::string& text) {
  listing.sourceNameContinues = false;
  listing.pragmaSubtitle.clear();
  if (!driverImport.driverStrings.listingTitle()) setHeaderTitle(text.c_str(), listing.titleContinues);
}

void applyControl(const ListingControl& c) {
  switch (c.kind) {
    case LC_PAGE:
      for (int32_t i = 0; i < c.value; ++i) {
        listingNewPage();
        listingSourceHeadings();
      }
      return;
    case LC_SKIP:
      if (listing.pageLinesUsed + c.value >= listingPageLength) {
        listingNewPage();
        listingSourceHeadings();
        return;
      }
      for (int32_t i = 0; i < c.value; ++i) listingWrite("\n", 1);
      listing.pageLinesUsed += c.value;
      return;
    case LC_PAGE_LENGTH: listingPageLength = c.value; return;
    case LC_TITLE: return setPragmaTitle(c.text);
    case LC_SUBTITLE:
      if (!driverImport.driverStrings.listingSubtitle()) listing.pragmaSubtitle = c.text;
      return;
    default: return;
  }
}

// ---- Message lines ----------------------------------------------------------------

MessageLine blankMessageLine() {
  MessageLine line;
  line.fill(' ');
  line[messageLineSize - 1] = '\n';
  return line;
}

const std::string& label(int listingClass) {
  int i = listingClass / 10 + 1;
  // A class outside the seven labels takes the first, the label of continuation lines.
  if (i < 0 || i >= labelCount) i = 0;
  std::string& text = source.labels[size_t(i)];
  if (text.empty()) {
    const msg::MessageId* ids[labelCount] = {&msg::QHN0200, &msg::QHN0201, &msg::QHN0202,
                                             &msg::QHN0203, &msg::QHN0204, &msg::QHN0205,
                                             &msg::QHN0206};
    text = messageText(*ids[i]);
    text.resize(labelWidth, ' ');
  }
  return text;
}

// The next part of a message text, cut at a blank where there is one near the end of
// the width; a cut inside a double-byte run closes the run and the next part reopens it.
std::string wrapMessageText(const char*& text, size_t& remaining, size_t width) {
  std::string part;
  if (source.textShiftState) {
    part += shiftOut;
    source.textShiftState = false;
  }
  if (remaining <= width) {
    part.append(text, remaining);
    text += remaining;
    remaining = 0;
    return part;
  }
  size_t cut = 0;
  for (size_t i = width; i >= 1 && !cut; --i)
    if (text[i] == ' ') cut = i;
  if (cut == 0 || cut + 2 > width) cut = width - 2;
  bool inRun = false, secondByte = false;
  for (size_t i = 0; i < cut; ++i) {
    if (text[i] == shiftOut) {
      inRun = true;
      secondByte = false;
    } else if (text[i] == shiftIn) {
      inRun = false;
    } else if (inRun) {
      secondByte = !secondByte;
    }
  }
  if (inRun) {
    if (secondByte) --cut;
    part.append(text, cut);
    part += shiftIn;
    source.textShiftState = true;
  } else {
    part.append(text, cut);
  }
  text += cut;
  remaining -= cut;
  return part;
}

// The message's lines: the first with its label and letter, the rest of a long text on
// lines of their own.
std::vector<MessageLine> messageLines(const char* text, int listingClass, int16_t marker) {
  std::vector<MessageLine> lines;
  size_t remaining = std::strlen(text);
  source.textShiftState = false;
  do {
    MessageLine line = blankMessageLine();
    const std::string& l = label(lines.empty() ? listingClass : -10);
    std::memcpy(line.data(), l.data(), labelWidth);
    if (lines.empty() && marker >= 0) {
      line[letterColumn] = markerLetters[marker];
      line[dashColumn] = '-';
    }
    std::string part = wrapMessageText(text, remaining, messageTextWidth);
    std::memcpy(line.data() + messageTextColumn, part.data(),
                std::min(part.size(), size_t(messageTextWidth)));
    lines.push_back(line);
  } while (remaining > 0);
  return lines;
}

// The group a message joins and the letter it shows: none for a message without a
// column; null when the line has no letter left.
std::vector<MessageLine>* markerGroup(MarkerVector& v, int32_t column, int16_t& marker) {
  marker = -1;
  if (column <= 0) return &v.groups[size_t(std::max<int16_t>(v.count - 1, 0))];
  column = std::min(column, textWidth);
  for (int16_t i = 0; i < v.count; ++i)
    if (v.columns[size_t(i)] == column) {
      marker = i;
      return &v.groups[size_t(i)];
    }
  if (v.count == markerLimit) {
    if (!v.limitReported) {
      v.limitReported = true;
      reportDiagnostic(msg::KJT0250, currentPosition(), "", nullptr);
    }
    return nullptr;
  }
  marker = v.count;
  v.columns[size_t(v.count)] = int16_t(column);
  if (v.count++ > 0) v.groups.emplace_back();
  return &v.groups[size_t(marker)];
}

std::unique_ptr<MarkerVector>& vectorOf(std::unique_ptr<MarkerVector>& slot) {
  if (!slot) slot = std::make_unique<MarkerVector>();
  return slot;
}

void ensureExpansions(SourceLineRecord& r, int32_t count) {
  while (int32_t(r.expansions.size()) < count) r.expansions.push_back({blankImage(), nullptr});
}

// The record and marker vector of a message's place; a line already printed gives the
// first held line and no column. The parts of a long line are records of their own,
// and a message's column counts in the part it names.
MarkerVector& placeOf(int32_t listingLine, int32_t subLine, int32_t& column) {
  int32_t k = listingLine - source.firstBufferedLine;
  if (k < 1) {
    k = 1;
    column = 0;
  }
  SourceLineRecord& r = source.held[size_t(std::min<int32_t>(k, int32_t(source.held.size())) - 1)];
  r.hasMessages = true;
  // A line whose expanded text is not listed takes the messages of its expansion.
  if (r.expansionCount == 0) subLine = 0;
  else if (subLine == 0) subLine = 1;
  if (subLine == 0) return *vectorOf(r.markers);
  while (column > textWidth) {
    column -= textWidth - 2;
    ++subLine;
  }
  ensureExpansions(r, subLine);
  ExpansionLine& e = r.expansions[size_t(subLine - 1)];
  if (r.markers) e.markers = std::move(r.markers);
  return *vectorOf(e.markers);
}

void placeInRecord(const char* text, int32_t listingLine, int32_t subLine, int32_t column,
                   int listingClass) {
  MarkerVector& v = placeOf(listingLine, subLine, column);
  int16_t marker = -1;
  std::vector<MessageLine>* group = markerGroup(v, column, marker);
  if (!group) return;
  std::vector<MessageLine> lines = messageLines(text, listingClass, marker);
  group->insert(group->end(), lines.begin(), lines.end());
  ++source.bufferedLines;
}

void placeEarlyMessages() {
  auto newest = source.firstBufferedLine + int32_t(source.held.size());
  auto due = [newest](const EarlyMessage& m) { return m.listingLine <= newest; };
  for (const EarlyMessage& m : source.early)
    if (due(m)) placeInRecord(m.text.c_str(), m.listingLine, m.subLine, m.column, m.listingClass);
  std::erase_if(source.early, due);
}

// ---- Entry points ---------------------------------------------------------------

void listingAddSourceLine(char* text, int32_t length, bool continuation) {
  if (length > 0 && text[0] == 0x1A) return;
  if (!listing.active) return;
  if ((listingFlushAllowed && source.bufferedLines >= flushBatch) || source.flushPending) {
    flushMessages();
    listingFlushSource();
    source.flushPending = false;
  }
  SourceLineRecord r;
  r.image = blankImage();
  copyText(r.image, text, length);
  auto& counter = source.fileLineCounters[size_t(currentLevel())];
  if (!continuation) advanceCounter(counter.data(), lineCounterWidth);
  std::memcpy(r.image.data(), counter.data(), lineCounterWidth);
  r.image[12] = r.image[111] = '|';
  advanceCounter(source.sequence, sequenceWidth);
  std::memcpy(r.image.data() + sequenceColumn, source.sequence, sequenceWidth);
  int32_t file = sourceFileLayer.top ? sourceFileLayer.top->fileNumber : 0;
  if (file != 0) {
    char number[16];
    int n = std::snprintf(number, sizeof number, "%d", int(file));
    std::memcpy(r.image.data() + includeNumberColumn, number, size_t(std::min(n, 6)));
  }
  source.held.push_back(std::move(r));
  if (source.held.size() >= heldRecordLimit) source.flushPending = true;
  ++listingLineNumber;
  ++source.bufferedLines;
  placeEarlyMessages();
}

void listingAddExpandedText(const char* text, int32_t length) {
  if (!listing.active || source.held.empty()) return;
  if (!sourceFileLayer.top || !fileListed(*sourceFileLayer.top)) return;
  SourceLineRecord& r = source.held.back();
  ensureExpansions(r, r.expansionCount + 1);
  copyText(r.expansions[size_t(r.expansionCount)].image, text, length);
  ++r.expansionCount;
  ++listingSubLine;
  ++source.bufferedLines;
}

void listingNewStatement() {
  if (!sourceFileLayer.top || !fileListed(*sourceFileLayer.top)) return;
  advanceCounter(source.statementNumber, lineCounterWidth);
  int32_t s = listingSubLine;
  if (listingLineNumber == source.lastStampedLine && s == source.lastStampedSubLine) {
    listingFlushAllowed = true;
    return;
  }
  source.lastStampedLine = listingLineNumber;
  source.lastStampedSubLine = s;
  if (listing.active && !source.held.empty()) {
    int32_t k = std::max(listingLineNumber - source.firstBufferedLine, 1);
    SourceLineRecord& r = source.held[size_t(std::min<int32_t>(k, int32_t(source.held.size())) - 1)];
    if (r.expansionCount == 0) s = 0;
    if (s == 0) {
      std::memcpy(r.image.data() + statementColumn, source.statementNumber, lineCounterWidth);
    } else {
      ensureExpansions(r, s);
      std::memcpy(r.expansions[size_t(s - 1)].image.data() + statementColumn,
                  source.statementNumber, lineCounterWidth);
      if (r.image[statementColumn + lineCounterWidth - 1] == ' ')
        std::memcpy(r.image.data() + statementColumn, source.statementNumber, lineCounterWidth);
    }
  }
  listingFlushAllowed = true;
}

void listingResetFileLine() { resetCounter(source.fileLineCounters[size_t(currentLevel())]); }

}  // namespace

void listingAddControl(int32_t kind, int32_t value, const char* text) {
  if (!listing.active) return;
  if (kind == LC_LINE_NUMBER) {
    auto& counter = source.fileLineCounters[size_t(currentLevel())];
    char digits[16];
    if (value > 0) std::snprintf(digits, sizeof digits, "%5d", int(value % 100000));
    else std::memcpy(digits, "    0", lineCounterWidth);
    std::memcpy(counter.data(), digits, lineCounterWidth);
    return;
  }
  if (source.held.empty()) return;
  ListingControl c{kind, value, {}};
  if (text) c.text.assign(text, strnlen(text, 256));
  source.held.back().controls.push_back(std::move(c));
}

void connectListing() {
  listingHooks.addSourceLine = listingAddSourceLine;
  listingHooks.addExpandedText = listingAddExpandedText;
  listingHooks.newStatement = listingNewStatement;
  listingHooks.resetFileLine = listingResetFileLine;
  listingHooks.addControl = listingAddControl;
}

void initListingSourceBuffers() {
  for (auto& counter : source.fileLineCounters) resetCounter(counter);
  source.held.reserve(50);
}

void listingWritePrologueMessages() {
  for (const MessageLine& m : source.prologueMessages) {
    listingWrite(m.data(), messageLineSize);
    ++listing.pageLinesUsed;
    sourcePageCheck();
  }
  source.prologueMessages.clear();
}

void listingFlushSource() {
  // At the end, a message still waiting for its line goes under the last one.
  if (listing.finished && !source.held.empty()) {
    for (const EarlyMessage& m : source.early)
      placeInRecord(m.text.c_str(), m.listingLine, m.subLine, m.column, m.listingClass);
    source.early.clear();
  }
  for (SourceLineRecord& r : source.held) {
    writeRecord(r);
    for (const ListingControl& c : r.controls) applyControl(c);
  }
  source.held.clear();
  source.firstBufferedLine = listingLineNumber;
  source.bufferedLines = 0;
}

void listingPlaceMessage(const char* text, int32_t listingLine, int32_t subLine, int32_t file,
                         int32_t line, int32_t column, const char* id, int listingClass) {
  if (!listing.active) return;
  if (listingClass > -10) recordMessageOccurrence(id, listingLine, file, line, listingClass);
  if (!optionRecord.on(OPT_Ls)) return;
  if (listingLine == 0) {
    if (listing.prologueWritten) return;
    std::vector<MessageLine> lines = messageLines(text, listingClass, -1);
    source.prologueMessages.insert(source.prologueMessages.end(), lines.begin(), lines.end());
    return;
  }
  if (listingLine > source.firstBufferedLine + int32_t(source.held.size())) {
    source.early.push_back({text, listingLine, subLine, column, listingClass});
    return;
  }
  // Nothing is held once the source section is finished.
  if (source.held.empty()) return;
  placeInRecord(text, listingLine, subLine, column, listingClass);
}

namespace {

void releaseSourceSection() { source = SourceSection{}; }
const bool stateReleaseRegistered = registerStateRelease(releaseSourceSection);

}  // namespace
