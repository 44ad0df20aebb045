// The listing's closing sections that list the unit's names and structures.
#pragma once
#include <string>

void listingCrossReference();
void listingStructureMaps();
// The text in a field of the width, blank-filled, placed about its middle.
std::string centreText(const char* text, int width);
