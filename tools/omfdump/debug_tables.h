// omfdump's reading of the two debug segments' contents: the $$TYPES records (numbered
// from 512 in their order) and the $$SYMBOLS records, one line each with its fields
// named, in the style (HLL or CV) that the module's debug comment names. The bytes are
// those of the module's data records, before a linker applies their fixups.
#pragma once
#include <cstdint>
#include <span>
#include <string>

// The lines of the records in bytes; a record cut short or of an unknown type ends the
// listing with a line that says so.
std::string decodeDebugTypes(std::span<const uint8_t> bytes, bool cv);
std::string decodeDebugSymbols(std::span<const uint8_t> bytes, bool cv);
