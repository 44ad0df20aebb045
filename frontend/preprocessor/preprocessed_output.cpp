/*
 * Assembles echoed text into output lines and hands the finished ones to the /P stream or to the
 * listing. Text enters through emitPreprocessedLine, which lets bringInStep write directives at a
 * line start, cuts what exceeds the width and passes complete lines to emitPreprocessedText. One
 * global record holds the line buffer, the line counter and the last character, from which
 * keepApartFromOutput decides on a separating blank. The file is opened, closed and committed in
 * that order, since the commit acts on a flag that the close sets. The last part cuts long source
 * lines into pieces for the listing.
 */
#include "preprocessor/preprocessed_output.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "base/arena.h"
#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "base/listing_position.h"
#include "base/options.h"
#include "preprocessor/input_echo.h"
#include "preprocessor/line_reader.h"
#include "preprocessor/source_files.h"
#include "vtx.h"

PreprocessedOutputState preprocessedOutput;

namespace {

PreprocessedOutputState& out() { return preprocessedOutput; }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

const char* outputFileName() { return driverFileNames.name(FN_PREPROCESSED); }

void reportWriteFailure() {
  reportDiagnostic(msg::KJT0902, currentPosition(), outputFileName(), nullptr);
}

// Room for a "#line" line of extra bytes beyond the fixed part.
char* directiveBuffer(uint32_t extra) {
  // The room grows with 13 bytes to spare: 20 extra bytes need 39 and get 52, which still serves a
  // name of 33. The outgrown buffer is not freed here.
  if (out().directiveRoom < extra + 19) {
    out().directiveRoom = extra + 32;
    out().directiveText = static_cast<char*>(permanentAlloc(out().directiveRoom));
  }
  return out().directiveText;
}

void writeLineNumber(int32_t line) {
  char* text = directiveBuffer(0);
  int n = std::snprintf(text, out().directiveRoom, "#line %u\n", unsigned(line));
  emitPreprocessedText(text, uint32_t(n));
}

void writeLineAndName(int32_t line, const char* name) {
  auto length = uint32_t(std::strlen(name));
  char* text = directiveBuffer(length);
  int n = std::snprintf(text, out().directiveRoom, "#line %u \"%s\"\n", unsigned(line), name);
  emitPreprocessedText(text, uint32_t(n));
}

const char* currentFileName() {
  const SourceFileEntry* entry = sourceFileLayer.top;
  return entry && entry->name ? entry->name : "";
}

// The output line about to start gets the source line it stands for.
void bringInStep() {
  bool& inStep = sourceFileLayer.preprocessedOutputInStep;
  if (inStep) return;
  inStep = true;
  if (!out().lineDirectives) {
    if (out().blankLinePending) emitPreprocessedText("\n", 1);
    out().blankLinePending = false;
    return;
  }
  int32_t n = currentLine();
  const char* name = currentFileName();
  bool sameName = out().lastName && std::strcmp(out().lastName, name) == 0;
  if (!sameName) {
    // The pointer itself is kept, so the name must outlive the next comparison.
    out().lastName = name;
    writeLineAndName(n, name);
  } else if (n == out().outputLineCounter + 1) {
    emitPreprocessedText("\n", 1);
  } else if (n != out().outputLineCounter) {
    writeLineNumber(n);
  }
  out().blankLinePending = false;
  // Set after the writes, because emitPreprocessedText has counted the directive or the empty line
  // too.
  out().outputLineCounter = n;
}

// At the start of an output line under /P: false when the text was all blank.
bool startOutputLine(const char*& text, uint32_t& length) {
  while (length && isBlank(*text)) ++text, --length;
  if (length == 0) return false;
  if (length == 1 && *text == '\n') {
    // A blank line is held back, and clearing the in-step flag makes the next text compare line
    // numbers.
    out().blankLinePending = true;
    sourceFileLayer.preprocessedOutputInStep = false;
    out().fill = 0;
    return false;
  }
  out().atLineStart = false;
  bringInStep();
  return true;
}

void append(const char* text, uint32_t length) {
  // The buffer has width + 2 bytes, so a full line, its newline and the ending zero just fit;
  // appendCutting shortens longer text beforehand.
  std::memcpy(out().line + out().fill, text, length);
  out().fill += length;
  out().line[out().fill] = 0;
}

// Writes the output line's first width - 1 characters with a backslash and newline; a
// line already filled to the width carries its last character to the next line.
void cutOutputLine() {
  uint32_t kept = out().width - 1;
  bool carries = out().fill > kept;
  char carried = out().line[kept];
  out().fill = kept;
  append("\\\n", 2);
  emitPreprocessedText(out().line, out().fill);
  out().fill = 0;
  if (carries) append(&carried, 1);
  // The cut added an output line that has no source line of its own, so the next line start must
  // compare the counters again.
  if (out().lineDirectives) sourceFileLayer.preprocessedOutputInStep = false;
}

// Cuts the text over output lines of the width, each ended by a backslash.
void appendCutting(const char*& text, uint32_t& length) {
  for (;;) {
    uint32_t room = out().width - out().fill;
    bool fitsWithoutNewline = length && text[length - 1] == '\n' && length - 1 <= room;
    if (length <= room || fitsWithoutNewline) return;
    if (out().fill < out().width - 1) {
      uint32_t part = out().width - 1 - out().fill;
      append(text, part);
      text += part;
      length -= part;
    }
    cutOutputLine();
  }
}

void finishOutputLine() {
  const char* line = out().line;
  uint32_t fill = out().fill;
  if (fill == 0) return;
  // Text without a newline at its end stays in the buffer for the next piece. The newline is
  // looked for at the end alone, so one inside the text does not finish the line.
  if (line[fill - 1] != '\n') {
    out().lastCharacter = line[fill - 1];
    return;
  }
  // A line that ends in a backslash goes on in the next one, so the character before the backslash
  // counts as the last: "ab\" leaves 'b'. After a plain line a blank is noted, which joins
  // nothing.
  bool splice = fill >= 3 && line[fill - 2] == '\\';
  out().lastCharacter = splice ? line[fill - 3] : ' ';
  emitPreprocessedText(line, fill);
  out().fill = 0;
  out().atLineStart = true;
}

}  // namespace

void openPreprocessorOutput() {
  out().toStandardOutput = optionRecord.on(OPT_Pd);
  if (out().toStandardOutput) {
    out().stream = stdout;
  } else {
    if (vtxCreateOutputFile(outputFileName(), &out().file) == VTX_RC_OK)
      out().stream = vtxWriteStreamOf(out().file.handle);
    // One test covers both a file that was not created and a handle without a stream.
    if (!out().stream) {
      reportDiagnostic(msg::KJT0465, currentPosition(), "/P", nullptr);
      return;
    }
  }
  out().width = preprocessedLineWidth;
  out().fill = 0;
  out().preprocessedText = true;
  out().lineDirectives = true;
  out().line = static_cast<char*>(checkedMalloc(preprocessedLineWidth + 2));
}

void prepareListedText() {
  if (out().line) return;
  out().width = listingLineWidth;
  out().fill = 0;
  out().line = static_cast<char*>(checkedMalloc(listingLineWidth + 2));
}

void closePreprocessorOutput() {
  std::FILE* stream = out().stream;
  if (!stream) return;
  // Cleared first, so that a second close does nothing and text that arrives from here on is not
  // written.
  out().stream = nullptr;
  // A buffered write shows its failure only here.
  bool failed = std::fflush(stream) != 0 || std::ferror(stream);
  if (stream != stdout && std::fclose(stream) != 0) failed = true;
  if (failed) reportWriteFailure();
  out().commitPending = stream != stdout;
}

// A file written in place (a device) has no file behind it to keep. The output of a
// unit with errors would take the place of a sound one: it goes.
void commitPreprocessorOutput() {
  if (!out().commitPending) return;
  out().commitPending = false;
  VtxOutputFile& file = out().file;
  VtxFileInfo target{};
  bool replacing = file.written != file.target;
  if (replacing && vtxQueryPathFileInfo(file.target.c_str(), &target) == VTX_RC_OK && isFileRead(target))
    reportDiagnostic(msg::KJT0466, currentPosition(), outputFileName(), nullptr);
  if (exitCodeFromCounts() >= 12) vtxDiscardOutputFile(&file);
  else if (vtxCommitOutputFile(&file) != VTX_RC_OK) reportWriteFailure();
}

void emitPreprocessedLine(const char* text) {
  if (text) emitPreprocessedLine(text, uint32_t(std::strlen(text)));
}

void emitPreprocessedLine(const char* text, uint32_t length) {
  // Below a width of 2 the backslash would leave no place for text, and appendCutting would loop
  // without end.
  if (!text || length == 0 || !out().line || out().width < 2) return;
  if (out().preprocessedText && out().atLineStart && !startOutputLine(text, length)) return;
  appendCutting(text, length);
  append(text, length);
  finishOutputLine();
}

void emitPreprocessedText(const char* text, uint32_t length) {
  if (out().preprocessedText) {
    // Counts one line a call, so a caller passes one line at a time; the count goes on even after
    // the stream is closed.
    ++out().outputLineCounter;
    if (out().stream && length && std::fwrite(text, 1, length, out().stream) != length)
      reportWriteFailure();
  }
  else if (out().expandedLinePending) listingHooks.addExpandedText(text, int32_t(length));
  // Messages follow the line they belong to.
  flushMessages();
}

bool writingPreprocessedText() { return out().preprocessedText; }

bool outputMayJoinNext() {
  return out().preprocessedText && out().lastCharacter != ' ' && !out().atLineStart;
}

uint32_t outputLineFill() { return out().fill; }

void markLineExpanded() {
  if (optionRecord.on(OPT_Ls) && sourceFileLayer.top && fileListed(*sourceFileLayer.top))
    out().expandedLinePending = true;
}

void setSeparationPending(bool pending) { out().separationPending = pending; }

void releasePreprocessedOutput() {
  // The close comes first because it sets commitPending; a file that was closed but not committed
  // is then discarded.
  closePreprocessorOutput();
  if (out().commitPending) vtxDiscardOutputFile(&out().file);
  std::free(out().line);
  out() = PreprocessedOutputState{};
  resetInputEcho();
}

namespace {

uint32_t listedWidth() { return out().width ? out().width : listingLineWidth; }

void takeListedLine(char* start, uint32_t length) {
  lineReader.lineStart = start;
  lineReader.current = start;
  lineReader.lineLength = length;
}

// The rest of a cut line, behind the backslash and newline that the cut wrote.
void continueCutLine() {
  char* at = lineReader.current;
  // The reader stands on the backslash of the cut or just behind its newline; either way at
  // becomes the place of the cut, where the three saved bytes go back.
  if (*at != '\\' && at - 2 >= lineReader.lineStart) at -= 2;
  std::memcpy(at, out().cutSaved, sizeof out().cutSaved);
  takeListedLine(at, out().cutRemaining);
  if (out().cutRemaining > listedWidth()) splitListedLine(out().cutSaved, out().cutRemaining);
  else out().cutRemaining = 0;
}

}  // namespace

namespace {

void listLine(bool continuation) {
  if (lineReader.endOfInput || !fileListed(*sourceFileLayer.top)) return;
  if (!continuation) {
    out().expandedLinePending = lineReader.expandingMacro;
    if (!out().expandedLinePending) listingSubLine = 0;
  }
  listingHooks.addSourceLine(lineReader.lineStart, int32_t(lineReader.lineLength), continuation);
}

}  // namespace

void readListedLine() {
  if (out().cutRemaining) {
    continueCutLine();
    return listLine(true);
  }
  readLogicalLine();
  if (!lineReader.endOfInput && lineReader.lineLength > listedWidth()) {
    // With a width of 98, 201 bytes (200 characters and the newline) leave 105 after the first cut
    // and 9 after the second, giving pieces of 98, 98 and 9.
    out().cutRemaining = lineReader.lineLength;
    splitListedLine(out().cutSaved, out().cutRemaining);
  }
  listLine(false);
}

void splitListedLine(char* saved, uint32_t& remaining) {
  uint32_t width = listedWidth();
  char* line = lineReader.lineStart;
  uint32_t cut = width - 2;
  // No trigraph is cut apart.
  if (line[width - 3] == '?') cut = line[width - 4] == '?' ? width - 4 : width - 3;
  std::memcpy(saved, line + cut, 3);
  // The third byte is the zero that ends the shortened piece, which is why three bytes are saved.
  std::memcpy(line + cut, "\\\n", 3);
  remaining -= cut;
  lineReader.lineLength = cut + 2;
}

namespace {

bool isWordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The punctuators that a following character extends (or turns into a comment).
struct JoiningPunctuator {
  char first;
  const char* followers;
};
constexpr JoiningPunctuator joiningPunctuators[] = {
    {'+', "+="}, {'-', "->="}, {'*', "="},  {'/', "=*/"}, {'%', "="}, {'<', "<="},
    {'>', ">="}, {'=', "="},   {'!', "="},  {'&', "&="},  {'|', "|="}, {'^', "="},
    {'#', "#"},  {'.', "."},
};

}  // namespace

bool charactersJoin(char last, char next) {
  // strchr also finds a string's ending zero, so a zero in next must be turned away before the
  // table is searched.
  if (!last || !next) return false;
  bool numberPart = isWordCharacter(next) || next == '.';
  if (isWordCharacter(last) && numberPart) return true;
  if (last == '.' && std::isdigit(static_cast<unsigned char>(next))) return true;
  if (last == 'L' && (next == '"' || next == '\'')) return true;
  // Errs towards a blank: one character is all it sees, so a name ending in e before "+" is parted
  // too.
  if ((last == 'e' || last == 'E') && (next == '+' || next == '-')) return true;
  for (const JoiningPunctuator& p : joiningPunctuators)
    if (p.first == last) return std::strchr(p.followers, next) != nullptr;
  return false;
}

void keepApartFromOutput(const char* text) {
  if (!out().separationPending || !text || !*text) return;
  // The first text after the boundary uses the mark up, whether or not a blank is written.
  out().separationPending = false;
  if (out().atLineStart || isBlank(*text) || *text == '\n') return;
  if (charactersJoin(out().lastCharacter, *text)) emitPreprocessedLine(" ");
}

namespace {
const bool stateReleaseRegistered = registerStateRelease(releasePreprocessedOutput);
}  // namespace
