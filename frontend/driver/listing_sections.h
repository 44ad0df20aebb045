// The listing's closing sections that list the unit's names and structures.
#pragma once

void listingCrossReference();
void listingStructureMaps();
