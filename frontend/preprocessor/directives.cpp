/*
 * Carries out one preprocessor directive per call of preprocessorDirective, which reads the name
 * after the '#', picks a handler from a table by token code, and then drops whatever is left of
 * the line. When a conditional's group is not compiled, its handler walks raw characters from
 * directive to directive and returns at the start of a group to compile or when the conditional
 * has ended. The conditional stack keeps one byte per open level, 1 while #elif or #else may
 * follow and 0 once #else was met. Macros are kept as declaration records under their names in the
 * identifier table.
 */
#include "preprocessor/directives.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/arena.h"
#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "base/listing_position.h"
#include "base/options.h"
#include "model/declarations.h"
#include "model/identifiers.h"
#include "model/tokens.h"
#include "model/types.h"
#include "preprocessor/if_expression.h"
#include "preprocessor/keywords.h"
#include "preprocessor/line_reader.h"
#include "preprocessor/literals.h"
#include "preprocessor/macro_expansion.h"
#include "preprocessor/macro_text.h"
#include "preprocessor/pp_tokenizer.h"
#include "preprocessor/pragmas.h"
#include "preprocessor/scanner.h"
#include "preprocessor/source_files.h"

DirectiveState directives;

namespace {

constexpr uint32_t macroNameLimit = 255;
constexpr uint32_t includeNameLimit = 264;
constexpr uint32_t lineFileNameLimit = 263;
constexpr int32_t lineNumberLimit = 32767;

char current() { return *lineReader.current; }
char following() { return lineReader.current[1]; }
int32_t kind() { return ppTokenizer.token.kind; }

// The end mark by itself does not end the input: the reader must also have run out of input and
// not be inside a macro's expansion. The raw loops below test this along with the newline, since
// the last line may lack one.
bool atEndOfInput() {
  return current() == endOfFileMark && lineReader.endOfInput && !lineReader.expandingMacro;
}

bool atLineEnd() { return kind() == PP_NEWLINE || kind() == PP_END_OF_INPUT; }

void reportAtToken(const msg::MessageId& id, const std::string& insert = "") {
  reportDiagnostic(id, ppTokenPosition(), insert.c_str(), nullptr);
}

void reportHere(const msg::MessageId& id, const std::string& insert = "") {
  reportDiagnostic(id, currentPosition(), insert.c_str(), nullptr);
}


void trace(const msg::MessageId& id, const std::string& first, const std::string& second = "") {
  if (!checkEnabled(OPT_Kt)) return;
  reportHere(id, second.empty() ? first : first + "\x01" + second);
}

void traceLevel(const char* directive, int32_t level) {
  trace(msg::KJT0859, directive, std::to_string(level));
}

std::string spelling() {
  const PpSpelling& s = ppTokenSpelling[kind()];
  return std::string(s.text, s.length);
}

// Names are cut to 255 characters wherever they are defined, looked up or matched with a
// parameter, so two names that differ only after that are one macro.
std::string macroName() { return spelling().substr(0, macroNameLimit); }

void readToken(bool expand) {
  ppTokenizer.macroExpansionEnabled = expand ? 1 : 0;
  if (expand) nextExpandedPpToken();
  else nextPpToken();
}

// A token left on a directive line that should have ended.
void expectLineEnd(bool expand = false) {
  readToken(expand);
  if (!atLineEnd()) reportAtToken(msg::KJT0405);
}

// ---- Raw line walking -----------------------------------------------------------
// Skipped lines and the rest of a finished directive are read without tokens, so that
// nothing in them is reported; comments still count (one may hide a directive).

bool opensComment() {
  return current() == '/' && (following() == '*' || (following() == '/' && optionRecord.on(OPT_Ss)));
}

// A backslash is passed together with the character after it, so an escaped quote does not close
// the literal. The walk also stops at the newline, so a lone apostrophe in skipped text, as in
// don't, costs no more than the rest of its own line.
void skipQuoted(char closing) {
  advanceCharacter();
  while (current() != closing && current() != '\n' && !atEndOfInput()) {
    if (current() == '\\') advanceCharacter();
    if (current() != '\n' && !atEndOfInput()) advanceCharacter();
  }
  if (current() == closing) advanceCharacter();
}

void skipBlanksAndComments() {
  for (;;) {
    if (hasCharacterFlag(current(), CF_BLANK)) advanceCharacter();
    else if (opensComment()) skipComment(currentLine());
    else return;
  }
}

// Quoted text is passed as a unit because a comment opener inside it opens no comment; taken for
// one, it would swallow the lines and directives that follow.
void skipRestOfLine() {
  while (current() != '\n' && !atEndOfInput()) {
    if (opensComment()) skipComment(currentLine());
    else if (current() == '"' || current() == '\'') skipQuoted(current());
    else advanceCharacter();
  }
}

// The directive name after a '#' of a skipped line: its code, or 0.
int32_t rawDirectiveName() {
  char name[8];
  uint32_t length = 0;
  // The length goes on counting past the buffer, so a name of more than eight characters is
  // refused as a whole instead of being matched by its first eight.
  while (hasCharacterFlag(current(), CF_IDENTIFIER)) {
    if (length < sizeof name) name[length] = current();
    ++length;
    advanceCharacter();
  }
  int32_t code = length <= sizeof name ? directiveNameKind(name, length) : -1;
  return code > 0 ? code : 0;
}

// Skips lines up to one that starts with '#' and a directive name; returns its code,
// with the current character after the name, or PP_END_OF_INPUT.
// Skipped lines are no directive: their vertical tabs and form feeds are blanks.
int32_t nextDirectiveLine() {
  // The walk starts with the rest of the line the caller is on, then tests the first character
  // after blanks and comments on each following line. The directive character classes are back on
  // before the return, because the caller goes on to read the found line as a directive. At the
  // end of input code is still 0, and a repeated call gives PP_END_OF_INPUT again.
  setDirectiveCharacterClasses(false);
  int32_t code = 0;
  while (!code) {
    skipRestOfLine();
    if (atEndOfInput()) break;
    advanceCharacter();  // the newline
    if (atEndOfInput()) break;
    skipBlanksAndComments();
    if (current() != '#') continue;
    advanceCharacter();
    skipBlanksAndComments();
    code = rawDirectiveName();
  }
  setDirectiveCharacterClasses(true);
  return code ? code : PP_END_OF_INPUT;
}

// ---- The conditional stack -------------------------------------------------------

uint8_t& entry() { return directives.conditionalStack[directives.conditionalLevel]; }

void ensureConditionalStack() {
  if (directives.conditionalStack) return;
  directives.conditionalCapacity = conditionalStackGrowth;
  directives.conditionalStack = static_cast<uint8_t*>(checkedCalloc(conditionalStackGrowth, 1));
}

// Levels count from 1 and index the stack directly, so byte 0 is unused and the stack must grow as
// soon as the level equals the capacity. Bytes gained by checkedRealloc need no clearing, since an
// entry is set to 1 on entering its level.
void enterLevel() {
  ensureConditionalStack();
  ++directives.conditionalLevel;
  if (uint32_t(directives.conditionalLevel) >= directives.conditionalCapacity) {
    directives.conditionalCapacity += conditionalStackGrowth;
    directives.conditionalStack = static_cast<uint8_t*>(
        checkedRealloc(directives.conditionalStack, directives.conditionalCapacity));
  }
  entry() = 1;
}

void leaveLevel() {
  if (directives.conditionalLevel > 0) --directives.conditionalLevel;
}

// May #elif or #else follow in the group being compiled?
bool alternativeOpen() {
  return directives.conditionalLevel > 0 && directives.conditionalStack && entry() == 1;
}

bool opensConditional(int32_t code) {
  return code == PP_IF || code == PP_IFDEF || code == PP_IFNDEF;
}

// ---- Skipping ------------------------------------------------------------------------

// A conditional nested in a skipped group is skipped whole. Counted on the
// conditional stack rather than by recursion, so deep nesting cannot exhaust the
// host stack; an entry of 0 marks a nested group whose #else was met.
void skipNestedConditional() {
  // With outer at 1, the nested #if makes the level 2, a further #if makes it 3, and two #endif
  // bring it back to 1, which ends the loop. At the end of input nextDirectiveLine keeps returning
  // PP_END_OF_INPUT, so KJT0408 is reported once for each level still open.
  int32_t outer = directives.conditionalLevel;
  enterLevel();
  traceLevel("if", directives.conditionalLevel);
  while (directives.conditionalLevel > outer) {
    int32_t code = nextDirectiveLine();
    if (opensConditional(code)) {
      enterLevel();
      traceLevel("if", directives.conditionalLevel);
    } else if (code == PP_ELIF) {
      if (entry() == 0) reportHere(msg::KJT0413);
      else traceLevel("#elif", directives.conditionalLevel);
    } else if (code == PP_ELSE) {
      if (entry() == 0) reportHere(msg::KJT0411);
      else traceLevel("#else", directives.conditionalLevel);
      entry() = 0;
    } else if (code == PP_ENDIF || code == PP_END_OF_INPUT) {
      if (code == PP_END_OF_INPUT) reportHere(msg::KJT0408);
      leaveLevel();
    }
  }
}

// Returns at #elif or #else (level kept), at #endif or the end of input (level left).
int32_t skipGroup(const char* name) {
  traceLevel(name, directives.conditionalLevel);
  for (;;) {
    int32_t code = nextDirectiveLine();
    if (opensConditional(code)) skipNestedConditional();
    else if (code == PP_ELIF || code == PP_ELSE) return code;
    else if (code == PP_ENDIF || code == PP_END_OF_INPUT) {
      if (code == PP_END_OF_INPUT) reportHere(msg::KJT0408);
      leaveLevel();
      return code;
    }
  }
}

// After #else the group ends at #endif or the end of input; a further #elif or #else is reported
// and the skipping goes on.
void skipElseGroup() {
  traceLevel("#else", directives.conditionalLevel);
  for (;;) {
    int32_t code = nextDirectiveLine();
    if (opensConditional(code)) skipNestedConditional();
    else if (code == PP_ELIF) reportHere(msg::KJT0413);
    else if (code == PP_ELSE) reportHere(msg::KJT0411);
    else if (code == PP_ENDIF || code == PP_END_OF_INPUT) {
      if (code == PP_END_OF_INPUT) reportHere(msg::KJT0408);
      leaveLevel();
      return;
    }
  }
}

// A skip ended at #else (its group is compiled), #endif or the end of input.
void finishSkip(int32_t end) {
  if (end == PP_ELSE) entry() = 0;
  bool atElse = end == PP_ELSE;
  // At #endif the level was already left by skipGroup, so 1 is added to trace the level that was
  // closed: leaving level 2 makes it 1, and 1 + 1 is traced.
  traceLevel(atElse ? "#else" : "#endif", directives.conditionalLevel + (atElse ? 0 : 1));
  trace(msg::KJT0858, "");
  expectLineEnd();
}

// ---- Conditionals --------------------------------------------------------------------

// The condition could not be read: the group is compiled.
void malformedCondition() {
  reportAtToken(msg::KJT0424);
  skipRestOfLine();
}

// For "#if 0" followed by "#elif 1", the first pass gets 0 and skips to the #elif; the loop then
// reads that line's condition, gets 1 and returns so that its group is compiled. The entry stays
// 1, so a later #elif or #else is still accepted, and elifDirective or elseDirective skips its
// group.
void evaluateChain(std::string directive, bool firstPass) {
  for (;;) {
    ppTokenizer.macroExpansionEnabled = 1;
    int32_t value = 0;
    if (!evaluateCondition(&value)) return malformedCondition();
    // Tokens after a complete condition are reported, but the value already found still decides.
    if (!atLineEnd()) malformedCondition();
    trace(msg::KJT0855, directive, std::to_string(value));
    if (value != 0) {
      if (!firstPass) trace(msg::KJT0858, "");
      return;
    }
    if (firstPass) trace(msg::KJT0857, "");
    int32_t end = skipGroup(directive.c_str() + 1);
    directive = "#elif";
    firstPass = false;
    if (end != PP_ELIF) return finishSkip(end);
  }
}

void ifDirective() {
  // The level is opened before the condition is read, so the matching #endif finds it even when
  // the condition is malformed. ifdefDirective does the same for a missing name.
  enterLevel();
  evaluateChain("#if", true);
}

void ifdefDirective(bool wantDefined) {
  const char* directive = wantDefined ? "#ifdef" : "#ifndef";
  enterLevel();
  readToken(false);
  if (kind() != PP_IDENTIFIER) return reportAtToken(msg::KJT0409, directive);
  std::string name = macroName();
  bool holds = (findMacro(name.data(), name.size()) != nullptr) == wantDefined;
  expectLineEnd();
  trace(msg::KJT0855, directive, holds ? "1" : "0");
  if (holds) return;
  trace(msg::KJT0857, "");
  int32_t end = skipGroup(directive + 1);
  // The level is already open, so the chain goes on with the condition of the #elif and not
  // through ifDirective, which would open another.
  if (end == PP_ELIF) return evaluateChain("#elif", false);
  finishSkip(end);
}

// An #elif line after a compiled group is read for its syntax only.
void checkElifSyntax() {
  ppTokenizer.macroExpansionEnabled = 1;
  if (!evaluateCondition(nullptr) || !atLineEnd()) malformedCondition();
}

void elifDirective() {
  // An #elif reaches this handler while a group is being compiled, so the chain has made its
  // choice and no later group is compiled, whatever its condition says.
  if (!alternativeOpen()) return reportAtToken(msg::KJT0410);
  trace(msg::KJT0857, "");
  int32_t end;
  do {
    checkElifSyntax();
    end = skipGroup("elif");
  } while (end == PP_ELIF);
  if (end == PP_ELSE) {
    entry() = 0;
    expectLineEnd();
    skipElseGroup();
  }
  trace(msg::KJT0858, "");
  // The skip that met #endif has left the level, hence the + 1 here and in elseDirective;
  // endifDirective traces before leaving and needs none.
  traceLevel("#endif", directives.conditionalLevel + 1);
  expectLineEnd();
}

void elseDirective() {
  if (!alternativeOpen()) return reportAtToken(msg::KJT0411);
  trace(msg::KJT0857, "");
  expectLineEnd();
  entry() = 0;
  skipElseGroup();
  trace(msg::KJT0858, "");
  traceLevel("#endif", directives.conditionalLevel + 1);
  expectLineEnd();
}

void endifDirective() {
  if (directives.conditionalLevel <= 0) return reportAtToken(msg::KJT0412);
  traceLevel("#endif", directives.conditionalLevel);
  expectLineEnd();
  leaveLevel();
}

// ---- #line, #error, #include ---------------------------------------------------------

bool allDecimalDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The number of a #line directive; out of range: the numbering does not change.
int32_t lineNumberOf(const std::string& digits) {
  int64_t value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    // Stopping at the first value beyond the limit keeps a long digit string from overflowing the
    // sum.
    if (value > lineNumberLimit) break;
  }
  if (value <= lineNumberLimit) return int32_t(value);
  reportAtToken(msg::KJT0433);
  // lineDirective stores the number less 1, so currentLine() + 1 leaves the line as it was.
  return currentLine() + 1;
}

// The literal's text between its quotes, doubled backslashes made single.
void takeLineFileName(const std::string& literal) {
  std::string inner = literal.substr(1);
  if (!inner.empty() && inner.back() == '"') inner.pop_back();
  inner = inner.substr(0, lineFileNameLimit);
  // The name is handed to the source file and so lives in permanent memory. Making doubled
  // backslashes single can only shorten the text, so its length plus the terminator is enough.
  char* name = static_cast<char*>(permanentAlloc(uint32_t(inner.size()) + 1));
  copyLineFileName(inner.c_str(), name);
  renameCurrentSourceFile(name);
}

void lineDirective() {
  readToken(true);
  if (atLineEnd()) return reportAtToken(msg::KJT0449);
  std::string digits = spelling();
  if (kind() != PP_NUMBER || !allDecimalDigits(digits)) return reportAtToken(msg::KJT0434, "#line");
  int32_t number = lineNumberOf(digits);
  readToken(true);
  std::string fileName;
  // A string token whose spelling does not start with a plain double quote sets the number but no
  // file name.
  bool named = kind() == PP_STRING && spelling().size() >= 2 && spelling()[0] == '"';
  if (named && tokenText.length >= tokenTextLimit) {
    reportAtToken(msg::KJT0430, "#line");
    named = false;
  } else if (named) {
    takeLineFileName(spelling());
    fileName = sourceFileLayer.top ? sourceFileLayer.top->name : "";
  }
  if (kind() == PP_STRING) expectLineEnd(true);
  else if (!atLineEnd()) reportAtToken(msg::KJT0403);
  if (named) trace(msg::KJT0854, std::to_string(number), fileName);
  else trace(msg::KJT0870, std::to_string(number));
  if (sourceFileLayer.top) sourceFileLayer.top->line = number - 1;
  if (optionRecord.on(OPT_Ls)) listingHooks.addControl(LC_LINE_NUMBER, number - 1, nullptr);
  // The output's next line gets one "#line" line for the new numbering.
  sourceFileLayer.preprocessedOutputInStep = false;
}

void errorDirective() {
  uint32_t length = collectDirectiveText(0, 0, directives.errorText, errorTextSize);
  if (length == errorTextSize && current() != '\n' && !atEndOfInput()) reportHere(msg::KJT0426);
  reportHere(msg::KJT0427, directives.errorText);
}

void includeDirective() {
  expansionState.includeOperandBeingRead = true;  // __FILE__ is not escaped in the operand
  ppTokenizer.collectText = true;
  // Lets a name in angle brackets be read as one token; it is turned off straight after the
  // operand so that the check of the line's end reads ordinary tokens.
  ppTokenizer.headerNameMode = true;
  readToken(true);
  ppTokenizer.headerNameMode = false;
  expansionState.includeOperandBeingRead = false;
  if (kind() != PP_STRING && kind() != PP_HEADER_NAME) return reportAtToken(msg::KJT0407);
  std::string name = spelling().substr(0, includeNameLimit);
  // Taken before expectLineEnd reads another token, so that it stays the position of the name.
  SourcePosition at = ppTokenPosition();
  bool empty = name.size() <= 2;
  if (empty) reportAtToken(msg::KJT0551);
  expectLineEnd();
  if (!empty) openIncludeFile(name.c_str(), at);
}

void unknownDirective() { reportAtToken(msg::KJT0430, spelling()); }

// ---- Dispatch --------------------------------------------------------------------------

using DirectiveHandler = void (*)();

void ifdefHandler() { ifdefDirective(true); }
void ifndefHandler() { ifdefDirective(false); }
void nullDirective() {}
void pragmaDirectiveEntry() {
  if (pragmaDirectiveHook) pragmaDirectiveHook();
}

struct DirectiveEntry {
  DirectiveHandler handler;
  bool resetsOutputStep;  // the preprocessed output looks for its place again
};

struct DirectiveTable {
  // Indexed by token code. directiveFor hands out an entry between PP_IDENTIFIER and PP_INCLUDE
  // without testing its handler, so a directive code added in that range needs an entry in
  // makeDirectiveTable.
  DirectiveEntry entries[PP_INCLUDE + 1];
};

constexpr DirectiveTable makeDirectiveTable() {
  DirectiveTable t{};
  t.entries[PP_IDENTIFIER] = {unknownDirective, true};
  t.entries[PP_IF] = {ifDirective, true};
  t.entries[PP_ELIF] = {elifDirective, true};
  t.entries[PP_ELSE] = {elseDirective, true};
  t.entries[PP_LINE] = {lineDirective, false};
  t.entries[PP_ENDIF] = {endifDirective, true};
  t.entries[PP_ERROR] = {errorDirective, false};
  t.entries[PP_IFDEF] = {ifdefHandler, true};
  t.entries[PP_UNDEF] = {undefDirective, true};
  t.entries[PP_DEFINE] = {defineDirective, true};
  t.entries[PP_IFNDEF] = {ifndefHandler, true};
  // A pragma line that leaves nothing in the output would put the lines after it out
  // of step; a copied one was counted and stays in step.
  t.entries[PP_PRAGMA] = {pragmaDirectiveEntry, true};
  t.entries[PP_INCLUDE] = {includeDirective, false};
  return t;
}
constexpr DirectiveTable directiveTable = makeDirectiveTable();

DirectiveEntry directiveFor(int32_t code) {
  if (code == PP_NEWLINE || code == PP_END_OF_INPUT) return {nullDirective, true};
  if (code > PP_IDENTIFIER && code <= PP_INCLUDE) return directiveTable.entries[code];
  return directiveTable.entries[PP_IDENTIFIER];
}

// The macro for the signedness of plain char exists from the first directive on.
void defineSignednessOnce() {
  if (directives.firstDirectiveSeen) return;
  directives.firstDirectiveSeen = true;
  defineCharSignednessMacro();
}

void finishDirectiveLine() {
  // Handlers may return early on an error, so the rest of the line is dropped here without further
  // reports, and the tokenizer flags they may have changed are put back for ordinary text.
  skipRestOfLine();
  ppTokenizer.macroExpansionEnabled = 1;
  ppTokenizer.headerNameMode = false;
  scanner.atLineStart = true;
  if (current() == '\n') advanceCharacter();
}

// ---- #define -------------------------------------------------------------------------

// The numbers of a macro's parameters by their names, beside the list, so that neither
// the list nor a replacement with many parameters takes a walk of the list per name.
using ParameterNumbers = std::unordered_map<std::string, int>;

struct ParameterReading {
  MacroParameter* list = nullptr;
  ParameterNumbers numbers;
  bool ok = false;
};

// ( identifier-list? ): the '(' is the current token.
ParameterReading readParameterList() {
  ParameterReading r;
  r.list = newParameterList();
  MacroParameter* end = r.list;  // the empty node that the next parameter fills
  readToken(false);
  if (kind() == PP_RPAREN) return r.ok = true, r;
  for (;;) {
    if (atLineEnd()) return reportAtToken(msg::KJT0550), r;
    if (kind() != PP_IDENTIFIER) return reportAtToken(msg::KJT0421), r;
    std::string name = macroName();
    // The number is the size before the insertion plus 1, so for (a, b) a gets 1 and b gets 2.
    // try_emplace inserts nothing for a name that is already there, which is how a duplicate
    // shows.
    if (!r.numbers.try_emplace(name, int(r.numbers.size()) + 1).second)
      return reportAtToken(msg::KJT0422, name), r;
    appendMacroParameter(end, name.data(), uint32_t(name.size()));
    end = end->next;
    readToken(false);
    if (kind() == PP_RPAREN) return r.ok = true, r;
    if (atLineEnd()) return reportAtToken(msg::KJT0550), r;
    if (kind() != PP_COMMA) return reportAtToken(msg::KJT0421), r;
    readToken(false);
  }
}

ReplacementToken replacementTokenOf(const std::string& text, const ParameterNumbers* parameters) {
  ReplacementToken t{nullptr, uint32_t(text.size()), ppTokenizer.precededByBlank, RT_TEXT, 0};
  if (kind() == PP_HASH) t.kind = RT_STRINGIZE;
  if (kind() == PP_PASTE) t.kind = RT_PASTE;
  if (kind() == PP_IDENTIFIER && parameters) {
    auto found = parameters->find(text.substr(0, macroNameLimit));
    if (found != parameters->end()) t.parameterNumber = found->second, t.kind = RT_PARAMETER;
  }
  return t;
}

// The replacement list up to the end of the line, as segments; null on an error. Its
// constants are converted where the macro is used.
MacroSegment* readReplacementList(const ParameterNumbers* parameters) {
  LiteralReportsHeldBack heldBack;
  std::vector<std::string> texts;
  std::vector<ReplacementToken> tokens;
  for (readToken(false); !atLineEnd(); readToken(false)) {
    texts.push_back(spelling());
    tokens.push_back(replacementTokenOf(texts.back(), parameters));
  }
  // The text pointers are set after the last push_back, because a growing vector moves its strings
  // and a short string keeps its characters inside the object. They stay valid until texts goes
  // out of scope at the return.
  for (size_t i = 0; i < tokens.size(); ++i) tokens[i].text = texts[i].data();
  return buildReplacement(tokens.data(), uint32_t(tokens.size()), parameters != nullptr);
}

void reportAtLine(const msg::MessageId& id, const std::string& name) {
  SourcePosition at = currentPosition();
  reportDiagnostic(id, at, name.c_str(), nullptr);
}

// An existing macro of the name: an identical definition changes nothing, a different
// one is refused.
void redefineMacro(DeclRecord* earlier, const std::string& name, MacroParameter* parameters,
                   MacroSegment* replacement) {
  // Both the parameter list and the replacement have to match; whatever the outcome, the earlier
  // macro stays in force.
  bool same = parameterListsEqual(earlier->macroParameters, parameters) &&
              macroDefinitionsEqual(earlier->macroReplacement, replacement);
  if (!same) return reportAtLine(msg::KJT0423, name);
  if (checkEnabled(OPT_Kt)) reportAtLine(msg::KJT0853, name);
}

void reportHiddenName(const DeclRecord* front, const std::string& name) {
  if (!checkEnabled(OPT_Kc)) return;
  reportAtLine(front->type.code == TC_KEYWORD ? msg::KJT0844 : msg::KJT0843, name);
}

}  // namespace

void initDirectiveState() {
  // The stack is freed before the state is overwritten, since its pointer would be lost with the
  // old state.
  std::free(directives.conditionalStack);
  directives = DirectiveState{};
  directives.conditionalStack = static_cast<uint8_t*>(checkedCalloc(conditionalStackGrowth, 1));
  directives.conditionalCapacity = conditionalStackGrowth;
}

void preprocessorDirective() {
  scanner.atLineStart = false;
  setDirectiveCharacterClasses(true);
  ppTokenizer.macroExpansionEnabled = 0;
  ppTokenizer.collectText = true;
  // Wanted for this one token, so that words later on the line are not taken for directive names.
  ppTokenizer.directiveNamesWanted = true;
  nextPpToken();
  ppTokenizer.directiveNamesWanted = false;
  // Comes before the handler, so a first directive that tests the signedness macro already finds
  // it defined.
  defineSignednessOnce();
  // Saved now, since the handler may read further tokens and change kind().
  int32_t code = kind();
  DirectiveEntry directive = directiveFor(code);
  directive.handler();
  if (directive.resetsOutputStep) sourceFileLayer.preprocessedOutputInStep = false;
  finishDirectiveLine();
  setDirectiveCharacterClasses(false);
  if (code != PP_LINE) frontEnd.pragmaCharsAllowed = frontEnd.pragmaLanglvlAllowed = false;
}

void defineDirective() {
  readToken(false);
  if (kind() != PP_IDENTIFIER) return reportAtToken(msg::KJT0409, "#define");
  std::string name = macroName();
  if (isReservedMacroName(name.c_str(), uint32_t(name.size()) + 1))
    return reportAtToken(msg::KJT0280, name);
  NameCell* cell = nullptr;
  bool found = lookupIdentifier(name.data(), name.size(), cell) && cell && cell->first;
  MacroParameter* parameters = nullptr;
  ParameterReading reading;
  // The raw character is tested, so the '(' must follow the name without a blank: #define F(x)
  // takes parameters, while in #define F (x) the parenthesis belongs to the replacement.
  if (current() == '(') {
    readToken(false);
    reading = readParameterList();
    if (!reading.ok) return;
    parameters = reading.list;
  }
  MacroSegment* replacement = readReplacementList(parameters ? &reading.numbers : nullptr);
  // The macro's record is created further down, so a faulty replacement list leaves no new macro
  // behind.
  if (!replacement) return;
  DeclRecord* front = found ? cell->first : nullptr;
  if (front && front->type.code == TC_MACRO) return redefineMacro(front, name, parameters, replacement);
  if (front) reportHiddenName(front, name);
  DeclRecord* macro = newMacroDefinition(name.data(), 0, uint32_t(name.size()));
  macro->macroReplacement = replacement;
  macro->macroParameters = parameters;
}

void undefDirective() {
  readToken(false);
  if (kind() != PP_IDENTIFIER) return reportAtToken(msg::KJT0409, "#undef");
  std::string full = spelling();
  if (isReservedMacroName(full.c_str(), uint32_t(full.size()) + 1))
    return reportAtToken(msg::KJT0285, full);
  std::string name = macroName();
  DeclRecord* macro = findMacro(name.data(), name.size());
  if (macro) {
    if (checkEnabled(OPT_Kt)) reportAtLine(msg::KJT0852, name);
    removeMacroDefinition(macro);
  } else if (checkEnabled(OPT_Kc)) {
    reportAtLine(msg::KJT0842, name);
  }
  expectLineEnd();
}

namespace {

void releaseDirectiveState() {
  std::free(directives.conditionalStack);
  directives = DirectiveState{};
}
// The initialiser is there for its effect: it registers releaseDirectiveState during static
// initialisation, without a call from elsewhere in this code.
const bool stateReleaseRegistered = registerStateRelease(releaseDirectiveState);

}  // namespace
