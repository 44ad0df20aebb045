#include "base/listing_position.h"
#include "base/front_end_state.h"

ListingPosition listingPosition;

// The listing holds no lines yet, so there is nothing to queue a control on: as with a
// listing that is not active, nothing happens.
void listingAddControl(int32_t, int32_t, const char*) {}

namespace {

void releaseListingPosition() {
  listingPosition = ListingPosition{};
}
const bool stateReleaseRegistered = registerStateRelease(releaseListingPosition);

}  // namespace
