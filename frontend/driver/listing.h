// The source listing: its state and entry points.
#pragma once
#include <cstdint>

#include "base/listing_position.h"

struct ListingState {
  bool started = false;  // the first page has been written
  bool open = false;     // the listing file is open
};
extern ListingState listing;

void initListingBuffers();
void listingPrologue();
void listingPrologueMessages();
void finishListing();
void listingPlaceMessage(const char* text, int32_t listingLine, int32_t subLine, int32_t file,
                         int32_t line, int32_t column, const char* id, int listingClass);
