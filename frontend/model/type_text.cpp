/*
 * Turns a chain of type descriptors into words for messages. formatTypeText walks the chain,
 * typeLevelOf picks out what one level shows, and typeLevelSlots puts its words into fixed slots
 * that joined strings together. The words sit in one shared table, which typeWord fills from the
 * message texts on first use and the registered release empties again.
 */
#include "model/type_text.h"

#include <cstdio>
#include <cstring>

#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "model/declarations.h"
#include "model/types.h"

namespace {

// The cut comes before the trailing blank is added, so a stored word can reach 41 characters.
constexpr size_t typeWordLength = 40;

// Each of the TW_COUNT words needs its row: a missing one would leave id null, and loadTypeWords
// dereferences it.
struct TypeWordSource {
  const msg::MessageId* id;
  bool trailingBlank;
};

// In the order of TypeWord.
constexpr TypeWordSource typeWordSources[TW_COUNT] = {
    {&msg::QHN0001, false}, {&msg::QHN0002, false}, {&msg::QHN0005, false},
    {&msg::QHN0006, false}, {&msg::QHN0007, false}, {&msg::QHN0008, false},
    {&msg::QHN0045, false}, {&msg::QHN0046, false}, {&msg::QHN0003, true},
    {&msg::QHN0047, true},  {&msg::QHN0050, true},  {&msg::QHN0051, true},
    {&msg::QHN0053, true},  {&msg::QHN0054, true},  {&msg::QHN0004, true},
    {&msg::QHN0057, true},  {&msg::QHN0040, true},  {&msg::QHN0044, true},
    {&msg::QHN0066, true},  {&msg::QHN0048, true},  {&msg::QHN0039, true},
    {&msg::QHN0021, true},  {&msg::QHN0037, true},  {&msg::QHN0061, true},
    {&msg::QHN0062, true},  {&msg::QHN0063, true},  {&msg::QHN0064, true},
    {&msg::QHN0065, true},  {&msg::QHN0038, true},  {&msg::QHN0022, true},
    {&msg::QHN0023, true},  {&msg::QHN0056, true},  {&msg::QHN0025, true},
    {&msg::QHN0041, true},  {&msg::QHN0026, true},  {&msg::QHN0027, true},
    {&msg::QHN0055, true},  {&msg::QHN0024, true},  {&msg::QHN0036, true},
    {&msg::QHN0034, true},  {&msg::QHN0035, true},  {&msg::QHN0028, true},
    {&msg::QHN0029, true},  {&msg::QHN0032, true},  {&msg::QHN0033, true},
    {&msg::QHN0030, true},  {&msg::QHN0031, true},
};

struct TypeTextState {
  bool typeWordsLoaded = false;
  std::string typeWords[TW_COUNT];
};
TypeTextState typeText;

void releaseTypeText() { typeText = TypeTextState{}; }
// Initialized for the sake of the call alone. After a release the table counts as not loaded, so
// the next typeWord reads the texts again.
const bool stateReleaseRegistered = registerStateRelease(releaseTypeText);

// A word as the table keeps it: cut to its length, with its blank when it takes one.
std::string wordOf(const char* text, bool trailingBlank) {
  // strnlen looks at no more than 40 characters, so a text without a terminator in that range is
  // not read beyond it.
  std::string word(text, strnlen(text, typeWordLength));
  if (trailingBlank) word += ' ';
  return word;
}

// The main word of an array level: its element count as the insert, when known.
std::string arrayWord(int32_t count) {
  if (count == -1 || !diagnostics.retrievalEnabled) return typeWord(TW_ARRAY);
  char number[16];
  // The descriptor holds the count less one, so 9 is shown as 10. The longest int has 11
  // characters with its sign and fits the buffer.
  std::snprintf(number, sizeof number, "%d", int(int64_t(count) + 1));
  // This is the message of TW_ARRAY's row, fetched anew because the table holds it without a
  // number; the true given to wordOf repeats that row's blank.
  MessageRequest request{msg::QHN0021.idText()};
  retrieveMessageText(request, number);
  return wordOf(request.text, true);
}

// For a linkage without a word, found is false and the result is TW_COUNT, which is no table
// index; setMainSlots then leaves slot 6 empty.
TypeWord linkageWord(uint8_t linkage, bool& found) {
  struct Row {
    uint8_t linkage;
    TypeWord word;
  };
  static constexpr Row rows[] = {
      {LINKAGE_SYSTEM, TW_SYSTEM},
      {LINKAGE_OPTLINK, TW_OPTLINK},
      {LINKAGE_FAR16_CDECL, TW_FAR16_CDECL},
      {LINKAGE_FAR16_PASCAL, TW_FAR16_PASCAL},
      {LINKAGE_FAR16_FASTCALL, TW_FAR16_FASTCALL},
  };
  for (const Row& r : rows)
    if (r.linkage == linkage) return found = true, r.word;
  found = false;
  return TW_COUNT;
}

// The word of an integer, by size kind; the first of each pair is the signed one.
const TypeWord* integerWords(uint8_t sizeKind) {
  static constexpr TypeWord pairs[][2] = {
      {TW_SIGNED_BITFIELD, TW_UNSIGNED_BITFIELD}, {TW_SIGNED_CHAR, TW_UNSIGNED_CHAR},
      {TW_SIGNED_SHORT, TW_UNSIGNED_SHORT},       {TW_SIGNED_INT, TW_UNSIGNED_INT},
      {TW_SIGNED_LONG, TW_UNSIGNED_LONG},
  };
  // The pairs start at SK_BITFIELD, which is 1, so SK_INT (4) picks row 3. A kind outside them
  // gives null, and the main word stays empty.
  if (sizeKind < SK_BITFIELD || sizeKind > SK_LONG) return nullptr;
  return pairs[sizeKind - SK_BITFIELD];
}

// SK_FLOAT has the same value as SK_SHORT and SK_DOUBLE the same as SK_LONG, so this may be asked
// only once the code is known to be TC_FLOATING.
const char* floatingWord(uint8_t sizeKind) {
  switch (sizeKind) {
    case SK_FLOAT: return typeWord(TW_FLOAT);
    case SK_DOUBLE: return typeWord(TW_DOUBLE);
    case SK_LONG_DOUBLE: return typeWord(TW_LONG_DOUBLE);
    default: return "";
  }
}

void setTagSlots(TypeLevelSlots& s, const TypeLevel& level, TypeWord word) {
  s.slot[mainWordSlot] = typeWord(word);
  const char* name = level.tagName ? level.tagName : "";
  // A name starting with '#' is replaced by the word for a missing tag name. A null name has
  // become an empty string above, so its first character can be read.
  s.slot[9] = name[0] == '#' ? typeWord(TW_NO_TAG_NAME) : name;
}

void setMainSlots(TypeLevelSlots& s, const TypeLevel& level) {
  std::string& main = s.slot[mainWordSlot];
  switch (level.code) {
    case TC_POINTER: main = typeWord(TW_POINTER); break;
    case TC_ARRAY: main = arrayWord(level.count); break;
    case TC_FUNCTION: {
      main = typeWord(TW_FUNCTION);
      bool found = false;
      TypeWord word = linkageWord(level.linkage, found);
      if (found) s.slot[6] = typeWord(word);
      break;
    }
    // A tag without its body gets one more word, in the slot ahead of the qualifiers, and shares
    // the rest with the complete type.
    case TC_STRUCT_TAG: s.slot[0] = typeWord(TW_INCOMPLETE); [[fallthrough]];
    case TC_STRUCT: setTagSlots(s, level, TW_STRUCT); break;
    case TC_UNION_TAG: s.slot[0] = typeWord(TW_INCOMPLETE); [[fallthrough]];
    case TC_UNION: setTagSlots(s, level, TW_UNION); break;
    case TC_ENUM_TAG: s.slot[0] = typeWord(TW_INCOMPLETE); [[fallthrough]];
    case TC_ENUM: main = typeWord(TW_ENUM); break;
    case TC_ENUM_CONSTANT: main = typeWord(TW_ENUM_CONSTANT); break;
    case TC_VOID: main = typeWord(TW_VOID); break;
    case TC_FLOATING: main = floatingWord(level.sizeKind); break;
    case TC_INTEGER:
      // Any sign but SIGN_SIGNED, SIGN_NONE included, picks the unsigned word.
      if (const TypeWord* pair = integerWords(level.sizeKind))
        main = typeWord(pair[level.sign == SIGN_SIGNED ? 0 : 1]);
      break;
    default: break;
  }
}

}  // namespace

void loadTypeWords() {
  for (int i = 0; i < TW_COUNT; ++i) {
    // Without the message file every word stays empty, and only one failure is told.
    const char* text = diagnostics.retrievalEnabled ? messageText(*typeWordSources[i].id) : "";
    // Reading the flag again drops a text whose fetch turned retrieval off; the words after it
    // become empty without another fetch.
    typeText.typeWords[i] = diagnostics.retrievalEnabled ? wordOf(text, typeWordSources[i].trailingBlank) : "";
  }
  // Set even when the words are empty, so they stay empty until a release or another direct call.
  typeText.typeWordsLoaded = true;
}

// The result points into the shared table and holds only until the table is loaded again or
// released.
const char* typeWord(TypeWord word) {
  if (!typeText.typeWordsLoaded) loadTypeWords();
  return word < TW_COUNT ? typeText.typeWords[word].c_str() : "";
}

TypeLevel typeLevelOf(const TypeDesc& t) {
  TypeLevel level;
  level.code = t.code;
  level.qualifiers = t.qualifiers & lowQualifierNibble;
  level.isRegister = (t.flags & TF_REGISTER) != 0;
  level.linkage = t.linkage;
  level.count = t.count;
  level.sizeKind = t.sizeKind;
  level.sign = t.sign;
  // Borrowed from the tag's record, so the level must not be used after that record is gone.
  level.tagName = t.tag ? t.tag->name : nullptr;
  return level;
}

bool continuesBelow(int16_t code) {
  return code == TC_POINTER || code == TC_ARRAY || code == TC_FUNCTION;
}

// No separator is added: the words bring their own trailing blanks, and an empty slot adds
// nothing.
std::string TypeLevelSlots::joined() const {
  std::string text;
  for (const std::string& s : slot) text += s;
  return text;
}

// The slot numbers fix the order of the words, not the order of these tests: a const volatile
// pointer fills slots 2, 3 and 8 and reads volatile, const, pointer.
TypeLevelSlots typeLevelSlots(const TypeLevel& level) {
  TypeLevelSlots s;
  if (level.isRegister) s.slot[1] = typeWord(TW_REGISTER);
  if (level.qualifiers & Q_VOLATILE) s.slot[2] = typeWord(TW_VOLATILE);
  if (level.qualifiers & Q_CONST) s.slot[3] = typeWord(TW_CONST);
  if (level.qualifiers & Q_SEG16) s.slot[4] = typeWord(TW_SEG16);
  if (level.qualifiers & Q_PACKED) s.slot[5] = typeWord(TW_PACKED);
  setMainSlots(s, level);
  return s;
}

void formatTypeText(const TypeDesc* type, std::string& text) {
  // Each level is a descriptor of its own, so the walk is as long as the chain.
  for (const TypeDesc* t = type; t; t = t->base) {
    // Skipped ahead of the blank, so the walk moves to the named type as if the typedef were not
    // there.
    if (t->code == TC_TYPEDEF) continue;
    if (!text.empty()) text += ' ';
    text += typeLevelSlots(typeLevelOf(*t)).joined();
    // The first level that is no pointer, array or function ends the text. For int *a[3] the
    // levels are array, pointer, integer.
    if (!continuesBelow(t->code)) return;
  }
}

std::string formatTypeInsert(const TypeDesc* type) {
  std::string text;
  formatTypeText(type, text);
  return text;
}
