#include "driver/listing_sections.h"

// The cross reference and structure maps are written here.

void listingCrossReference() {}
void listingStructureMaps() {}
