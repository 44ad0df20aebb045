// The options section: how the compilation was set up, on the listing's first page.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/diagnostics.h"
#include "base/options.h"
#include "driver/listing.h"
#include "driver/listing_parts.h"
#include "mqz73_messages.h"
#include "preprocessor/source_files.h"

namespace {

constexpr int optionRowIndent = 36;
// Eighteen cells of five columns make a row of 90 characters.
constexpr size_t switchesPerRow = 18;
constexpr size_t switchCellWidth = 5;

// A labelled row: the label with its value, or the label alone when there is none.
void listingOptionRow(const msg::MessageId& label, const char* value) {
  // Only a null value gives the bare label; an empty string still goes through the insert.
  if (!value) {
    listingPageCheck();
    listingTextLine(messageText(label));
    return;
  }
  std::string row = messageTextWithInserts(label, value);
  // listingWriteLongLine leaves the final newline to its caller, so it is part of the row.
  row += '\n';
  listingWriteLongLine(row.c_str(), optionRowIndent);
}

void listingSwitches() {
  std::string cells;
  for (size_t i = 0; i < optionSwitchCount; ++i) {
    // The names lie in threes without separators, a two-letter name filled with a blank. A triple
    // "Xy " that is on gives "Xy+", then filled to five columns.
    std::string cell(optionLetters + 3 * i, optionLetters[3 * i + 2] == ' ' ? 2 : 3);
    cell += optionRecord.on(OptionSwitch(i)) ? '+' : '-';
    cell.resize(switchCellWidth, ' ');
    cells += cell;
  }
  const size_t rowWidth = switchesPerRow * switchCellWidth;
  // Every cell has the same width, so a cut at a multiple of 90 never splits one. Twenty switches,
  // 100 characters, give rows of 90 and 10; only the first row carries the label of QHN0105.
  for (size_t at = 0; at < cells.size(); at += rowWidth) {
    std::string row = cells.substr(at, rowWidth);
    listingPageCheck();
    listingTextLine(messageTextWithInserts(at ? msg::QHN0106 : msg::QHN0105, row.c_str()));
  }
}

// An unknown level gives an empty text, so that the row shows /S alone.
const char* languageLevelLetter(uint8_t level) {
  switch (level) {
    case LANG_ANSI: return "a";
    case LANG_MIG: return "m";
    case LANG_ZUL_L2: return "2";
    case LANG_EXTENDED: return "e";
    default: return "";
  }
}

// The /W digit of the lowest severity shown; none for a severity without one.
std::string warningLevel(uint16_t severity) {
  switch (severity) {
    case 0: return "3";
    case 10: return "2";
    case 30: return "1";
    case 40: return "0";
    default: return "";
  }
}

// The values pass through printf's variable arguments, so each must have the type its conversion
// expects; callers cast to int for %d. Text past 63 characters is cut.
std::string cell(const char* format, const char* name, auto... values) {
  char text[64];
  std::snprintf(text, sizeof text, format, name, values...);
  return text;
}

void listingValuedOptions() {
  const OptionRecord& o = optionRecord;
  std::string row;
  row += cell("%s%c  ", "/M", o.byte(OB_DEFAULT_LINKAGE) == 8 ? 's' : 'p');
  row += cell("%s%c  ", "/R", char(o.byte(OB_RUNTIME_ENV)));
  row += cell("%s%s  ", "/S", languageLevelLetter(o.byte(OB_LANGUAGE_LEVEL)));
  row += cell("%s%d  ", "/Sp", int(o.u16(OB_PACKING)));
  row += cell("%s%d  ", "/G", int(o.u16(OB_PROCESSOR)));
  // The temporary string lives until the end of the full expression, long enough for its pointer
  // to be formatted.
  row += cell("%s%s  ", "/W", warningLevel(o.u16(OB_WARNING_THRESHOLD)).c_str());
  row += cell("%s%d  ", "/H", int(o.u16(OB_EXTERN_LENGTH)));
  row += cell("%s%d  ", "/Lp", int(o.u16(OB_PAGE_LENGTH)));
  uint16_t left = o.u16(OB_LEFT_MARGIN), right = o.u16(OB_RIGHT_MARGIN);
  // Both margins are shown as soon as one differs from its default.
  if (left == defaultLeftMargin && right == defaultRightMargin) row += cell("%s-  ", "/Sg");
  else row += cell("%s%d,%d  ", "/Sg", int(left), int(right));
  if (o.byte(OB_SEQUENCE_ON))
    row += cell("%s%d,%d  ", "/Sq", int(o.u16(OB_SEQUENCE_FIRST)), int(o.u16(OB_SEQUENCE_LAST)));
  else row += cell("%s-  ", "/Sq");
  uint16_t limit = o.u16(OB_ERROR_LIMIT);
  // The value 0xFFFF is not printed as a number; the row shows a bare /N.
  if (limit == 0xFFFF) row += cell("%s  ", "/N");
  else row += cell("%s%d  ", "/N", int(limit));
  listingOptionRow(msg::QHN0106, row.c_str());
}

// The /D row: the command-line macros in force, each as given, however long.
void listingMacroOptions() {
  std::string row;
  for (uint32_t i = 0; i < driverImport.commandLineMacroCount; ++i) {
    const CommandLineMacro& m = driverImport.commandLineMacros[i];
    // Macros of another kind or no longer in force are passed over, so the row can stay empty
    // although macros were given; it is then not written.
    if (m.kind != 'D' || !m.inForce) continue;
    row += "/D";
    // Name and value are appended by their lengths and need no terminator. An empty value leaves
    // "/DNAME=".
    row.append(m.name, m.nameLength);
    row += '=';
    row.append(m.value, m.valueLength);
    row += "  ";
  }
  if (!row.empty()) listingOptionRow(msg::QHN0106, row.c_str());
}

// A file-name slot as a row value; a slot that holds no name is a row without value.
const char* slot(FileNameSlot s) {
  const char* name = driverFileNames.name(s);
  return name[0] ? name : nullptr;
}

}  // namespace

// The page header comes first, and its failure ends the section before any row is written.
bool listingOptionsSection() {
  if (!listingPageHeader()) return false;
  listingTextLine(messageText(msg::QHN0217));
  listingEmptyLine();
  listingOptionRow(msg::QHN0261, messageText(msg::QHN0147));
  listingTextLine(messageText(msg::QHN0102));
  // A missing source name becomes an empty value, which keeps the row in its form with an insert.
  listingOptionRow(msg::QHN0103, sourceFileName(0) ? sourceFileName(0) : "");
  // These three rows depend on their switch; when it is on but the slot holds no name, the label
  // stands alone.
  if (optionRecord.on(OPT_Fa)) listingOptionRow(msg::QHN0257, slot(FN_ASM_LISTING));
  if (optionRecord.on(OPT_Fo)) listingOptionRow(msg::QHN0258, slot(FN_OBJECT));
  if (optionRecord.on(OPT_Fm)) listingOptionRow(msg::QHN0250, slot(FN_MAP));
  // Unlike the rows above, this one needs a name as well, so it never appears as a bare label.
  if (slot(FN_EXECUTABLE) && !optionRecord.on(OPT_C))
    listingOptionRow(msg::QHN0260, slot(FN_EXECUTABLE));
  listingOptionRow(msg::QHN0259, slot(FN_LISTING));
  listingSwitches();
  listingValuedOptions();
  if (driverImport.commandLineMacroCount) listingMacroOptions();
  const DriverStrings& strings = driverImport.driverStrings;
  // A driver string that was not given is null here and leaves only its label.
  listingOptionRow(msg::QHN0251, strings.includeList());
  listingOptionRow(msg::QHN0253, strings.listingTitle());
  listingOptionRow(msg::QHN0254, strings.listingSubtitle());
  listingOptionRow(msg::QHN0255, strings.optionsText());
  listingOptionRow(msg::QHN0256, strings.infoName());
  // The source lines start on a page of their own under their headings; without /Ls the options
  // page stays the current one.
  if (optionRecord.on(OPT_Ls)) {
    listingNewPage();
    listingSourceHeadings();
  }
  return true;
}
