/*
 * Prints text, numbers and bytes by passing everything through say, which measures the string and
 * hands it to put. put writes straight to handle 1 with no buffer of its own, through the host's
 * write when TEST_PEER is defined and through vtxWrite otherwise. Numbers are built backwards from
 * the end of a local array, lowest digit first.
 */
#include "test_output.h"

#ifdef TEST_PEER
#include <string.h>
#include <unistd.h>
static void put(const char* text, unsigned long length) { (void)!write(1, text, length); }
#else
#include "vtx386.h"
static void put(const char* text, unsigned long length) {
  uint32_t written;
  vtxWrite(1, text, (uint32_t)length, &written);
}
#endif

void say(const char* text) {
  unsigned long n = 0;
  while (text[n] != 0) ++n;
  put(text, n);
}

void sayNumber(long value) {
  char digits[24];
  int at = 23;
  /* Negating in unsigned arithmetic also works for the most negative long, whose positive
     counterpart does not fit a long. */
  unsigned long magnitude = value < 0 ? 0ul - (unsigned long)value : (unsigned long)value;
  digits[at] = 0;
  do digits[--at] = (char)('0' + magnitude % 10), magnitude /= 10;
  while (magnitude != 0);
  if (value < 0) digits[--at] = '-';
  say(digits + at);
}

void sayHex(unsigned long value) {
  char digits[24];
  int at = 23;
  digits[at] = 0;
  do digits[--at] = "0123456789abcdef"[value % 16], value /= 16;
  while (value != 0);
  say(digits + at);
}

void sayText(const char* label, const char* text) {
  say(label);
  say(text != 0 ? " [" : " null");
  if (text != 0) {
    say(text);
    say("]");
  }
  say("\n");
}

void sayValue(const char* label, long value) {
  say(label);
  say(" ");
  sayNumber(value);
  say("\n");
}

void sayBytes(const char* bytes, unsigned long n) {
  char one[2] = {0, 0};
  say("[");
  for (unsigned long i = 0; i < n; ++i) {
    /* Without the unsigned type, bytes from 0x80 up could be negative and would pass the test for
       control characters below. */
    unsigned char c = (unsigned char)bytes[i];
    if (c == '\r') say("\\r");
    else if (c == '\n') say("\\n");
    else if (c < 32) say("\\x"), sayHex(c);
    else one[0] = (char)c, say(one);
  }
  say("]");
}

int sameText(const char* a, const char* b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  /* True only if both texts ended together: for "ab" and "abc" the loop stops at 0 against c. */
  return *a == *b;
}

int numberOf(const char* text) {
  int value = 0;
  while (*text >= '0' && *text <= '9') value = value * 10 + (*text++ - '0');
  return value;
}
