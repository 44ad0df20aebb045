// Types in words: the words are texts of the message file, loaded once; a type is
// shown level by level (each pointer, array and function level, then the base type).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct TypeDesc;

// The words of types and of the cross reference, each a text of the message file.
enum TypeWord : uint8_t {
  TW_STATIC, TW_PARAMETER, TW_EXTERNAL_DEFINITION, TW_EXTERNAL_REFERENCE, TW_AUTOMATIC,
  TW_STRING_LITERAL, TW_TAG_CLASS, TW_MEMBER_CLASS, TW_TYPEDEF_NAME, TW_LABEL,
  TW_CLASS_PREFIX, TW_TYPE_PREFIX, TW_SIZE_PREFIX, TW_NO_PROTOTYPE, TW_REGISTER,
  TW_PACKED, TW_VOLATILE, TW_CONST, TW_SEG16, TW_INCOMPLETE, TW_POINTER, TW_ARRAY,
  TW_FUNCTION, TW_SYSTEM, TW_OPTLINK, TW_FAR16_CDECL, TW_FAR16_PASCAL, TW_FAR16_FASTCALL,
  TW_VOID, TW_STRUCT, TW_UNION, TW_NO_TAG_NAME, TW_ENUM, TW_ENUM_CONSTANT, TW_FLOAT,
  TW_DOUBLE, TW_LONG_DOUBLE, TW_SIGNED_BITFIELD, TW_UNSIGNED_BITFIELD, TW_SIGNED_CHAR,
  TW_UNSIGNED_CHAR, TW_SIGNED_SHORT, TW_UNSIGNED_SHORT, TW_SIGNED_INT, TW_UNSIGNED_INT,
  TW_SIGNED_LONG, TW_UNSIGNED_LONG, TW_COUNT
};

// The fields of one level of a type that its words are made from; both the type
// descriptors and the cross reference's copies of them give these.
struct TypeLevel {
  int16_t code = 0;
  uint8_t qualifiers = 0;  // this level's own: Q_PACKED, Q_VOLATILE, Q_CONST, Q_SEG16
  bool isRegister = false;
  uint8_t linkage = 0;
  int32_t count = 0;       // an array's element count - 1 (-1 unknown)
  uint8_t sizeKind = 0;
  uint8_t sign = 0;
  const char* tagName = nullptr;  // a struct or union
};
TypeLevel typeLevelOf(const TypeDesc& t);

inline constexpr int typeLevelSlotCount = 10;
inline constexpr int mainWordSlot = 8;
// The texts of one level in the order they are shown; empty where a level has none.
struct TypeLevelSlots {
  std::string slot[typeLevelSlotCount];
  std::string joined() const;
};
TypeLevelSlots typeLevelSlots(const TypeLevel& level);
// Whether the walk of a type goes on below a level of this code.
bool continuesBelow(int16_t code);

void loadTypeWords();
const char* typeWord(TypeWord word);
// Appends the words of the chain to text, each level after one blank when text is
// not empty; a typedef name adds no level.
void formatTypeText(const TypeDesc* type, std::string& text);
// The text of a type as a message insert: the type words are loaded on first use.
std::string formatTypeInsert(const TypeDesc* type);
