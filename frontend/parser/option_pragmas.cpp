// The pragmas that change settings of the compilation from inside the source: the
// language level, the placement of strings, the signedness of plain char, the numeric
// settings, the margins and sequence columns, the listing's titles, and the comments
// that reach the object file.
#include <string>

#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "base/listing_position.h"
#include "base/options.h"
#include "crt_ctype.h"
#include "crt_stdlib.h"
#include "parser/pragma_handlers.h"
#include "preprocessor/keywords.h"
#include "preprocessor/macro_text.h"
#include "preprocessor/pp_tokenizer.h"
#include "preprocessor/pragmas.h"
#include "preprocessor/source_files.h"
#include "wcode_format.h"
#include "wcodegen/wcode_lists.h"
#include "wcodegen/wcode_records.h"

namespace {

constexpr size_t titleLimit = 131;
constexpr int32_t columnLimit = 65535;
constexpr int32_t packingOfOptions = -1;  // the /Sp packing stands for the value

// ---- keyword pragmas

struct KeywordValue {
  int32_t kind;
  const char* keyword;
  uint8_t value;
};
// The meaning of the value depends on the kind: a language level, the writeable flag for strings,
// or the unsigned flag for plain char. Keywords are in upper case because the caller raises the
// source word before comparing.
constexpr KeywordValue keywordValues[] = {
    {KP_LANGLVL, "ANSI", LANG_ANSI},     {KP_LANGLVL, "MIG", LANG_MIG},
    {KP_LANGLVL, "ZUL", LANG_ZUL},       {KP_LANGLVL, "ZULL2", LANG_ZUL_L2},
    {KP_LANGLVL, "EXTENDED", LANG_EXTENDED},
    {KP_STRINGS, "READONLY", 0},         {KP_STRINGS, "WRITEABLE", 1},
    {KP_CHARS, "SIGNED", 0},             {KP_CHARS, "UNSIGNED", 1},
};

const KeywordValue* keywordValue(int32_t kind, const std::string& word) {
  for (const KeywordValue& k : keywordValues)
    if (k.kind == kind && word == k.keyword) return &k;
  return nullptr;
}

bool levelGivenExplicitly() { return explicitOptions.byte(OB_LANGUAGE_LEVEL) != LANG_NONE; }

void applyLanguageLevel(uint8_t level) {
  frontEnd.pragmaLanglvlAllowed = false;
  if (levelGivenExplicitly()) return;
  optionRecord.setByte(OB_LANGUAGE_LEVEL, level);
  defineLevelMacros(level);
  if (level == LANG_EXTENDED) return;
  // Any level other than EXTENDED ends without this macro. The lookup may return null, in which
  // case there is nothing to remove.
  if (DeclRecord* extended = findMacro("__EXTENDED__", 12)) removeMacroDefinition(extended);
}

void applyKeyword(int32_t kind, uint8_t value) {
  switch (kind) {
    case KP_LANGLVL: return applyLanguageLevel(value);
    case KP_STRINGS:
      driverImport.stringsWriteable = value;
      frontEnd.pragmaStringsAllowed = false;
      return;
    // Plain char is handled here. With an explicit /J whose recorded option byte is nonzero,
    // chars(SIGNED) arrives as 0 and is turned into 1 below.
    default:
      // An explicit /J decides, whatever the keyword.
      if (explicitOptions.byte(OPT_J) != explicitJAbsent) value = optionRecord.byte(OPT_J) != 0;
      setPlainCharUnsigned(value != 0);
      frontEnd.pragmaCharsAllowed = false;
  }
}

// ---- numeric pragmas

void applyPage(int32_t value) {
  if (optionRecord.on(OPT_Ls)) listingHooks.addControl(LC_PAGE, value, nullptr);
}

void applySkip(int32_t value) {
  if (optionRecord.on(OPT_Ls)) listingHooks.addControl(LC_SKIP, value, nullptr);
}

// With /Ls the new length joins the listing controls; without it the length is set directly. The
// option record depends on /L or /Lx alone, so it can accompany either path.
void applyPageSize(int32_t value) {
  if (optionRecord.on(OPT_Ls)) listingHooks.addControl(LC_PAGE_LENGTH, value, nullptr);
  else listingPageLength = value;
  if (optionRecord.on(OPT_L) || optionRecord.on(OPT_Lx))
    appendPendingSymbolRecord(makeTypedValueRecord(OP_OPTN, OPTION_PAGE_LENGTH, value));
}

void applyStack16(int32_t value) { writePragmaCodeRecord(makeTypedValueRecord(OP_OPTN, OPTION_STACK16, value)); }

void applyOptLevel(int32_t value) {
  appendPendingSymbolRecord(makeTypedValueRecord(OP_OPTN, OPTION_OPT_LEVEL, value));
  optionRecord.setU16(OB_OPT_LEVEL, uint16_t(value));
  frontEnd.pragmaOptlevelAllowed = false;
}

// The runtime environment becomes 'd' whatever the argument is; the number itself goes only into
// the value record.
void applyEib(int32_t value) {
  optionRecord.setByte(OB_RUNTIME_ENV, 'd');
  appendPendingSymbolRecord(makeValueInfoRecord(0, value));
}

// Only the current packing changes. OB_PACKING is left alone, which lets a later fallback bring
// back the packing given by the options.
void applyPack(int32_t value) { currentPacking = uint16_t(value); }

struct NumericRule {
  int32_t kind;
  bool decimalText;  // the argument is decimal digits; else any integer constant
  bool (*accepts)(int64_t value);
  int32_t fallback;  // when the argument is empty or not accepted
  void (*apply)(int32_t value);
};

bool anyValue(int64_t) { return true; }
// Both bounds are included: within<1, 254> accepts 1 and 254 and refuses 0 and 255.
template <int64_t low, int64_t high>
bool within(int64_t v) {
  return v >= low && v <= high;
}
bool packing(int64_t v) { return v == 1 || v == 2 || v == 4; }

// A refused value is replaced, not clamped: skip(300) acts as skip(1), and pagesize(10) sets 60
// lines. The page rule must stay first, because numericRule returns that entry for a kind it does
// not find.
constexpr NumericRule numericRules[] = {
    {NP_PAGE, true, anyValue, 1, applyPage},
    {NP_SKIP, true, within<1, 254>, 1, applySkip},
    {NP_PAGESIZE, true, within<16, 32767>, 60, applyPageSize},
    {NP_STACK16, true, within<0, 65535>, 4096, applyStack16},
    {NP_OPTLEVEL, true, within<0, 3>, 0, applyOptLevel},
    {NP_EIB, false, anyValue, 0, applyEib},
    {NP_PACK, false, packing, packingOfOptions, applyPack},
};

const NumericRule& numericRule(int32_t kind) {
  for (const NumericRule& r : numericRules)
    if (r.kind == kind) return r;
  return numericRules[0];
}

// The option's packing is known only at run time, so the constant table carries a marker instead.
// No other rule may use -1 as its own fallback, or it would receive the packing.
int32_t fallbackValue(const NumericRule& rule) {
  return rule.fallback == packingOfOptions ? optionRecord.u16(OB_PACKING) : rule.fallback;
}

// A sign, a blank or a hexadecimal prefix makes the text fail, and so does empty text. The cast to
// uint8_t keeps characters above 127 from indexing before the table.
bool decimalDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!(crt::_ctype[uint8_t(c)] & crt::CT_DIGIT)) return false;
  return true;
}

// The leading digit is required as well as the token kind, so a number token that starts with a
// point is refused. A hexadecimal constant passes, since it starts with 0.
bool integerConstant() {
  std::string text = pragmaTokenText();
  return pragmaToken() == PP_NUMBER && !text.empty() && text[0] >= '0' && text[0] <= '9';
}

// The argument's value, the fallback when it is not accepted; false after a fault.
bool numericValue(const NumericRule& rule, int32_t& value) {
  if (rule.decimalText && !decimalDigits(pragmaTokenText())) {
    reportAtPragmaToken(msg::KJT0434, pragmaName());
    return pragmaSyntaxFault(), false;
  }
  if (!rule.decimalText && !integerConstant()) {
    reportAtPragmaToken(msg::KJT0517, pragmaName());
    return pragmaSyntaxFault(), false;
  }
  // Digits are read in base 10, so 010 means ten here. The other rules take the value the
  // tokenizer computed.
  value = rule.decimalText ? crt::strtol(pragmaTokenText().c_str(), nullptr, 10) : ppTokenizer.token.value;
  if (!rule.accepts(value)) {
    reportAtPragmaToken(msg::KJT0442, pragmaName());
    value = fallbackValue(rule);
  }
  readPragmaToken();
  return true;
}

// ---- margins and sequence

// A column argument: its value, or -1 after a fault (reported, the group skipped).
int32_t columnArgument(bool starAllowed) {
  // As with a number, the token is left unread, so the caller can still report at it and must step
  // past it itself.
  if (starAllowed && pragmaToken() == PP_STAR) return columnLimit;
  if (!decimalDigits(pragmaTokenText())) {
    reportAtPragmaToken(msg::KJT0434, pragmaName());
    pragmaSyntaxFault();
    return -1;
  }
  return crt::strtol(pragmaTokenText().c_str(), nullptr, 10);
}

void reportColumn(const msg::MessageId& id, const std::string& inserts) {
  reportAtPragmaToken(id, "#pragma " + pragmaName() + insertSeparator + inserts);
}

// ---- comment

enum CommentKind { CK_NONE, CK_DATE, CK_USER, CK_COMPILER, CK_TIMESTAMP, CK_COPYRIGHT };
// Indexed by CommentKind, so the order must follow the enumeration. The empty entry at 0 is never
// compared, because the search starts at CK_DATE; 0 is thus free to mean an unknown word.
constexpr const char* commentKinds[] = {"", "DATE", "USER", "COMPILER", "TIMESTAMP", "COPYRIGHT"};

int commentKind(const std::string& word) {
  for (int k = CK_DATE; k <= CK_COPYRIGHT; ++k)
    if (word == commentKinds[k]) return k;
  return CK_NONE;
}

void appendComment(uint16_t nameKind, const char* text) {
  appendPendingSymbolRecord(makeNameInfoRecord(nameKind, text));
}

// Each once per unit: false when it was written already.
bool firstTime(bool& written) {
  if (written) return false;
  // The assignment marks the comment as written and yields true in one step.
  return written = true;
}

void applyComment(int kind, const std::string& text, const SourcePosition& at) {
  PragmaSettings& s = pragmaSettings;
  switch (kind) {
    case CK_DATE:
      if (firstTime(s.dateCommentWritten)) appendComment(INFO_NAME_COMMENT, compileTimeText());
      return;
    case CK_USER:
      if (!text.empty()) appendComment(INFO_NAME_COMMENT, text.c_str());
      return;
    case CK_COMPILER:
      if (firstTime(s.compilerCommentWritten)) appendComment(INFO_NAME_COMMENT, messageText(msg::QHN0147));
      return;
    case CK_TIMESTAMP:
      appendComment(INFO_NAME_COMMENT, fileTimestampText(*sourceFileLayer.top));
      return;
    default:
      if (!frontEnd.pragmaCopyrightAllowed) {
        reportDiagnostic(msg::KJT0444, at, "comment:copyright", nullptr);
        return;
      }
      frontEnd.pragmaCopyrightAllowed = false;
      if (!text.empty()) appendComment(INFO_NAME_COMMENT_OR_DRIVER, text.c_str());
  }
}

}  // namespace

// #pragma langlvl ( KEYWORD ), strings ( KEYWORD ), chars ( KEYWORD )
void pragmaKeywordArgument(int32_t kind) {
  if (!openPragmaArguments()) return;
  if (pragmaToken() != PP_IDENTIFIER) return pragmaSyntaxFault();
  // An explicit language level leaves the keyword unread.
  bool examined = kind != KP_LANGLVL || !levelGivenExplicitly();
  const KeywordValue* k = keywordValue(kind, upperCaseText(pragmaTokenText()));
  // An unknown keyword is reported with its original spelling, then the closing parenthesis is
  // consumed and no setting or permission flag changes.
  if (examined && !k) {
    reportAtPragmaToken(msg::KJT0439, joinInserts(pragmaTokenText(), pragmaName()));
    readPragmaToken();
    if (pragmaToken() == PP_RPAREN) return readPragmaToken();
    return pragmaSyntaxFault();
  }
  readPragmaToken();
  if (!closePragmaArguments()) return;
  // A null k gets this far only for a language level already given explicitly. The 0 passed then
  // is never stored, since applyLanguageLevel returns first, after clearing its permission flag.
  applyKeyword(kind, k ? k->value : 0);
}

// #pragma page, skip, pagesize, stack16, optlevel, eib or pack ( [number] )
void pragmaNumericArgument(int32_t kind, bool emptyAllowed) {
  if (!openPragmaArguments()) return;
  const NumericRule& rule = numericRule(kind);
  int32_t value = fallbackValue(rule);
  // Empty parentheses apply the fallback where allowed, so pagesize() sets 60. Otherwise they are
  // reported and the setting stays as it was.
  if (pragmaToken() == PP_RPAREN) {
    if (!emptyAllowed) reportAtPragmaToken(msg::KJT0438, pragmaName());
    readPragmaToken();
    if (emptyAllowed) rule.apply(value);
    return;
  }
  if (!numericValue(rule, value) || !closePragmaArguments()) return;
  rule.apply(value);
}

// #pragma margins ( first , last | * ) and sequence ( first , last | * )
void pragmaMarginsSequence(bool margins) {
  if (!openPragmaArguments()) return;
  std::string firstText = pragmaTokenText();
  int32_t first = columnArgument(false);
  if (first < 0) return;
  // A column out of range is remembered instead of ending the work, so the second column and the
  // closing parenthesis are still checked.
  bool faulted = first < 1 || first > columnLimit;
  if (faulted) reportColumn(msg::KJT0455, firstText);
  readPragmaToken();
  if (pragmaToken() != PP_COMMA) return reportAtPragmaToken(msg::KJT0438, pragmaName());
  readPragmaToken();
  std::string lastText = pragmaTokenText();
  int32_t last = columnArgument(true);
  if (last < 0) return;
  if (last > columnLimit) {
    reportColumn(msg::KJT0455, lastText);
    faulted = true;
  }
  // Compared only when both columns are in range, to avoid a second message for one mistake. Equal
  // columns pass, while (10, 5) is reported. A last column of 0 is caught here too, since first is
  // at least 1.
  if (!faulted && last < first) {
    reportColumn(msg::KJT0456, std::to_string(first) + insertSeparator + lastText);
    faulted = true;
  }
  readPragmaToken();
  // The closing call comes first in the condition so that the group is consumed even after a
  // fault.
  if (!closePragmaArguments() || faulted) return;
  // The columns belong to the source file on top, not to the whole compilation.
  SourceFileEntry& file = *sourceFileLayer.top;
  if (margins) {
    file.leftMargin = uint16_t(first);
    file.rightMargin = uint16_t(last);
  } else {
    file.sequenceOn = 1;
    file.firstSequenceColumn = uint16_t(first);
    file.lastSequenceColumn = uint16_t(last);
  }
}

// #pragma title ( string ) and subtitle ( string )
void pragmaTitle(bool title) {
  if (!openPragmaArguments()) return;
  if (pragmaToken() != PP_STRING) return pragmaSyntaxFault();
  std::string text = pragmaStringArgument(titleLimit);
  readPragmaToken();
  if (!closePragmaArguments()) return;
  if (optionRecord.on(OPT_Ls)) listingHooks.addControl(title ? LC_TITLE : LC_SUBTITLE, 0, text.c_str());
}

// #pragma comment ( KIND [ , string ] ); its faults are reported at the pragma's name.
void pragmaComment() {
  SourcePosition at = pragmaTokenPosition();
  if (!openPragmaArguments()) return;
  auto fault = [&at] {
    reportDiagnostic(msg::KJT0438, at, "comment", nullptr);
    skipArgumentGroup(1);
  };
  if (pragmaToken() != PP_IDENTIFIER) return fault();
  int kind = commentKind(upperCaseText(pragmaTokenText()));
  if (!kind) {
    reportAtPragmaToken(msg::KJT0439, joinInserts(pragmaTokenText(), "comment"));
    return fault();
  }
  readPragmaToken();
  // Stays empty when no string is given; a user comment is then accepted but writes nothing.
  std::string text;
  if (pragmaToken() == PP_COMMA) {
    readPragmaToken();
    if (pragmaToken() != PP_STRING || (kind != CK_USER && kind != CK_COPYRIGHT)) return fault();
    text = pragmaStringArgument(std::string::npos);
    readPragmaToken();
  }
  if (pragmaToken() != PP_RPAREN) return fault();
  readPragmaToken();
  applyComment(kind, text, at);
}
