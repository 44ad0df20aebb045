/* Integers from text and to text: strtol, strtoul, atoi and atol, and the radix
   writers _itoa, _ltoa and _ultoa. */
#include "crt_internal.h"
#include "integer_text.h"

static const char radixDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

static uint32_t convertInteger(const char* text, char** end, int base, int isSigned) {
  int error;
  uint32_t value = _CrtStrToInteger(text, end, base, isSigned, &error);
  if (error) *_errno() = error;
  return value;
}

long strtol(const char* text, char** end, int base) { return (long)convertInteger(text, end, base, 1); }
unsigned long strtoul(const char* text, char** end, int base) { return convertInteger(text, end, base, 0); }

/* Decimal digits in 32 bits that wrap around, without range checks. */
long atol(const char* text) {
  const char* p = _CrtSkipSpace(text);
  int negative = *p == '-';
  uint32_t value = 0;
  if (*p == '-' || *p == '+') ++p;
  for (; _CrtClassBits((unsigned char)*p) & CT_DIGIT; ++p) value = value * 10 + (uint32_t)(*p - '0');
  return (long)(negative ? 0u - value : value);
}

int atoi(const char* text) { return (int)atol(text); }

/* The digits of value in radix, most significant first. A radix outside 2 to 36
   has no digits and gives the empty string. */
static char* writeDigits(uint32_t value, char* buffer, int radix, int negative) {
  char reversed[32];
  uint32_t n = 0, at = 0;
  if (radix >= 2 && radix <= 36) {
    do reversed[n++] = radixDigits[value % (uint32_t)radix], value /= (uint32_t)radix;
    while (value != 0);
    if (negative) buffer[at++] = '-';
  }
  while (n > 0) buffer[at++] = reversed[--n];
  buffer[at] = 0;
  return buffer;
}

char* _ltoa(long value, char* buffer, int radix) {
  int negative = radix == 10 && value < 0;
  return writeDigits(negative ? 0u - (uint32_t)value : (uint32_t)value, buffer, radix, negative);
}

char* _itoa(int value, char* buffer, int radix) { return _ltoa(value, buffer, radix); }
char* _ultoa(unsigned long value, char* buffer, int radix) { return writeDigits(value, buffer, radix, 0); }
