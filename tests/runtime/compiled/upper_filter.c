/* A filter that upper-cases its input: standard input read in blocks with
   fread, each letter made upper case, written with fwrite; the totals go out
   with fputs and a flush; the exit code is a checksum of the bytes. */
#include <ctype.h>
#include <stdio.h>
#include <string.h>

int main(void) {
  char block[37];
  char line[64];
  unsigned long total = 0, letters = 0, sum = 0;
  size_t n, i;
  while ((n = fread(block, 1, sizeof block, stdin)) > 0) {
    for (i = 0; i < n; ++i) {
      if (isalpha((unsigned char)block[i])) ++letters;
      block[i] = (char)toupper((unsigned char)block[i]);
      sum = sum * 31 + (unsigned char)block[i];
    }
    if (fwrite(block, 1, n, stdout) != n) return 1;
    total += n;
  }
  strcpy(line, "--\n");
  fputs(line, stdout);
  if (feof(stdin) && !ferror(stdin)) fputs("read to the end\n", stdout);
  fputs(total > letters ? "more bytes than letters\n" : "letters only\n", stdout);
  fflush(stdout);
  return (int)(sum % 128);
}
