/* Multibyte and wide characters: multibyte [convert|locale|wide]. convert runs
   the conversions over a table of inputs, under whatever lead-byte ranges the
   case's VTX_DBCS_RANGES gives (or a failed query); locale runs them in a
   locale of single-byte characters and back in "C"; wide tries the wide-string
   functions. */
#include <locale.h>
#include <stdlib.h>
#include <wchar.h>

#include "test_output.h"

static void number(long value) {
  say(" ");
  sayNumber(value);
}

static void hexes(const char* label, const wchar_t* codes, int n) {
  say(label);
  for (int i = 0; i < n; ++i) say(" "), sayHex(codes[i]);
  say("\n");
}

static void bytes(const char* label, const char* buffer, int n) {
  say(label);
  for (int i = 0; i < n; ++i) say(" "), sayHex((unsigned char)buffer[i]);
  say("\n");
}

/* A text's bytes with its terminator. */
static void text(const char* label, const char* s) {
  int n = 0;
  while (s[n] != 0) ++n;
  bytes(label, s, n + 1);
}

/* A multibyte text with its length, as the conversions read it. */
typedef struct {
  const char* text;
  size_t n;
} Input;

static const Input inputs[] = {
    {"\x81\x40", 2}, {"\x81\x40", 1}, {"A", 1}, {"A", 0}, {"\0z", 1}, {"\x9f\xff", 2}, {"\xa0", 1},
    {"\x81", 2},  /* a lead byte before the terminator */
};
enum { INPUTS = sizeof inputs / sizeof inputs[0] };

static void characters(void) {
  sayValue("mblen null", mblen(0, 2));
  sayValue("mbtowc null", mbtowc(0, 0, 2));
  for (int i = 0; i < INPUTS; ++i) {
    wchar_t w = 0xEEEE;
    text("input", inputs[i].text);
    say("  n"), number((long)inputs[i].n);
    say(" mblen"), number(mblen(inputs[i].text, inputs[i].n));
    say(" mbtowc"), number(mbtowc(&w, inputs[i].text, inputs[i].n));
    say(" stored "), sayHex(w), say("\n");
  }
  static const wchar_t codes[] = {0x41, 0x8140, 0x4140, 0xFF, 0x9FFC, 0xA040};
  for (int i = 0; i < 6; ++i) {
    char out[3] = {'#', '#', '#'};
    say("wctomb "), sayHex(codes[i]);
    number(wctomb(out, codes[i]));
    bytes(" wrote", out, 3);
  }
  sayValue("wctomb null", wctomb(0, 0x8140));
}

/* Whole strings, into buffers whose unused places show what was written. */
static void strings(void) {
  static const char* const texts[] = {"a\x81\x40z", "\x81", "ab\x81", "abc"};
  for (int i = 0; i < 4; ++i) {
    for (size_t n = 1; n <= 5; n += 2) {
      wchar_t out[6] = {0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
      text("mbstowcs of", texts[i]);
      say("  n"), number((long)n), number((long)mbstowcs(out, texts[i], n));
      hexes(" stored", out, 5);
    }
  }
  sayValue("mbstowcs null", (long)mbstowcs(0, "a", 2));
  static const wchar_t wide[][4] = {{'a', 'b', 0}, {'a', 0x8140, 'z', 0}, {0x8140, 0}, {0x4140, 0}};
  for (int i = 0; i < 4; ++i) {
    for (size_t n = 1; n <= 5; n += 2) {
      char out[6] = {'#', '#', '#', '#', '#', '#'};
      hexes("wcstombs of", wide[i], 3);
      say("  n"), number((long)n), number((long)wcstombs(out, wide[i], n));
      bytes(" stored", out, 5);
    }
  }
  sayValue("wcstombs null", (long)wcstombs(0, wide[0], 2));
}

static void offset(const char* label, const wchar_t* found, const wchar_t* base) {
  sayValue(label, found == 0 ? -1 : (long)(found - base));
}

/* The wide-string functions on 16-bit codes, above 0x7FFF among them. */
static void wideStrings(void) {
  static const wchar_t high[] = {0xFFFF, 0}, low[] = {0x0001, 0};
  static const wchar_t text[] = {'a', 0x8140, 'b', 0x8140, 'c', 0};
  static const wchar_t sub[] = {0x8140, 'c', 0}, set[] = {'c', 'b', 0}, empty[] = {0};
  sayValue("wcscmp FFFF 0001", wcscmp(high, low));
  sayValue("wcscmp 0001 FFFF", wcscmp(low, high));
  sayValue("wcscmp equal", wcscmp(text, text));
  sayValue("wcsncmp 1", wcsncmp(text, sub, 1));
  sayValue("wcsncmp 0", wcsncmp(text, sub, 0));
  sayValue("wcslen", (long)wcslen(text));
  offset("wcschr 8140", wcschr(text, 0x8140), text);
  offset("wcschr 0", wcschr(text, 0), text);
  offset("wcschr absent", wcschr(text, 'z'), text);
  offset("wcsrchr 8140", wcsrchr(text, 0x8140), text);
  offset("wcsrchr 0", wcsrchr(text, 0), text);
  offset("wcswcs", wcswcs(text, sub), text);
  offset("wcswcs empty", wcswcs(text, empty), text);
  offset("wcswcs absent", wcswcs(sub, text), sub);
  offset("wcspbrk", wcspbrk(text, set), text);
  offset("wcspbrk none", wcspbrk(text, empty), text);
  sayValue("wcsspn", (long)wcsspn(set, text));
  sayValue("wcscspn", (long)wcscspn(text, set));
  wchar_t buffer[10];
  for (int i = 0; i < 10; ++i) buffer[i] = 0xEEEE;
  hexes("wcsncpy 5", wcsncpy(buffer, sub, 5), 6);
  hexes("wcscpy", wcscpy(buffer, sub), 6);
  hexes("wcscat", wcscat(buffer, set), 6);
  hexes("wcsncat 1", wcsncat(buffer, text, 1), 7);
  hexes("wcsncat 0", wcsncat(buffer, text, 0), 7);
}

/* A locale whose characters are one byte each, and the "C" locale again. */
static void singleByteLocale(void) {
  for (int round = 0; round < 2; ++round) {
    say(setlocale(LC_CTYPE, round == 0 ? "FRAN" : "C")), say("\n");
    wchar_t wide[3] = {0xEEEE, 0xEEEE, 0xEEEE};
    char out[2] = {'#', '#'};
    sayValue("  mblen 81 40", mblen("\x81\x40", 2));
    sayValue("  mbstowcs 81 40", (long)mbstowcs(wide, "\x81\x40", 3));
    hexes("  stored", wide, 3);
    sayValue("  wctomb 8140", wctomb(out, 0x8140));
    bytes("  wrote", out, 2);
  }
}

int main(int argc, char** argv) {
  const char* test = argc > 1 ? argv[1] : "";
  if (sameText(test, "convert")) characters(), strings();
  if (sameText(test, "locale")) singleByteLocale();
  if (sameText(test, "wide")) wideStrings();
  return 0;
}
