/*
 * Writes two closing sections: the cross reference, with each name's definition, attributes, type
 * and uses, and the structure maps, with the offset and length of members and gaps. Both entry
 * points return at once when the listing is off, then take their symbols in a fixed order from
 * sortedSymbols. Headings and rules are prepared once in a section struct and handed down, and
 * each section has its own new-page function that repeats its headings. Page breaks depend on
 * listing.pageLinesUsed, so whatever goes straight to listingWrite must be counted by hand. Type
 * words are loaded before the cross reference asks for any of them.
 */
#include "driver/listing_sections.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "driver/listing.h"
#include "model/type_text.h"
#include "model/types.h"
#include "mqz73_messages.h"
#include "parser/cross_reference.h"

namespace {

// A name has columns 0 to 19, its definition 20 to 35 and its attributes start at 36. References
// are indented by 35 because each begins with a blank, which puts the first number at column 36
// too.
constexpr size_t xrefLineWidth = 130;
constexpr size_t xrefDefinitionColumn = 20;
constexpr size_t xrefAttributeColumn = 36;
constexpr size_t xrefReferenceIndent = 35;
// Tested before a reference is added, so a line of 115 characters still takes one more.
constexpr size_t xrefReferenceWrap = 115;

int32_t linesLeft() { return listingPageLength - listing.pageLinesUsed; }
bool pageFull() { return listing.pageLinesUsed >= listingPageLength; }

// A line and its newline; it counts one line of the page.
void writeLine(const std::string& text) {
  // The cut is at 131 characters, one more than the cross reference uses, because the borders and
  // titles of the maps are 131 wide. No page check is made here; callers do that first.
  std::string line = text.substr(0, xrefLineWidth + 1);
  line += '\n';
  listingWrite(line.data(), line.size());
  ++listing.pageLinesUsed;
}

std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The arguments are read twice, once to measure and once to write, and a va_list cannot be
  // reused after the first pass.
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // A formatting error gives an empty string, like an empty result.
  std::string text(n > 0 ? size_t(n) : 0, ' ');
  // The size passed includes the terminator, which lands on the string's own terminating null.
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  return text;
}

// ---- Gathering and sorting ------------------------------------------------------

// Names compare byte by byte as unsigned values; equal names by where they were
// declared (a symbol not declared where first seen comes first), and then in the
// order the copies were made, so that every host lists them alike.
struct SortedSymbol {
  const XrefSymbol* symbol;
  int32_t declaringLine;
};

bool listedBefore(const SortedSymbol& a, const SortedSymbol& b) {
  int c = std::strcmp(a.symbol->name, b.symbol->name);
  if (c) return c < 0;
  if (a.declaringLine != b.declaringLine) return a.declaringLine < b.declaringLine;
  // std::sort does not keep equal elements in order, so this last key is what makes the result the
  // same everywhere.
  return a.symbol->order < b.symbol->order;
}

template <typename Keep>
std::vector<const XrefSymbol*> sortedSymbols(Keep keep) {
  std::vector<SortedSymbol> gathered;
  for (const XrefSymbol* s = crossReference.first; s; s = s->next)
    if (s->listed && keep(*s)) gathered.push_back({s, s->declared ? s->listingLine : 0});
  std::sort(gathered.begin(), gathered.end(), listedBefore);
  std::vector<const XrefSymbol*> symbols;
  symbols.reserve(gathered.size());
  for (const SortedSymbol& g : gathered) symbols.push_back(g.symbol);
  return symbols;
}

bool isStructOrUnionCode(int16_t code) { return code == TC_STRUCT || code == TC_UNION; }

// ---- The cross reference --------------------------------------------------------

struct XrefSection {
  std::string headings[3];
};

// The headings take four lines of the new page, the blank one included.
void xrefNewPage(const XrefSection& x) {
  listingNewPage();
  writeLine(x.headings[0]);
  writeLine("");
  writeLine(x.headings[1]);
  writeLine(x.headings[2]);
}

void xrefPageCheck(const XrefSection& x) {
  if (pageFull()) xrefNewPage(x);
}

// Any other kind gives an empty word, and xrefAttributes then leaves the class part out of a
// variable's text.
const char* storageClassWord(uint8_t storageKind) {
  switch (storageKind) {
    case 1: return typeWord(TW_STATIC);
    case 2: return typeWord(TW_PARAMETER);
    case 5: return typeWord(TW_EXTERNAL_DEFINITION);
    case 6: return typeWord(TW_EXTERNAL_REFERENCE);
    case 7: return typeWord(TW_AUTOMATIC);
    case 8: return typeWord(TW_STRING_LITERAL);
    default: return "";
  }
}

// Tags and members are named by their name space; the storage kind counts only for the rest.
const char* classWord(const XrefSymbol& s) {
  if (s.nameSpace == 3) return typeWord(TW_TAG_CLASS);
  if (s.nameSpace == 2) return typeWord(TW_MEMBER_CLASS);
  return storageClassWord(s.storageKind);
}

// The attribute text of a symbol, and whether its type lines follow.
std::string xrefAttributes(const XrefSymbol& s, bool& typeFollows) {
  // A symbol may have no type; code 0 then matches none of the cases below and the size prints as
  // 0.
  const XrefType* t = s.type;
  int16_t code = t ? t->code : 0;
  const char* prefix = typeWord(TW_CLASS_PREFIX);
  const char* c = classWord(s);
  typeFollows = false;
  if (s.nameSpace == 4) return typeWord(TW_LABEL);
  // For an enumeration constant the count field holds its value.
  if (code == TC_ENUM_CONSTANT)
    return formatted("%s%s (%d)", typeWord(TW_TYPE_PREFIX), typeWord(TW_ENUM_CONSTANT), int(t->count));
  if (s.nameSpace == 3 && isStructOrUnionCode(code))
    return formatted("%s%s, %s%s", prefix, typeWord(TW_TAG_CLASS), typeWord(TW_TYPE_PREFIX),
                     typeWord(code == TC_STRUCT ? TW_STRUCT : TW_UNION));
  // Labels, enumeration constants and structure or union tags have returned by now; everything
  // below is followed by type lines.
  typeFollows = true;
  if (code == TC_FUNCTION)
    return formatted("%s%s, %s", prefix, c, t->hasPrototype ? "" : typeWord(TW_NO_PROTOTYPE));
  if (code == TC_TYPEDEF) return typeWord(TW_TYPEDEF_NAME);
  std::string text = c[0] ? formatted("%s%s, ", prefix, c) : "";
  return text + formatted("%s%d,", typeWord(TW_SIZE_PREFIX), int(t ? t->size : 0));
}

TypeLevel levelOf(const XrefType& t) {
  TypeLevel level;
  level.code = t.code;
  level.qualifiers = t.qualifiers;
  level.isRegister = t.isRegister;
  level.linkage = t.linkage;
  level.count = t.count;
  level.sizeKind = t.sizeKind;
  level.sign = t.sign;
  level.tagName = t.tagName;
  return level;
}

std::string xrefLevelText(const XrefType& t) {
  TypeLevelSlots slots = typeLevelSlots(levelOf(t));
  // An enumeration tag loses its main word and shows only what the other slots hold.
  if (t.code == TC_ENUM_TAG) slots.slot[mainWordSlot].clear();
  return slots.joined();
}

// The type, one line for each pointer, array and function level below the first,
// each two columns further right; the last level ends the line it joins.
void formatXrefTypeText(const XrefSection& x, const XrefType* type) {
  std::string prefix = typeWord(TW_TYPE_PREFIX);
  std::string line = std::string(xrefAttributeColumn, ' ') + prefix + " ";
  int level = 0;
  for (const XrefType* t = type; t; t = t->below) {
    // A typedef level is passed over without raising the level, so it neither breaks nor indents
    // the text.
    if (t->code == TC_TYPEDEF) continue;
    // For a pointer to an array of int, the pointer stands on the first line, the array starts a
    // second one, and int joins the array there and ends the loop.
    if (level > 0 && continuesBelow(t->code)) {
      xrefPageCheck(x);
      writeLine(line);
      line.assign(xrefAttributeColumn + prefix.size() + 2 * size_t(level), ' ');
    }
    line += xrefLevelText(*t);
    ++level;
    if (!continuesBelow(t->code)) break;
  }
  // The line being built is still unwritten when the loop ends; a null type leaves just the prefix
  // on it.
  xrefPageCheck(x);
  writeLine(line);
}

void xrefSymbolLines(const XrefSection& x, const std::string& name, const XrefSymbol& s) {
  // Keeps the blank line, the name and a further line together on one page.
  if (linesLeft() < 3) xrefNewPage(x);
  writeLine("");
  size_t at = 0;
  // A name of 300 characters gives two lines of 130 and a rest of 40. As that rest reaches column
  // 20, it also gets its own line and the definition goes on the next.
  while (name.size() - at > xrefLineWidth) {
    writeLine(name.substr(at, xrefLineWidth));
    at += xrefLineWidth;
  }
  std::string line = name.substr(at);
  if (line.size() >= xrefDefinitionColumn) {
    writeLine(line);
    line.clear();
  }
  // The line is filled first because replace needs its start column to exist within the string.
  line.resize(xrefLineWidth, ' ');
  if (s.declared) {
    std::string place = formatted("%d-%d:%d", int(s.listingLine), int(s.fileNumber), int(s.line));
    // Overwrites up to 16 blanks. An undeclared symbol leaves these columns empty.
    line.replace(xrefDefinitionColumn, std::min(place.size(), xrefAttributeColumn - xrefDefinitionColumn), place);
  }
  bool typeFollows = false;
  std::string attributes = xrefAttributes(s, typeFollows);
  // Leaves 93 columns for the attributes; longer text is cut.
  size_t room = xrefLineWidth - 1 - xrefAttributeColumn;
  line.replace(xrefAttributeColumn, std::min(attributes.size(), room), attributes.substr(0, room));
  writeLine(line);
  if (!typeFollows) return;
  xrefPageCheck(x);
  formatXrefTypeText(x, s.type);
}

void xrefReferenceLines(const XrefSection& x, const XrefReference* first) {
  std::string line(xrefReferenceIndent, ' ');
  for (const XrefReference* r = first; r; r = r->next) {
    if (line.size() > xrefReferenceWrap) {
      xrefPageCheck(x);
      writeLine(line);
      line.assign(xrefReferenceIndent, ' ');
    }
    line += formatted(" %d-%d:%d,", int(r->listingLine), int(r->fileNumber), int(r->line));
  }
  // The last reference loses its comma; a line without references ends in a blank and is left as
  // it is.
  if (line.back() == ',') line.back() = ' ';
  xrefPageCheck(x);
  writeLine(line);
}

// The structure or union below the array levels of a type, or none.
const XrefType* structureBelowArrays(const XrefType* t) {
  while (t && t->code == TC_ARRAY) t = t->below;
  return t && isStructOrUnionCode(t->code) ? t : nullptr;
}

// The path is taken by value, so each level of the recursion extends its own copy. Each array
// level adds a pair of brackets: member m of a two-dimensional array a is listed as a[][].m.
void xrefMemberLines(const XrefSection& x, const XrefSymbol& s, std::string path) {
  for (const XrefType* t = s.type; t && t->code == TC_ARRAY; t = t->below) path += "[]";
  const XrefType* structure = structureBelowArrays(s.type);
  if (!structure) return;
  path += '.';
  for (const XrefSymbol* m = structure->members; m; m = m->nextMember) {
    if (!m->listed) continue;
    std::string name = path + m->name;
    // A member used as a whole shows its own uses before those of its members.
    if (m->first) {
      xrefSymbolLines(x, name, *m);
      xrefReferenceLines(x, m->first);
    }
    // The descent happens even if the member has no uses of its own. It passes through arrays but
    // not pointers, so it ends: a structure cannot contain itself.
    const XrefType* below = structureBelowArrays(m->type);
    if (below && below->members) xrefMemberLines(x, *m, name);
  }
}

// Whether a member of the paths below the symbol has been used.
bool hasListedMembers(const XrefSymbol& s) {
  const XrefType* structure = structureBelowArrays(s.type);
  if (!structure) return false;
  for (const XrefSymbol* m = structure->members; m; m = m->nextMember)
    if (m->listed) return true;
  return false;
}

void xrefSymbol(const XrefSection& x, const XrefSymbol& s) {
  const XrefType* t = s.type;
  int16_t code = t ? t->code : 0;
  bool isArray = code == TC_ARRAY;
  // An array used neither as a whole nor through its members is left out, declaration included;
  // other symbols are written even without references.
  if (isArray && !s.first && !hasListedMembers(s)) return;
  xrefSymbolLines(x, s.name, s);
  if (s.first) xrefReferenceLines(x, s.first);
  // A tag lists no members here; they appear under the variables that have the type.
  bool structureVariable = isStructOrUnionCode(code) && s.nameSpace != 3;
  if (isArray || (structureVariable && t->members)) xrefMemberLines(x, s, s.name);
}

// ---- The structure maps ---------------------------------------------------------

constexpr int mapWidth = 131;
// Two cells of 19, the name field of 89 and four bars make the map's 131 columns.
constexpr int mapCellWidth = 19;
constexpr int mapNameField = 89;
// Title and size fields with the closing bar, 96 + 34 + 1, give the same 131 columns.
constexpr size_t mapTitleWidth = 96;
constexpr size_t mapSizeWidth = 34;
constexpr size_t gapWordLength = 20;

struct MapSection {
  std::string header1, header2, gapWord;
  std::string border, titleRule, columnRule;
};

void structMapNewPage() {
  listingNewPage();
  listingTextLine(messageText(msg::QHN0135));
  listingEmptyLine();
}

void mapPageCheck() {
  if (pageFull()) structMapNewPage();
}

// The bits beyond whole bytes: 13 bits give (5), 16 bits give nothing.
std::string bitsText(int64_t bits) {
  return bits % 8 ? formatted("(%d)", int(bits % 8)) : "";
}

// Offset and length are in bits and shown as bytes with the rest in parentheses: offset 35 and
// length 3 print as 4(3) and 0(3). Indent and name width add up to 89, so the right bar stays in
// line and a long name is cut; the indent must be below 89.
void mapRow(int64_t offset, int64_t length, int indent, const std::string& name) {
  mapPageCheck();
  int nameWidth = mapNameField - indent;
  std::string row = formatted("|%*d%-*s|%*d%-*s|%*s%-*.*s|\n", 8, int(offset / 8), 11,
                              bitsText(offset).c_str(), 8, int(length / 8), 11, bitsText(length).c_str(),
                              indent, "", nameWidth, nameWidth, name.c_str());
  listingWrite(row.data(), row.size());
  ++listing.pageLinesUsed;
}

std::string memberName(const XrefSymbol& s) {
  if (s.name[0] == '#') return "";
  // The count is one less than the dimension shown, so 9 prints as [10]; it is widened to 64 bits
  // before the addition so that it cannot overflow there.
  if (s.type && s.type->code == TC_ARRAY) return formatted("%s[%d]", s.name, int(int64_t(s.type->count) + 1));
  return s.name;
}

// For these types size is a number of bits and count the bit position counted from the member's
// byte offset; structMapMembers relies on both.
bool isBitField(const XrefType* t) {
  return t && (t->code == TC_INTEGER || t->code == TC_ENUM) && t->sizeKind == SK_BITFIELD;
}

// pos is the position in the outermost structure and is what gets printed; bitPosition and
// expected count from the start of this one. With a char at 0 and an int at byte 4, expected is 8
// when the int comes at 32, so a gap row of 24 bits is written at 8 and the int follows at 32.
void structMapMembers(const MapSection& m, const XrefSymbol* members, int64_t startBit, int indent,
                      int64_t sizeBytes, bool isUnion, bool packed) {
  // Nesting too deep for the name field starts again at the left edge, which keeps mapRow's name
  // width positive.
  int nameIndent = indent + 2 >= mapNameField ? 0 : indent + 2;
  int64_t pos = startBit, expected = 0, total = 0;
  for (const XrefSymbol* s = members; s; s = s->nextMember) {
    const XrefType* t = s->type;
    int64_t bitPosition = int64_t(packed ? s->packedOffset : s->offset) * 8;
    if (isBitField(t)) bitPosition += t->count;
    if (bitPosition != expected) {
      int64_t gap = bitPosition - expected;
      mapRow(pos, gap, nameIndent, m.gapWord);
      pos += gap;
      total += gap;
    }
    int64_t length = isBitField(t) ? int64_t(t->size) : 8 * int64_t(t ? t->size : 0);
    mapRow(pos, length, nameIndent, memberName(*s));
    total += length;
    // A nested structure starts at the member's position but uses its own size and packing. An
    // array of structures is one row, since its code is that of the array.
    if (t && isStructOrUnionCode(t->code))
      structMapMembers(m, t->members, pos, nameIndent, t->size, t->code == TC_UNION, (t->qualifiers & Q_PACKED) != 0);
    // Every member of a union starts at the same place, so both positions go back after each.
    if (isUnion) {
      pos = startBit;
      expected = 0;
    } else {
      pos += length;
      expected = bitPosition + length;
    }
  }
  // What the rows have not covered is shown as a closing gap: 5 bytes covered in a size of 8 leave
  // 24 bits.
  if (total < 8 * sizeBytes) mapRow(pos, 8 * sizeBytes - total, nameIndent, m.gapWord);
}

std::string fitted(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// A symbol outside the tag name space is titled by its own name. A tag shows its kind and tag
// name, after a leading word for the packed map.
std::string mapTitle(const XrefSymbol& s, bool packed) {
  const XrefType& t = *s.type;
  if (s.nameSpace != 3) return formatted("%-80.80s", s.name);
  const char* kind = messageText(t.code == TC_STRUCT ? msg::QHN0022 : msg::QHN0023);
  const char* tag = t.tagName ? t.tagName : s.name;
  if (packed) return formatted("%s %s %-60.60s", messageText(msg::QHN0057), kind, tag);
  return formatted("%s %-60.60s", kind, tag);
}

void structureMap(const MapSection& m, const XrefSymbol& s, bool packed) {
  if (linesLeft() < 5) structMapNewPage();
  // Starts a new page unless more than 8 lines are left, as six go to the border, title, rules and
  // column headings before the first row. With pages of 60 lines, 51 used still pass and 52 do
  // not.
  if (listing.pageLinesUsed + 8 >= listingPageLength) structMapNewPage();
  const XrefType& t = *s.type;
  int32_t size = packed ? t.packedSize : t.size;
  writeLine(m.border);
  std::string title = fitted(messageTextWithInserts(msg::QHN0160, mapTitle(s, packed).c_str()), mapTitleWidth) +
                      fitted(messageTextWithInserts(msg::QHN0166, std::to_string(size).c_str()), mapSizeWidth) + "|";
  writeLine(title);
  writeLine(m.titleRule);
  // Both headings end in their own newline, so they bypass writeLine and are counted by hand
  // below.
  listingWrite(m.header1.data(), m.header1.size());
  listingWrite(m.header2.data(), m.header2.size());
  listing.pageLinesUsed += 2;
  writeLine(m.columnRule);
  structMapMembers(m, t.members, 0, 0, size, t.code == TC_UNION, packed);
  mapPageCheck();
  writeLine(m.border);
  mapPageCheck();
  listingEmptyLine();
}

MapSection prepareMapSection() {
  MapSection m;
  std::string offset = centreText(messageText(msg::QHN0161), mapCellWidth);
  std::string length = centreText(messageText(msg::QHN0162), mapCellWidth);
  std::string unit = centreText(messageText(msg::QHN0164), mapCellWidth);
  // The blank before the field and its 88 columns fill the 89 of the name column.
  m.header1 = formatted("|%s|%s| %-*s|\n", offset.c_str(), length.c_str(), mapNameField - 1,
                        messageText(msg::QHN0163));
  m.header2 = formatted("|%s|%s| %-*s|\n", unit.c_str(), unit.c_str(), mapNameField - 1, "");
  m.gapWord = formatted("%.*s", int(gapWordLength), messageText(msg::QHN0165));
  m.border.assign(mapWidth, '=');
  m.titleRule = "|" + std::string(mapWidth - 2, '=') + "|";
  std::string cell(mapCellWidth, '=');
  m.columnRule = "|" + cell + "|" + cell + "|" + std::string(mapNameField, '=') + "|";
  return m;
}

// A variable is mapped itself only if its type's tag name starts with '#'; otherwise the map comes
// from the tag's own symbol.
bool isMappedSymbol(const XrefSymbol& s) {
  if (!s.type || !isStructOrUnionCode(s.type->code)) return false;
  if (s.nameSpace == 3) return true;
  return s.type->tagName && s.type->tagName[0] == '#';
}

}  // namespace

// A text longer than the field is cut to it. Six characters in a width of 19 start at column 9 - 3
// = 6 and leave 7 blanks after them.
std::string centreText(const char* text, int width) {
  std::string field(size_t(width > 0 ? width : 0), ' ');
  size_t length = std::min(std::strlen(text), field.size());
  size_t at = size_t(width / 2) - std::min(size_t(width / 2), length / 2);
  at = std::min(at, field.size() - length);
  field.replace(at, length, text, length);
  return field;
}

void listingCrossReference() {
  if (!listing.active) return;
  XrefSection x;
  const msg::MessageId* headings[] = {&msg::QHN0126, &msg::QHN0226, &msg::QHN0227};
  for (int i = 0; i < 3; ++i) x.headings[i] = formatted("%-.*s", int(xrefLineWidth), messageText(*headings[i]));
  loadTypeWords();
  std::vector<const XrefSymbol*> symbols = sortedSymbols([](const XrefSymbol&) { return true; });
  xrefNewPage(x);
  for (const XrefSymbol* s : symbols) xrefSymbol(x, *s);
  // The closing text follows a blank line; when both no longer fit, it goes on a new page without
  // the section's headings.
  if (linesLeft() < 2) listingNewPage();
  else writeLine("");
  listingTextLine(messageText(msg::QHN0127));
}

void listingStructureMaps() {
  if (!listing.active) return;
  MapSection m = prepareMapSection();
  std::vector<const XrefSymbol*> symbols = sortedSymbols(isMappedSymbol);
  structMapNewPage();
  for (const XrefSymbol* s : symbols) {
    // A tag gets two maps, with the normal and with the packed offsets. A variable gets one, as
    // its type's qualifiers say.
    if (s->nameSpace == 3) {
      structureMap(m, *s, false);
      structureMap(m, *s, true);
    } else {
      structureMap(m, *s, (s->type->qualifiers & Q_PACKED) != 0);
    }
  }
  listingTextLine(messageText(msg::QHN0136));
}
