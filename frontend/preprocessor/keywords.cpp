/*
 * Enters the keywords and always-present macros into the name tables and defines the macros that
 * depend on language level and char signedness. A sorted table of reserved names, searched by
 * bisection, carries a mark for each name defined here. The signedness macro follows a pair of
 * calls: setPlainCharUnsigned withdraws the macro of the earlier setting, then
 * defineCharSignednessMacro defines the one for the current setting.
 */
#include "preprocessor/keywords.h"

#include <cstring>
#include <string>

#include "base/arena.h"
#include "base/front_end_state.h"
#include "base/options.h"
#include "crt_time.h"
#include "model/declarations.h"
#include "model/identifiers.h"
#include "model/tokens.h"
#include "preprocessor/macro_text.h"

// Holds the flag that keeps the migration keywords from being defined twice; releaseKeywordState
// clears it.
KeywordState keywordState;

namespace {

constexpr PredefinedMacroName reserved(const char* name) {
  return PredefinedMacroName{name, uint16_t(std::char_traits<char>::length(name)), 0};
}

}  // namespace

// In byte order: the bisection depends on it.
PredefinedMacroName predefinedMacroNames[predefinedMacroCount] = {
    reserved("_CHAR_SIGNED"), reserved("_CHAR_UNSIGNED"), reserved("_M_I386"),
    reserved("__32BIT__"),    reserved("__ANSI__"),       reserved("__DATE__"),
    reserved("__DBCS__"),     reserved("__DDNAMES__"),    reserved("__DLL__"),
    reserved("__EXTENDED__"), reserved("__FILE__"),       reserved("__FUNCTION__"),
    reserved("__LINE__"),     reserved("__MIG__"),        reserved("__MULTI__"),
    reserved("__SPC__"),      reserved("__STDC__"),       reserved("__TILED__"),
    reserved("__TIMESTAMP__"), reserved("__TIME__"),      reserved("__VRNC__"),
    reserved("__VTX__"),      reserved("__ZUL_L2__"),     reserved("__ZUL__"),
    reserved("defined"),
};

// Callers cut fields out by fixed offsets: month at 4, day at 8, clock at 11, year at 20. The
// fallback text therefore has exactly the layout of asctime.
const char* compileTimeText() {
  const std::tm* t = crt::localtime(&frontEnd.compileTime.calendarTime);
  const char* text = t ? crt::asctime(t) : nullptr;
  return text ? text : "Thu Jan  1 00:00:00 1970\n";
}

namespace {

struct KeywordEntry {
  const char* name;
  int32_t tokenCode;
};

// In the order they are entered.
constexpr KeywordEntry keywordTable[] = {
    {"if", TK_IF}, {"do", TK_DO}, {"for", TK_FOR}, {"int", TK_INT}, {"auto", TK_AUTO},
    {"case", TK_CASE}, {"char", TK_CHAR}, {"else", TK_ELSE}, {"enum", TK_ENUM},
    {"goto", TK_GOTO}, {"long", TK_LONG}, {"void", TK_VOID}, {"break", TK_BREAK},
    {"const", TK_CONST}, {"float", TK_FLOAT}, {"short", TK_SHORT}, {"union", TK_UNION},
    {"while", TK_WHILE}, {"double", TK_DOUBLE}, {"extern", TK_EXTERN}, {"return", TK_RETURN},
    {"signed", TK_SIGNED}, {"sizeof", TK_SIZEOF}, {"static", TK_STATIC}, {"struct", TK_STRUCT},
    {"switch", TK_SWITCH}, {"default", TK_DEFAULT}, {"typedef", TK_TYPEDEF},
    {"continue", TK_CONTINUE}, {"register", TK_REGISTER}, {"unsigned", TK_UNSIGNED},
    {"volatile", TK_VOLATILE}, {"__offsetof", TK_OFFSETOF}, {"_Packed", TK_PACKED},
    {"_System", TK_SYSTEM}, {"_Optlink", TK_OPTLINK}, {"_Builtin", TK_BUILTIN},
    {"_Far16", TK_FAR16}, {"_Cdecl", TK_CDECL}, {"_Pascal", TK_PASCAL},
    {"_Fastcall", TK_FASTCALL}, {"_Seg16", TK_SEG16},
};

// "Mmm dd yyyy" in double quotes, a leading zero of the day as a blank.
const char* compileDate() {
  // The quotes and the blanks between the fields come from this initial text; only month, day and
  // year are overwritten. "Thu Jan  1 00:00:00 1970" gives "Jan  1 1970". The buffer is static, so
  // the returned pointer stays valid.
  static char date[] = "\"Mmm dd yyyy\"";
  const char* a = compileTimeText();
  std::memcpy(date + 1, a + 4, 3);
  date[5] = a[8] == '0' ? ' ' : a[8];
  date[6] = a[9];
  std::memcpy(date + 8, a + 20, 4);
  return date;
}

// "hh:mm:ss" in double quotes.
const char* compileClock() {
  static char clock[] = "\"hh:mm:ss\"";
  std::memcpy(clock + 1, compileTimeText() + 11, 8);
  return clock;
}

// The always-present macros. Without a text the replacement is filled at each
// expansion; the room stays empty until then.
struct BuiltinMacro {
  const char* name;
  // Size of the replacement's storage, four more than a fixed text: the quoted date has 13
  // characters and takes 17, "100" takes 7.
  uint32_t room;
  // Called once, when the macro is defined; null for macros filled at expansion.
  const char* (*text)();
};

constexpr BuiltinMacro builtinMacros[] = {
    {"__LINE__", lineNumberRoom, nullptr},
    {"__FILE__", fileNameRoom, nullptr},
    {"__DATE__", 17, compileDate},
    {"__TIME__", 14, compileClock},
    {"__TIMESTAMP__", timestampRoom, nullptr},
    {"__VRNC__", 7, [] { return "100"; }},
    {"_M_I386", 5, [] { return "1"; }},
    {"__32BIT__", 5, [] { return "1"; }},
    {"__VTX__", 5, [] { return "1"; }},
    {"__FUNCTION__", functionNameRoom, nullptr},
};

// The macros of each language level, in the order they are defined.
struct LevelMacro {
  uint8_t levels;  // a bit per level: 1 << level
  const char* name;
};
// The 8-bit mask has room for levels 0 to 7.
constexpr uint8_t levelBit(uint8_t level) { return uint8_t(1u << level); }
// LANG_ZUL gets both __ZUL__ and __ZUL_L2__, LANG_ZUL_L2 only the latter.
constexpr LevelMacro levelMacros[] = {
    {levelBit(LANG_ANSI), "__ANSI__"},
    {levelBit(LANG_ANSI), "__STDC__"},
    {levelBit(LANG_MIG), "__MIG__"},
    {levelBit(LANG_ZUL), "__ZUL__"},
    {uint8_t(levelBit(LANG_ZUL) | levelBit(LANG_ZUL_L2)), "__ZUL_L2__"},
};

// Defined with empty replacements, so these words disappear from the source where they are
// expanded.
constexpr const char* migrationKeywords[] = {
    "cdecl", "_cdecl", "_export", "far", "_far", "_fastcall", "fortran", "_fortran", "huge",
    "_huge", "interrupt", "_interrupt", "_loadds", "near", "_near", "pascal", "_pascal",
    "_saveregs",
};

// Byte order, as if both names ended with their NUL.
int compareName(const char* name, size_t length, const PredefinedMacroName& entry) {
  // Only the common length is compared, since name need not end with a NUL; on a tie the shorter
  // name sorts first. "__TIMESTAMP__" comes before "__TIME__" because S is below the underscore in
  // byte order.
  size_t common = length < entry.length ? length : entry.length;
  if (int c = std::memcmp(name, entry.name, common)) return c;
  return length < entry.length ? -1 : length > entry.length ? 1 : 0;
}

void markDefined(const char* name) {
  // Names outside the reserved table are passed over silently.
  if (PredefinedMacroName* entry = findPredefinedMacroName(name)) entry->defined = 1;
}

// An object-like macro with text as its whole replacement in a room of its own size.
DeclRecord* defineFixedMacro(const char* name, const char* text) {
  size_t length = std::strlen(text);
  // Checked before the narrowing below, so that length + 4 stays within INT32_MAX.
  if (length > INT32_MAX - 4) reportOutOfStorage();
  auto room = uint32_t(length + 4);  // a blank, backslash, newline and NUL
  DeclRecord* macro = newMacroDefinition(name, room, uint32_t(std::strlen(name)));
  writeReplacementText(macro->macroReplacement->textOffset, room, text, uint32_t(length));
  return macro;
}

void defineBuiltinMacro(const BuiltinMacro& builtin) {
  // The room is reserved even when there is no text yet, because the later fill needs space of a
  // known size.
  DeclRecord* macro = newMacroDefinition(builtin.name, builtin.room, uint32_t(std::strlen(builtin.name)));
  if (builtin.text) {
    const char* text = builtin.text();
    writeReplacementText(macro->macroReplacement->textOffset, builtin.room, text,
                         uint32_t(std::strlen(text)));
  }
  markDefined(builtin.name);
}

}  // namespace

PredefinedMacroName* findPredefinedMacroName(const char* name, size_t length) {
  if (!name) return nullptr;
  // Signed on purpose: for a name that sorts before the first entry high ends at -1, which ends
  // the loop.
  int low = 0, high = predefinedMacroCount - 1;
  while (low <= high) {
    int middle = (low + high) / 2;
    int c = compareName(name, length, predefinedMacroNames[middle]);
    if (c == 0) return &predefinedMacroNames[middle];
    if (c < 0) high = middle - 1;
    else low = middle + 1;
  }
  return nullptr;
}

PredefinedMacroName* findPredefinedMacroName(const char* name) {
  return name ? findPredefinedMacroName(name, std::strlen(name)) : nullptr;
}

DeclRecord* enterKeyword(const char* name, int32_t tokenCode, uint32_t nameLength) {
  DeclRecord* keyword = newNameEntry(name, nameLength, TC_KEYWORD);
  keyword->tokenCode = tokenCode;
  // The new entry goes to the head of its name's chain. Its link must be set before first is
  // overwritten, or the entries already there would be lost.
  keyword->next = keyword->nameCell->first;
  keyword->nameCell->first = keyword;
  return keyword;
}

// The compile time in frontEnd must be set before this call, because the texts of __DATE__ and
// __TIME__ are produced here and not at expansion.
void enterKeywordsAndBuiltinMacros() {
  for (const KeywordEntry& k : keywordTable)
    enterKeyword(k.name, k.tokenCode, uint32_t(std::strlen(k.name)));
  for (const BuiltinMacro& builtin : builtinMacros) defineBuiltinMacro(builtin);
}

void defineMigrationKeywordMacros() {
  if (keywordState.migrationKeywordMacrosDefined) return;
  // Set once and kept until the state release, so further calls, also those through
  // defineLevelMacros, return at once.
  keywordState.migrationKeywordMacrosDefined = true;
  for (const char* name : migrationKeywords) defineFixedMacro(name, "");
}

// Defines what the level's bit selects, with replacement 1. A name that is already a macro keeps
// its definition, so a second call for the same level adds nothing.
void defineLevelMacros(uint8_t level) {
  if (level == LANG_MIG) defineMigrationKeywordMacros();
  for (const LevelMacro& m : levelMacros)
    if ((m.levels & levelBit(level)) && !findMacro(m.name, std::strlen(m.name))) definePredefinedMacro(m.name, "1");
}

// The mark set here is what defineCharSignednessMacro and setPlainCharUnsigned consult later.
DeclRecord* definePredefinedMacro(const char* name, const char* replacement) {
  DeclRecord* macro = defineFixedMacro(name, replacement);
  markDefined(name);
  return macro;
}

void setPlainCharUnsigned(bool unsignedChars) {
  if (driverImport.plainCharUnsigned != unsignedChars) {
    // Still reads the old setting, which is why plainCharUnsigned is assigned only at the end.
    const char* earlier = driverImport.plainCharUnsigned ? "_CHAR_UNSIGNED" : "_CHAR_SIGNED";
    PredefinedMacroName* entry = findPredefinedMacroName(earlier);
    DeclRecord* macro = findMacro(earlier, std::strlen(earlier));
    if (entry && entry->defined && macro) {
      removeMacroDefinition(macro);
      // Without clearing the mark, a switch back to this setting would find the name marked and
      // defineCharSignednessMacro would not define it again.
      entry->defined = 0;
    }
  }
  driverImport.plainCharUnsigned = unsignedChars;
}

void defineCharSignednessMacro() {
  const char* name = driverImport.plainCharUnsigned ? "_CHAR_UNSIGNED" : "_CHAR_SIGNED";
  PredefinedMacroName* entry = findPredefinedMacroName(name);
  // An already marked name is left alone, so repeated calls do not define the macro twice.
  if (entry && !entry->defined) definePredefinedMacro(name, "1");
  // Beyond the macro, this call also copies the linkage option into driverImport.
  driverImport.defaultLinkage = optionRecord.byte(OB_DEFAULT_LINKAGE);
}

namespace {

void releaseKeywordState() {
  // After this the migration keywords can be defined anew for the next run.
  keywordState = KeywordState{};
}
// The variable exists for its initialiser, which registers the release function during static
// initialisation.
const bool stateReleaseRegistered = registerStateRelease(releaseKeywordState);

}  // namespace
