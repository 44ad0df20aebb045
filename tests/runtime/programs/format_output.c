/* The formatting engine through a string and through a stream. Modes:
   peer     rows of standard C, the same here and on the host's C library
   own      rows of this library's own rules, with their results
   wide     %lc and %ls in a double-byte locale (VTX_DBCS_RANGES=81-9F)
   trace    1000 characters to an unbuffered standard output
   failing  two 500-character pieces to an unbuffered standard output
   memory   a memory file's stream
   console  the console (VTX_CONSOLE_LOG), a failing write with VTX_FAIL
   errors   the calls that are refused */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "test_output.h"

#ifdef TEST_PEER
#define STRING_CALL(buffer, format, arguments) vsprintf(buffer, format, arguments)
#define STREAM_CALL(stream, format, arguments) vfprintf(stream, format, arguments)
#else
#include <errno.h>
#include <stdlib.h>

int __dofmto(unsigned kind, void* destination, const char* format, const void* arguments, int ieee);

static int ieeeFlag;
#define STRING_CALL(buffer, format, arguments) __dofmto(0, buffer, format, arguments, ieeeFlag)
#define STREAM_CALL(stream, format, arguments) __dofmto(1, stream, format, arguments, ieeeFlag)
#endif

static int toString(char* buffer, const char* format, ...) {
  va_list arguments;
  int n;
  va_start(arguments, format);
  n = STRING_CALL(buffer, format, arguments);
  va_end(arguments);
  return n;
}

static int toStream(FILE* stream, const char* format, ...) {
  va_list arguments;
  int n;
  va_start(arguments, format);
  n = STREAM_CALL(stream, format, arguments);
  va_end(arguments);
  return n;
}

static char text[1200];

/* The bytes, with those outside the printable ASCII ones as \xHH. */
static void sayEscaped(const char* bytes, int n) {
  char one[2];
  int i;
  one[1] = 0;
  say("[");
  for (i = 0; i < n; ++i) {
    unsigned char c = (unsigned char)bytes[i];
    if (c < 32 || c > 126) {
      say("\\x");
      if (c < 16) say("0");
      sayHex(c);
    } else {
      one[0] = (char)c;
      say(one);
    }
  }
  say("]");
}

/* The string's text and result, then the same directive through standard
   output, which must give the same. */
static void sayString(int result) {
  sayEscaped(text, (int)strlen(text));
  say(" ");
  sayNumber(result);
}

static void streamResult(int result) {
  fflush(stdout);
  say(" ");
  sayNumber(result);
  say("\n");
}

typedef struct {
  const char* format;
  long a, b, c, d;
} IntRow;

static const IntRow intRows[] = {
    {"[%d] [%i] [%u] [%u]", 12345, -12345, 4000000000ul, 0},
    {"[%d] [%d] [%u]", -2147483647l - 1, 2147483647l, -1, 0},
    {"[%5d] [%-5d] [%05d] [%-05d]", -12, -12, -12, -12},
    {"[%+d] [% d] [%+ d] [% +d]", 7, 7, -7, 0},
    {"[%.3d] [%+.3d] [%08.3d] [%-+8.4d]", 7, 7, -7, -42},
    {"[%o] [%#o] [%#.3o] [%#5o]", 8, 8, 8, 8},
    {"[%x] [%#x] [%#X] [%X]", 255, 255, 255, 0xABCDEFl},
    {"[%#08x] [%-#8x] [%#.4X] [%08X]", 255, 255, 255, 255},
    {"[%#x] [%#o] [%x] [%u]", 0, 0, 0, 0},
    {"[%.0d] [%.0x] [%.0u] [%5.0o]", 5, 6, 7, 8},
    {"[%*d] [%*d]", 6, 42, -6, 42},
    {"[%.*d] [%.*d]", 5, 42, -3, 42},
    {"[%*.*d] [%d]", -8, 3, 42, 5},
    {"[%0*d] [%0*d]", 6, -42, -6, 42},
    {"[%hd] [%hu] [%hx] [%ho]", 65535, -1, 0x12345l, 0x18000l},
    {"[%hd] [%hd] [%hu] [%hX]", 32768, -32768, 70000, -2},
    {"[%ld] [%lu] [%lx] [%li]", -1, -1, -1, 123},
    {"[%c] [%3c] [%-3c] [%c]", 'a', 'b', 'c', 0x141},
    {"[%05c] [%.0c] [%%] [%d%%]", 'a', 'b', 50, 0},
    {"[%-+ #0d] [%0-5d] [%+5d] [% 05d]", 1, 2, 3, 4},
};

typedef struct {
  const char* format;
  int a, b;
  const char* s;
} StringRow;

static const StringRow stringRows[] = {
    {"[%s] [%s]", 0, 0, "abc"},   {"[%5s]", 0, 0, "abc"},     {"[%-5s]", 0, 0, "abc"},
    {"[%.2s]", 0, 0, "abc"},      {"%5.2s|", 0, 0, "abc"},    {"[%.0s]", 0, 0, "abc"},
    {"[%*s]", 4, 0, "ab"},        {"[%*s]", -4, 0, "ab"},     {"[%*.*s]", 6, 1, "abc"},
    {"[%.*s]", -1, 0, "abc"},     {"[%.10s]", 0, 0, "abc"},   {"[%2s]", 0, 0, "abcdef"},
};

static int stars(const char* format) {
  int n = 0;
  for (; *format != 0; ++format) n += *format == '*';
  return n;
}

static int stringRow(char* buffer, const StringRow* r) {
  int n = stars(r->format);
  if (n == 2) return toString(buffer, r->format, r->a, r->b, r->s);
  if (n == 1) return toString(buffer, r->format, r->a, r->s);
  return toString(buffer, r->format, r->s, r->s);
}

static int streamRow(const StringRow* r) {
  int n = stars(r->format);
  if (n == 2) return toStream(stdout, r->format, r->a, r->b, r->s);
  if (n == 1) return toStream(stdout, r->format, r->a, r->s);
  return toStream(stdout, r->format, r->s, r->s);
}

/* %n stores the characters so far; with h only the low 16 bits of the int. */
static void counts(void) {
  int whole = -1, half = -1, later = -1;
  int result = toString(text, "abc%n%5d%hn|%n", &whole, 7, &half, &later);
  sayString(result);
  say(" ");
  sayNumber(whole);
  say(" ");
  sayHex((unsigned long)(unsigned)half);
  say(" ");
  sayNumber(later);
  say("\n");
}

static void peer(void) {
  unsigned i;
  for (i = 0; i < sizeof intRows / sizeof intRows[0]; ++i) {
    const IntRow* r = &intRows[i];
    sayString(toString(text, r->format, r->a, r->b, r->c, r->d));
    say(" ");
    streamResult(toStream(stdout, r->format, r->a, r->b, r->c, r->d));
  }
  for (i = 0; i < sizeof stringRows / sizeof stringRows[0]; ++i) {
    sayString(stringRow(text, &stringRows[i]));
    say(" ");
    streamResult(streamRow(&stringRows[i]));
  }
  counts();
}

#ifndef TEST_PEER
static double fromWords(unsigned long low, unsigned long high) {
  double value;
  unsigned long words[2];
  words[0] = low;
  words[1] = high;
  memcpy(&value, words, sizeof value);
  return value;
}

/* The string's bytes when a failure ended the formatting: the buffer is
   prefilled, so that a missing terminator shows as the fill behind the text. */
static void prefilled(void) {
  memset(text, 'x', 16);
  text[16] = 0;
}

static void own(void) {
  static const IntRow rows[] = {
      {"[%.0d] [%5.0d] [%-5.0x] [%+.0i]", 0, 0, 0, 0},
      {"[%05.0d] [%#.0x] [% .0d] [%.0u]", 0, 0, 0, 0},
      {"[%p] [%p] [%8p] [%hp]", 0x1234, 0, 0xABCDEFl, 0x12345l},
      {"[%q] [%5q] [%-+5.3lq] [%d]", 1, 0, 0, 0},
      {"[%c] [%hd] [%hu] [%05c]", 0x141, 65535, -1, 'z'},
      {"[%lc] [%lc] [%Ld] [%d]", 0x41, 0x141, 5, 6},
      {"[%d] %", 1, 0, 0, 0},
  };
  unsigned i;
  double one = 1.5, infinity = fromWords(0, 0x7FF00000ul), nan = fromWords(0, 0x7FF80000ul);
  for (i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    sayString(toString(text, rows[i].format, rows[i].a, rows[i].b, rows[i].c, rows[i].d));
    say("\n");
  }
  sayString(toString(text, "[%05s] [%-05.1s]", "ab", "cd"));
  say("\n");
  sayString(toString(text, "[%F] [%d] [%-+5.1F] [%LF]", 7));
  say("\n");
  for (ieeeFlag = 0; ieeeFlag < 2; ++ieeeFlag) {
    sayString(toString(text, "[%F] [%5.1F] [%F] [%-4F] [%f]", one, one, infinity, nan, one));
    say(" ieee ");
    sayNumber(ieeeFlag);
    say("\n");
  }
  ieeeFlag = 0;
  /* A null string ends the formatting: the string is terminated where it
     ended, the stream gets what was written before it. */
  prefilled();
  sayString(toString(text, "abc%sdef", (char*)0));
  say("\n");
  prefilled();
  sayString(toString(text, "%s", (char*)0));
  say("\n");
  prefilled();
  sayString(toString(text, "ab%5d%lsdef", 1, (wchar_t*)0));
  say("\n");
  say("[");
  streamResult(toStream(stdout, "abc%sdef", (char*)0));
  say("[");
  streamResult(toStream(stdout, "%s", (char*)0));
}

static void wide(void) {
  static const wchar_t mixed[] = {0x41, 0x8140, 0x42, 0};
  static const wchar_t bad[] = {0x41, 0xA041, 0};
  static const wchar_t empty[] = {0};
  static const struct {
    const char* format;
    const wchar_t* s;
  } rows[] = {
      {"[%ls]", mixed},  {"[%.2ls]", mixed}, {"[%.3ls]", mixed}, {"[%#.2ls]", mixed}, {"[%#ls]", mixed},
      {"[%6ls]", mixed}, {"[%-6ls]", mixed}, {"[%3.0ls]", mixed}, {"[%-3.0ls]", mixed}, {"[%ls]", empty},
      {"[%4ls]", empty}, {"[%ls]", bad},     {"[%#ls]", bad},    {"[%.1ls]", bad},
  };
  static const long characters[] = {0x41, 0x8140, 0xA041, 0x9F40, 0x10041l};
  unsigned i;
  for (i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    prefilled();
    sayString(toString(text, rows[i].format, rows[i].s));
    say("\n");
  }
  for (i = 0; i < sizeof characters / sizeof characters[0]; ++i) {
    sayString(toString(text, "[%lc] [%-3lc] [%3lc]", characters[i], characters[i], characters[i]));
    say("\n");
  }
}

static const char* const longText = "%500s%500s";

/* Standard output unbuffered, so that each of the sink's writes reaches the
   system as one write. */
static void sinkWrites(void) {
  int result;
  setvbuf(stdout, 0, _IONBF, 0);
  result = toStream(stdout, longText, "a", "b");
  sayValue("\nresult", result);
  sayValue("errno", errno);
  sayValue("error bit", ferror(stdout) != 0);
}

/* The engine takes the stream's semaphore; the memory file's is the writer's
   to take. */
static void memoryStream(void) {
  FILE* f = fopen("m.dat", "w+, type=memory");
  int result = toStream(f, "%600s|%d", "x", 42), n;
  sayValue("result", result);
  rewind(f);
  n = (int)fread(text, 1, sizeof text, f);
  sayValue("read", n);
  sayEscaped(text + 595, n - 595);
  say("\n");
  fclose(f);
}

/* The console's sink: the same buffer as a stream's, written with _cputs. */
static void console(void) {
  int seven = 7;
  const char* z = "z";
  errno = 0;
  sayValue("result", __dofmto(3, 0, "ab%5d|", &seven, 0));
  sayValue("result", __dofmto(3, 0, "ab%498s", &z, 0));
  sayValue("errno", errno);
}

static void errors(void) {
  char buffer[8];
  errno = 0;
  sayValue("null format", toString(buffer, (const char*)0));
  sayValue("null string", toString((char*)0, "abc"));
  sayValue("errno", errno);
  sayValue("null stream", toStream((FILE*)0, "abc"));
  sayValue("errno", errno);
}
#endif

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  if (sameText(mode, "peer")) peer();
#ifndef TEST_PEER
  if (sameText(mode, "own")) own();
  if (sameText(mode, "wide")) wide();
  if (sameText(mode, "trace") || sameText(mode, "failing")) sinkWrites();
  if (sameText(mode, "memory")) memoryStream();
  if (sameText(mode, "errors")) errors();
  if (sameText(mode, "console")) console();
#endif
  return 0;
}
