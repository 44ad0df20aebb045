/* A line numberer: each line of standard input read with fgets into a small
   buffer (longer lines come in pieces), printed behind its number with fputs
   and puts; the exit code is the number of lines. */
#include <stdio.h>
#include <string.h>

static void putNumber(unsigned long n, int width) {
  char digits[12];
  int at = 0;
  do digits[at++] = (char)('0' + n % 10), n /= 10;
  while (n != 0);
  while (width-- > at) putchar(' ');
  while (at > 0) putchar(digits[--at]);
}

int main(void) {
  char piece[16];
  unsigned long line = 0, longest = 0, length = 0;
  int atStart = 1;
  while (fgets(piece, sizeof piece, stdin) != NULL) {
    char* end = strchr(piece, '\n');
    if (atStart) {
      putNumber(++line, 4);
      fputs(": ", stdout);
      length = 0;
    }
    length += strlen(piece);
    atStart = end != NULL;
    if (end != NULL) {
      *end = 0;
      puts(piece);
      if (length > longest) longest = length;
    } else {
      fputs(piece, stdout);
    }
  }
  if (!atStart) putchar('\n');
  fputs("lines ", stdout);
  putNumber(line, 0);
  fputs(", longest ", stdout);
  putNumber(longest, 0);
  putchar('\n');
  return (int)line;
}
