// The stored form of macros: the macro-text area (addressed by offsets from 1, so that
// offsets survive the area's growth), parameter lists and replacement segments.
#pragma once
#include <cstddef>
#include <cstdint>

struct DeclRecord;

struct MacroTextArea {
  char* base = nullptr;  // one below the block: offset 1 is its first byte
  uint32_t used = 0;
  uint32_t capacity = 0;
};

struct ArgumentArea {
  char* base = nullptr;
  uint32_t capacity = 0;
  int32_t nextFree = -1;
};

// Pointers into the macro-text area that growth moves with the area (the readers'
// positions); the line reader and the output register theirs.
inline constexpr uint32_t maxMovingPointers = 8;

struct MacroAreas {
  MacroTextArea macroText;
  ArgumentArea arguments;
  char* macroTextBlock = nullptr;
  char* argumentBlock = nullptr;
  char** movingPointers[maxMovingPointers] = {};
  uint32_t movingPointerCount = 0;
  // The shared texts "##" and "#" of argument segments; 0 until first needed.
  int32_t pasteTextOffset = 0;
  int32_t stringizeTextOffset = 0;
};
extern MacroAreas macroAreas;

inline constexpr uint32_t initialMacroTextSize = 20495;
inline constexpr uint32_t initialArgumentAreaSize = 8198;
// Room kept free behind every reservation in the macro-text area.
inline constexpr uint32_t macroTextMargin = 50;

// A parameter list ends with an empty node (null name); "()" has only that node.
struct MacroParameter {
  const char* name;
  MacroParameter* next;
};

// A replacement is a chain of segments: text (argumentNumber 0) or an argument.
struct MacroSegment {
  int32_t textOffset;      // into the macro-text area; 0 none
  int32_t argumentNumber;  // 1-based; 0 plain text
  MacroSegment* next;
};

// Every text segment ends with the segment terminator: a backslash, a newline, a NUL;
// the last one of a replacement with a blank before them.
inline constexpr char bodyTerminator[] = " \\\n";

// Fresh areas; areas made before are released.
void initMacroAreas();
bool macroTextAreaExists();
// The area's bytes at an offset (1 ... capacity); null for any other offset.
char* macroTextAt(int32_t offset);
// Makes room for n more bytes (with the growth margin); the area may move, and the
// registered pointers move with it. Offsets stay valid.
void reserveMacroText(uint32_t n);
// Appends bytes to the area and returns the offset of the first.
int32_t appendMacroText(const char* bytes, uint32_t n);
// Registers a pointer that growth must rebase; a pointer outside the area (or null)
// is left alone when the area moves.
void registerMacroTextPointer(char** pointer);
void unregisterMacroTextPointer(char** pointer);

// Writes a replacement text followed by the final terminator and a NUL into room bytes
// reserved at offset; false, and nothing written, when they do not fit.
bool writeReplacementText(int32_t offset, uint32_t room, const char* text, uint32_t length);

// Parameter lists: the empty list, and appending a parameter (an arena copy of length
// bytes of name) before the empty node. Returns the parameter's number.
MacroParameter* newParameterList();
int appendMacroParameter(MacroParameter* list, const char* name, uint32_t length);

// One preprocessing token of a replacement list, as #define reads it.
enum ReplacementTokenKind : uint8_t {
  RT_TEXT = 0,       // any other token
  RT_PARAMETER = 1,  // a parameter name; parameterNumber is its position
  RT_STRINGIZE = 2,  // #
  RT_PASTE = 3,      // ##
};
struct ReplacementToken {
  const char* text;
  uint32_t length;
  bool whiteSpaceBefore;
  uint8_t kind;
  int32_t parameterNumber;  // 1-based, for RT_PARAMETER
};
// Builds the segment chain of a replacement list (count tokens, the line's end not
// included). Errors (msg::KJT0420 ## at either end, msg::KJT0406 # without a
// parameter in a function-like macro) are reported and give null.
MacroSegment* buildReplacement(const ReplacementToken* tokens, uint32_t count, bool functionLike);

// Makes a macro declaration the newest declaration of the name, with textLength bytes
// of the area reserved for its replacement (one text segment; offset 0 when textLength
// is 0). A macro already in front of the name is replaced; any other declaration is
// hidden behind the new one until the macro is removed.
DeclRecord* newMacroDefinition(const char* name, uint32_t textLength, uint32_t nameLength);
// Stores text (length bytes) as an object-like replacement: one text segment with the
// body terminator; a text of one blank gives an empty replacement.
MacroSegment* storeReplacementText(const char* text, uint32_t length);
// The length counts the terminating NUL.
bool isReservedMacroName(const char* name, uint32_t lengthWithNul);
bool macroDefinitionsEqual(const MacroSegment* a, const MacroSegment* b);
bool parameterListsEqual(const MacroParameter* a, const MacroParameter* b);
int parameterIndex(const MacroParameter* list, const char* name);
// The newest declaration of a name when it is a macro, else none.
DeclRecord* findMacro(const char* name, size_t length);
// As #undef does: the macro loses replacement and parameters and leaves the front of
// its name's declarations.
void removeMacroDefinition(DeclRecord* macro);
