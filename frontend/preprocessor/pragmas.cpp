#include "preprocessor/pragmas.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/arena.h"
#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "crt_ctype.h"
#include "model/declarations.h"
#include "model/identifiers.h"
#include "model/types.h"
#include "preprocessor/input_echo.h"
#include "preprocessor/line_reader.h"
#include "preprocessor/literals.h"
#include "preprocessor/pp_tokenizer.h"
#include "preprocessor/preprocessed_output.h"

PragmaSettings pragmaSettings;
PragmaDirective pragmaDirectiveHook = nullptr;

namespace {

constexpr size_t nameLimit = 255;

struct PragmaReadingState {
  std::string name;     // of the pragma being read
  bool copying = false;  // its line goes to the preprocessed output
};
PragmaReadingState reading;

struct LinkageKeyword {
  const char* keyword;
  uint8_t code;
};
constexpr LinkageKeyword linkageKeywords[] = {
    {"OPTLINK", LINKAGE_OPTLINK}, {"SYSTEM", LINKAGE_SYSTEM},        {"BUILTIN", LINKAGE_BUILTIN},
    {"FAR16", LINKAGE_FAR16_CDECL}, {"VDD", LINKAGE_VDD},
};

// The rest of the line, read without literal messages.
void readToLineEnd() {
  LiteralReportsHeldBack quiet;
  while (!pragmaLineEnds()) readPragmaToken();
}

}  // namespace

// ---- Segment names

uint32_t findSegmentName(const char* name, uint8_t& kind) {
  for (uint32_t i = 0; i < pragmaSettings.segmentNameCount; ++i) {
    const SegmentName& entry = pragmaSettings.segmentNames[i];
    if (std::strcmp(entry.name, name) != 0) continue;
    kind = entry.kind;
    return i + 1;
  }
  return 0;
}

// Takes over name, which must come from malloc, as copySegmentName provides. A full table frees it
// and returns 0; otherwise the table keeps it until releasePragmaSettings. Duplicates are not
// looked for here.
uint32_t enterSegmentName(char* name, SegmentKind kind) {
  PragmaSettings& s = pragmaSettings;
  if (s.segmentNameCount >= segmentNameLimit) {
    std::free(name);
    return 0;
  }
  s.segmentNames[s.segmentNameCount++] = {kind, name};
  ++(kind == SEGMENT_DATA ? s.dataSegmentCount : s.codeSegmentCount);
  // Counts the terminating NUL too, so a name of four letters adds 5.
  s.segmentNameBytes += uint32_t(std::strlen(name)) + 1;
  return s.segmentNameCount;
}

char* copySegmentName(const std::string& text) {
  auto* copy = static_cast<char*>(checkedMalloc(text.size() + 1));
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// ---- Reading the arguments

void beginPragma(const std::string& name) { reading.name = name; }
const std::string& pragmaName() { return reading.name; }

void readPragmaToken() {
  ppTokenizer.macroExpansionEnabled = 0;
  ppTokenizer.collectText = true;
  nextPpToken();
}

int32_t pragmaToken() { return ppTokenizer.token.kind; }

std::string pragmaTokenText() {
  const PpSpelling& s = ppTokenSpelling[pragmaToken()];
  return std::string(s.text, s.length);
}

bool pragmaLineEnds() { return pragmaToken() == PP_NEWLINE || pragmaToken() == PP_END_OF_INPUT; }

// Kinds 0 to 12 are identifiers and directive names, so a word such as "define" is still accepted
// as a name when directive names are wanted.
bool pragmaTokenIsName() { return pragmaToken() >= PP_IDENTIFIER && pragmaToken() <= PP_INCLUDE; }

SourcePosition pragmaTokenPosition() { return ppTokenPosition(); }

void reportAtPragmaToken(const msg::MessageId& id, const std::string& insert) {
  reportDiagnostic(id, pragmaTokenPosition(), insert.c_str(), nullptr);
}

void reportAtPragmaLine(const msg::MessageId& id, const std::string& insert) {
  reportDiagnostic(id, currentPosition(), insert.c_str(), nullptr);
}

// depth is the number of parentheses already open. From b in "(a b (c) d) e" with depth 1 it goes
// to 2, 1 and 0, and e becomes the current token. If the line ends first, the reading stops there.
void skipArgumentGroup(int32_t depth) {
  {
    LiteralReportsHeldBack quiet;
    for (; !pragmaLineEnds(); readPragmaToken()) {
      if (pragmaToken() == PP_LPAREN) ++depth;
      else if (pragmaToken() == PP_RPAREN && --depth == 0) break;
    }
  }
  // Read outside the block above, so that literal messages are no longer held back for the token
  // after the group.
  if (!pragmaLineEnds()) readPragmaToken();
}

bool openPragmaArguments() {
  readPragmaToken();
  if (pragmaToken() != PP_LPAREN) {
    reportAtPragmaToken(msg::KJT0438, pragmaName());
    return false;
  }
  readPragmaToken();
  return true;
}

void pragmaSyntaxFault() {
  reportAtPragmaToken(msg::KJT0438, pragmaName());
  // The depth is 1 because the opening parenthesis has already been read.
  skipArgumentGroup(1);
}

bool closePragmaArguments() {
  if (pragmaToken() != PP_RPAREN) {
    pragmaSyntaxFault();
    return false;
  }
  readPragmaToken();
  return true;
}

std::string upperCaseText(const std::string& text) {
  std::string upper = text;
  // The cast to uint8_t keeps characters above 127 from giving a negative offset into the table.
  for (char& c : upper) c = char(crt::_ctype[crt::CTYPE_UPPER + uint8_t(c)]);
  return upper;
}

std::string pragmaStringArgument(size_t limit) {
  std::string text = pragmaTokenText();
  unescapeStringInPlace(text);
  // The quotes, and the L of a wide literal.
  size_t open = text.find('"');
  // Drops everything up to the first quote and the last character: L"ab" has its quote at 1 and
  // size 5, which leaves 2 characters. Escaped quotes inside survive. Text without a quote gives
  // an empty string.
  text = open == std::string::npos || text.size() < open + 2 ? "" : text.substr(open + 1, text.size() - open - 2);
  return text.substr(0, limit);
}

void unescapeStringInPlace(std::string& text) {
  if (text.find('\\') == std::string::npos) return;
  // The cursor points into text itself, so the result is built in plain and assigned only after
  // the loop.
  LiteralCursor c{text.data(), text.data() + text.size(), text.data(), pragmaTokenPosition()};
  std::string plain;
  while (c.current < c.end) {
    if (*c.current == '\\') plain += char(readEscapeSequence(c));
    else plain += *c.current++;
  }
  text = plain;
}

// ---- Names that the pragmas take

uint8_t linkageKeywordCode(const std::string& text) {
  // The comparison is exact, so a lower-case keyword gives LINKAGE_NONE unless the caller has
  // changed it to upper case.
  for (const LinkageKeyword& k : linkageKeywords)
    if (text == k.keyword) return k.code;
  return LINKAGE_NONE;
}

NameCell* internPragmaName(const std::string& text, const char*& pooled) {
  NameCell* cell = nullptr;
  internIdentifier(text.data(), std::min(text.size(), nameLimit), cell, pooled);
  return cell;
}

bool rejectKeywordName(NameCell* cell) {
  const DeclRecord* newest = cell ? cell->first : nullptr;
  // A macro with the same name can stand in front of the keyword's record, so one macro record is
  // passed over before the test.
  if (newest && newest->type.code == TC_MACRO) newest = newest->next;
  if (!newest || newest->type.code != TC_KEYWORD) return false;
  reportAtPragmaToken(msg::KJT0050);
  return true;
}

// ---- Preprocess-only output

void copyPragmaLine(const std::string& name) {
  startPragmaCopy(name);
  finishPragmaCopy();
}

void startPragmaCopy(const std::string& name) {
  if (!writingPreprocessedText()) return;
  emitPreprocessedLine(("#pragma " + name).c_str());
  resumeEchoAt(lineReader.current);
  reading.copying = true;
}

void finishPragmaCopy() {
  // Runs even when nothing is copied, so the line is used up either way. It also brings the reader
  // to the newline, where the echo below must stop; the newline itself is then written separately.
  readToLineEnd();
  if (!reading.copying) return;
  reading.copying = false;
  echoInputUpTo(lineReader.current);
  emitPreprocessedLine("\n");
  suspendEcho();
}

namespace {

void releasePragmaSettings() {
  // The names are freed before the settings are reset, since the reset drops the only pointers the
  // table holds.
  for (uint32_t i = 0; i < pragmaSettings.segmentNameCount; ++i) std::free(pragmaSettings.segmentNames[i].name);
  pragmaSettings = PragmaSettings{};
  reading = PragmaReadingState{};
}
const bool stateReleaseRegistered = registerStateRelease(releasePragmaSettings);

}  // namespace
