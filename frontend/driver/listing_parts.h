// The parts of the listing writer that only the listing's own files call.
#pragma once
#include <cstdint>

// A right-justified decimal counter in ASCII, advanced in place: a digit past 9 carries
// to its left, a blank that takes a carry becomes 1, a carry out of the first is lost.
void advanceCounter(char* digits, int width);

// The header title: its first 89 characters, blank-filled; the rest is kept aside and
// continues says whether there is any.
void setHeaderTitle(const char* text, bool& continues);

// The options section on the first page; false when its page header could not be written.
bool listingOptionsSection();

// The source section; connectListing gives the readers its entries.
void connectListing();
void initListingSourceBuffers();
void listingWritePrologueMessages();
void listingFlushSource();

// The closing sections.
void recordMessageOccurrence(const char* id, int32_t listingLine, int32_t file, int32_t line,
                             int listingClass);
void listingIncludeTable();
void listingMessageSummary();
void listingMessageIndex();
