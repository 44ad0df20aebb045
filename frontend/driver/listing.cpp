#include "driver/listing.h"

#include "base/front_end_state.h"
#include "base/options.h"
#include "driver/listing_sections.h"

// The listing file, its pages and sections are written by the listing writer; until
// it exists a listing request changes nothing but where messages are counted.

ListingState listing;

void initListingBuffers() {}
void listingPrologue() {}
void listingPrologueMessages() {}
void finishListing() {
  if (optionRecord.on(OPT_Lx) || optionRecord.on(OPT_La)) listingCrossReference();
  if (optionRecord.on(OPT_La)) listingStructureMaps();
}
void listingPlaceMessage(const char*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                         int) {}

namespace {

void releaseListingState() {
  listing = ListingState{};
}
const bool stateReleaseRegistered = registerStateRelease(releaseListingState);

}  // namespace
