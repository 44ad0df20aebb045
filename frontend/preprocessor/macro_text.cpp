/*
 * Keeps macro replacements as chains of segments whose texts lie in one growing block and are
 * named by offsets. A replacement arrives as tokens through buildReplacement, as finished text
 * through storeReplacementText, or as room that newMacroDefinition reserves and
 * writeReplacementText fills. Appends pass through reserveMacroText, which may move the block, so
 * an address from macroTextAt must be fetched again afterwards unless its pointer is registered.
 * initMacroAreas has to run before the first append. Definitions are compared by their stored
 * bytes, which is why white space is normalised while storing.
 */
#include "preprocessor/macro_text.h"

#include <cstdlib>
#include <cstring>

#include "base/arena.h"
#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "base/options.h"
#include "model/declarations.h"
#include "model/identifiers.h"
#include "preprocessor/keywords.h"

MacroAreas macroAreas;

namespace {

// Offsets are int32, so the area never grows past this.
constexpr uint64_t maxMacroTextSize = INT32_MAX;

// How a text segment ends, by what follows it: the end of a stretch of text, a
// parameter after white space, a parameter after ##.
enum SegmentEnd : uint8_t { END_PLAIN, END_BLANK, END_PASTE };
constexpr const char* segmentEnds[] = {"\\\n", " \\\n", "\\\n#"};

MacroTextArea& area() { return macroAreas.macroText; }

bool pointsIntoBlock(const char* p, const char* block, uint32_t size) {
  // Compared as integers, because ordering pointers to unrelated objects is not defined. The end
  // is included, so a reader standing just behind the last byte moves too.
  auto at = reinterpret_cast<uintptr_t>(p), start = reinterpret_cast<uintptr_t>(block);
  return p && at >= start && at <= start + size;
}

// Moves the area to a block of the new capacity and the registered pointers with it.
void moveMacroText(uint32_t capacity) {
  char* old = macroAreas.macroTextBlock;
  // Distances are taken before the realloc, since the old addresses mean nothing after it; -1
  // marks a pointer to leave alone.
  int64_t offsets[maxMovingPointers];
  for (uint32_t i = 0; i < macroAreas.movingPointerCount; ++i) {
    char* p = *macroAreas.movingPointers[i];
    offsets[i] = pointsIntoBlock(p, old, area().capacity) ? p - old : -1;
  }
  char* block = static_cast<char*>(checkedRealloc(old, capacity));
  for (uint32_t i = 0; i < macroAreas.movingPointerCount; ++i)
    if (offsets[i] >= 0) *macroAreas.movingPointers[i] = block + offsets[i];
  macroAreas.macroTextBlock = block;
  area().base = block - 1;
  area().capacity = capacity;
}

// The capacity that holds used + n + margin: steps of n + margin when n exceeds the
// capacity, else of the initial size, as many as are needed.
uint64_t grownCapacity(uint32_t n) {
  uint64_t needed = uint64_t(area().used) + n + macroTextMargin;
  uint64_t step = n > area().capacity ? uint64_t(n) + macroTextMargin : initialMacroTextSize;
  // The + 1 keeps the sum strictly below the new capacity. With used 1, capacity 20495 and n
  // 20444, needed is 20495, shortBy is 1, and one step gives 40990.
  uint64_t shortBy = needed - area().capacity + 1;
  return area().capacity + (shortBy + step - 1) / step * step;
}

void appendString(const char* text) { appendMacroText(text, uint32_t(std::strlen(text))); }
void appendNul() { appendMacroText("", 1); }

// The final terminator: a blank before it unless the text already ends with one.
void endFinalText(int32_t start) {
  uint32_t end = area().used;
  // An empty text has no last byte to look at and gets the blank. So "1" becomes "1 \", while ""
  // and " " both become " \", each with newline and NUL after it.
  bool endsWithBlank = end > uint32_t(start) && *macroTextAt(int32_t(end - 1)) == ' ';
  appendString(segmentEnds[endsWithBlank ? END_PLAIN : END_BLANK]);
  appendNul();
}

MacroSegment* newSegment(int32_t textOffset, int32_t argumentNumber) {
  MacroSegment* segment = permanentArray<MacroSegment>(1);
  *segment = MacroSegment{textOffset, argumentNumber, nullptr};
  return segment;
}

// Two texts of the area, each up to its NUL, never read past the area's end.
bool areaTextsEqual(int32_t a, int32_t b) {
  if (a == b) return true;
  const char* pa = macroTextAt(a);
  const char* pb = macroTextAt(b);
  if (!pa || !pb) return false;
  // The text at the higher offset has the fewer bytes left, counting the one at offset capacity:
  // at 8 in an area of 10 that is 3.
  uint32_t limit = area().capacity - uint32_t(a > b ? a : b) + 1;
  for (uint32_t i = 0; i < limit; ++i) {
    if (pa[i] != pb[i]) return false;
    if (pa[i] == 0) return true;
  }
  return false;
}

bool segmentsEqual(const MacroSegment& a, const MacroSegment& b) {
  if (a.argumentNumber != b.argumentNumber) return false;
  // Offset 0 equals only another 0: a plain argument differs from the same argument under # or ##.
  if (!a.textOffset || !b.textOffset) return a.textOffset == b.textOffset;
  return areaTextsEqual(a.textOffset, b.textOffset);
}

// The caller passes a field of macroAreas, so the text is written once per area; initMacroAreas
// sets the field back to 0.
int32_t sharedText(int32_t& offset, const char* text) {
  if (!offset) {
    offset = int32_t(area().used);
    appendString(text);
    appendNul();
  }
  return offset;
}

// --- Building a replacement list ---

struct ReplacementBuilder {
  MacroSegment* first = nullptr;
  MacroSegment* last = nullptr;
  int32_t textStart = 0;  // the open text segment's first byte
  bool anyStored = false; // white space before the first token is not kept
};

void addSegment(ReplacementBuilder& b, int32_t textOffset, int32_t argumentNumber) {
  MacroSegment* segment = newSegment(textOffset, argumentNumber);
  if (b.last) b.last->next = segment;
  else b.first = segment;
  b.last = segment;
}

// The segment is linked before its bytes exist. They follow at textStart, so nothing else may be
// appended to the area until the segment is closed.
void openText(ReplacementBuilder& b) {
  b.textStart = int32_t(area().used);
  addSegment(b, b.textStart, 0);
}

void appendTokenText(ReplacementBuilder& b, const char* text, uint32_t length, bool blankBefore) {
  if (blankBefore && b.anyStored) appendMacroText(" ", 1);
  appendMacroText(text, length);
  b.anyStored = true;
}

// Closes the open text, links the argument and opens the next text, so a chain starts and ends
// with a text segment even when that holds just a terminator. (a) becomes the text "(", argument 1
// and the text ")".
void addArgument(ReplacementBuilder& b, int32_t number, int32_t textOffset, SegmentEnd end) {
  appendString(segmentEnds[end]);
  appendNul();
  addSegment(b, textOffset, number);
  openText(b);
  b.anyStored = true;
}

// What a token does in this macro: # and parameter names are plain text in an
// object-like macro.
uint8_t roleOf(const ReplacementToken& t, bool functionLike) {
  bool parameterMark = t.kind == RT_PARAMETER || t.kind == RT_STRINGIZE;
  if (parameterMark && !functionLike) return RT_TEXT;
  // A segment with argument number 0 means plain text, so a number below 1 cannot be stored as an
  // argument.
  if (t.kind == RT_PARAMETER && t.parameterNumber < 1) return RT_TEXT;
  return t.kind;
}

MacroSegment* replacementError(const msg::MessageId& id) {
  reportDiagnostic(id, currentPosition(), "", nullptr);
  return nullptr;
}

}  // namespace

// The reset also empties the table of moving pointers; readers have to register again afterwards.
// used starts at 1 because it is the offset of the next free byte, not a count, and offset 0 means
// no text.
void initMacroAreas() {
  std::free(macroAreas.macroTextBlock);
  std::free(macroAreas.argumentBlock);
  macroAreas = MacroAreas{};
  macroAreas.macroTextBlock = static_cast<char*>(checkedMalloc(initialMacroTextSize));
  // The stored base is one below the block; it is only ever offset by 1 or more.
  macroAreas.macroText = MacroTextArea{macroAreas.macroTextBlock - 1, 1, initialMacroTextSize};
  macroAreas.argumentBlock = static_cast<char*>(checkedMalloc(initialArgumentAreaSize));
  macroAreas.arguments = ArgumentArea{macroAreas.argumentBlock - 1, initialArgumentAreaSize, -1};
}

bool macroTextAreaExists() { return macroAreas.macroTextBlock != nullptr; }

char* macroTextAt(int32_t offset) {
  if (offset < 1 || uint32_t(offset) > area().capacity) return nullptr;
  return macroAreas.macroTextBlock + (offset - 1);
}

void reserveMacroText(uint32_t n) {
  if (uint64_t(area().used) + n + macroTextMargin < area().capacity) return;
  uint64_t capacity = grownCapacity(n);
  // The check is made in 64 bits, before the cast below could cut the value.
  if (capacity > maxMacroTextSize) reportOutOfStorage();
  moveMacroText(uint32_t(capacity));
}

// The bytes must not lie in the area itself, since growth may free the old block before they are
// copied.
int32_t appendMacroText(const char* bytes, uint32_t n) {
  reserveMacroText(n);
  auto offset = int32_t(area().used);
  if (n) std::memcpy(macroTextAt(offset), bytes, n);
  area().used += n;
  return offset;
}

// The address of the caller's variable is kept, so the variable must be unregistered before it
// goes out of scope. When the table is full the pointer is reported and not entered.
void registerMacroTextPointer(char** pointer) {
  for (uint32_t i = 0; i < macroAreas.movingPointerCount; ++i)
    if (macroAreas.movingPointers[i] == pointer) return;
  if (macroAreas.movingPointerCount == maxMovingPointers) {
    reportDiagnostic(msg::KJT0001, currentPosition(), "registerMacroTextPointer", nullptr);
    return;
  }
  macroAreas.movingPointers[macroAreas.movingPointerCount++] = pointer;
}

void unregisterMacroTextPointer(char** pointer) {
  for (uint32_t i = 0; i < macroAreas.movingPointerCount; ++i) {
    if (macroAreas.movingPointers[i] != pointer) continue;
    // The last entry fills the gap, so the order of the table is not kept.
    macroAreas.movingPointers[i] = macroAreas.movingPointers[--macroAreas.movingPointerCount];
    macroAreas.movingPointers[macroAreas.movingPointerCount] = nullptr;
    return;
  }
}

bool writeReplacementText(int32_t offset, uint32_t room, const char* text, uint32_t length) {
  bool endsWithBlank = length && text[length - 1] == ' ';
  const char* end = segmentEnds[endsWithBlank ? END_PLAIN : END_BLANK];
  // For "abc" this is 3 + 3 + 1 = 7 bytes; a text that ends with a blank needs one byte less for
  // its terminator.
  uint64_t needed = uint64_t(length) + std::strlen(end) + 1;
  char* p = macroTextAt(offset);
  if (!p || needed > room || uint64_t(offset) - 1 + room > area().capacity) return false;
  std::memcpy(p, text, length);
  std::strcpy(p + length, end);
  return true;
}

MacroParameter* newParameterList() { return permanentArray<MacroParameter>(1); }

// The empty end node takes the name and a new empty node follows it, so the caller's head pointer
// stays valid. A null list gives 0. Duplicates are not looked for here.
int appendMacroParameter(MacroParameter* list, const char* name, uint32_t length) {
  int number = 1;
  for (; list && list->name; list = list->next) ++number;
  if (!list) return 0;
  list->name = permanentCopy(name, length);
  list->next = newParameterList();
  return number;
}

MacroSegment* buildReplacement(const ReplacementToken* tokens, uint32_t count, bool functionLike) {
  if (count && tokens[0].kind == RT_PASTE) return replacementError(msg::KJT0420);
  // Both shared texts are stored before openText, as storing them later would put their bytes in
  // the middle of the open segment.
  int32_t pasteText = sharedText(macroAreas.pasteTextOffset, "##");
  int32_t stringizeText = sharedText(macroAreas.stringizeTextOffset, "#");
  auto pasteFollows = [&](uint32_t i) { return i < count && tokens[i].kind == RT_PASTE; };
  ReplacementBuilder b;
  openText(b);
  for (uint32_t i = 0; i < count; ++i) {
    const ReplacementToken& t = tokens[i];
    const ReplacementToken* next = i + 1 < count ? &tokens[i + 1] : nullptr;
    switch (roleOf(t, functionLike)) {
      case RT_STRINGIZE:
        if (!next || roleOf(*next, functionLike) != RT_PARAMETER) return replacementError(msg::KJT0406);
        // The quotes go into the text on either side of the argument, so the segment itself
        // carries just the "#" mark. White space between # and the parameter is ignored.
        appendTokenText(b, "\"", 1, t.whiteSpaceBefore);
        addArgument(b, next->parameterNumber, stringizeText, END_PLAIN);
        appendMacroText("\"", 1);
        ++i;
        break;
      case RT_PASTE:
        if (!next) return replacementError(msg::KJT0420);
        // i is at the ##, so the token after the parameter is i + 2. In a ## b ## a the middle
        // parameter gets both marks: END_PASTE closes the text before it, and its own segment
        // carries "##".
        if (roleOf(*next, functionLike) == RT_PARAMETER)
          addArgument(b, next->parameterNumber, pasteFollows(i + 2) ? pasteText : 0, END_PASTE);
        else
          appendTokenText(b, next->text, next->length, false);
        ++i;
        break;
      case RT_PARAMETER:
        addArgument(b, t.parameterNumber, pasteFollows(i + 1) ? pasteText : 0,
                    t.whiteSpaceBefore && b.anyStored ? END_BLANK : END_PLAIN);
        break;
      default:
        appendTokenText(b, t.text, t.length, t.whiteSpaceBefore);
        break;
    }
  }
  endFinalText(b.textStart);
  return b.first;
}

MacroSegment* storeReplacementText(const char* text, uint32_t length) {
  int32_t start = appendMacroText(text, length);
  endFinalText(start);
  return newSegment(start, 0);
}

DeclRecord* newMacroDefinition(const char* name, uint32_t textLength, uint32_t nameLength) {
  DeclRecord* macro = newNameEntry(name, nameLength, TC_MACRO);
  NameCell* cell = macro->nameCell;
  DeclRecord* front = cell->first;
  // A macro in front is skipped, so two definitions of v over a variable leave the second one
  // linked straight to the variable.
  macro->next = front && front->type.code == TC_MACRO ? front->next : front;
  cell->first = macro;
  int32_t offset = 0;
  // textLength must cover the terminator and the NUL as well. The empty replacement takes 4 bytes;
  // in a smaller room just a NUL is set.
  if (textLength) {
    reserveMacroText(textLength);
    offset = int32_t(area().used);
    area().used += textLength;
    // Until the caller writes it, the room holds the empty replacement.
    if (!writeReplacementText(offset, textLength, "", 0)) *macroTextAt(offset) = 0;
  }
  macro->macroReplacement = newSegment(offset, 0);
  return macro;
}

bool isReservedMacroName(const char* name, uint32_t lengthWithNul) {
  // Without this test the length minus 1 would wrap around.
  if (lengthWithNul == 0) return false;
  const PredefinedMacroName* entry = findPredefinedMacroName(name, lengthWithNul - 1);
  if (!entry) return false;
  bool migration = optionRecord.byte(OB_LANGUAGE_LEVEL) == LANG_MIG;
  // Compares the table's name, because the caller's may run on beyond the given length.
  return !(migration && std::strcmp(entry->name, "__STDC__") == 0);
}

bool macroDefinitionsEqual(const MacroSegment* a, const MacroSegment* b) {
  for (; a && b; a = a->next, b = b->next)
    if (!segmentsEqual(*a, *b)) return false;
  // At least one chain has ended here, so this is true only when both have.
  return a == b;
}

bool parameterListsEqual(const MacroParameter* a, const MacroParameter* b) {
  for (; a && b; a = a->next, b = b->next) {
    // An empty node matches just another empty node. A null list, as of an object-like macro, does
    // not match the list of "()".
    if (!a->name || !b->name) return a->name == b->name;
    if (std::strcmp(a->name, b->name) != 0) return false;
  }
  return a == b;
}

int parameterIndex(const MacroParameter* list, const char* name) {
  if (!name) return 0;
  int number = 1;
  for (; list && list->name; list = list->next, ++number)
    if (std::strcmp(list->name, name) == 0) return number;
  return 0;
}

DeclRecord* findMacro(const char* name, size_t length) {
  NameCell* cell = nullptr;
  if (!lookupIdentifier(name, length, cell) || !cell || !cell->first) return nullptr;
  return cell->first->type.code == TC_MACRO ? cell->first : nullptr;
}

void removeMacroDefinition(DeclRecord* macro) {
  if (!macro || macro->type.code != TC_MACRO) return;
  macro->macroReplacement = nullptr;
  macro->macroParameters = nullptr;
  if (macro->nameCell) {
    // Walking the links rather than the records needs no special case for the first one. A macro
    // already off the chain is not found, and the chain stays as it is.
    for (DeclRecord** link = &macro->nameCell->first; *link; link = &(*link)->next) {
      if (*link != macro) continue;
      *link = macro->next;
      break;
    }
  }
  macro->next = nullptr;
}

namespace {

// With capacity 0 macroTextAt gives null for any offset, and with used at 0 the next append needs
// initMacroAreas first.
void releaseMacroAreas() {
  std::free(macroAreas.macroTextBlock);
  std::free(macroAreas.argumentBlock);
  macroAreas = MacroAreas{};
}
// The variable exists for its initializer, which registers the release function during static
// initialisation.
const bool stateReleaseRegistered = registerStateRelease(releaseMacroAreas);

}  // namespace
