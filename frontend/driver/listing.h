// The source listing: its state and entry points.
#pragma once
#include <cstdint>

struct ListingState {
  int32_t listingLineNumber = 0;
  int32_t listingSubLine = 0;
  bool started = false;  // the first page has been written
  bool open = false;     // the listing file is open
  // Set at the end of a declaration under /Ls: the buffered source lines may go out.
  bool listingFlushAllowed = false;
};
extern ListingState listing;

inline int32_t& listingLineNumber = listing.listingLineNumber;
inline int32_t& listingSubLine = listing.listingSubLine;
inline bool& listingFlushAllowed = listing.listingFlushAllowed;

void initListingBuffers();
void listingPrologue();
void listingPrologueMessages();
void finishListing();
void listingPlaceMessage(const char* text, int32_t listingLine, int32_t subLine, int32_t file,
                         int32_t line, int32_t column, const char* id, int listingClass);
