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

static void store(VtxSplit* split, char c, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i, ++split->characters)
    if (split->out != 0) *split->out++ = c;
}

static void startArgument(VtxSplit* split) {
  if (split->vector != 0) split->vector[split->arguments] = split->out;
  ++split->arguments;
}

static void endArgument(VtxSplit* split) {
  if (split->out != 0) *split->out++ = 0;
}

void _vtxSplitArguments(const char* text, VtxSplit* split) {
  int inArgument = 0, inQuotes = 0;
  for (const char* c = text;;) {
    if (*c == 0) {
      if (inArgument) endArgument(split);
      return;
    }
    if ((*c == ' ' || *c == '\t') && !inQuotes) {
      if (inArgument) endArgument(split);
      inArgument = 0;
      ++c;
      continue;
    }
    if (!inArgument) {
      startArgument(split);
      inArgument = 1;
    }
    if (*c == '\\') {
      uint32_t n = 0;
      while (c[n] == '\\') ++n;
      if (c[n] != '"') {
        store(split, '\\', n);
        c += n;
        continue;
      }
      store(split, '\\', n / 2);
      if (n % 2 == 1) store(split, '"', 1);
      else inQuotes = !inQuotes;
      c += n + 1;
      continue;
    }
    if (*c == '"') inQuotes = !inQuotes;
    else store(split, *c, 1);
    ++c;
  }
}
