/* A word and byte counter: standard input read with getchar, words found by the
   character classes, the counts printed with putchar and a summary with puts;
   the exit code is the number of words modulo 128. */
#include <ctype.h>
#include <stdio.h>
#include <string.h>

static char* numberText(unsigned long n, char* end) {
  *end = 0;
  do *--end = (char)('0' + n % 10), n /= 10;
  while (n != 0);
  return end;
}

static void putText(const char* text) {
  while (*text != 0) putchar(*text++);
}

int main(void) {
  unsigned long bytes = 0, words = 0, lines = 0, longest = 0, current = 0;
  char digits[12], summary[80];
  int c, inWord = 0;
  while ((c = getchar()) != EOF) {
    ++bytes;
    if (c == '\n') ++lines;
    if (isspace(c)) {
      inWord = 0;
      current = 0;
    } else {
      if (!inWord) ++words;
      inWord = 1;
      if (++current > longest) longest = current;
    }
  }
  putText(numberText(lines, digits + 11));
  putchar(' ');
  putText(numberText(words, digits + 11));
  putchar(' ');
  putText(numberText(bytes, digits + 11));
  putchar('\n');
  strcpy(summary, "longest word: ");
  strcat(summary, numberText(longest, digits + 11));
  strcat(summary, " bytes");
  puts(summary);
  return (int)(words % 128);
}
