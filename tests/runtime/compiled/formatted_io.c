/* printf, sprintf, fprintf and sscanf called from compiled code: ints, unsigned
   values, characters, strings and the pointers of sscanf, doubles and long
   doubles among them (register and x87 arguments behind the marker), with the
   string and math functions beside them; the results of the calls printed too. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const struct {
  int value;
  /* The smallest int is written as a subtraction because 2147483648 doesn't fit in an int
     constant. */
  const char *name;
} rows[] = {{0, "zero"}, {-1, "minus one"}, {2147483647, "largest"}, {-2147483647 - 1, "smallest"}, {42, "answer"}};

/* The values take %g through both its forms: 1.5 stays plain, while 1e-5 and 6.5e10 switch to an
   exponent. */
static const double doubles[] = {0.0, 1.5, -2.25, 3.14159265358979, 1e-5, 123456789.375, 6.5e10};

static void integers(void) {
  int i, n;
  char buffer[80];
  for (i = 0; i < (int)(sizeof rows / sizeof rows[0]); ++i) {
    /* The result counts every character written, including the newline, and so varies with the
       width of the values. */
    n = printf("%-10s|%d|%5i|%-6u|%x|%X|%o|%+d|% d|%08d\n", rows[i].name, rows[i].value, rows[i].value,
               (unsigned)rows[i].value, (unsigned)rows[i].value, (unsigned)rows[i].value, (unsigned)rows[i].value,
               rows[i].value, rows[i].value, rows[i].value);
    printf("  printed %d\n", n);
    /* Each * takes an int argument ahead of its value: width 7, left-justified width 4, then
       precision 3. The last row gives "     42|4   |028|eE", 19 characters. */
    n = sprintf(buffer, "%*d|%-*d|%.*d|%c%c", 7, rows[i].value, 4, i, 3, i * 7, 'a' + i, 'A' + i);
    printf("  %s (%d, strlen %d)\n", buffer, n, (int)strlen(buffer));
  }
  printf("%hd %hu %ld %lu %#x %#o %% %5.2s|\n", (short)-3, (unsigned short)65535, 123456789L, 4000000000UL, 255, 8,
         "abc");
}

static void floating(void) {
  int i;
  char buffer[120];
  long double wide = 1.0L / 3.0L;
  for (i = 0; i < (int)(sizeof doubles / sizeof doubles[0]); ++i) {
    double d = doubles[i];
    printf("%d: %f %e %g %.3f %10.2e %-12g| %G\n", i, d, d, d, d, d, d, d);
    /* Negating the first entry gives a negative zero, which prints with its sign; fabs keeps the
       root defined for -2.25. */
    sprintf(buffer, "%.10g and %E, sqrt %.6f", d * 2, -d, sqrt(fabs(d)));
    printf("  %s\n", buffer);
  }
  /* The int after three long doubles prints as 7 only if each of them was stepped over by its full
     size. */
  printf("long double %Lf %Le %.15Lg %d\n", wide, wide * 3, wide, 7);
  printf("mixed %d %.2f %s %Lg %c %g\n", 1, 2.5, "three", (long double)4.25, '5', floor(6.75));
  fprintf(stdout, "fprintf %s %d %.1f\n", "to stdout", -9, 0.05);
}

static void scanning(void) {
  int a = 0, b = 0, n;
  unsigned u = 0;
  double d = 0;
  long double ld = 0;
  char word[16], rest[16];
  float f = 0;
  /* %i takes the base from the prefix and %x accepts 0x, so the results are -4 and 31. */
  n = sscanf("17 -4 0x1f", "%d %i %x", &a, &b, &u);
  printf("scanned %d: %d %d %u\n", n, a, b, u);
  /* The width 15 leaves room for the terminator in the 16-byte arrays. */
  n = sscanf("2.5e3 word 12.125 tail", "%lf %15s %Lf %15s", &d, word, &ld, rest);
  printf("scanned %d: %g %s %Lg %s\n", n, d, word, ld, rest);
  n = sscanf("3.75:88", "%f:%d", &f, &a);
  printf("scanned %d: %g %d\n", n, (double)f, a);
  /* A mismatch converts nothing and gives 0, so a keeps the 88 of the scan before. */
  n = sscanf("abc", "%d", &a);
  printf("scanned %d, a still %d\n", n, a);
  /* Input that ends before the first conversion gives EOF instead of 0. */
  n = sscanf("", "%d", &a);
  printf("scanned %d at the end\n", n);
}

int main(void) {
  integers();
  floating();
  scanning();
  return atoi("3");
}
