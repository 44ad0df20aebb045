// Where the listing stands: the line counters that the readers move on and every
// message records, and the permission to let buffered lines out. The listing itself
// is written by the roof; these are kept here because every floor moves or reads them.
#pragma once
#include <cstdint>

struct ListingPosition {
  int32_t listingLineNumber = 0;
  int32_t listingSubLine = 0;
  // Set at the end of a declaration under /Ls: the buffered source lines may go out.
  bool listingFlushAllowed = false;
  // Lines per page, the header line included; #pragma pagesize changes it.
  int32_t listingPageLength = 60;
};
extern ListingPosition listingPosition;

inline int32_t& listingLineNumber = listingPosition.listingLineNumber;
inline int32_t& listingSubLine = listingPosition.listingSubLine;
inline bool& listingFlushAllowed = listingPosition.listingFlushAllowed;
inline int32_t& listingPageLength = listingPosition.listingPageLength;

// The listing controls of the listing pragmas, queued on the newest held line: a new
// page (64), empty lines (128), the page length (256), a title (512), a subtitle (1024).
enum ListingControlKind : int32_t {
  LC_PAGE = 64, LC_SKIP = 128, LC_PAGE_LENGTH = 256, LC_TITLE = 512, LC_SUBTITLE = 1024,
  // #line and the line reader's reset of a line number: applied at once.
  LC_LINE_NUMBER = 2048,
};

// The listing's entries for the readers and the code generator, set by the roof; until
// then (and in the tests of the floors) they do nothing.
struct ListingHooks {
  // One listed source line, or one part of a long one (continuation); length counts
  // its final newline.
  void (*addSourceLine)(char* text, int32_t length, bool continuation) = [](char*, int32_t, bool) {};
  // One line of macro-expanded text under the current source line.
  void (*addExpandedText)(const char* text, int32_t length) = [](const char*, int32_t) {};
  // The end of a statement: its number is stamped when the current file is listed.
  void (*newStatement)() = [] {};
  // An include file is entered: its lines count from 1.
  void (*resetFileLine)() = [] {};
  // A listing control queued on the newest line (LC_LINE_NUMBER applied at once).
  void (*addControl)(int32_t kind, int32_t value, const char* text) = [](int32_t, int32_t, const char*) {};
};
extern ListingHooks listingHooks;
