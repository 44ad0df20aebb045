/*
 * Writes the paged listing file: page headers, headings, text lines and the closing sections. The
 * shared listing state carries the open file, the header line, which is edited in place, and the
 * count of lines used on the page. Most output passes through listingWrite, which does nothing
 * while the listing is inactive, so callers need not ask first. startListing opens the file, the
 * prologue follows, and finishListing writes the rest once and closes it.
 */
#include "driver/listing.h"

#include <algorithm>
#include <cstring>

#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "base/options.h"
#include "driver/listing_parts.h"
#include "driver/listing_sections.h"
#include "mqz73_messages.h"
#include "preprocessor/preprocessed_output.h"
#include "preprocessor/source_files.h"

ListingState listing;

namespace {

// The header is laid out by column: the 17 characters of date and time fill 96 to 112, the label
// ends at 121 and the page number takes 122 to 127.
constexpr size_t dateColumn = 96;
constexpr size_t labelEndColumn = 121;
constexpr size_t pageNumberColumn = 122;
constexpr int pageNumberWidth = 6;

const char* listingFileName() { return driverFileNames.name(FN_LISTING); }

const char* driverTitle() { return driverImport.driverStrings.listingTitle(); }
const char* driverSubtitle() { return driverImport.driverStrings.listingSubtitle(); }

// The listing is switched off before its failure is reported, so that the report
// writes nothing more to it.
[[noreturn]] void listingWriteFailed() {
  listing.active = false;
  if (listing.file) std::fclose(listing.file);
  listing.file = nullptr;
  reportDiagnostic(msg::KJT0902, currentPosition(), listingFileName(), nullptr);
  frontEndExit(12);  // the report ends the run; this is for the reader
}

bool openListingFile() {
  listing.file = std::fopen(listingFileName(), "w");
  if (listing.file) return true;
  reportDiagnostic(msg::KJT0503, currentPosition(), listingFileName(), nullptr);
  return false;
}

}  // namespace

// Column 0 holds the form feed, so the title begins at column 1. With a width of 89, a title of
// 100 characters puts 89 in the header and leaves 11 in titleContinuation, and continues becomes
// true.
void setHeaderTitle(const char* text, bool& continues) {
  size_t length = std::strlen(text);
  size_t shown = std::min<size_t>(length, listingTitleWidth);
  // Blanks are laid down first so that a shorter title leaves no rest of the longer one before it.
  std::memset(listing.pageHeaderLine + 1, ' ', listingTitleWidth);
  std::memcpy(listing.pageHeaderLine + 1, text, shown);
  continues = length > shown;
  listing.titleContinuation.assign(text + shown);
}

namespace {

void prepareHeaderLine() {
  char* header = listing.pageHeaderLine;
  std::memset(header, ' ', pageHeaderSize);
  header[0] = '\f';
  const std::tm& t = frontEnd.compileTime.brokenDown;
  char date[64];
  std::snprintf(date, sizeof date, "%2.2d/%2.2d/%2.2d %2.2d:%2.2d:%2.2d", t.tm_mon + 1,
                t.tm_mday, t.tm_year % 100, t.tm_hour, t.tm_min, t.tm_sec);
  // Copies 17 characters and no closing zero, as the header is a fixed-size record and not a C
  // string.
  std::memcpy(header + dateColumn, date, 17);
  const char* label = messageText(msg::QHN0100);
  size_t labelLength = std::min(std::strlen(label), labelEndColumn);
  // Aligns the label to the right: one of 4 characters starts at 118 and ends at 121.
  std::memcpy(header + labelEndColumn + 1 - labelLength, label, labelLength);
  std::memcpy(header + pageNumberColumn, "     1", pageNumberWidth);
  header[pageHeaderSize - 1] = '\n';
  // A title from the driver takes the place of the source name.
  if (driverTitle()) setHeaderTitle(driverTitle(), listing.titleContinues);
  else setHeaderTitle(sourceFileName(0) ? sourceFileName(0) : "", listing.sourceNameContinues);
}

void prepareSourceHeadings() {
  const msg::MessageId* ids[sourceHeadingCount] = {&msg::QHN0229, &msg::QHN0228,
                                                   &msg::QHN0124};
  for (int i = 0; i < sourceHeadingCount; ++i)
    listing.sourceHeadings[i].assign(messageText(*ids[i]), 0, listingPrintWidth - 2);
}

// A text in lines of at most 89 characters under the page header.
void writeTitleParts(const std::string& text) {
  // A text of 100 characters gives two lines, of 89 and 11. An empty text writes no line and uses
  // none of the page.
  for (size_t at = 0; at < text.size(); at += listingTitleWidth) {
    std::string part = text.substr(at, listingTitleWidth) + '\n';
    listingWrite(part.data(), part.size());
    ++listing.pageLinesUsed;
  }
}

void startListing() {
  // Set even if the open fails, so that finishListing does not try to open the file again.
  listing.started = true;
  listing.active = openListingFile();
  if (!listing.active) return;
  prepareHeaderLine();
  listing.pragmaSubtitle.clear();
  listingPageLength = optionRecord.u16(OB_PAGE_LENGTH);
  prepareSourceHeadings();
  // Counting the page as full makes the next page check begin a new page unless a header has been
  // written by then.
  listing.pageLinesUsed = listingPageLength;
  // With OPT_Ls the options section is left to listingPrologue.
  if (!optionRecord.on(OPT_Ls)) listingOptionsSection();
}

// The page number advances in place, digit by digit, as the other counters do.
void advancePageNumber() {
  advanceCounter(listing.pageHeaderLine + pageNumberColumn, pageNumberWidth);
}

void closeListingFile() {
  if (!listing.file) return;
  std::FILE* file = listing.file;
  // Cleared before any report, because the report may end the run and come back here, where the
  // file must not be closed twice.
  listing.file = nullptr;
  // Read before fclose, which ends access to the stream's error mark; fclose itself can still fail
  // while writing out buffered text.
  bool failed = std::ferror(file) != 0;
  if (std::fclose(file) != 0 || failed) {
    listing.active = false;
    reportDiagnostic(msg::KJT0902, currentPosition(), listingFileName(), nullptr);
  }
}

}  // namespace

// Adds one to a right-aligned number padded with blanks. In "     9" the 9 becomes 0 and the blank
// before it becomes 1, giving "    10". If every digit is 9, the carry is lost and the field turns
// to zeros.
void advanceCounter(char* digits, int width) {
  for (int i = width - 1; i >= 0; --i) {
    if (digits[i] == ' ') {
      digits[i] = '1';
      return;
    }
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
}

void listingWrite(const char* text, size_t length) {
  if (!listing.active || !length) return;
  // A short count means the write failed, for instance on a full disk, and ends the run.
  if (std::fwrite(text, 1, length, listing.file) != length) listingWriteFailed();
}

void listingTextLine(const char* text) {
  char line[listingPrintWidth + 1];
  // Longer text is cut here, which leaves room for the newline in the buffer; listingWriteLongLine
  // is the one that wraps.
  size_t length = std::min(std::strlen(text), size_t(listingPrintWidth));
  std::memcpy(line, text, length);
  line[length++] = '\n';
  listingWrite(line, length);
  ++listing.pageLinesUsed;
}

void listingEmptyLine() {
  listingWrite("\n", 1);
  ++listing.pageLinesUsed;
}

bool listingPageHeader() {
  if (!listing.active) return false;
  listingWrite(listing.pageHeaderLine, pageHeaderSize);
  // The header counts as the first line of the page, and the title parts below add their own.
  listing.pageLinesUsed = 1;
  if (!driverTitle() && (listing.sourceNameContinues || listing.titleContinues))
    writeTitleParts(listing.titleContinuation);
  if (driverSubtitle()) writeTitleParts(driverSubtitle());
  else writeTitleParts(listing.pragmaSubtitle);
  return listing.active;
}

void listingNewPage() {
  // The number moves on before the header is written, so the header always shows the page it
  // opens.
  advancePageNumber();
  listingPageHeader();
}

void listingPageCheck() {
  if (listing.pageLinesUsed >= listingPageLength) listingNewPage();
}

void listingSourceHeadings() {
  listingTextLine(listing.sourceHeadings[0].c_str());
  listingEmptyLine();
  listingTextLine(listing.sourceHeadings[1].c_str());
  listingTextLine(listing.sourceHeadings[2].c_str());
}

// Wraps a text over several lines, with later ones indented. No newline follows the last piece, so
// the text has to bring its own.
void listingWriteLongLine(const char* text, int indent) {
  listingPageCheck();
  size_t length = std::strlen(text);
  if (length <= size_t(listingPrintWidth)) {
    listingWrite(text, length);
    ++listing.pageLinesUsed;
    return;
  }
  // An indent that leaves no room for text still moves the text on by one.
  indent = std::clamp(indent, 0, listingPrintWidth - 2);
  // Indent, text and newline together fill exactly listingPrintWidth; the clamp above keeps this
  // width at 1 or more, without which the loop would not advance.
  const size_t width = size_t(listingPrintWidth - 1 - indent);
  const std::string blanks(size_t(indent), ' ');
  auto overflow = [] {
    if (listing.pageLinesUsed > listingPageLength) listingNewPage();
  };
  overflow();
  listingWrite(text, listingPrintWidth - 1);
  listingWrite("\n", 1);
  ++listing.pageLinesUsed;
  size_t at = listingPrintWidth - 1;
  // At most width characters are left when the loop ends, and they go out as the last piece below.
  while (length - at > width) {
    listingWrite(blanks.data(), blanks.size());
    listingWrite(text + at, width);
    listingWrite("\n", 1);
    at += width;
    ++listing.pageLinesUsed;
    overflow();
  }
  overflow();
  listingWrite(blanks.data(), blanks.size());
  listingWrite(text + at, length - at);
  ++listing.pageLinesUsed;
}

void initListingBuffers() {
  startListing();
  if (!listing.active) return;
  initListingSourceBuffers();
  if (optionRecord.on(OPT_Ls)) prepareListedText();
}

void listingPrologue() {
  // A false result from the options section is treated as a failed write.
  if (listing.active && !listingOptionsSection()) listingWriteFailed();
}

void listingPrologueMessages() {
  listingWritePrologueMessages();
  // Raised only after the prologue messages are written, which keeps the prologue ahead of what is
  // flushed later.
  listingFlushAllowed = true;
  listing.prologueWritten = true;
}

void finishListing() {
  // Several exit paths call this, and a report made while finishing can lead back here, so the
  // mark is set before any work is done.
  if (listing.finished) return;
  listing.finished = true;
  flushMessages();
  const bool any = optionRecord.on(OPT_L) || optionRecord.on(OPT_Ls);
  // With OPT_L the run may end before the listing was started; it is opened now so that the
  // messages still get a listing.
  if (optionRecord.on(OPT_L) && !listing.started) startListing();
  if (!any || !listing.active) return closeListingFile();
  if (optionRecord.on(OPT_Ls)) {
    // An early end can come before the prologue, which must still precede the source lines.
    if (!listing.prologueWritten) listingPrologue();
    listingFlushSource();
    listingPageCheck();
    listingTextLine(messageText(msg::QHN0125));
    if (sourceFileLayer.fileCount > 0) listingIncludeTable();
  }
  if (optionRecord.on(OPT_Lx)) listingCrossReference();
  if (optionRecord.on(OPT_La)) listingStructureMaps();
  listingMessageSummary();
  listingMessageIndex();
  const uint16_t* counts = diagnostics.severityCounts;
  // With OPT_Ls alone this closing text is always written; with OPT_L it needs a count above zero
  // in one of the severities 3 to 5.
  if (!optionRecord.on(OPT_L) || counts[3] || counts[4] || counts[5]) {
    listingEmptyLine();
    listingPageCheck();
    listingTextLine(messageText(msg::QHN0145));
  }
  closeListingFile();
}

namespace {

void releaseListingState() {
  // Closed before the state is replaced, since the assignment would lose the only pointer to the
  // file.
  if (listing.file) std::fclose(listing.file);
  listing = ListingState{};
}
// Exists only for its initializer, which registers the release function during static
// initialization.
const bool stateReleaseRegistered = registerStateRelease(releaseListingState);

}  // namespace
