// Keywords and the predefined macros.
#pragma once
#include <cstddef>
#include <cstdint>

struct DeclRecord;

struct PredefinedMacroName {
  const char* name;
  uint16_t length;
  uint8_t defined;  // the front end defined it itself
};
inline constexpr int predefinedMacroCount = 25;
// Sorted by byte value, searched by bisection.
extern PredefinedMacroName predefinedMacroNames[predefinedMacroCount];
// The entry of a reserved name (null-terminated, or of length bytes), or null.
PredefinedMacroName* findPredefinedMacroName(const char* name);
PredefinedMacroName* findPredefinedMacroName(const char* name, size_t length);

// Bytes reserved for the replacements that each expansion fills in: the value in
// double quotes (a number for __LINE__), the final terminator " \\\n" and the NUL.
// writeReplacementText refuses a value that does not fit (a function name of more
// than 250 characters, a long file name with its backslashes doubled); the expansion
// code then reserves a stretch of the needed size at the end of the macro-text area,
// writes the value there and points the macro's segment at it.
inline constexpr uint32_t lineNumberRoom = 15;
inline constexpr uint32_t fileNameRoom = 4102;
inline constexpr uint32_t timestampRoom = 30;
inline constexpr uint32_t functionNameRoom = 256;

struct KeywordState {
  bool migrationKeywordMacrosDefined = false;
};
extern KeywordState keywordState;

DeclRecord* enterKeyword(const char* name, int32_t tokenCode, uint32_t nameLength);
void enterKeywordsAndBuiltinMacros();
void defineMigrationKeywordMacros();
// The macros of a language level (1 ANSI ... 5 EXTENDED): __ANSI__ and __STDC__, the
// migration keyword macros and __MIG__, __ZUL__ and __ZUL_L2__, __ZUL_L2__, none.
void defineLevelMacros(uint8_t level);
// The asctime text of the compile time; the start of the epoch when the clock gives a
// time that text cannot show.
const char* compileTimeText();
// Defines an object-like macro with a fixed replacement and marks it defined among the
// reserved names.
DeclRecord* definePredefinedMacro(const char* name, const char* replacement);
// The macro that tells the signedness of plain char (_CHAR_UNSIGNED or _CHAR_SIGNED),
// unless the command line defined it; takes the default linkage of functions too.
void defineCharSignednessMacro();
// Plain char changes its signedness (#pragma chars): the macro of the earlier one goes
// when the front end defined it, so that defineCharSignednessMacro leaves one defined.
void setPlainCharUnsigned(bool unsignedChars);
