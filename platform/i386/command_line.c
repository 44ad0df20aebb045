/* Quoting is the inverse of the splitting: an argument with no blank or tab
   (and not empty) goes as it is, a double quote with n backslashes before it
   becomes 2n + 1 backslashes and the quote, and an argument with a blank or tab,
   or an empty one, is put between double quotes, where the backslashes before
   the closing quote are doubled. */
#include "command_line.h"

static uint32_t put(char* out, uint32_t at, char c, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i)
    if (out != 0) out[at + i] = c;
  return at + count;
}

uint32_t _vtxQuoteArgument(char* out, const char* argument) {
  int quoted = *argument == 0;
  for (const char* c = argument; *c != 0; ++c)
    if (*c == ' ' || *c == '\t') quoted = 1;
  uint32_t at = quoted ? put(out, 0, '"', 1) : 0;
  uint32_t backslashes = 0;
  for (const char* c = argument; *c != 0; ++c) {
    if (*c == '\\') {
      ++backslashes;
      continue;
    }
    if (*c == '"') at = put(out, at, '\\', 2 * backslashes + 1);
    else at = put(out, at, '\\', backslashes);
    at = put(out, at, *c, 1);
    backslashes = 0;
  }
  if (!quoted) return put(out, at, '\\', backslashes);
  at = put(out, at, '\\', 2 * backslashes);
  return put(out, at, '"', 1);
}

uint32_t _vtxJoinArguments(char* out, int count, char* const* arguments) {
  uint32_t at = 0;
  for (int i = 0; i < count; ++i) {
    if (i > 0) at = put(out, at, ' ', 1);
    at += _vtxQuoteArgument(out != 0 ? out + at : 0, arguments[i]);
  }
  if (out != 0) out[at] = 0;
  return at;
}
