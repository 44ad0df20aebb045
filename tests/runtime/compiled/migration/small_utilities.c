/* The small utilities from compiled code: string reversal and filling, byte
   swapping, the rotations, a linear search whose comparison is compiled code,
   and the complex magnitude passed by value. */
#include <math.h>
#include <search.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int calls;

/* The searches only test the result for zero, so the sign of the difference does not matter. */
static int byNumber(const void* a, const void* b) {
  ++calls;
  return *(const int*)a - *(const int*)b;
}

static void showWords(const int* words, unsigned count) {
  unsigned i;
  for (i = 0; i < count; ++i) printf(" %d", words[i]);
  printf("\n");
}

int main(void) {
  char s[16], swapped[6];
  /* Three of the eight places are in use; lsearch needs a free one behind them to append to. */
  int words[8] = {5, 3, 8}, key, *found;
  unsigned count = 3, i;
  struct complex z;
  strcpy(s, "compiler");
  printf("strrev [%s]\n", strrev(s));
  printf("strset [%s]\n", strset(s, '-'));
  strcpy(s, "abc");
  /* The count 9 exceeds the length 3, and filling stops at the terminator: [zzz]. */
  printf("strnset [%s]\n", strnset(s, 'z', 9));
  swab("12345", swapped, 5);
  for (i = 0; i < 5; ++i) printf(" %d", swapped[i]);
  printf("\n");
  /* A count of 33 acts as 1 on 32 bits: the first three results are 3, c0000000 and 3, the last
     81234567. */
  printf("rotl %x rotr %x lrotl %lx lrotr %lx\n", _rotl(0x80000001u, 1), _rotr(0x80000001u, 33),
         _lrotl(0x80000001ul, 33), _lrotr(0x12345678ul, 4));
  key = 8;
  found = lfind(&key, words, &count, sizeof(int), byNumber);
  printf("lfind 8 at %d after %d calls\n", found ? (int)(found - words) : -1, calls);
  key = 13;
  /* 13 is not in the list, so lsearch stores it at index 3 and raises count to 4. */
  found = lsearch(&key, words, &count, sizeof(int), byNumber);
  printf("lsearch 13 at %d, count %u:", found ? (int)(found - words) : -1, count);
  showWords(words, count);
  z.x = 3;
  z.y = -4;
  printf("cabs %.1f\n", cabs(z));
  /* The square of 1e300 overflows a double although the magnitude, about 1.414214e300, does not,
     so plain squaring would give infinity. */
  z.x = 1e300;
  z.y = 1e300;
  printf("cabs %.6e\n", cabs(z));
  printf("strcmpi %d %d\n", strcmpi("MiXeD", "mixed"), strcmpi("abc", "abd") < 0);
  return 0;
}
