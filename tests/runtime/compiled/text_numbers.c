/* Numbers from text: strtod, atof, strtol, strtoul and atoi over a table of
   texts, each value printed with where the conversion ended and whether errno
   was set, the doubles by their bytes. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

/* Digits come out lowest first and are printed backwards. The do loop gives zero its one digit,
   and a 32-bit value needs at most ten places. */
static void putNumber(unsigned long value, int negative) {
  char digits[12];
  int n = 0;
  if (negative) putchar('-');
  do digits[n++] = (char)('0' + value % 10), value /= 10;
  while (value != 0);
  while (n > 0) putchar(digits[--n]);
}

static void putSigned(long value) {
  /* Negating as unsigned keeps the lowest long, whose positive counterpart does not fit, from
     overflowing. */
  putNumber(value < 0 ? 0ul - (unsigned long)value : (unsigned long)value, value < 0);
}

static void putBits(double value) {
  const unsigned char *bytes = (const unsigned char *)&value;
  int i;
  /* On a little-endian machine this starts at the sign and exponent, so 1.0 would read
     3ff0000000000000. */
  for (i = 7; i >= 0; --i) {
    putchar("0123456789abcdef"[bytes[i] >> 4]);
    putchar("0123456789abcdef"[bytes[i] & 15]);
  }
}

/* Reads the errno that the conversion left, so callers clear it before each one. The offset is 8
   for "  -1.5e3xyz" and 0 when nothing was converted, as for "x". */
static void ending(const char *text, const char *end) {
  putchar(' ');
  putSigned((long)(end - text));
  puts(errno != 0 ? " errno" : "");
}

static const char *const floatingTexts[] = {"0", "  -1.5e3xyz", "3.14159", "1e22", "-2.5e-22", "1234567890.12345",
                                            ".5", "1e", "x", "1e400", "-1e-400", "0.000123456789012345e10"};
/* Base 0 takes the base from the prefix: 0x1A is 26 and 0755 is 493. */
static const struct {
  const char *text;
  int base;
} integerTexts[] = {{"  -42", 10}, {"0x1A", 0}, {"0755", 0}, {"z", 36}, {"2147483648", 10}, {"-2147483648", 10},
                    {"4294967296", 10}, {"-1", 10}, {"+", 10}, {"1011x", 2}, {"0x", 16}};

int main(void) {
  unsigned i;
  char *end;
  for (i = 0; i < sizeof floatingTexts / sizeof floatingTexts[0]; ++i) {
    errno = 0;
    putBits(strtod(floatingTexts[i], &end));
    ending(floatingTexts[i], end);
    /* atof and atoi come after the errno report, and errno is cleared before the next strtod, so
       nothing they set is shown. */
    putBits(atof(floatingTexts[i]));
    putchar(' ');
    putSigned(atoi(floatingTexts[i]));
    putchar('\n');
  }
  for (i = 0; i < sizeof integerTexts / sizeof integerTexts[0]; ++i) {
    errno = 0;
    putSigned(strtol(integerTexts[i].text, &end, integerTexts[i].base));
    ending(integerTexts[i].text, end);
    errno = 0;
    /* strtoul accepts a minus sign and wraps: "-1" gives 4294967295 with a 32-bit long, without a
       range error. */
    putNumber(strtoul(integerTexts[i].text, &end, integerTexts[i].base), 0);
    ending(integerTexts[i].text, end);
  }
  return 0;
}
