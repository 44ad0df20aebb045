/*
 * Turns the bytes of the open source files into the character stream that the scanner reads.
 * readLogicalLine fetches a physical line into a buffer in the macro-text area, lengthens that
 * buffer if needed, and cuts the line to its margins. nextChar looks at the character under
 * lineReader.current, replaces trigraphs, and calls NXTBUF at the end of a line or of a piece of
 * replacement text. NXTBUF first saves the echo and the token text of the piece being left, then
 * moves to the next segment, out of the macro, or to a new line. The shared state is lineReader,
 * and initLineReader must run before any reading.
 */
#include "preprocessor/line_reader.h"

#include <cstring>

#include "base/arena.h"
#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "base/listing_position.h"
#include "base/options.h"
#include "model/tokens.h"
#include "preprocessor/input_echo.h"
#include "preprocessor/macro_expansion.h"
#include "preprocessor/macro_text.h"
#include "preprocessor/preprocessed_output.h"
#include "preprocessor/source_files.h"
#include "vtx.h"

LineReaderState lineReader;

namespace {

constexpr int32_t lastCountedLine = 32767;
constexpr uint32_t dbcsQuerySize = 256;

// The buffer is kept as an offset and looked up on each use, because readRestOfLongLine moves it
// to another stretch.
char* lineBuffer() { return macroTextAt(lineReader.lineBufferOffset); }
uint32_t lineCapacity() { return sourceFileLayer.lineCapacity; }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

bool holdsText(const char* from, const char* to) {
  for (; from < to; ++from)
    if (!isBlank(*from)) return true;
  return false;
}

// ---- Physical lines ---------------------------------------------------------------

struct LineFill {
  // Must be larger than room: a line that ends in carriage return and newline may fill room + 1
  // bytes for a moment, and a NUL follows the text.
  char* destination;
  uint32_t held;  // bytes already in the destination
  uint32_t room;  // bytes the line may take, its newline included
};

void take(LineFill& fill, SourceFileEntry& entry, uint32_t n) {
  std::memcpy(fill.destination + fill.held, entry.scanPosition, n);
  fill.held += n;
  entry.scanPosition += n;
  entry.bytesLeft -= int32_t(n);
}

// The byte before a newline at offset k of the block: in the block, or the last one
// already taken.
bool carriageReturnBefore(const LineFill& fill, const SourceFileEntry& entry, uint32_t k) {
  // With k at 0 the newline opens the block, and a carriage return before it was already copied
  // with the block before.
  if (k > 0) return entry.scanPosition[k - 1] == '\r';
  return fill.held > 0 && fill.destination[fill.held - 1] == '\r';
}

// Takes the line up to its newline at offset k when it fits; false when it does not.
bool takeLineEnd(LineFill& fill, SourceFileEntry& entry, uint32_t k) {
  uint64_t total = uint64_t(fill.held) + k + 1;
  bool pair = total >= 2 && carriageReturnBefore(fill, entry, k);
  if (total > fill.room + (pair ? 1 : 0)) return false;
  take(fill, entry, k + 1);
  if (pair) {
    fill.held -= 1;
    fill.destination[fill.held - 1] = '\n';
  }
  return true;
}

// Appends to the destination up to a newline or until the room is used; -1 when the
// file has nothing left (it is then closed).
int32_t fillPhysicalLine(LineFill& fill) {
  SourceFileEntry* entry = sourceFileLayer.top;
  if (!entry) return -1;
  for (;;) {
    if (entry->bytesLeft <= 0) {
      if (entry->endReached || entry->handle == -1 || !entry->block) {
        // Bytes already held are returned as the last line; the file is closed on the next call,
        // which finds nothing.
        if (fill.held > 0) break;
        closeSourceFile(*entry);
        return -1;
      }
      readSourceBlock(*entry);
      continue;
    }
    auto left = uint32_t(entry->bytesLeft);
    auto* newline = static_cast<char*>(std::memchr(entry->scanPosition, '\n', left));
    if (newline) {
      auto k = uint32_t(newline - entry->scanPosition);
      if (takeLineEnd(fill, *entry, k)) break;
      // The line is too long: the room is filled and the rest stays in the block. The caller
      // notices by the missing newline at the end.
      take(fill, *entry, fill.room - fill.held);
      break;
    }
    if (uint64_t(fill.held) + left > fill.room) {
      take(fill, *entry, fill.room - fill.held);
      break;
    }
    take(fill, *entry, left);
  }
  fill.destination[fill.held] = 0;
  return int32_t(fill.held);
}

// ---- Logical lines ----------------------------------------------------------------

SourcePosition lineLevelPosition() { return currentPosition(); }

void setLine(char* start, uint32_t length) {
  lineReader.lineStart = start;
  lineReader.lineLength = length;
  lineReader.current = start;
}

void endOfInputLine() {
  // The end-of-file mark stands in a line of its own, and readLogicalLine builds it again on every
  // later call.
  char* buffer = lineBuffer();
  buffer[0] = endOfFileMark;
  buffer[1] = '\n';
  buffer[2] = 0;
  setLine(buffer, 2);
}

void reachEndOfInput() {
  lineReader.endOfInput = true;
  endOfInputLine();
  // An invocation cut off by the end is written once its reproduction has been read.
  if (expansionState.collecting) expansionState.outputClosePending = true;
  else if (writingPreprocessedText()) {
    emitPreprocessedLine("\n");
    closePreprocessorOutput();
  }
}

// Reads the next physical line into the line buffer, leaving finished include files;
// false at the end of input.
bool readNextPhysicalLine(int32_t& length) {
  while ((length = readPhysicalLine(lineBuffer())) < 0) {
    // Both messages are given before popSourceFile, while the file that ended is still on top. A
    // backslash on the last line of an include file does not continue into the including file.
    if (lineReader.lineContinued) {
      reportDiagnostic(msg::KJT0432, lineLevelPosition(), "", nullptr);
      lineReader.lineContinued = false;
    }
    // The bottom entry of the stack is not popped; its end is the end of the input.
    if (sourceFileLayer.top == &sourceFileLayer.sourceStack[0]) return false;
    if (lineReader.insideComment) reportDiagnostic(msg::KJT0431, lineLevelPosition(), "", nullptr);
    popSourceFile();
    flushMessages();
  }
  return true;
}

// A line longer than the capacity moves to a stretch of the area of twice the capacity
// until the whole line is in: doubling keeps the copying linear in the line's length.
void readRestOfLongLine(int32_t& length) {
  while (lineBuffer()[length - 1] != '\n') {
    uint64_t grown = uint64_t(lineCapacity()) * 2;
    // Offsets into the area are int32_t, so the size is computed in 64 bits and checked before it
    // is narrowed.
    if (grown + 2 > uint64_t(INT32_MAX)) reportOutOfStorage();
    auto capacity = uint32_t(grown);
    reserveMacroText(capacity + 2);
    auto offset = int32_t(macroAreas.macroText.used);
    macroAreas.macroText.used += capacity + 2;
    // Both addresses are worked out after the reservation. The old stretch is left behind, and the
    // new capacity stays in force for later lines.
    std::memcpy(macroTextAt(offset), lineBuffer(), uint32_t(length));
    lineReader.lineSegment->textOffset = offset;
    lineReader.lineBufferOffset = offset;
    sourceFileLayer.lineCapacity = capacity;
    LineFill fill{lineBuffer(), uint32_t(length), capacity};
    if (fillPhysicalLine(fill) < 0) break;
    length = int32_t(fill.held);
  }
}

// Applies to the last line of a file, when the mark stands right before the newline: a one-letter
// line with the mark goes from length 3 to 2, with newline and NUL each moved one byte forward.
void dropFinalEndOfFileMark(int32_t& length) {
  const SourceFileEntry* entry = sourceFileLayer.top;
  if (!entry || !entry->endReached || entry->bytesLeft > 0 || length < 2) return;
  char* buffer = lineBuffer();
  if (buffer[length - 2] != endOfFileMark) return;
  buffer[length - 2] = '\n';
  buffer[length - 1] = 0;
  --length;
}

void countLine() {
  SourceFileEntry* entry = sourceFileLayer.top;
  // The number still rises from 32767 to 32768; the line after that gets 0, which is passed to the
  // listing under OPT_Ls.
  if (entry->line <= lastCountedLine) {
    ++entry->line;
    return;
  }
  entry->line = 0;
  if (optionRecord.on(OPT_Ls)) listingHooks.addControl(LC_LINE_NUMBER, 0, nullptr);
}

// ---- Margins and sequence columns -------------------------------------------------

struct MarginCut {
  char* buffer;
  uint32_t d;       // the line's length without its newline
  // Columns count from 1 in the full line, so column c is buffer[c - 1]. An open end is
  // UINT32_MAX, which compares as beyond any line.
  uint32_t left, right, first, last;
  bool sequenceOn;
};

void reportMarginText(const char* option, int32_t column) {
  if (!checkEnabled(OPT_Kc)) return;
  SourcePosition at = currentPosition();
  // countListedLine runs after the margins are applied, so the line being cut is one ahead of the
  // listing number.
  at.listingLine = listingLineNumber + 1;
  at.listingSubLine = 0;
  at.column = at.consoleColumn = column;
  reportDiagnostic(msg::KJT0848, at, option, nullptr);
}

uint32_t toLineEnd(uint16_t column) { return column == lineEndColumn ? UINT32_MAX : column; }

// Leaves a line of one blank, so that the reader still gets a line. An empty line comes here too,
// since its d of 0 is below a left margin of 1. The text is checked before it is overwritten.
void keepAllLeftOfMargin(const MarginCut& cut) {
  if (holdsText(cut.buffer, cut.buffer + cut.d)) reportMarginText("/Sg", 1);
  std::memcpy(cut.buffer, " \n", 3);
  setLine(cut.buffer, 2);
}

void cutRightMargin(MarginCut& cut) {
  if (cut.right >= cut.d) return;
  // Must look before the newline is written over the first column cut off.
  bool textRight = holdsText(cut.buffer + cut.right, cut.buffer + cut.d);
  cut.buffer[cut.right] = '\n';
  cut.buffer[cut.right + 1] = 0;
  cut.d = cut.right;
  // With margins 2 and 72, 71 columns and the newline remain: 72 - 2 + 2 = 72. The same number is
  // the column of the first dropped character, counted from the left margin.
  lineReader.lineLength = cut.right - cut.left + 2;
  if (textRight) reportMarginText("/Sg", int32_t(lineReader.lineLength));
}

// Works on the line as cutRightMargin left it, so d may already be smaller. For "abcdefgh" with
// left margin 1 and field 3 to 5, e is 3; the 5 bytes from "f" to the NUL move to column 3, giving
// "abfgh" and a length of 9 - 3 = 6.
void removeSequenceField(const MarginCut& cut) {
  if (!cut.sequenceOn || cut.first > cut.d || cut.last < cut.left || cut.first > cut.last) return;
  uint32_t e = cut.first > cut.left ? cut.first : cut.left;
  uint32_t fieldEnd = cut.d <= cut.last ? cut.d : cut.last;
  bool textInField = holdsText(cut.buffer + e - 1, cut.buffer + fieldEnd);
  if (cut.d <= cut.last) {
    cut.buffer[e - 1] = '\n';
    cut.buffer[e] = 0;
    lineReader.lineLength = e - cut.left + 1;
  } else {
    // The rest, its newline and NUL, moves to column e.
    std::memmove(cut.buffer + e - 1, cut.buffer + cut.last, cut.d - cut.last + 2);
    lineReader.lineLength -= cut.last - e + 1;
  }
  if (textInField) reportMarginText("/Sq", int32_t(cut.first - cut.left + 1));
}

void applyMargins(int32_t length) {
  const SourceFileEntry& entry = *sourceFileLayer.top;
  uint32_t leftMargin = entry.leftMargin ? entry.leftMargin : defaultLeftMargin;
  MarginCut cut{lineBuffer(),
                uint32_t(length) - 1,
                leftMargin,
                toLineEnd(entry.rightMargin),
                entry.firstSequenceColumn,
                toLineEnd(entry.lastSequenceColumn),
                entry.sequenceOn != 0};
  // A right margin left of the left one keeps nothing, like a line left of the margin.
  if (cut.left > cut.d || cut.right < cut.left) return keepAllLeftOfMargin(cut);
  if (holdsText(cut.buffer, cut.buffer + cut.left - 1)) reportMarginText("/Sg", 1);
  // The text left of the margin stays in the buffer, but lineStart and current skip it; positions
  // within the line count from the margin.
  setLine(cut.buffer + cut.left - 1, uint32_t(length) - (cut.left - 1));
  cutRightMargin(cut);
  removeSequenceField(cut);
}

void countListedLine() {
  const SourceFileEntry& entry = *sourceFileLayer.top;
  if (optionRecord.on(OPT_L) && fileListed(entry)) ++lineReader.listedLineCount;
  if (optionRecord.on(OPT_Lx) && !optionRecord.on(OPT_Ls) && entry.fileNumber == 0)
    ++listingLineNumber;
}

// ---- Characters -------------------------------------------------------------------

char trigraphReplacement(char third) {
  static constexpr char table[][2] = {{'=', '#'}, {'(', '['}, {'/', '\\'}, {')', ']'}, {'\'', '^'},
                                      {'<', '{'}, {'!', '|'}, {'>', '}'}, {'-', '~'}};
  for (const auto& entry : table)
    if (entry[0] == third) return entry[1];
  return 0;
}

// When the limit would be passed, the text collected so far is dropped with a message and
// collecting starts again with the new piece, unless that piece alone is too long.
void appendTokenText(const char* from, const char* to) {
  if (!lineReader.collectingTokenText || !from || to <= from) return;
  auto n = uint32_t(to - from);
  if (tokenText.length + n > tokenTextLimit) {
    reportDiagnostic(msg::KJT0415, currentPosition(), "", nullptr);
    tokenText.length = 0;
    if (n > tokenTextLimit) return;
  }
  std::memcpy(tokenText.text + tokenText.length, from, n);
  tokenText.length += n;
  tokenText.text[tokenText.length] = 0;
}

void checkTrigraph(const char* at) {
  // The warning concerns trigraphs inside string and character literals; elsewhere the replacement
  // is silent.
  if (!checkEnabled(OPT_Kc)) return;
  const msg::MessageId* id = lineReader.insideString      ? &msg::KJT0846
                             : lineReader.insideCharacter ? &msg::KJT0847
                                                          : nullptr;
  if (!id) return;
  char text[4] = {at[0], at[1], at[2], 0};
  SourcePosition position = currentPosition();
  position.column = position.consoleColumn = int32_t(at - lineReader.lineStart) + 1;
  reportDiagnostic(*id, position, text, nullptr);
}

// Replaces the trigraph at the pointer; false when the question marks start none.
bool replaceTrigraph() {
  char* at = lineReader.current;
  char replacement = trigraphReplacement(at[2]);
  if (!replacement) return false;
  checkTrigraph(at);
  // The output and the collected token get the replacement, not the question marks.
  echoInputUpTo(at);
  moveEchoPointTo(at + 2);
  if (lineReader.collectingTokenText) {
    appendTokenText(lineReader.tokenTextStart, at);
    lineReader.tokenTextStart = at + 2;
  }
  at[2] = replacement;
  lineReader.current = at + 2;
  markLineExpanded();
  return true;
}

// Backslash, blanks, newline in a source line.
bool atLineSplice() {
  // In replacement text a backslash and newline end a segment, which nextChar handles in a branch
  // of its own.
  if (lineReader.expandingMacro) return false;
  const char* p = lineReader.current + 1;
  while (isBlank(*p)) ++p;
  return *p == '\n';
}

}  // namespace

// ---- Public -----------------------------------------------------------------------

void setDbcsLeadBytes(const uint8_t* ranges, uint32_t size) {
  std::memset(lineReader.dbcsLeadBytes, 0, sizeof lineReader.dbcsLeadBytes);
  for (uint32_t i = 0; i + 1 < size; i += 2) {
    // A pair of zeros ends the list. The counter below is wider than a byte, so a range that ends
    // at 255 still terminates.
    if (ranges[i] == 0 && ranges[i + 1] == 0) break;
    for (uint32_t b = ranges[i]; b <= ranges[i + 1]; ++b) lineReader.dbcsLeadBytes[b] = 1;
  }
}

void initDbcsTable() {
  // Zeroed first, so that a list shorter than the buffer ends in a pair of zeros.
  uint8_t ranges[dbcsQuerySize] = {};
  if (vtxQueryDbcsEnv(ranges, sizeof ranges) == VTX_RC_OK)
    setDbcsLeadBytes(ranges, sizeof ranges);  // an empty list: a single-byte code page
  else
    setDbcsLeadBytes(fallbackDbcsRanges, sizeof fallbackDbcsRanges);
}

void initLineReader() {
  uint32_t capacity = lineCapacity() ? lineCapacity() : initialLineCapacity;
  sourceFileLayer.lineCapacity = capacity;
  // The 2 extra bytes hold the NUL and the carriage return that takeLineEnd may copy beyond the
  // capacity.
  reserveMacroText(capacity + 2);
  auto offset = int32_t(macroAreas.macroText.used);
  macroAreas.macroText.used += capacity + 2;
  lineReader.lineSegment = permanentArray<InputSegment>(1);
  *lineReader.lineSegment = InputSegment{offset, 0, nullptr};
  lineReader.segment = lineReader.lineSegment;
  lineReader.lineBufferOffset = offset;
  char* buffer = lineBuffer();
  std::memcpy(buffer, " \n", 3);
  lineReader.lineStart = buffer;
  lineReader.lineLength = 2;
  // The pointer starts on the NUL behind a blank line, the place where nextChar asks NXTBUF for
  // more input.
  lineReader.current = buffer + 2;
  lineReader.listedLineCount = 0;
  registerMacroTextPointer(&lineReader.current);
  registerMacroTextPointer(&lineReader.lineStart);
  registerMacroTextPointer(&lineReader.tokenTextStart);
}

int32_t readPhysicalLine(char* destination) {
  LineFill fill{destination, 0, lineCapacity()};
  return fillPhysicalLine(fill);
}

// The order matters: margins and the end-of-file mark are found from the line's end, so the whole
// line must be in first. The line is counted before the margins can report anything, and listed
// after they are cut.
void readLogicalLine() {
  if (lineReader.endOfInput) return endOfInputLine();
  int32_t length = 0;
  if (!readNextPhysicalLine(length)) return reachEndOfInput();
  readRestOfLongLine(length);
  dropFinalEndOfFileMark(length);
  countLine();
  applyMargins(length);
  if (!optionRecord.on(OPT_Ls)) flushMessages();
  countListedLine();
}

namespace {

// The boundary mark at the end of an argument that ## glues to the text after it.
bool endsGluedArgument() {
  return lineReader.expandingMacro && atTextBoundary(lineReader.current) &&
         lineReader.segment && !lineReader.segment->next && topArgumentUnexpanded();
}

}  // namespace

// Leaves current on the next character to be read and changes nothing if it already is one. After
// each step the loop looks again, because a new buffer may begin with another trigraph, splice or
// end.
void nextChar() {
  for (;;) {
    char c = *lineReader.current;
    if (c == '?') {
      if (lineReader.current[1] != '?' || lineReader.expandingMacro || !replaceTrigraph()) return;
    } else if (c == 0) {
      // A NUL inside the source line is data and is returned as a character; the one behind the
      // line leads to the next line.
      if (!lineReader.expandingMacro && withinCurrentLine(lineReader.current)) return;
      lineReader.lineContinued = false;
      NXTBUF();
    } else if (c == '\\' && atLineSplice()) {
      // Set before NXTBUF, since the read inside it reports a file that ends after a continued
      // line. The spliced flag makes textEnd include the backslash and newline in the echo.
      lineReader.lineContinued = true;
      lineReader.spliced = true;
      NXTBUF();
    } else if (c == '\\' && lineReader.expandingMacro && lineReader.current[1] == '\n') {
      NXTBUF();  // the end of a segment of replacement text
    } else if (c == boundaryMark && endsGluedArgument()) {
      // The operand before ## joins the text after it.
      if (lineReader.collectingTokenText) {
        // The mark itself is left out of the token: the part before it is saved and collecting
        // goes on behind it.
        appendTokenText(lineReader.tokenTextStart, lineReader.current);
        lineReader.tokenTextStart = lineReader.current + 1;
      }
      ++lineReader.current;
      lineReader.glued = true;
    } else {
      return;
    }
  }
}

namespace {

// A boundary mark before a segment's backslash belongs to the segment's end, not its text.
char* textEnd(char* from) {
  char* end = lineReader.current;
  if (lineReader.spliced) end = lineReader.lineStart + lineReader.lineLength;
  if (lineReader.expandingMacro && end[0] == '\\' && end > from && end[-1] == boundaryMark) --end;
  return end;
}

char* echoEnd() {
  if (heldBackPoint()) return heldBackPoint();
  return textEnd(echoPoint());
}

// Under /P a blank keeps the end of a replacement apart from the text that follows.
void separateReplacementEnd() {
  const ExpansionRecord& r = expansionState.stack[expansionState.depth - 1];
  if (!r.macro || !echoOn() || !writingPreprocessedText() || !r.resumeSegment) return;
  const char* next = macroTextAt(r.resumePosition);
  if (!next || !outputMayJoinNext()) return;
  if (*next != ' ' && *next != '\t' && *next != '\n') emitPreprocessedLine(" ");
}

}  // namespace

// Everything that points into the current piece is used up first, because reading a line
// overwrites the buffer. The new position is set next, and the echo, held-back and token pointers
// are moved there last.
void NXTBUF() {
  ++expansionState.buffersLeft;
  char* end = echoEnd();
  echoInputOnTo(end);
  char* heldBack = heldBackPoint();
  // The echo stopped at the held-back point; the text from there to the end is handed over
  // separately before the buffer is left.
  if (heldBack && echoOn()) holdBackNamePiece(heldBack, textEnd(heldBack));
  // Ends at current, not at textEnd, so a spliced token does not collect the backslash and
  // newline.
  appendTokenText(lineReader.tokenTextStart, lineReader.current);
  lineReader.spliced = false;
  bool glued = lineReader.glued;
  lineReader.glued = false;
  // The end of a segment normally separates tokens. After a glued argument it must not, and the
  // same holds below when the next segment follows a paste.
  if (lineReader.expandingMacro) setSeparationPending(!glued);
  if (lineReader.segment && lineReader.segment->next) {
    lineReader.segment = lineReader.segment->next;
    lineReader.current = macroTextAt(lineReader.segment->textOffset);
    if (lineReader.segment->argumentNumber == ARG_AFTER_PASTE)
      setSeparationPending(false);
    if (lineReader.segment->argumentNumber > 0) enterArgumentSegment(lineReader.segment);
  } else if (expansionState.depth > 0) {
    // Must come before endMacroExpansion, because it reads the top expansion record to see which
    // character follows the replacement.
    separateReplacementEnd();
    endMacroExpansion();
  } else {
    // With no expansion left, reading returns to the segment of the line buffer, whose offset
    // follows the buffer when it grows.
    lineReader.segment = lineReader.lineSegment;
    if (optionRecord.on(OPT_Ls)) readListedLine();
    else readLogicalLine();
  }
  if (heldBackPoint()) holdBackEchoFrom(lineReader.current);
  moveEchoPointTo(lineReader.current);
  if (lineReader.collectingTokenText) lineReader.tokenTextStart = lineReader.current;
}

namespace {

void releaseLineReader() {
  lineReader = LineReaderState{};
}
// The constant exists for its initializer, which registers the reset during static initialization.
const bool stateReleaseRegistered = registerStateRelease(releaseLineReader);

}  // namespace
