/* The string functions, character classes and a sort with a comparison of the
   program's own: a list of words is split, copied, compared, joined, sorted and
   classified, and the exit code is a checksum of what came out. */
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

struct Entry {
  char name[12];
  int weight;
};

/* Names break ties between equal weights. The words all differ, so the sorted order is fixed even
   though qsort is not stable. */
static int byWeightThenName(const void *a, const void *b) {
  const struct Entry *x = a, *y = b;
  if (x->weight != y->weight) return x->weight < y->weight ? -1 : 1;
  return strcmp(x->name, y->name);
}

static int byValue(const void *a, const void *b) {
  int x = *(const int *)a, y = *(const int *)b;
  /* Gives -1, 0 or 1 without a subtraction of the values, which could overflow. */
  return (x > y) - (x < y);
}

/* The running sum is passed in, so texts can be chained and their order changes the result;
   unsigned arithmetic wraps. */
static unsigned mix(unsigned sum, const char *text) {
  while (*text != 0) sum = sum * 33 + (unsigned char)*text++;
  return sum;
}

/* The standard fixes only the sign of a comparison result, so the checksum must not depend on its
   size. */
static int order(int comparison) { return (comparison > 0) - (comparison < 0); }

int main(void) {
  char line[40];
  struct Entry entries[8];
  char joined[80];
  char buffer[32];
  int values[40];
  unsigned seed = 7, sum;
  int count = 0, i, key;
  int *found;
  char *word;
  const char *c;

  /* strtok writes zeros into the text, so it works on this array. The two blanks before date count
     as one separator, which leaves seven words. */
  strcpy(line, "pear,fig apple;kiwi,plum  date,lime");
  for (word = strtok(line, " ,;"); word != NULL && count < 8; word = strtok(NULL, " ,;")) {
    strncpy(entries[count].name, word, sizeof entries[count].name - 1);
    entries[count].name[sizeof entries[count].name - 1] = 0;
    /* Length modulo 3: fig weighs 0, apple 2 and the four-letter words 1, so joined becomes
       fig-dat-kiw-lim-pea-plu-app. */
    entries[count].weight = (int)strlen(word) % 3;
    ++count;
  }
  qsort(entries, (size_t)count, sizeof entries[0], byWeightThenName);
  joined[0] = 0;
  for (i = 0; i < count; ++i) {
    if (i > 0) strcat(joined, "-");
    strncat(joined, entries[i].name, 3);
  }
  sum = mix(0, joined);
  for (c = joined; *c != 0; ++c)
    sum += isalpha((unsigned char)*c) ? (unsigned)toupper((unsigned char)*c) : (ispunct((unsigned char)*c) != 0) + 1u;

  for (i = 0; i < 40; ++i) {
    seed = seed * 1103515245u + 12345u;
    /* The values lie in 0 to 49, which is why the search for 50 below must find nothing. */
    values[i] = (int)(seed >> 16 & 0x7FFF) % 50;
  }
  qsort(values, 40, sizeof values[0], byValue);
  /* Codes 120 to 122 report failures; the checksum is taken modulo 120 and cannot collide with
     them. */
  for (i = 1; i < 40; ++i)
    if (values[i - 1] > values[i]) return 120;
  key = values[17];
  found = bsearch(&key, values, 40, sizeof values[0], byValue);
  if (found == NULL || *found != key) return 121;
  key = 50;
  if (bsearch(&key, values, 40, sizeof values[0], byValue) != NULL) return 122;

  memset(buffer, 'x', sizeof buffer - 1);
  buffer[sizeof buffer - 1] = 0;
  /* Eleven bytes include the terminator, so the text ends at index 10 and the x bytes start at 11. */
  memcpy(buffer, "0123456789", 11);
  /* The ranges overlap, which memcpy would not allow; the text becomes 0101234567. */
  memmove(buffer + 2, buffer, 8);
  memmove(buffer + 12, buffer + 13, 5);
  sum = mix(sum, buffer);
  sum = mix(sum, buffer + 11);
  /* With joined as above this adds 8 for the place of kiw and 3 for the letters before the first
     dash. */
  sum += (unsigned)(strstr(joined, "kiw") - joined) + (unsigned)strspn(joined, "abcdefghijklmnop");
  sum += (unsigned)(strchr(joined, '-') - joined) + (unsigned)(strrchr(joined, '-') - joined);
  sum += (unsigned)(order(strcmp("abc", "abd")) + 2) * 3 + (unsigned)(order(memcmp("ab", "ac", 2)) + 5);
  sum += (unsigned)(order(strncmp(joined, "fig", 3)) + 1) * 7 + (unsigned)strcspn(joined, "-");
  sum += (unsigned)(values[0] + values[39]);
  return (int)(sum % 120);
}
