/* Strings, memory and integers: strings [standard|own|locale|rand|threads].
   standard prints what the standard functions give over a table of inputs, the
   same on the host's C library (comparisons print their sign there, and must be
   -1, 0 or 1 here); own tries the library's own functions, locale their case
   forms under a locale whose letters go beyond ASCII, rand and threads the
   pseudo-random sequence of the process and of two threads. */
#include <stdlib.h>
#include <string.h>

#include "test_output.h"

#ifdef TEST_PEER
#define ORDER(x) (((x) > 0) - ((x) < 0))
#else
#include <locale.h>

#include "vtx386.h"
#define ORDER(x) (x)
#endif

static const char* const texts[] = {"",    "a",     "b",           "ab",  "abc",   "abd", "ABC",
                                    "\x80", "\xff", "a\x80",       "aab", "hello world", "lo",
                                    "o w", "world", "l"};
enum { TEXTS = sizeof texts / sizeof texts[0] };

static void number(long value) {
  say(" ");
  sayNumber(value);
}

/* An offset into base, or -1 for null. */
static void offset(const void* found, const void* base) {
  number(found == 0 ? -1 : (long)((const char*)found - (const char*)base));
}

static void bytes(const char* label, const char* buffer, int n) {
  say(label);
  for (int i = 0; i < n; ++i) number((unsigned char)buffer[i]);
  say("\n");
}

/* Every pair of texts through the comparisons and searches. */
static void pairs(void) {
  for (int i = 0; i < TEXTS; ++i) {
    for (int j = 0; j < TEXTS; ++j) {
      const char *a = texts[i], *b = texts[j];
      sayNumber(i), say(","), sayNumber(j), say(":");
      number(ORDER(strcmp(a, b)));
      for (size_t n = 0; n < 4; ++n) number(ORDER(strncmp(a, b, n)));
      number(ORDER(memcmp(a, b, strlen(a) < strlen(b) ? strlen(a) : strlen(b))));
      offset(strstr(a, b), a);
      number((long)strspn(a, b));
      number((long)strcspn(a, b));
      offset(strpbrk(a, b), a);
      offset(strchr(a, b[0]), a);
      offset(strrchr(a, b[0]), a);
      offset(memchr(a, b[0], strlen(a)), a);
      char joined[32];
      strcat(strcpy(joined, a), b);
      say(" ");
      say(joined);
      say("\n");
    }
  }
}

/* Copies with padding and appends with their terminator, into a buffer whose
   unused bytes show what was written. */
static void copies(void) {
  static const char* const from[] = {"", "ab", "abcdef"};
  for (int i = 0; i < 3; ++i) {
    for (size_t n = 0; n < 8; n += 3) {
      char buffer[12];
      memset(buffer, '#', sizeof buffer);
      sayNumber((long)n);
      bytes(" strncpy", strncpy(buffer, from[i], n), 10);
      memset(buffer, '#', sizeof buffer);
      strcpy(buffer, "xy");
      sayNumber((long)n);
      bytes(" strncat", strncat(buffer, from[i], n), 10);
    }
  }
}

/* Overlapping moves in both directions, across the word copies; fills and
   copies at every alignment. */
static void blocks(void) {
  for (int k = 1; k <= 5; ++k) {
    char up[32], down[32];
    for (int i = 0; i < 32; ++i) up[i] = down[i] = (char)('A' + i);
    memmove(up + k, up, 20);
    memmove(down, down + k, 20);
    bytes("up", up, 26);
    bytes("down", down, 26);
  }
  for (int at = 0; at < 4; ++at) {
    for (size_t n = 0; n < 10; n += 3) {
      char buffer[16], copy[16];
      memset(buffer, '.', sizeof buffer);
      memset(copy, '.', sizeof copy);
      memset(buffer + at, 'x', n);
      memcpy(copy + 3 - at, "0123456789", n);
      bytes("memset", buffer, 14);
      bytes("memcpy", copy, 14);
    }
  }
}

static void token(const char* t) {
  say(" [");
  say(t == 0 ? "null" : t);
  say("]");
}

/* Token sequences: runs of delimiters, a change of delimiters between calls,
   a string of nothing else, and a new string starting again. */
static void tokens(void) {
  char text[] = "  one,two;;three  , four";
  token(strtok(text, " ,;"));
  token(strtok(0, ","));
  token(strtok(0, " ;"));
  token(strtok(0, " ,;"));
  token(strtok(0, " ,;"));
  token(strtok(0, " ,;"));
  char only[] = ",,,";
  token(strtok(only, ","));
  token(strtok(0, ","));
  char single[] = "word";
  token(strtok(single, ""));
  token(strtok(0, ""));
  say("\n");
}

static void integers(void) {
  static const int values[][2] = {{7, 2}, {-7, 2}, {7, -2}, {-7, -2}, {0, 5}, {2147483647, 1}};
  for (int i = 0; i < 6; ++i) {
    div_t d = div(values[i][0], values[i][1]);
    ldiv_t l = ldiv(values[i][0], values[i][1]);
    say("div");
    number(d.quot), number(d.rem), number(l.quot), number(l.rem);
    number(abs(values[i][0] * values[i][1])), number(labs(-values[i][0]));
    say("\n");
  }
}

static void standard(void) {
  pairs();
  copies();
  blocks();
  tokens();
  integers();
}

#ifndef TEST_PEER
/* The library's own functions by their edge cases. */
static void own(void) {
  sayValue("stricmp ABC abd", stricmp("ABC", "abd"));
  sayValue("stricmp abc ABC", stricmp("abc", "ABC"));
  sayValue("stricmp Z a", stricmp("Z", "a"));
  sayValue("stricmp a empty", stricmp("a", ""));
  sayValue("strnicmp ABCx abcy 3", strnicmp("ABCx", "abcy", 3));
  sayValue("strnicmp ABCx abcy 4", strnicmp("ABCx", "abcy", 4));
  sayValue("memicmp AbC aBd", memicmp("AbC", "aBd", 3));
  sayValue("memicmp [ {", memicmp("[", "{", 1));
  sayValue("memicmp past a zero", memicmp("a\0B", "A\0c", 3));
  sayValue("memicmp 0 bytes", memicmp("a", "b", 0));
  char d[8] = "#######";
  sayValue("memccpy abc c 2 is null", memccpy(d, "abc", 'c', 2) == 0);
  bytes("  copied", d, 4);
  sayValue("memccpy abc b 3 returns d + 2", (char*)memccpy(d, "xbz", 'b', 3) == d + 2);
  char mixed[] = "MiXeD 12 \xc4\xe9[z]";
  bytes("strlwr", strlwr(mixed), 15);
  bytes("strupr", strupr(mixed), 15);
  char* empty = strdup("");
  sayValue("strdup empty", empty != 0 && empty[0] == 0);
  char* copy = strdup("xyz");
  sayValue("strdup xyz", copy != 0 && copy != empty && strcmp(copy, "xyz") == 0);
  free(empty);
  free(copy);
  sayValue("abs of the most negative", abs(-2147483647 - 1));
  say(strerror(13)), say("\n");
  say(strerror(60)), say("\n");
}

/* The case-insensitive functions and strlwr and strupr follow the locale's
   case forms: FRAN makes 0xC9 and 0xE9 a pair. */
static void localeCases(void) {
  char text[] = "\xc9t\xc9";
  sayValue("C stricmp", stricmp("\xc9", "\xe9"));
  setlocale(LC_CTYPE, "FRAN");
  sayValue("FRAN stricmp", stricmp("\xc9", "\xe9"));
  sayValue("FRAN strnicmp", strnicmp("\xc9X", "\xe9y", 2));
  sayValue("FRAN memicmp", memicmp("\xc9", "\xe9", 1));
  bytes("FRAN strlwr", strlwr(text), 4);
  bytes("FRAN strupr", strupr(text), 4);
}

static void sequence(const char* label) {
  say(label);
  for (int i = 0; i < 3; ++i) number(rand());
  say("\n");
}

static void randomSequences(void) {
  sequence("from the start");
  srand(12345);
  sequence("srand 12345");
  srand(1);
  sequence("srand 1");
}

#ifdef __MULTI__
static volatile int values[2][3];

static void drawThree(void* argument) {
  int index = (int)argument;
  for (int i = 0; i < 3; ++i) values[index][i] = rand();
}

/* Each thread starts from seed 1 whatever the others drew. */
static void threadSequences(void) {
  srand(99);
  rand();
  for (int t = 0; t < 2; ++t) vtxWaitThread((uint32_t)_beginthread(drawThree, 0, 65536, (void*)t));
  for (int t = 0; t < 2; ++t) {
    say("thread");
    for (int i = 0; i < 3; ++i) number(values[t][i]);
    say("\n");
  }
  sequence("main, one drawn from seed 99 before");
}
#endif
#endif

int main(int argc, char** argv) {
  const char* test = argc > 1 ? argv[1] : "";
  if (sameText(test, "standard")) standard();
#ifndef TEST_PEER
  if (sameText(test, "own")) own();
  if (sameText(test, "locale")) localeCases();
  if (sameText(test, "rand")) randomSequences();
#ifdef __MULTI__
  if (sameText(test, "threads")) threadSequences();
#endif
#endif
  return 0;
}
