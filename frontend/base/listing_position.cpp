#include "base/listing_position.h"

ListingPosition listingPosition;
