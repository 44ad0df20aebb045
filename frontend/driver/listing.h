// The source listing: its file, its pages and the writers that every section shares,
// and the entry points that the compile sequence and the reporter call.
// Every write and the close are checked: a failure switches the listing off and reports
// the fatal KJT0902, so that no listing is ever cut short under exit code 0. Every text
// of a section that is not source or a number is a QHN text of the message file.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/listing_position.h"

inline constexpr int listingTitleWidth = 89;    // title and subtitle columns of a page
inline constexpr int listingPrintWidth = 132;    // the widest line a section writes
inline constexpr size_t pageHeaderSize = 129;   // form feed, 127 columns, newline
inline constexpr int sourceHeadingCount = 3;

struct ListingState {
  std::FILE* file = nullptr;
  bool active = false;           // output goes to the file; never set again once cleared
  bool started = false;          // startListing has run
  bool prologueWritten = false;  // the options section and the early messages are out
  bool finished = false;         // finishListing has run
  int32_t pageLinesUsed = 0;     // lines on the current page, its header line the first
  char pageHeaderLine[pageHeaderSize] = {};
  // The part of a long title beyond the header's 89 columns, and whose it is.
  std::string titleContinuation;
  bool sourceNameContinues = false;
  bool titleContinues = false;
  std::string pragmaSubtitle;
  std::string sourceHeadings[sourceHeadingCount];
};
extern ListingState listing;

// The entry points of the compile sequence and of the reporter.
void initListingBuffers();
void listingPrologue();
void listingPrologueMessages();
void finishListing();
void listingAddControl(int32_t kind, int32_t value, const char* text);
void listingPlaceMessage(const char* text, int32_t listingLine, int32_t subLine, int32_t file,
                         int32_t line, int32_t column, const char* id, int listingClass);

// Pages. Every write is checked: a failure switches the listing off and ends the run
// with the listing's message. Nothing is written once the listing is off.
bool listingPageHeader();
void listingNewPage();
// A new page when the current one is full.
void listingPageCheck();
void listingSourceHeadings();

// Lines. A text line is a message-file text, at most 132 characters, and a newline;
// each of these counts its lines in pageLinesUsed, listingWrite alone does not.
void listingWrite(const char* text, size_t length);
void listingTextLine(const char* text);
void listingEmptyLine();
// One logical line that may be longer than a listing line: its parts after the first
// are indented; the caller writes the final newline.
void listingWriteLongLine(const char* text, int indent);
