/*
 * Defines the listing counters and hooks; resetFrontEnd restores the counters and leaves the hooks
 * as set.
 */
#include "base/listing_position.h"
#include "base/front_end_state.h"

ListingPosition listingPosition;
ListingHooks listingHooks;

namespace {

void releaseListingPosition() {
  listingPosition = ListingPosition{};
}
const bool stateReleaseRegistered = registerStateRelease(releaseListingPosition);

}  // namespace
