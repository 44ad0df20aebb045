// The closing sections: the include table, the message summary and the message index.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "driver/listing.h"
#include "driver/listing_parts.h"
#include "mqz73_messages.h"
#include "preprocessor/source_files.h"

namespace {

constexpr int messageIndexSize = 1000;  // message numbers 1 to 999
// The head that indexNumberLine formats fills these 20 columns exactly: 7 for the id, 5 blanks, 2
// for the class and 6 blanks.
constexpr size_t indexTextColumn = 20;
constexpr size_t indexTextWidth = 109;
constexpr size_t occurrenceLineLimit = 120;
constexpr int includeNameIndent = 30;

struct MessageOccurrence {
  int32_t listingLine;
  int32_t file;
  int32_t line;
};

// The class is that of the first occurrence recorded; later ones only add their place.
struct MessageIndexEntry {
  std::vector<MessageOccurrence> occurrences;
  int16_t listingClass = 0;
};

// The table stays empty until the first message is recorded; it then has 1000 slots, so that a
// message number is its own index and slot 0 is unused.
struct ClosingState {
  std::vector<MessageIndexEntry> messageIndex;
};
ClosingState closing;

// Null for a number outside 1 to 999, which callers must test. The table is sized here once and
// not again before its release, so an entry's address holds until then.
MessageIndexEntry* indexEntry(int number) {
  if (number < 1 || number >= messageIndexSize) return nullptr;
  if (closing.messageIndex.empty()) closing.messageIndex.resize(messageIndexSize);
  return &closing.messageIndex[size_t(number)];
}

void writeWithNewline(const std::string& line) {
  listingWrite(line.data(), line.size());
  listingWrite("\n", 1);
  ++listing.pageLinesUsed;
}

// The number is padded to four digits, so 7 becomes KJT0007. The text is cut at 109 characters and
// the line filled to 129 columns.
std::string indexNumberLine(int number, const MessageIndexEntry& entry) {
  char id[16];
  std::snprintf(id, sizeof id, "KJT%0*d", 4, number);
  MessageRequest request{id};
  retrieveMessageText(request, nullptr);
  char head[64];
  std::snprintf(head, sizeof head, "%-7s     %2d      ", id, int(entry.listingClass));
  std::string line = head;
  line.append(request.text, std::min(std::strlen(request.text), indexTextWidth));
  line.resize(indexTextColumn + indexTextWidth, ' ');
  return line;
}

// The occurrences in lines that break once they pass 120 characters; a page started
// inside the list repeats the section's title.
void writeOccurrences(const MessageIndexEntry& entry, const std::string& title) {
  std::string line(21, ' ');
  line += '(';
  for (const MessageOccurrence& o : entry.occurrences) {
    // The length is tested before an occurrence is added, so a line may pass 120 by one whole
    // occurrence, and the line left after the loop always ends with one.
    if (line.size() > occurrenceLineLimit) {
      if (listing.pageLinesUsed >= listingPageLength) {
        listingNewPage();
        listingTextLine(title.c_str());
      }
      writeWithNewline(line);
      line.assign(20, ' ');
    }
    char part[48];
    std::snprintf(part, sizeof part, " %d-%d:%d,", int(o.listingLine), int(o.file), int(o.line));
    line += part;
  }
  // Replaces the comma after the last occurrence. The entry must not be empty, or the opening
  // parenthesis would be overwritten; listingMessageIndex skips empty entries.
  line.back() = ' ';
  line += ')';
  listingPageCheck();
  writeWithNewline(line);
}

}  // namespace

void recordMessageOccurrence(const char* id, int32_t listingLine, int32_t file, int32_t line,
                             int listingClass) {
  // The number starts after the three letters of the id: KJT0250 gives 250. An id without digits
  // there gives 0 and is not recorded.
  MessageIndexEntry* entry = indexEntry(int(std::strtol(id + 3, nullptr, 10)));
  if (!entry) return;
  if (entry->occurrences.empty()) entry->listingClass = int16_t(listingClass);
  entry->occurrences.push_back({listingLine, file, line});
}

void listingIncludeTable() {
  listingNewPage();
  listingTextLine(messageText(msg::QHN0222));
  listingEmptyLine();
  listingTextLine(messageText(msg::QHN0133));
  char number[4] = "  1";
  // Starts at 1 because file 0 is the main source, which the options section names.
  for (int32_t i = 1; i <= sourceFileLayer.fileCount; ++i, advanceCounter(number, 3)) {
    std::string line(size_t(includeNameIndent), ' ');
    // Overwrites columns 20 to 22 without changing the length, so the name still starts at column
    // 30.
    line.replace(20, 3, number);
    const char* name = sourceFileName(i);
    line += name ? name : "";
    listingWriteLongLine(line.c_str(), includeNameIndent);
    listingWrite("\n", 1);
  }
  listingPageCheck();
  listingEmptyLine();
  listingPageCheck();
  listingTextLine(messageText(msg::QHN0223));
}

void listingMessageSummary() {
  listingNewPage();
  // The summary's lines are left out of the page's count.
  const int32_t used = listing.pageLinesUsed;
  listingTextLine(messageText(msg::QHN0219));
  listingEmptyLine();
  listingTextLine(messageText(msg::QHN0220));
  listingEmptyLine();
  const uint16_t* c = diagnostics.severityCounts;
  char counts[160];
  // The numbers end at columns 11, 32, 57, 77 and 102.
  std::snprintf(counts, sizeof counts, "%11d%21d%25d%20d%25d\n", int(diagnostics.totalCount),
                int(c[0]), int(c[1]), int(c[3]), int(c[4]));
  listingTextLine(counts);
  listingTextLine(messageText(msg::QHN0221));
  listing.pageLinesUsed = used;
}

void listingMessageIndex() {
  const std::string title = std::string(messageText(msg::QHN0128));
  bool any = false;
  // The test for an empty table keeps the loop from indexing a vector that was never sized.
  for (int n = 1; n < messageIndexSize && !closing.messageIndex.empty(); ++n) {
    const MessageIndexEntry& entry = closing.messageIndex[size_t(n)];
    if (entry.occurrences.empty()) continue;
    // The headings wait for the first entry found, so a run without recorded messages gets no
    // index page at all.
    if (!any) {
      listingNewPage();
      listingTextLine(title.c_str());
      listingTextLine(messageText(msg::QHN0224));
      listingTextLine(messageText(msg::QHN0225));
      any = true;
    }
    listingPageCheck();
    writeWithNewline(indexNumberLine(n, entry));
    writeOccurrences(entry, title);
  }
  if (!any) return;
  listingPageCheck();
  listingTextLine(messageText(msg::QHN0129));
}

namespace {

void releaseClosingState() { closing = ClosingState{}; }
const bool stateReleaseRegistered = registerStateRelease(releaseClosingState);

}  // namespace
