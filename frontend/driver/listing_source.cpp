// The source section: the listed lines held until nothing more can attach to them,
// their statement numbers, message markers and messages.
#include "base/listing_position.h"
#include "driver/listing.h"
#include "driver/listing_parts.h"

void initListingSourceBuffers() {}
void listingWritePrologueMessages() {}
void listingFlushSource() {}
void listingPlaceMessage(const char*, int32_t, int32_t, int32_t, int32_t, int32_t, const char* id,
                         int listingClass) {
  (void)id;
  (void)listingClass;
}
