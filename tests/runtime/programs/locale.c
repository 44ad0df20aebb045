/* The locale: locale [classes|names|share|bad NAME...|conventions|collate]. */
#include <ctype.h>
#include <errno.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>

#include "test_output.h"
#ifndef TEST_PEER
#include "runtime_internals.h"
#endif

/* Every class and case form of EOF and the bytes, each class as 0 or 1. */
static void classes(void) {
  /* The order here is the order of the digits in the output. With the "C" rules, 'A' gives the
     line "65 11001010011 97 65". A predicate may return any nonzero value for true, so each is
     reduced to 0 or 1 before printing. */
  int (*const predicates[])(int) = {isalnum, isalpha, iscntrl, isdigit, isgraph, islower,
                                    isprint, ispunct, isspace, isupper, isxdigit};
  for (int c = -1; c < 256; ++c) {
    sayNumber(c);
    say(" ");
    for (unsigned i = 0; i < sizeof predicates / sizeof predicates[0]; ++i) say(predicates[i](c) ? "1" : "0");
    say(" ");
    sayNumber(tolower(c));
    say(" ");
    sayNumber(toupper(c));
    say("\n");
  }
}

#ifndef TEST_PEER
/* Comparison functions promise no more than the sign of their result, so results are reduced to
   -1, 0 or 1 before they are printed or compared. */
static int sign(int value) { return value < 0 ? -1 : value > 0; }

/* Compares as unsigned bytes, so that 0xE6 sorts after 'z' even where char is signed. Testing a's
   terminator is enough: if b ends first, the bytes differ and the loop stops. */
static int compareBytes(const char* a, const char* b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  return (unsigned char)*a - (unsigned char)*b;
}

extern long _timezone;
extern int _daylight;
extern char* _tzname[2];

static LocaleState* state(void) { return &_PGLOBAL_PTR->localeState; }

/* setlocale with errno cleared before, and errno after a null. */
static void call(int category, const char* name) {
  /* A successful call need not touch errno, so it is cleared here to keep an earlier failure from
     being printed as this one's. */
  errno = 0;
  char* text = setlocale(category, name);
  say("setlocale(");
  sayNumber(category);
  say(", ");
  say(name != 0 ? name : "NULL");
  sayText(")", text);
  if (text == 0) sayValue("  errno", errno);
  if (text == 0 && errno == 60) sayValue("  _doserrno", _doserrno);
}

/* The rows are one sequence and not separate cases: each call starts from the locale that the one
   before it left. The rows with a null name only query, and show what the preceding change or
   failure left behind, so reordering them changes the output. */
static void names(void) {
  static const struct {
    int category;
    const char* name;
  } calls[] = {
      {-1, 0},          {-1, ""},           {2, "FRAN"},      {-1, 0},       {0, 0},
      {2, 0},           {-1, "C,C,,C,C"},   {-1, 0},          {-1, "ABCDEFG"}, {3, 0},
      {-1, "A,B,C,D,E,F,G"}, {-1, "C,C,C,C"}, {3, "C,C,C"},    {3, "C,C,C,FRAN,C,C"}, {-1, 0},
      {4, ""},          {-1, 0},            {-1, "MISS"},     {5, "MISS"},   {-1, "C,C,C,C,C,MISS"},
      {-1, 0},          {6, "C"},           {-2, 0},          {-1, "FRAN"},  {-1, "C,C,C,C,C,MISS"},
      {-1, 0},          {-1, "C"},          {-1, 0},
  };
  for (unsigned i = 0; i < sizeof calls / sizeof calls[0]; ++i) call(calls[i].category, calls[i].name);
}

/* Two categories of one name share one block, kept while either uses it; the
   heap hands a freed block out first, so that a block of the same size shows
   whether the locale's block is free. */
static void share(void) {
  setlocale(0, "FRAN");
  setlocale(2, "FRAN");
  /* From here on the pointer is dereferenced once, for the size class; afterwards it serves as an
     address to compare, since the block may have been freed. */
  LocaleBlob* block = state()->categoryData[0];
  sayValue("shared", block != 0 && state()->categoryData[2] == block);
  /* The header lies directly before the block. The class gives the whole size, 32 << sizeClass, so
     class 2 means 128 bytes, and taking off the header leaves the largest request that falls into
     the same class. */
  unsigned sameClass = (32u << ((const HeapHeader*)block - 1)->sizeClass) - sizeof(HeapHeader);
  setlocale(0, "C");
  sayValue("kept by numeric", state()->categoryData[2] == block);
  sayText("decimal point", localeconv()->decimal_point);
  /* If the block had been freed by the change of category 0, this request would be given its
     address. The probe is freed again so that it can't disturb the next check. */
  void* probe = malloc(sameClass);
  sayValue("block still taken", probe != block);
  free(probe);
  setlocale(2, "C");
  probe = malloc(sameClass);
  sayValue("block freed", probe == block);
  free(probe);
  setlocale(-1, "FRAN");
  block = state()->categoryData[0];
  int all = 1;
  for (int k = 0; k < 6; ++k) all &= state()->categoryData[k] == block;
  sayValue("one block for all six", all);
  /* The third name in the list belongs to category 2, and "C" is held as a null pointer instead of
     a block. */
  setlocale(-1, "FRAN,FRAN,C,FRAN,FRAN,FRAN");
  sayValue("same block kept", state()->categoryData[0] == block && state()->categoryData[2] == 0);
  setlocale(-1, "FRAN");
  sayValue("same block for all again", state()->categoryData[2] == block);
  /* A category set again to its own name keeps its block. */
  setlocale(-1, "C");
  setlocale(2, "FRAN");
  block = state()->categoryData[2];
  setlocale(2, "FRAN");
  probe = malloc(sameClass);
  sayValue("block kept by its own name", state()->categoryData[2] == block && probe != block);
  free(probe);
  /* One name for all six sets the values of those that were "C". */
  setlocale(-1, "FRAN,C,C,C,C,C");
  setlocale(-1, "FRAN");
  sayText("decimal point", localeconv()->decimal_point);
  sayValue("isalpha(0xE9)", isalpha(0xE9) != 0);
  /* Keeps the address as a reference for the failed call below. "C" then releases the block, and
     if the failing list kept what it loaded for FRAN, the probe could not get this address back. */
  block = state()->categoryData[0];
  setlocale(-1, "C");
  setlocale(-1, "FRAN,C,C,C,C,MISS");
  probe = malloc(sameClass);
  sayValue("block of a failed call freed", probe == block);
  free(probe);
}

/* The text, the numeric block, the classes and the time zone of now. */
static void sayState(void) {
  /* A null name queries without changing anything, so this can run between the failing calls and
     compare one state throughout. */
  sayText("  state", setlocale(-1, 0));
  sayText("  decimal point", localeconv()->decimal_point);
  sayValue("  isalpha(0xE9)", isalpha(0xE9) != 0);
  sayValue("  timezone", _timezone);
}

/* Each damaged file is refused with errno 50 by every way of loading it, and
   the state stays as it was. */
static void bad(int count, char** files) {
  /* A mixed starting state, FRAN with category 2 at "C", lets a partly applied change show in
     either direction. */
  setlocale(-1, "FRAN");
  setlocale(2, "C");
  say("before\n");
  sayState();
  for (int i = 0; i < count; ++i) {
    /* The initialiser fills ten characters and zeroes the rest, so a name copied to positions 10
       to 14 stays terminated. At most five characters are used: "ABCDEFG" would give
       "C,C,C,C,C,ABCDE". */
    char list[40] = "C,C,C,C,C,";
    for (int n = 0; n < 5 && files[i][n] != 0; ++n) list[10 + n] = files[i][n];
    call(-1, files[i]);
    call(1, files[i]);
    call(-1, list);
    sayState();
  }
}

static void conventions(void) {
  /* The pointer is fetched once and read again after later setlocale calls, so the checks below
     also depend on the library refreshing this same record in place. */
  struct lconv* c = localeconv();
  sayValue("isalpha(0xE9)", isalpha(0xE9) != 0);
  sayText("decimal point", c->decimal_point);
  /* The member is a plain char; the cast prints it as 0 to 255 whether or not char is signed. */
  sayValue("frac digits", (unsigned char)c->frac_digits);
  setlocale(2, "FRAN");
  sayText("decimal point", c->decimal_point);
  sayText("thousands", c->thousands_sep);
  sayText("currency", c->currency_symbol);
  setlocale(3, "FRAN");
  sayText("currency", c->currency_symbol);
  sayValue("frac digits", (unsigned char)c->frac_digits);
  sayValue("int frac digits", (unsigned char)c->int_frac_digits);
  setlocale(1, "FRAN");
  sayValue("isalpha(0xE9)", isalpha(0xE9) != 0);
  sayValue("islower(0xE9)", islower(0xE9) != 0);
  sayValue("toupper(0xE9)", toupper(0xE9));
  sayValue("tolower(0xC9)", tolower(0xC9));
  sayValue("_ctype is the class table", _ctype == state()->classTable);
  sayValue("timezone", _timezone);
  /* The time zone is printed both before and after this call, so the output shows that category 5
     and not category 1 changes it. The time names around category 4 are read in the same way. */
  setlocale(5, "FRAN");
  sayValue("timezone", _timezone);
  sayText("standard", _tzname[0]);
  sayText("daylight", _tzname[1]);
  sayValue("daylight saving", _daylight);
  sayText("time name 0", state()->timeNames[0]);
  setlocale(4, "FRAN");
  sayText("time name 0", state()->timeNames[0]);
  sayText("time name 42", state()->timeNames[42]);
  setlocale(-1, "C");
  sayText("decimal point", c->decimal_point);
  sayValue("isalpha(0xE9)", isalpha(0xE9) != 0);
  sayText("standard", _tzname[0]);
}

static void compare(const char* a, const char* b) {
  say("strcoll(");
  say(a);
  say(", ");
  say(b);
  sayValue(")", sign(strcoll(a, b)));
}

static unsigned seed = 1;
/* The start value is fixed, so every run tests the same strings. The high half is used because the
   low bits of such a generator repeat after short periods. The seed carries on between the two
   calls of agreement, which therefore get different strings. */
static unsigned next(void) { return (seed = seed * 1103515245u + 12345u) >> 16; }

/* Random strings: strcoll and strcmp of the transformed strings agree. */
static void agreement(void) {
  /* The literal is split so that the hexadecimal escape doesn't take in the "e" after it. The
     letters allow pairs such as "ch" to arise by chance. */
  static const char letters[] = "aAbBcChx-\xE6" "e";
  int disagreements = 0;
  for (int i = 0; i < 3000; ++i) {
    char s[2][8], t[2][40];
    for (int j = 0; j < 2; ++j) {
      /* A length of 0 to 6 leaves room for the terminator in the 8 bytes, and includes empty
         strings. */
      unsigned n = next() % 7;
      for (unsigned k = 0; k < n; ++k) s[j][k] = letters[next() % (sizeof letters - 1)];
      s[j][n] = 0;
      /* strxfrm returns the full length without the terminator. A result that reaches the buffer
         size means the contents can't be relied on, so it counts as a disagreement. */
      if (strxfrm(t[j], s[j], sizeof t[j]) >= sizeof t[j]) ++disagreements;
    }
    disagreements += sign(strcoll(s[0], s[1])) != sign(compareBytes(t[0], t[1]));
  }
  sayValue("disagreements", disagreements);
}

static void collate(void) {
  compare("a", "ab");
  compare("b", "a");
  compare("co-op", "coop");
  agreement();
  /* The comparisons above ran in the starting "C" locale; some of the same pairs follow again
     under COLL, so the output shows the difference. */
  setlocale(0, "COLL");
  compare("a", "ab");
  compare("co-op", "coop");
  compare("-", "");
  compare("A", "a");
  compare("A", "b");
  compare("B", "b");
  compare("x", "A");
  compare("ch", "i");
  compare("cha", "ia");
  compare("c", "i");
  compare("\xE6", "ae");
  compare("\xE6z", "af");
  agreement();
  /* The filler makes untouched bytes visible: after a call limited to 3, a '#' at index 3 shows
     that nothing was written past the limit. */
  char d[8] = "#######";
  sayValue("strxfrm of co-op into 3", (long)strxfrm(d, "co-op", 3));
  sayText("  stored", d[3] == '#' ? "3 bytes, no terminator" : "more");
  /* A null destination is allowed when the size is 0; the call then just measures. */
  sayValue("strxfrm into nothing", (long)strxfrm(0, "\xE6" "ch", 0));
  sayValue("strxfrm into 8", (long)strxfrm(d, "\xE6" "ch", 8));
  sayText("  stored", d);
}
#endif

int main(int argc, char** argv) {
  const char* test = argc > 1 ? argv[1] : "";
  if (sameText(test, "classes")) classes();
#ifndef TEST_PEER
  if (sameText(test, "names")) names();
  if (sameText(test, "share")) share();
  /* Skips the program's name and the word "bad". The test name matched, so argc is at least 2 and
     the count can't be negative. */
  if (sameText(test, "bad")) bad(argc - 2, argv + 2);
  if (sameText(test, "conventions")) conventions();
  if (sameText(test, "collate")) collate();
#endif
  return 0;
}
