/* The migration library's small utilities: small_utilities edges | rotations
   COUNT | search. */
#include <errno.h>
#include <search.h>
#include <stdlib.h>
#include <string.h>

#include "test_output.h"

static void sayArray(const char* label, const char* bytes, int n) {
  int i;
  say(label);
  for (i = 0; i < n; ++i) say(" "), sayNumber(bytes[i]);
  say("\n");
}

/* swab over n source bytes 1, 2, ... into a destination of 9s. */
static void swabOf(int n) {
  /* Eight bytes on both sides leave room past the largest count, 5, so a 9 in the output marks a
     byte that swab left alone: a count of 4 gives 2 1 4 3 9 9 9 9. */
  char from[8] = {1, 2, 3, 4, 5, 6, 7, 8}, to[8];
  memset(to, 9, sizeof to);
  swab(from, to, n);
  say("swab ");
  sayNumber(n);
  sayArray(":", to, 8);
}

static void strings(void) {
  /* An odd count, whole pairs, less than a pair, nothing, and a negative count. */
  static const int swabCounts[] = {5, 4, 1, 0, -3};
  char s[16];
  unsigned i;
  strcpy(s, "abcde");
  sayText("strrev odd", strrev(s));
  strcpy(s, "ab");
  sayText("strrev two", strrev(s));
  s[0] = 0;
  sayText("strrev empty", strrev(s));
  strcpy(s, "xyz");
  sayText("strset", strset(s, '#'));
  /* The q lies just behind the NUL, so a strset that ran on past the end of the string would
     overwrite it. */
  s[0] = 0;
  s[1] = 'q';
  strset(s, '#');
  sayValue("strset empty keeps what follows", s[1] == 'q');
  strcpy(s, "abcdef");
  sayText("strnset 3", strnset(s, '*', 3));
  strcpy(s, "ab");
  /* "ab" and its NUL fill s[0] to s[2]; s[3] is the first byte outside, and the count of 10
     reaches well beyond it. */
  s[3] = 'k';
  sayText("strnset 10", strnset(s, '*', 10));
  sayValue("strnset stops at the NUL", s[3] == 'k');
  strcpy(s, "abc");
  sayText("strnset 0", strnset(s, '*', 0));
  for (i = 0; i < sizeof swabCounts / sizeof swabCounts[0]; ++i) swabOf(swabCounts[i]);
  sayValue("strcmpi equal", strcmpi("HeLLo", "hello"));
  /* Only the sign of an unequal result is printed, because its size is not something to rely on. */
  sayValue("strcmpi less", strcmpi("abc", "ABD") < 0);
  sayValue("strcmpi shorter", strcmpi("ab", "ABC") < 0);
}

typedef struct {
  unsigned long value;
  int count;
} Rotation;

static void rotationEdges(void) {
  /* Both end bits of 0x80000001 are set, so a lost wrap shows at once: left by 1 is 0x00000003,
     right by 1 is 0xC0000000. The counts 33, 36 and -1 have to be reduced modulo 32. */
  static const Rotation cases[] = {{0x80000001ul, 1}, {0x80000001ul, 33}, {0x80000001ul, 0},
                                   {0x80000001ul, 32}, {0x12345678ul, -1}, {0x12345678ul, 36}};
  unsigned i;
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    unsigned long v = cases[i].value;
    int n = cases[i].count;
    sayHex(v);
    say(" by ");
    sayNumber(n);
    say(": ");
    sayHex(_rotl((unsigned)v, n));
    say(" ");
    sayHex(_rotr((unsigned)v, n));
    say(" ");
    sayHex(_lrotl(v, n));
    say(" ");
    sayHex(_lrotr(v, n));
    say("\n");
  }
}

/* Rotations by shifts, for the comparison. */
static unsigned long shiftedLeft(unsigned long v, int n) {
  /* The mask also folds negative counts: -1 becomes 31, and left by 31 is right by 1. A count of 0
     returns early because the other branch would shift a 32-bit value by 32, which C leaves
     undefined. */
  int k = n & 31;
  v &= 0xFFFFFFFFul;
  return k == 0 ? v : (v << k | v >> (32 - k)) & 0xFFFFFFFFul;
}

/* Right by 4 is left by 28. For a multiple of 32 this passes 32, which shiftedLeft folds back to
   0. */
static unsigned long shiftedRight(unsigned long v, int n) { return shiftedLeft(v, 32 - (n & 31)); }

static unsigned long state = 20261228ul;

static unsigned long nextRandom(void) {
  state = state * 1103515245ul + 12345ul;
  /* The low 8 bits are dropped, since they repeat soonest in such a generator; 24 bits remain. */
  return state >> 8 & 0xFFFFFFul;
}

static void rotations(int count) {
  int i, wrong = 0;
  for (i = 0; i < count; ++i) {
    unsigned long v = nextRandom() << 8 ^ nextRandom();
    /* Counts run from -100 to 99, so negative ones and several full turns occur. */
    int n = (int)(nextRandom() % 200) - 100;
    if (_rotl((unsigned)v, n) != shiftedLeft(v, n) || _lrotl(v, n) != shiftedLeft(v, n) ||
        _rotr((unsigned)v, n) != shiftedRight(v, n) || _lrotr(v, n) != shiftedRight(v, n)) {
      /* Only the first five differences are printed, but all are counted. */
      if (wrong++ < 5) sayHex(v), say(" by "), sayNumber(n), say(" differs\n");
    }
  }
  sayValue("rotations that differ", wrong);
}

static int compareCalls;

static int compareInts(const void* a, const void* b) {
  ++compareCalls;
  /* The difference serves as the order only while it fits an int, as with the small keys here. */
  return *(const int*)a - *(const int*)b;
}

static void search(void) {
  /* Four elements are in use; the last two slots are room for lsearch to append. */
  int table[6] = {4, 7, 7, 2, 0, 0}, key = 7;
  unsigned count = 0;
  int* found;
  found = lfind(&key, table, &count, sizeof(int), compareInts);
  sayValue("lfind of none found", found != 0);
  sayValue("lfind of none compares", compareCalls);
  count = 4;
  found = lfind(&key, table, &count, sizeof(int), compareInts);
  sayValue("lfind the first 7 at", found ? found - table : -1);
  key = 9;
  sayValue("lfind of a missing key", lfind(&key, table, &count, sizeof(int), compareInts) != 0);
  sayValue("the count stays", count);
  found = lsearch(&key, table, &count, sizeof(int), compareInts);
  sayValue("lsearch appends at", found ? found - table : -1);
  sayValue("the count grows to", count);
  sayValue("the new element", table[4]);
  found = lsearch(&key, table, &count, sizeof(int), compareInts);
  sayValue("lsearch again finds it at", found ? found - table : -1);
  sayValue("the count stays", count);
  count = 0;
  key = 11;
  /* The last slot serves as an array of its own with count 0, so the append has to land at index 5
     of table. */
  found = lsearch(&key, table + 5, &count, sizeof(int), compareInts);
  sayValue("lsearch on an empty array at", found ? found - table : -1);
  sayValue("its count", count);
  sayValue("its element", table[5]);
}

/* None of them touches errno. */
static void errnoStays(void) {
  char s[4] = "ab";
  unsigned count = 0;
  int key = 1;
  errno = 77;
  strrev(s);
  strset(s, 'x');
  strnset(s, 'y', 5);
  swab(s, s + 2, 1);
  _rotl(1, 2);
  _lrotr(1, 2);
  /* With a count of 0 there is no element to compare, so compareInts does not read an int from
     these one-byte elements. */
  lsearch(&key, s, &count, 1, compareInts);
  strcmpi("a", "B");
  sayValue("errno", errno);
}

int main(int argc, char** argv) {
  const char* test = argc > 1 ? argv[1] : "";
  if (sameText(test, "edges")) strings(), rotationEdges(), errnoStays();
  if (sameText(test, "rotations")) rotations(argc > 2 ? numberOf(argv[2]) : 1000);
  if (sameText(test, "search")) search();
  return 0;
}
