// The text form of W-code streams, for tests: a section per stream ("stream NAME",
// one record a line, "end"), dumped from the bytes and built back into them.
// A record line is its byte offset, the operator, the format class, the named fields
// as name=value, unused fixed-part bytes that are not zero as @OFFSET=hex, and the
// tail as text="..." or bytes=hex. A record that does not parse is "OFFSET raw hex".
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using WcodeBytes = std::vector<uint8_t>;

// Appends the section of one stream to text.
void dumpWcodeStream(std::string_view name, const WcodeBytes& bytes, std::string* text);

struct WcodeTextError {
  size_t line = 0;  // 1-based line of the text
  std::string message;
};

// The bytes of each section of the text, in order; false with the first error.
bool buildWcodeStreams(std::string_view text, std::vector<WcodeBytes>* streams,
                       WcodeTextError* error);
