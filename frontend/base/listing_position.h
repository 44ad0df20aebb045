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
};
extern ListingPosition listingPosition;

inline int32_t& listingLineNumber = listingPosition.listingLineNumber;
inline int32_t& listingSubLine = listingPosition.listingSubLine;
inline bool& listingFlushAllowed = listingPosition.listingFlushAllowed;
