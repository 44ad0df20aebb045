// The closing sections: the include table, the message summary and the message index.
#include "driver/listing.h"
#include "driver/listing_parts.h"

void recordMessageOccurrence(const char*, int32_t, int32_t, int32_t, int) {}
void listingIncludeTable() {}
void listingMessageSummary() {}
void listingMessageIndex() {}
