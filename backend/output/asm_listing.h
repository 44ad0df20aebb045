// The assembler listing: a text of the unit in assembler syntax that assembles to the
// object module's code. The head (segments, group, PUBLIC and EXTRN, the static data)
// goes straight into the listing file; the text after it is buffered and spilled to a
// temporary file whenever the buffer fills, and the temporary file is copied into the
// listing ahead of the rest at the end. Lines end with CR LF; numbers are written as
// '0', lower-case hex digits and 'H'.
#pragma once
#include <cstdint>
#include <string>

struct SymbolEntry;

// The room a routine leaves in the buffer after a line; below it the buffer is flushed.
inline constexpr uint32_t listingLineReserve = 542;
inline constexpr uint32_t listingBufferSize = 8192;
// A line longer than this (CR LF not counted) is reported; it is written in full.
inline constexpr uint32_t listingLineLimit = 195;
inline constexpr int32_t noCodeSegment = -1;

// A number in the listing's hex form ("0ffH"), and the listing's internal error.
std::string listingHex(uint32_t value);
[[noreturn]] void listingInternalError(int32_t line);

// Opens the listing (created or replaced when the run completes).
void openAsmListing(const char* path);
bool asmListingOpen();
// Appends text that may hold several lines; each line is checked against the limit.
void appendListingText(const char* text);
void flushListingBuffer();
void writeAsmListingHeader();
// Segment 0 is the main code segment, n > 0 the n-th named code segment.
void openCodeSegmentText(int32_t segment);
void closeCodeSegmentText();
int32_t currentCodeSegmentText();
// Lists items[first..last] with their prepared text; running is the end of the previous
// item. In procedure mode an item's alignment line is written whenever its alignment,
// limited to the code alignment, exceeds 1. Returns the new running end.
uint32_t listDataItems(SymbolEntry* const* items, int32_t last, int32_t first, uint32_t running,
                       bool procedureMode);
// The DB line of the bytes of the unit's kind-5 name that a ZOL block holds: count bytes,
// zero-filled, as the object writes them.
std::string zolTagLine(uint32_t count);
// A procedure information table was listed: the trailer lists no block of the module's
// own, and the first table's flags have bit 0.
void noteZolTableListed();
bool zolTableListed();
void writeAsmListingTrailer();
// Copies the spilled text and the rest into the listing and closes it.
void closeAsmListing();
// Back to the state at program start, for the tests (files are closed, not removed).
void resetAsmListing();
void resetProcedureListing();
