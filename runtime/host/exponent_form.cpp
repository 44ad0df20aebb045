// The libraries' e conversion on the host: _floatfmt through a sink that gathers the text.
#include <cfloat>
#include <string>

#include "crt_float.h"
#include "float_format.h"

static_assert(LDBL_MANT_DIG == 64, "the formatter computes in the x87's extended format");

namespace crt {
namespace {

struct StringSink {
  FmtSink sink;  // first, so that the sink's address is the record's
  std::string text;
};

int gather(FmtSink* sink, const char* text, int length, int pad, char padCharacter) {
  std::string& out = reinterpret_cast<StringSink*>(sink)->text;
  if (pad > 0) out.append(size_t(pad), padCharacter);
  out.append(text, size_t(length));
  if (pad < 0) out.append(size_t(-pad), padCharacter);
  return length + (pad < 0 ? -pad : pad);
}

}  // namespace

std::string exponentForm(const void* value, bool isLong, int width, int precision) {
  StringSink s{};
  s.sink.output = gather;
  const char conversion[2] = {isLong ? 'L' : '\0', 'e'};
  _floatfmt(value, &s.sink, 0, width, precision, conversion, 1);
  return s.text;
}

}  // namespace crt
