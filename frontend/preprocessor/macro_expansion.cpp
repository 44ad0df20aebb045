#include "preprocessor/macro_expansion.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/arena.h"
#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "base/options.h"
#include "model/declarations.h"
#include "model/function_definitions.h"
#include "model/tokens.h"
#include "preprocessor/input_echo.h"
#include "preprocessor/keywords.h"
#include "preprocessor/line_reader.h"
#include "preprocessor/literals.h"
#include "preprocessor/macro_text.h"
#include "preprocessor/pp_tokenizer.h"
#include "preprocessor/preprocessed_output.h"
#include "preprocessor/scanner.h"
#include "preprocessor/source_files.h"

ExpansionState expansionState;

namespace {

ExpansionState& st() { return expansionState; }

constexpr char segmentEnd[] = "\\\n";

int32_t offsetOf(const char* p) {
  char* first = macroTextAt(1);
  return first && p ? int32_t(p - first) + 1 : 0;
}

// Stores text (and with bounded the boundary mark) followed by the segment terminator;
// returns its offset.
int32_t storeSegmentText(const std::string& text, bool bounded = false) {
  reserveMacroText(uint32_t(text.size()) + (bounded ? 4 : 3));
  int32_t offset = appendMacroText(text.data(), uint32_t(text.size()));
  if (bounded) appendMacroText(&boundaryMark, 1);
  appendMacroText(segmentEnd, sizeof segmentEnd);  // with its NUL
  return offset;
}

// The segments of bodies and argument texts, and the argument nodes, are dead once the
// outermost expansion ends: segments come from chunks used again from the first, nodes
// from a free list.
constexpr uint32_t firstSegmentChunk = 100;

uint32_t chunkSize(uint32_t k) { return firstSegmentChunk << (k < 20 ? k : 20); }

InputSegment* takeSegment() {
  SegmentPool& p = st().segmentPool;
  if (p.chunks[p.chunk] && p.used == chunkSize(p.chunk)) {
    ++p.chunk;
    p.used = 0;
  }
  if (!p.chunks[p.chunk]) p.chunks[p.chunk] = permanentArray<InputSegment>(chunkSize(p.chunk));
  return &p.chunks[p.chunk][p.used++];
}

InputSegment* newInputSegment(int32_t textOffset, int32_t use, InputSegment* next) {
  InputSegment* s = takeSegment();
  *s = InputSegment{textOffset, use, next, nullptr};
  return s;
}

ArgumentNode* takeArgumentNode() {
  ArgumentNode* a = st().freeArgumentNodes;
  if (a) st().freeArgumentNodes = a->next;
  else a = permanentArray<ArgumentNode>(1);
  *a = ArgumentNode{nullptr, nullptr};
  return a;
}

void releaseArgumentNodes(ArgumentNode* first) {
  while (first) {
    ArgumentNode* next = first->next;
    first->next = st().freeArgumentNodes;
    st().freeArgumentNodes = first;
    first = next;
  }
}

ExpansionRecord& push() {
  if (st().depth == st().capacity) {
    uint32_t capacity = st().capacity * 2;
    st().stack = static_cast<ExpansionRecord*>(
        checkedRealloc(st().stack, capacity * sizeof(ExpansionRecord)));
    st().capacity = capacity;
  }
  ExpansionRecord& r = st().stack[st().depth++];
  r = ExpansionRecord{offsetOf(lineReader.current), lineReader.segment, nullptr, 0, nullptr, 0, 0};
  lineReader.expandingMacro = true;
  return r;
}

void forgetMacroRecord(const DeclRecord* macro) {
  auto found = st().macroRecords.find(macro);
  if (--found->second == 0) st().macroRecords.erase(found);
}

ExpansionRecord* top() { return st().depth ? &st().stack[st().depth - 1] : nullptr; }

// The link of a macro record pushed over the current top. nameDepth is the least
// depth of the stack since the macro's name was read: an invocation whose name stands
// in a replacement is governed by the record of the text that held it throughout, even
// when its arguments end inside an argument entered on the way.
int32_t macroLink(uint32_t nameDepth) {
  if (st().depth < 2) return 0;
  auto governing = int32_t(st().depth) - 2;
  if (nameDepth < st().depth) governing = int32_t(nameDepth) - 1;
  if (governing < 0) return 0;
  const ExpansionRecord& below = st().stack[governing];
  int32_t distance = int32_t(st().depth) - 1 - governing;
  if (below.macro) return distance;
  return below.link ? below.link + distance : 0;
}

// The link of an argument record: past records without a macro to the one that rules.
int32_t argumentLink(int32_t link) {
  auto index = int32_t(st().depth) - 1;
  for (;;) {
    if (index - link < 0) return 0;
    const ExpansionRecord& reached = st().stack[index - link];
    if (reached.macro) return link;
    if (reached.link == 0) return 0;
    link += reached.link;
  }
}

void enterText(InputSegment* segment) {
  lineReader.segment = segment;
  lineReader.current = macroTextAt(segment->textOffset);
}

// ---- Dynamic macros ---------------------------------------------------------------

std::string quoted(const char* text) { return std::string("\"") + text + "\""; }

std::string dynamicValue(const char* name) {
  if (std::strcmp(name, "__LINE__") == 0) return std::to_string(currentLine());
  if (std::strcmp(name, "__FILE__") == 0)
    return quoted(escapeFileName(sourceFileName(currentFileIndex())));
  if (std::strcmp(name, "__TIMESTAMP__") == 0 && sourceFileLayer.top)
    return quoted(fileTimestampText(*sourceFileLayer.top));
  if (std::strcmp(name, "__FUNCTION__") == 0)
    return quoted(currentFunctionName());
  return {};
}

struct DynamicMacro {
  const char* name;
  uint32_t reservedRoom;  // what the predefinition reserved
};
constexpr DynamicMacro dynamicMacros[] = {
    {"__LINE__", lineNumberRoom},
    {"__FILE__", fileNameRoom},
    {"__TIMESTAMP__", timestampRoom},
    {"__FUNCTION__", functionNameRoom},
};

static_assert(std::size(dynamicMacros) == dynamicMacroCount);

int dynamicIndex(const char* name) {
  for (size_t i = 0; i < std::size(dynamicMacros); ++i)
    if (std::strcmp(dynamicMacros[i].name, name) == 0) return int(i);
  return -1;
}

uint32_t stretchRoom(int index, int32_t offset) {
  if (st().dynamicStretches[index].offset == offset) return st().dynamicStretches[index].room;
  return dynamicMacros[index].reservedRoom;
}

void setDynamicValue(DeclRecord* macro) {
  MacroSegment* segment = macro->macroReplacement;
  int index = segment && macro->name ? dynamicIndex(macro->name) : -1;
  if (index < 0) return;
  std::string value = dynamicValue(macro->name);
  auto length = uint32_t(value.size());
  if (segment->textOffset &&
      writeReplacementText(segment->textOffset, stretchRoom(index, segment->textOffset),
                           value.data(), length))
    return;
  uint32_t room = 2 * length + 8;
  reserveMacroText(room);
  auto offset = int32_t(macroAreas.macroText.used);
  macroAreas.macroText.used += room;
  st().dynamicStretches[index] = DynamicStretch{offset, room};
  st().keepTexts = true;
  segment->textOffset = offset;
  writeReplacementText(offset, room, value.data(), length);
}

// ---- Bodies -------------------------------------------------------------------------

struct TextPiece {
  std::string text;
  bool pasteMark;
};

TextPiece segmentText(int32_t offset) {
  const char* text = macroTextAt(offset);
  if (!text) return {"", false};
  const char* end = std::strstr(text, segmentEnd);
  if (!end) return {text, false};
  return {std::string(text, size_t(end - text)), end[2] == '#'};
}

bool sharedTextIs(int32_t offset, const char* text) {
  return offset && std::strcmp(macroTextAt(offset), text) == 0;
}

// The text of a string literal whose contents are the argument's text.
std::string stringized(const std::string& argument) {
  std::string out;
  char quote = 0;
  for (size_t i = 0; i < argument.size(); ++i) {
    char c = argument[i];
    if (!quote) {
      if (c == '"' || c == '\'') quote = c;
      if (c == '"') out += '\\';
      out += c;
      continue;
    }
    if (c == '\\' && i + 1 < argument.size()) {
      out += "\\\\";
      char next = argument[++i];
      if (next == '"' || next == '\\') out += '\\';
      out += next;
      continue;
    }
    if (c == '"') out += '\\';
    out += c;
    if (c == quote) quote = 0;
  }
  return out;
}

struct BodyBuilder {
  InputSegment* first = nullptr;
  InputSegment* last = nullptr;
  std::string text;
};

InputSegment* addBodySegment(BodyBuilder& b, int32_t offset, int32_t use) {
  InputSegment* s = newInputSegment(offset, use, nullptr);
  if (b.last) b.last->next = s;
  else b.first = s;
  b.last = s;
  return s;
}

void addArgumentSegment(BodyBuilder& b, const ArgumentNode* a, int32_t use) {
  addBodySegment(b, a->text->textOffset, use)->argument = a->text;
}

// Text before an argument that is not glued to it, and the end of a body, stay apart
// from what follows: a final blank (none of the source's) becomes the boundary mark.
void endWithBoundary(std::string& text, bool finalBlankIsOwn) {
  if (finalBlankIsOwn && !text.empty() && text.back() == ' ') text.pop_back();
  if (text.empty() || text.back() != ' ') text += boundaryMark;
}

void flushBodyText(BodyBuilder& b) {
  addBodySegment(b, storeSegmentText(b.text), 0);
  b.text.clear();
}

const ArgumentNode* argumentNumbered(const ArgumentNode* a, int32_t n) {
  for (int32_t i = 1; a && i < n; ++i) a = a->next;
  return a;
}

// The argument's text as one string: its segments without their boundary marks.
std::string argumentText(const ArgumentNode* a) {
  std::string text;
  for (const InputSegment* s = a ? a->text : nullptr; s; s = s->next) {
    std::string piece = segmentText(s->textOffset).text;
    if (!piece.empty() && piece.back() == boundaryMark) piece.pop_back();
    text += piece;
  }
  return text;
}

// The segments that the reader walks for one invocation: texts and stringized
// arguments merged, other arguments as argument segments.
InputSegment* buildBody(const DeclRecord* macro, const ArgumentNode* arguments) {
  BodyBuilder b;
  bool afterPaste = false;
  for (const MacroSegment* s = macro->macroReplacement; s; s = s->next) {
    if (s->argumentNumber == 0) {
      TextPiece piece = segmentText(s->textOffset);
      b.text += piece.text;
      afterPaste = piece.pasteMark;
      continue;
    }
    const ArgumentNode* a = argumentNumbered(arguments, s->argumentNumber);
    if (!a) {
      reportDiagnostic(msg::KJT0001, currentPosition(), "NXTBUF", nullptr);
      continue;
    }
    if (sharedTextIs(s->textOffset, "#")) {
      b.text += stringized(argumentText(a));
      continue;
    }
    int32_t use = sharedTextIs(s->textOffset, "##") ? ARG_UNEXPANDED
                  : afterPaste                     ? ARG_AFTER_PASTE
                                                   : ARG_PLAIN;
    if (!afterPaste) endWithBoundary(b.text, false);
    flushBodyText(b);
    addArgumentSegment(b, a, use);
    afterPaste = false;
  }
  endWithBoundary(b.text, true);
  flushBodyText(b);
  return b.first;
}

// ---- Arguments ----------------------------------------------------------------------

char current() { return *lineReader.current; }

bool atEndOfInput() { return lineReader.endOfInput && current() == endOfFileMark && st().depth == 0; }

// What lay between two tokens: white space of the source (blanks, newlines, comments)
// and boundaries of the replacement and argument texts read.
enum SpaceSeen : uint8_t { SPACE_NONE = 0, SPACE_WHITE = 1, SPACE_BOUNDARY = 2 };

// One blank, newline, comment or boundary mark; SPACE_NONE when there is none.
SpaceSeen skipOneSpace() {
  bool newline = current() == '\n' && !st().withinLine && !atEndOfInput();
  if (lineReader.expandingMacro && atTextBoundary(lineReader.current)) {
    advanceCharacter();
    return SPACE_BOUNDARY;
  }
  if (hasCharacterFlag(current(), CF_BLANK) || newline) {
    advanceCharacter();
    return SPACE_WHITE;
  }
  if (current() == '/' && !lineReader.expandingMacro &&
      (lineReader.current[1] == '*' || (lineReader.current[1] == '/' && optionRecord.on(OPT_Ss)))) {
    skipComment(currentLine());
    return SPACE_WHITE;
  }
  return SPACE_NONE;
}

SpaceSeen skipSpace() {
  uint8_t any = SPACE_NONE;
  while (SpaceSeen one = skipOneSpace()) any |= one;
  return SpaceSeen(any);
}

// The name was read whole from a segment of a name that is never expanded; a name
// that ## glued on ends there too, but is a new name.
bool readFromUnexpandableName(std::string_view name) {
  const InputSegment* s = lineReader.segment;
  if (!s || s->argumentNumber != UNEXPANDABLE_NAME) return false;
  const char* text = macroTextAt(s->textOffset);
  return text && std::strncmp(text, name.data(), name.size()) == 0 && text[name.size()] == boundaryMark;
}

enum class Collected { ok, endOfInput, leftText };

// A '(' of an argument's own text: its place (in the open text until that is stored),
// and whether a comma followed it at its own depth.
struct Opening {
  int32_t place;
  bool stored;
  bool comma;
};

// An argument's text as it is collected: the open segment and the chain before it.
struct ArgumentText {
  InputSegment* first = nullptr;
  InputSegment* last = nullptr;
  std::string text;
  std::vector<Opening> openings;  // those not closed yet
};

void closeArgumentSegment(ArgumentText& a, int32_t kind = 0) {
  int32_t offset = storeSegmentText(a.text, true);
  InputSegment* s = newInputSegment(offset, kind, nullptr);
  for (Opening& o : a.openings)
    if (!o.stored) o = Opening{offset + o.place, true, o.comma};
  if (a.last) a.last->next = s;
  else a.first = s;
  a.last = s;
  a.text.clear();
}

// Appends a token's text: a blank where the source had white space, a new segment where
// the token met the one before at a boundary; a name that must not be expanded again
// gets a segment of its own.
void appendArgumentToken(ArgumentText& a, std::string_view spelling, uint8_t spaceBefore,
                         bool unexpandable) {
  bool started = a.first || !a.text.empty();
  if (started && (spaceBefore & SPACE_WHITE)) a.text += ' ';
  else if (!a.text.empty() && (spaceBefore & SPACE_BOUNDARY)) closeArgumentSegment(a);
  if (unexpandable && !a.text.empty()) closeArgumentSegment(a);
  a.text += spelling;
  if (unexpandable) closeArgumentSegment(a, UNEXPANDABLE_NAME);
}

// A name of a macro that is excluded where the name is read stays excluded wherever the
// argument is read again: the collection may leave the text that excludes it.
bool excludedWhereRead(const std::string& name) {
  const DeclRecord* macro = findMacro(name.data(), name.size());
  return macro && isMacroExcluded(macro);
}

// Expands a macro name met in text that is expanded as it is collected; false when the
// name stays a name (excluded, or a function-like macro without '(').
bool expandedWhileCollected(const std::string& name, bool& unexpandable, uint8_t& spaceAfter) {
  DeclRecord* macro = findMacro(name.data(), name.size());
  if (!macro) return false;
  if (isMacroExcluded(macro)) {
    unexpandable = true;
    return false;
  }
  st().spaceBeforeLookedFor = SPACE_NONE;
  if (expandMacroInvocation(macro)) return true;
  spaceAfter = st().spaceBeforeLookedFor;
  return false;
}

// The text of one argument up to ',' or ')' at depth 0. Parentheses count only in the
// invocation's own text (count 0), not in text read from an enclosing argument.
Collected collectArgumentTokens(ArgumentText& a) {
  int depth = 0;
  skipSpace();
  uint8_t spaceBefore = SPACE_NONE;
  for (;;) {
    if (st().count < 0) return Collected::leftText;
    if (atEndOfInput() || (st().withinLine && current() == '\n')) return Collected::endOfInput;
    if (depth == 0 && st().count == 0 && (current() == ',' || current() == ')')) break;
    bool ownText = st().count == 0;
    bool startedUnexpanded = topArgumentUnexpanded();
    uint32_t pops = st().pops;
    nextPpToken();
    // A name wholly inside an operand of ## is not expanded; one glued on is new.
    bool expandable = !ownText && !(startedUnexpanded && pops == st().pops);
    const PpToken& t = ppTokenizer.token;
    if (t.kind == PP_END_OF_INPUT) return Collected::endOfInput;
    uint8_t spaceAfter = SPACE_NONE;
    if (t.kind == PP_NEWLINE) {
      advanceCharacter();
      spaceBefore |= SPACE_WHITE;
    } else {
      if (ownText && t.kind == PP_LPAREN) ++depth;
      if (ownText && t.kind == PP_RPAREN) {
        --depth;
        if (!a.openings.empty()) a.openings.pop_back();
      }
      if (ownText && t.kind == PP_COMMA && !a.openings.empty()) a.openings.back().comma = true;
      std::string spelling(ppTokenSpelling[t.kind].text, ppTokenSpelling[t.kind].length);
      bool unexpandable = t.kind == PP_IDENTIFIER && (readFromUnexpandableName(spelling) ||
                                                      (ownText && excludedWhereRead(spelling)));
      // Text from an entered argument goes through expansion as it is collected.
      if (t.kind == PP_IDENTIFIER && expandable) {
        if (expandedWhileCollected(spelling, unexpandable, spaceAfter)) {
          spaceBefore |= skipSpace();
          continue;
        }
      }
      appendArgumentToken(a, spelling, spaceBefore, unexpandable);
      if (ownText && t.kind == PP_LPAREN) a.openings.push_back({int32_t(a.text.size()) - 1, false, false});
      spaceBefore = SPACE_NONE;
    }
    spaceBefore |= spaceAfter | skipSpace();
  }
  return Collected::ok;
}

// The invocation's '(' is one of the unclosed openings of the argument text being read:
// its argument is the rest of that text as it stands, and the collection ends with it.
bool takeRestOfArgumentText(ArgumentText& a) {
  skipSpace();
  const ExpansionRecord* r = top();
  if (st().count != 0 || !r || !r->isArgument || !lineReader.segment) return false;
  const InputSegment* s = lineReader.segment;
  a.first = a.last = newInputSegment(offsetOf(lineReader.current), s->argumentNumber, s->next);
  endMacroExpansion();  // as reading on to the end of the text would, with the space after it
  skipSpace();
  return true;
}

Collected collectArgument(ArgumentText& a, bool unclosed) {
  if (unclosed && takeRestOfArgumentText(a)) return Collected::leftText;
  Collected result = collectArgumentTokens(a);
  if (!a.text.empty() || !a.first) closeArgumentSegment(a);
  for (const Opening& o : a.openings)
    if (!o.comma) st().unclosedOpenings.insert(o.place);
  return result;
}

int parameterCount(const MacroParameter* p) {
  int n = 0;
  for (; p && p->name; p = p->next) ++n;
  return n;
}

struct Collection {
  ArgumentNode* first = nullptr;
  const msg::MessageId* failure = nullptr;  // the message when the invocation is malformed
  const char* insert = "";
};

void appendArgument(Collection& c, ArgumentNode*& last, const ArgumentText& text) {
  ArgumentNode* a = takeArgumentNode();
  a->text = text.first;
  if (last) last->next = a;
  else c.first = a;
  last = a;
}

Collection collectArguments(const DeclRecord* macro) {
  Collection c;
  int32_t savedCount = st().count;
  int32_t savedTokenizerExpansion = ppTokenizer.macroExpansionEnabled;
  bool savedCollecting = lineReader.collectingTokenText;
  LiteralReportsHeldBack heldBack;  // the text is read again when the body is
  bool unclosed = st().count > 0 && st().unclosedOpenings.count(offsetOf(lineReader.current - 1));
  st().count = 0;
  lineReader.collectingTokenText = false;
  ppTokenizer.macroExpansionEnabled = 0;
  if (hasCharacterFlag(current(), CF_NEEDS_NEXTCHAR)) nextChar();
  ++st().collecting;
  int parameters = parameterCount(macro->macroParameters);
  int collected = 0;
  ArgumentNode* last = nullptr;
  skipSpace();
  bool empty = current() == ')';
  while (!empty) {
    if (parameters == 0) {
      c.failure = &msg::KJT0425;
      break;
    }
    ArgumentText text;
    Collected result = collectArgument(text, unclosed && collected == 0);
    appendArgument(c, last, text);
    ++collected;
    if (result != Collected::ok) {
      c.failure = result == Collected::endOfInput ? &msg::KJT0397 : &msg::KJT0402;
      c.insert = result == Collected::endOfInput ? (collected >= parameters ? ")" : ",") : "";
      break;
    }
    if (current() != ',') break;
    if (collected == parameters) {
      c.failure = &msg::KJT0425;  // the ',' stays in the input
      break;
    }
    advanceCharacter();
  }
  st().count = savedCount;
  --st().collecting;
  ppTokenizer.macroExpansionEnabled = savedTokenizerExpansion;
  if (!c.failure && collected < parameters) c.failure = &msg::KJT0402;
  if (!c.failure) advanceCharacter();  // the ')'
  lineReader.collectingTokenText = savedCollecting;
  return c;
}

// A malformed invocation: the name, "(" and the arguments separated by commas, read
// again (the arguments expanded, the name not); a ')' left in the input follows.
InputSegment* reproduction(const DeclRecord* macro, const ArgumentNode* arguments) {
  BodyBuilder b;
  b.text = std::string(macro->name ? macro->name : "") + "(" + boundaryMark;
  for (const ArgumentNode* a = arguments; a; a = a->next) {
    flushBodyText(b);
    addArgumentSegment(b, a, ARG_PLAIN);
    if (a->next) b.text = std::string(",") + boundaryMark;
  }
  if (b.text.empty() || b.text.back() != boundaryMark) b.text += boundaryMark;
  flushBodyText(b);
  return b.first;
}

void markTextsForReuse() {
  if (st().depth == 0 && !st().collecting && !st().reuseMark) {
    st().reuseMark = macroAreas.macroText.used;
    st().keepTexts = false;
  }
}

// After the outermost expansion the texts stored for it are dead, unless a longer line
// or a dynamic value was stored behind them.
void reuseExpansionTexts() {
  if (!st().reuseMark) return;
  uint32_t mark = st().reuseMark;
  st().reuseMark = 0;
  bool lineBehind = uint32_t(lineReader.lineBufferOffset) >= mark;
  if (!st().keepTexts && !lineBehind && macroAreas.macroText.used >= mark)
    macroAreas.macroText.used = mark;
}

// Once no expansion is in progress, its texts and segments are dead.
void releaseEndedExpansions() {
  if (st().depth || st().collecting) return;
  reuseExpansionTexts();
  st().segmentPool.chunk = st().segmentPool.used = 0;
  // Clearing walks every bucket, however few the openings: most expansions have none.
  if (!st().unclosedOpenings.empty()) st().unclosedOpenings.clear();
}

void finishOutputAtEnd() {
  st().outputClosePending = false;
  if (!writingPreprocessedText()) return;
  emitPreprocessedLine("\n");
  closePreprocessorOutput();
}

void stopEchoForExpansion() {
  if (!echoOn()) {
    dropHeldBackEcho();
    return;
  }
  bool heldBack = heldBackPoint() || !st().heldBackName.empty();
  st().heldBackName.clear();
  if (heldBack) {
    releaseHeldBackEcho();
    if (outputMayJoinNext()) emitPreprocessedLine(" ");
  }
  suspendEcho();
}

}  // namespace

// ---- Public -----------------------------------------------------------------------

void initExpansionState() {
  std::free(st().stack);
  st() = ExpansionState{};
  st().stack = static_cast<ExpansionRecord*>(checkedMalloc(expansionStackStep * sizeof(ExpansionRecord)));
  st().capacity = expansionStackStep;
}

void initInputState() {
  initExpansionState();
  initLineReader();
  registerEchoPointers();
  flushMessages();
  nextChar();  // reads the first line
  // The listing's expanded lines start echoing once the listing writer exists.
  bool listed = optionRecord.on(OPT_Ls) && !optionRecord.on(OPT_P) && preprocessedOutput.line;
  startInputEcho((optionRecord.on(OPT_P) && writingPreprocessedText()) || listed, lineReader.current);
}

bool isMacroExcluded(const DeclRecord* macro) {
  if (macro->name && readFromUnexpandableName(macro->name)) return true;
  if (st().depth == 0 || !st().macroRecords.contains(macro)) return false;
  auto index = int32_t(st().depth) - 1;
  while (index >= 0) {
    const ExpansionRecord& r = st().stack[index];
    if (r.macro == macro) return true;
    if (r.link == 0) return false;
    index -= r.link;
  }
  return false;
}

namespace {

void startExpansion(DeclRecord* macro, uint32_t nameDepth) {
  markTextsForReuse();
  bool echoing = echoOn();
  stopEchoForExpansion();
  Collection c;
  if (macro->macroParameters) c = collectArguments(macro);
  if (c.failure) reportDiagnostic(*c.failure, currentPosition(), c.insert, nullptr);
  setDynamicValue(macro);
  InputSegment* body = c.failure ? reproduction(macro, c.first) : buildBody(macro, c.first);
  // When records ended on the way, the invocation lives in the text that outlasted it.
  if (nameDepth != UINT32_MAX && st().lowestDepth < nameDepth) nameDepth = st().lowestDepth;
  ExpansionRecord& r = push();
  r.link = macroLink(nameDepth);
  r.macro = macro;
  ++st().macroRecords[macro];
  r.arguments = c.first;
  enterText(body);
  if (body->argumentNumber > 0) enterArgumentSegment(body);
  markLineExpanded();
  lineReader.lineContinued = false;
  scanner.atLineStart = false;
  if (echoing) resumeEchoAt(lineReader.current);
  if (hasCharacterFlag(current(), CF_NEEDS_NEXTCHAR)) nextChar();
}

}  // namespace

void startMacroExpansion(DeclRecord* macro) { startExpansion(macro, UINT32_MAX); }

int32_t insertInputText(const char* text) {
  echoInputOnTo(lineReader.current);
  markTextsForReuse();
  std::string body(text);
  const char* end = std::strstr(text, segmentEnd);
  if (end) body.assign(text, size_t(end - text));
  int32_t offset = storeSegmentText(body);
  int32_t resume = offsetOf(lineReader.current);
  push();
  st().insertion = true;
  enterText(newInputSegment(offset, 0, nullptr));
  moveEchoPointTo(lineReader.current);
  if (hasCharacterFlag(current(), CF_NEEDS_NEXTCHAR)) nextChar();
  return resume;
}

void enterArgumentSegment(InputSegment* segment) {
  int32_t use = segment->argumentNumber;
  ExpansionRecord& r = push();
  InputSegment* after = segment->next;
  r.resumeSegment = after;
  r.resumePosition = after ? after->textOffset : 0;
  r.unexpanded = use == ARG_UNEXPANDED;
  r.link = argumentLink(use == ARG_PLAIN ? 2 : 1);
  r.isArgument = 1;
  ++st().count;
  enterText(segment->argument);
}

void endMacroExpansion() {
  if (st().depth == 0) return;
  ExpansionRecord r = st().stack[--st().depth];
  ++st().pops;
  if (r.macro) forgetMacroRecord(r.macro);
  if (st().depth < st().lowestDepth) st().lowestDepth = st().depth;
  releaseArgumentNodes(r.arguments);
  st().insertion = false;
  if (r.isArgument) --st().count;
  lineReader.expandingMacro = st().depth > 0;
  if (st().depth == 0 && st().outputClosePending && !st().collecting) finishOutputAtEnd();
  releaseEndedExpansions();
  if (!r.resumeSegment) return;
  lineReader.segment = r.resumeSegment;
  lineReader.current = macroTextAt(r.resumePosition);
  if (r.isArgument && r.resumeSegment->argumentNumber > 0) enterArgumentSegment(r.resumeSegment);
}

const char* escapeFileName(const char* name) {
  static std::string escaped;
  if (st().includeOperandBeingRead || !name) return name ? name : "";
  escaped.clear();
  for (const char* p = name; *p; ++p) {
    escaped += *p;
    if (*p == '\\') escaped += '\\';
  }
  return escaped.c_str();
}

// Looks past blanks, newlines and comments for the '(' of a function-like macro; a
// name that a crossed end of text makes excluded stays a name.
bool invocationFollows(DeclRecord* macro) {
  bool echoing = echoOn();
  char* nameStart = heldBackPoint();
  releaseHeldBackEcho();
  suspendEcho();
  uint32_t buffers = st().buffersLeft;
  uint32_t pops = st().pops;
  bool excluded = false;
  ++st().collecting;  // the look-ahead may meet the end of the input
  // Each text left on the way may be one in which the name is excluded.
  while (SpaceSeen skipped = skipOneSpace()) {
    st().spaceBeforeLookedFor |= skipped;
    if (st().pops != pops) {
      pops = st().pops;
      if (isMacroExcluded(macro)) excluded = true;
    }
  }
  --st().collecting;
  releaseEndedExpansions();  // the look-ahead may have left the outermost expansion
  bool crossed = st().buffersLeft != buffers;
  if (current() == '(' && !excluded) {
    ++lineReader.current;  // the argument collection reads on from here
    if (echoing) {
      resumeEchoAt(echoPoint());
      holdBackEchoFrom(echoPoint());  // the name is replaced
    }
    return true;
  }
  if (echoing) {
    if (!crossed && nameStart) {
      resumeEchoAt(nameStart);
      releaseHeldBackName();
    } else {
      st().heldBackName.clear();
      emitPreprocessedLine((std::string(macro->name ? macro->name : "") + " ").c_str());
      resumeEchoAt(lineReader.current);
    }
  }
  if (st().outputClosePending && !st().collecting && st().depth == 0) finishOutputAtEnd();
  return false;
}

bool expandMacroInvocation(DeclRecord* macro, bool acrossLines) {
  bool saved = st().withinLine;
  st().withinLine = !acrossLines;
  uint32_t savedLowest = st().lowestDepth;
  uint32_t nameDepth = st().lowestDepth = st().depth;
  bool expanded = !macro->macroParameters || invocationFollows(macro);
  if (expanded) startExpansion(macro, nameDepth);
  if (savedLowest < st().lowestDepth) st().lowestDepth = savedLowest;
  st().withinLine = saved;
  return expanded;
}

void holdBackNamePiece(const char* from, const char* to) {
  if (from && to > from) st().heldBackName.append(from, size_t(to - from));
}

void releaseHeldBackName() {
  if (!st().heldBackName.empty() && echoOn()) emitPreprocessedLine(st().heldBackName.c_str());
  st().heldBackName.clear();
}

bool topArgumentUnexpanded() {
  const ExpansionRecord* r = top();
  return r && r->unexpanded;
}

namespace {

void releaseExpansionState() {
  std::free(expansionState.stack);
  expansionState = ExpansionState{};
}
const bool stateReleaseRegistered = registerStateRelease(releaseExpansionState);

}  // namespace
