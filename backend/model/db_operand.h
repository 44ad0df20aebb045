// The operand forms of the data listing, for the static data and the listing writer.
#pragma once
#include <cstddef>
#include <cstdint>

// The bytes a listing number can take: '0', eight digits and 'H'.
inline constexpr size_t listingNumberSize = 10;
// A number as the listing writes it: '0', the hexadecimal digits without leading zeros
// in lower case, and 'H' ("0H" for zero). Returns the new output position.
char* formatListingNumber(char* out, uint32_t value);
// The most bytes formatDbOperand writes for count bytes.
inline constexpr size_t dbOperandSize(size_t count) { return 5 * count + 2; }
// The bytes as a DB operand: runs of printable characters in double quotes, other bytes
// as listing numbers, separated by commas; a comma comes first when continues is set.
// Returns the new output position.
char* formatDbOperand(char* out, const uint8_t* bytes, size_t count, bool continues);
